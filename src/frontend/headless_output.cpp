/*
 * Puts a run's results into a file so that the target name gets either the complete contents or no
 * change. Bytes go through a buffer into a hidden temporary file in the target's folder, and
 * finish() flushes, closes and renames it over the target; abandon(), which the destructor also
 * calls, deletes it. Standard output, devices and pipes cannot be replaced by a rename and are
 * written directly. The first failure is kept and makes later writes return false, so a caller may
 * check only at the end. The path helpers tell whether two names lead to the same file.
 */
#include "frontend/headless_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <system_error>

#include "frontend/headless_signals.h"

namespace frontend {

namespace {

constexpr const char* STANDARD_OUTPUT_DESCRIPTION = "standard output";
constexpr size_t BUFFER_BYTES = 1 << 20;
constexpr size_t DIRECT_WRITE_BYTES = BUFFER_BYTES / 8;  // a frame of video: not copied first
constexpr int TEMPORARY_NAME_TRIES = 100;
constexpr char NAME_LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int NAME_SUFFIX_LENGTH = 6;
constexpr mode_t NEW_FILE_MODE = 0666;  // less the umask, as for any new file

// weakly_canonical accepts a path whose last parts do not exist yet, so an output still to be made
// can be compared too. If the lookup fails, the path is only tidied as text.
std::filesystem::path resolved(const std::filesystem::path& p) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(p, failed);
    const std::filesystem::path full = std::filesystem::weakly_canonical(absolute, failed);
    return failed ? absolute.lexically_normal() : full;
}

// The file a name leads to, through any links.
std::filesystem::path linkTarget(const std::filesystem::path& file) {
    // symlink_status looks at the link itself. Renaming onto the link's own name would replace the
    // link and leave the file it points to as it was.
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(file, ec))) return file;
    return resolved(file);
}

std::string randomSuffix() {
    // Each call in the process takes another counter value, and the process number is mixed in, so
    // workers making files side by side seed their generators differently. A clash is still
    // possible; createBeside's O_EXCL catches it.
    static std::atomic<uint64_t> counter{std::random_device{}()};
    std::mt19937_64 random(counter.fetch_add(0x9E3779B97F4A7C15ull) ^ uint64_t(::getpid()));
    std::string suffix;
    for (int i = 0; i < NAME_SUFFIX_LENGTH; ++i) {
        suffix += NAME_LETTERS[random() % (sizeof NAME_LETTERS - 1)];
    }
    return suffix;
}

}  // namespace

bool isStandardOutput(const std::filesystem::path& file) {
    return file == STANDARD_OUTPUT_NAME;
}

PathIdentity pathIdentity(const std::filesystem::path& file) {
    if (isStandardOutput(file)) return {STANDARD_OUTPUT_NAME, std::nullopt};
    PathIdentity identity{resolved(file).string(), std::nullopt};
    struct stat info {};
    // stat follows links, and the device with the inode number also matches hard links, whose
    // resolved names differ. A file that does not exist has no inode and is compared by name
    // alone.
    if (::stat(file.c_str(), &info) == 0) identity.inode = std::pair{info.st_dev, info.st_ino};
    return identity;
}

PathIdentity PathIdentities::of(const std::filesystem::path& file) {
    struct stat link {};
    const std::filesystem::path name = file.filename();
    // A link, "." or "..": the whole name is resolved, as pathIdentity does.
    if (isStandardOutput(file) || name.empty() || name == "." || name == ".." ||
        (::lstat(file.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) {
        return pathIdentity(file);
    }
    // The last part is no link here, so resolving the folder is enough, and that is done once per
    // folder spelling: for out/1.png and out/2.png, "out" is resolved only the first time. A
    // folder link changed later is not noticed.
    const std::string folder = file.has_parent_path() ? file.parent_path().string() : ".";
    auto known = folders_.find(folder);
    if (known == folders_.end()) known = folders_.emplace(folder, resolved(folder)).first;
    PathIdentity identity{(known->second / name).string(), std::nullopt};
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) identity.inode = std::pair{info.st_dev, info.st_ino};
    return identity;
}

bool samePath(const std::filesystem::path& a, const std::filesystem::path& b) {
    const PathIdentity first = pathIdentity(a);
    const PathIdentity second = pathIdentity(b);
    return first.resolved == second.resolved ||
           (first.inode && second.inode && *first.inode == *second.inode);
}

bool writtenInPlace(const std::filesystem::path& file) {
    if (isStandardOutput(file)) return true;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return false;  // a new name
    return !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

// The temporary shares the target's folder so that the later rename stays within one file system.
// For clip.gif the name is .clip.gif. and six random characters. On failure errno tells the caller
// why; on success the caller owns both the descriptor and the file.
std::optional<TemporaryFile> createBeside(const std::filesystem::path& target) {
    const std::filesystem::path file = linkTarget(target);
    // The file it replaces keeps its permissions; a new one gets the usual.
    struct stat old {};
    const bool replaces = ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        TemporaryFile temporary;
        // Appended piece by piece: GCC 12 at -O3 takes "." + string for an overlapping copy.
        std::string name(1, '.');
        name += file.filename().string();
        name += '.';
        name += randomSuffix();
        temporary.path = file.parent_path() / name;
        temporary.fd =
            ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE);
        if (temporary.fd < 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // The mode given to open is cut by the umask, so the old file's permissions are set
        // afterwards.
        if (replaces) ::fchmod(temporary.fd, old.st_mode & 07777);
        return temporary;
    }
    errno = EEXIST;
    return std::nullopt;
}

OutputFile::~OutputFile() {
    abandon();
}

void OutputFile::closeDescriptor() {
    if (fd_ >= 0 && ownsFd_) ::close(fd_);
    fd_ = -1;
}

// Can be called repeatedly and in any state. The recorded error stays, so error() still answers
// afterwards.
void OutputFile::abandon() {
    if (open_ && isStdout_) {
        buffer_.clear();  // a stream that stops: what is buffered goes no further
    }
    closeDescriptor();
    if (temporary_) ::unlink(writing_.c_str());
    temporary_ = false;
    open_ = false;
}

bool OutputFile::open(const std::filesystem::path& file) {
    abandon();
    errorNumber_ = 0;
    reason_.clear();
    buffer_.clear();
    if (isStandardOutput(file)) {
        // Without this a reader that goes away would end the program without a word.
        std::signal(SIGPIPE, SIG_IGN);
        fd_ = STDOUT_FILENO;
        ownsFd_ = false;
        name_ = STANDARD_OUTPUT_DESCRIPTION;
        isStdout_ = true;
        open_ = true;
        return true;
    }
    isStdout_ = false;
    name_ = file.string();
    target_ = file;
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        fail(EISDIR);  // known now, not at the rename after the whole run
        return false;
    }
    if (writtenInPlace(file)) {
        // No O_CREAT: writtenInPlace has just found the name existing.
        fd_ = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd_ < 0) {
            fail(errno);
            return false;
        }
        writing_ = file;
    } else {
        const std::optional<TemporaryFile> temporary = createBeside(file);
        if (!temporary) {
            fail(errno);
            return false;
        }
        fd_ = temporary->fd;
        writing_ = temporary->path;
        temporary_ = true;
    }
    ownsFd_ = true;
    open_ = true;
    return true;
}

// Keeps the name but not the descriptor: open_ and temporary_ stay set, so write() refuses, while
// finish() still renames whatever has been put into the temporary file.
bool OutputFile::reserve(const std::filesystem::path& file) {
    if (!open(file)) return false;
    closeDescriptor();
    return true;
}

// Takes ownership of the descriptor, which finish() or abandon() closes. There is no temporary
// file, so nothing is renamed or deleted.
void OutputFile::adopt(int fd, std::string name) {
    abandon();
    fd_ = fd;
    ownsFd_ = true;
    name_ = std::move(name);
    isStdout_ = false;
    target_.clear();
    errorNumber_ = 0;
    reason_.clear();
    open_ = true;
}

bool OutputFile::writeOut(const uint8_t* data, size_t bytes) {
    while (bytes > 0) {
        // write may take only part of the bytes; the loop goes on from where it stopped.
        const ssize_t written = ::write(fd_, data, bytes);
        if (written < 0) {
            // A signal asking the run to stop ends the write; any other goes on with it.
            if (errno == EINTR && !stopRequested()) continue;
            fail(errno);
            return false;
        }
        data += written;
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

// True means accepted, not yet written: a buffered piece can still fail at a later flush or in
// finish().
bool OutputFile::write(const void* data, size_t bytes) {
    if (failed() || !open_ || fd_ < 0) return false;
    const auto* from = static_cast<const uint8_t*>(data);
    // With 1,000,000 bytes buffered, 100,000 more would pass 1,048,576, so the buffer is flushed
    // and then holds the new piece. From 131,072 bytes on, a piece goes straight out, after the
    // flush that keeps the order.
    if (buffer_.size() + bytes <= BUFFER_BYTES && bytes < DIRECT_WRITE_BYTES) {
        buffer_.insert(buffer_.end(), from, from + bytes);
        return true;
    }
    if (!flush()) return false;
    if (bytes >= DIRECT_WRITE_BYTES) return writeOut(from, bytes);
    buffer_.assign(from, from + bytes);
    return true;
}

bool OutputFile::flush() {
    if (failed()) return false;
    if (buffer_.empty() || fd_ < 0) return true;
    const bool written = writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
    return written;
}

bool OutputFile::writeAt(uint64_t offset, const void* data, size_t bytes) {
    // Buffered bytes go out first, so that they cannot later overwrite the patch. pwrite leaves
    // the file position alone, and the next write() still appends.
    if (!flush() || !temporary_) return false;
    const auto* from = static_cast<const uint8_t*>(data);
    while (bytes > 0) {
        const ssize_t written = ::pwrite(fd_, from, bytes, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR && !stopRequested()) continue;
            fail(errno);
            return false;
        }
        from += written;
        offset += static_cast<uint64_t>(written);
        bytes -= static_cast<size_t>(written);
    }
    return true;
}

bool OutputFile::finish() {
    if (!open_) return !failed();
    flush();
    // The close comes before the rename because it can report a write error too, and the target
    // must then stay untouched.
    if (fd_ >= 0 && ownsFd_ && ::close(fd_) != 0 && errno != EINTR) fail(errno);
    fd_ = -1;
    if (temporary_ && !failed()) {
        if (std::rename(writing_.c_str(), linkTarget(target_).c_str()) != 0) {
            fail(errno);
        } else {
            // The temporary name is gone after the rename, so abandon() below has nothing to
            // delete.
            temporary_ = false;
        }
    }
    abandon();
    return !failed();
}

bool OutputFile::readerGone() const {
    return isStdout_ && errorNumber_ == EPIPE;
}

std::string OutputFile::error() const {
    if (!failed()) return {};
    return "cannot write " + std::string(isStdout_ ? "to " : "") + name_ + ": " +
           (reason_.empty() ? std::strerror(errorNumber_) : reason_);
}

void OutputFile::fail(int errorNumber) {
    // Only the first failure is kept, as later ones tend to follow from it. Zero becomes EIO, so
    // that a failure is never stored as no error.
    if (!failed()) errorNumber_ = errorNumber != 0 ? errorNumber : EIO;
}

void OutputFile::fail(std::string reason) {
    if (!failed()) reason_ = std::move(reason);
}

bool writeWholeFile(const std::filesystem::path& file, const void* data, size_t size,
                    std::string& error) {
    OutputFile out;
    if (out.open(file) && out.write(data, size) && out.finish()) return true;
    out.abandon();
    error = out.error();
    return false;
}

}  // namespace frontend
