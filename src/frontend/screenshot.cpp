/*
 * Finds an unused file name for a picture and fills that file with a PNG. Both public functions
 * hand one shared routine a callback that encodes their kind of picture. The routine claims a name
 * by creating an empty file, closes it, then calls the callback with its path, at most once per
 * screenshot. The callback's error text reaches the caller as it is.
 */
#include "frontend/screenshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "frontend/headless.h"
#include "frontend/png_writer.h"

namespace frontend {

namespace {

constexpr const char* SCREENSHOT_PREFIX = "mazepart-";
constexpr int MAX_SCREENSHOTS_AT_ONE_POSITION = 10000;

using PngWriter = std::function<bool(const std::filesystem::path&, std::string&)>;

std::optional<std::filesystem::path> writeNewScreenshot(const host::MusicPosition& position,
                                                        const std::filesystem::path& dir,
                                                        std::string& error,
                                                        const PngWriter& write) {
    const std::string base = SCREENSHOT_PREFIX + positionName(position);
    // Not read afterwards: a directory that could not be made shows up as the error of the open
    // below.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);  // --out names it; it need not exist yet
    for (int n = 1; n <= MAX_SCREENSHOTS_AT_ONE_POSITION; ++n) {
        std::string name = base;
        // The first file goes unnumbered, so order 22, row 63 gives mazepart-22-63.png, then
        // mazepart-22-63-2.png, up to mazepart-22-63-10000.png.
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".png";
        const std::filesystem::path file = dir / name;
        // Created here, exclusively, so that no other file is ever written over.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) {
            // Only a taken name is worth another number; other failures end the search with their
            // reason.
            if (errno == EEXIST) continue;
            error = "cannot write " + file.string() + ": " + std::strerror(errno);
            return std::nullopt;
        }
        ::close(fd);
        if (!write(file, error)) {
            // Left behind, the file created above would keep this name taken.
            std::filesystem::remove(file);
            return std::nullopt;
        }
        return file;
    }
    error = "cannot write a screenshot: " + (dir / (base + ".png")).string() + " and " +
            std::to_string(MAX_SCREENSHOTS_AT_ONE_POSITION - 1) + " more exist";
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> writeScreenshot(const platform::ScanFrame& frame,
                                                     const host::MusicPosition& position,
                                                     const std::filesystem::path& dir,
                                                     std::string& error) {
    // Capturing by reference holds because the callback runs before this call returns.
    return writeNewScreenshot(position, dir, error,
                              [&](const std::filesystem::path& file, std::string& why) {
                                  return writeDisplayedPng(frame, file, why);
                              });
}

std::optional<std::filesystem::path> writeScaledScreenshot(int width, int height,
                                                           const std::vector<uint8_t>& rgb,
                                                           const host::MusicPosition& position,
                                                           const std::filesystem::path& dir,
                                                           std::string& error) {
    // A size that does not match `rgb` is refused only inside the callback, after which the
    // claimed file is removed.
    return writeNewScreenshot(position, dir, error,
                              [&](const std::filesystem::path& file, std::string& why) {
                                  return writeRgbPng(width, height, rgb, file, why);
                              });
}

}  // namespace frontend
