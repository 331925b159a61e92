// SPDX-License-Identifier: MIT
// The files a run writes, or standard output for "-". A file appears whole or not at all: it is
// written under a temporary name of its own beside it (created exclusively, so that nothing else
// is ever written over) and renamed over the name asked for once complete, so that a reader sees
// either the old file or the whole new one. A name that is not a regular file (a FIFO, a device,
// a link to one) is written directly. Every failure is kept with the system's reason, naming the
// file asked for.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace frontend {

constexpr const char* STANDARD_OUTPUT_NAME = "-";
bool isStandardOutput(const std::filesystem::path& file);

// True when the two names lead to one file: the same after making them absolute and resolving
// "." , ".." and links, or two names of one existing file (a hard link). "-" is only itself.
bool samePath(const std::filesystem::path& a, const std::filesystem::path& b);

// What samePath compares, so that many names are checked in one pass: the resolved name and,
// for an existing file, its device and inode.
struct PathIdentity {
    std::string resolved;
    std::optional<std::pair<dev_t, ino_t>> inode;
};
PathIdentity pathIdentity(const std::filesystem::path& file);

// The same for many names at once: each folder is resolved once, each file looked at once.
class PathIdentities {
  public:
    PathIdentity of(const std::filesystem::path& file);

  private:
    std::unordered_map<std::string, std::filesystem::path> folders_;  // as given, resolved
};

// A new file of ours beside `target`: ".NAME.XXXXXX" in its directory, created exclusively with
// the permissions a new file gets (or those of the file it will replace). The descriptor and the
// name, or nullopt with errno set.
struct TemporaryFile {
    int fd = -1;
    std::filesystem::path path;
};
std::optional<TemporaryFile> createBeside(const std::filesystem::path& target);

// Whether `file` is written through a temporary name (a regular file or a new name) or directly
// (standard output, a FIFO, a device); a link counts as what it leads to.
bool writtenInPlace(const std::filesystem::path& file);

class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();  // an unfinished file is abandoned
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Starts `file`; "-" is standard output (a reader that goes away then shows as a failed
    // write). False with error() set when it cannot.
    bool open(const std::filesystem::path& file);
    // Starts `file` for another program (an encoder) to write: where it must write is
    // writingPath(); our own descriptor is closed. finish() then puts it in place.
    bool reserve(const std::filesystem::path& file);
    // Takes over `fd` (a pipe into an encoder): closed at the end, never removed.
    void adopt(int fd, std::string name);
    bool isOpen() const { return open_; }
    int fd() const { return fd_; }
    const std::filesystem::path& writingPath() const { return writing_; }

    // False once any write has failed: the first failure is kept, later writes are skipped.
    bool write(const void* data, size_t bytes);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    // Writes what is buffered.
    bool flush();
    // Writes over bytes already written, from `offset` (a header whose sizes are known at the
    // end). Only for a file written through a temporary name, which can seek.
    bool writeAt(uint64_t offset, const void* data, size_t bytes);
    bool canSeek() const { return temporary_; }
    // Flushes, closes and renames into place (standard output is only flushed). On any failure
    // nothing of it is left and the result is false.
    bool finish();
    // Closes without finishing: the temporary file is removed, the name asked for untouched.
    void abandon();
    // Records a failure found elsewhere (an encoder's), so that finish() leaves nothing.
    void fail(int errorNumber);
    void fail(std::string reason);

    bool failed() const { return errorNumber_ != 0 || !reason_.empty(); }
    bool readerGone() const;    // standard output's reader has closed the pipe
    std::string error() const;  // "cannot write NAME: reason", once failed
    const std::string& name() const { return name_; }  // the path, or "standard output"

  private:
    bool writeOut(const uint8_t* data, size_t bytes);
    void closeDescriptor();

    int fd_ = -1;
    bool open_ = false;
    std::filesystem::path target_;   // the name asked for; empty for a stream
    std::filesystem::path writing_;  // where the bytes go: a temporary name, or target_
    bool temporary_ = false;         // writing_ is ours, renamed over target_ at the end
    std::string name_;
    bool isStdout_ = false;
    bool ownsFd_ = false;          // closed at the end (not standard output)
    std::vector<uint8_t> buffer_;  // written in large pieces
    int errorNumber_ = 0;          // errno of the first failure, 0 while all is well
    std::string reason_;           // or a failure in words
};

// Writes `size` bytes to `file` at once; on failure nothing of it is left and `error` says why.
bool writeWholeFile(const std::filesystem::path& file, const void* data, size_t size,
                    std::string& error);

}  // namespace frontend
