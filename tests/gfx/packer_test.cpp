// SPDX-License-Identifier: MIT
// The asset packer as the build runs it: good sources become arrays, bad ones are refused with
// one line naming the file and line, and no output is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The packer is built next to the tests: <build>/tools/asset_pack beside <build>/tests/test_gfx.
fs::path packerPath() {
    // The link names the running test binary, so the packer is found whatever the working
    // directory is.
    return fs::read_symlink("/proc/self/exe").parent_path() / "../tools/asset_pack";
}

// What one run left behind: the exit code, or -1 if there was none, and all of its stderr.
struct PackRun {
    int exitCode = -1;
    std::string errors;
};

// Gives each test a fresh directory for sources, outputs and captured stderr, and deletes it
// afterwards, so no test sees another's files.
class PackerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time apart.
        dir = fs::temp_directory_path() / ("asset_pack_test_" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path write(const std::string& name, const std::string& text) {
        const fs::path path = dir / name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the packer starts. An existing file of that name is replaced.
        std::ofstream(path) << text;
        return path;
    }

    // Runs the packer through the shell, which splits args at spaces, and waits for it to finish
    // before reading stderr back.
    PackRun pack(const std::string& args) {
        const fs::path errors = dir / "stderr.txt";
        const std::string command = packerPath().string() + " " + args + " 2>" + errors.string();
        const int status = std::system(command.c_str());
        PackRun run;
        // std::system returns a wait status, not an exit code, so it has to be unpacked first.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(errors);
        std::stringstream text;
        // An empty file sets text's fail bit here, but str() still gives the empty string.
        text << in.rdbuf();
        run.errors = text.str();
        return run;
    }

    fs::path dir;
};

TEST_F(PackerTest, PictureBecomesAnArrayOfItsIndices) {
    const fs::path src = write("ok.txt",
                               "; a 3x2 test picture\n"
                               "size 3 2\n"
                               "colour . 0\n"
                               "colour # 226\n"
                               "rows\n"
                               "#.#\n"
                               ".#.\n");
    const fs::path out = dir / "ok.cpp";
    const PackRun run = pack("picture testPicture " + src.string() + " " + out.string());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    // "#.#" gives 226, 0, 226 and ".#." gives 0, 226, 0, joined in row order.
    EXPECT_NE(text.str().find("const uint8_t testPicture[6] = {\n    226, 0, 226, 0, 226, 0,\n};"),
              std::string::npos)
        << text.str();
}

TEST_F(PackerTest, BadSourcesAreRefusedWithFileAndLine) {
    const std::string header = "size 3 2\ncolour . 0\ncolour # 226\nrows\n";
    const std::string fontHead = "ink #\npaper .\n";
    const struct {
        const char* what;
        const char* kind;
        std::string text;
        // Counted from 1, while rows and columns in the messages count from 0. For the missing row
        // it is 6, one past the last line.
        int line;
        const char* message;
    } cases[] = {
        {"short row", "picture", header + "#.#\n.#\n", 6, "has 2 characters, expected 3"},
        {"missing row", "picture", header + "#.#\n", 6, "missing row 1"},
        {"unknown colour", "picture", header + "#x#\n...\n", 5, "'x' at column 1"},
        {"index out of range", "picture", "size 3 2\ncolour . 256\n", 2, "must be 0..255"},
        {"duplicate legend", "picture", "size 1 1\ncolour . 0\ncolour . 1\n", 3, "already"},
        {"ink in the spacing column", "font", fontHead + "glyph A\n.#..\n#.##\n###.\n#.#.\n", 5,
         "must end in a column of paper"},
        {"wrong width", "font", fontHead + "glyph I\n#..\n#..\n#..\n#..\n", 4, "its width is 2"},
        {"stray colour", "font", fontHead + "glyph 1\n.#.\n##.\n.x.\n.#.\n", 6,
         "only ink and paper"},
        {"unknown glyph", "font", fontHead + "glyph a\n", 3, "not one of the font's characters"},
    };
    for (const auto& c : cases) {
        const fs::path src = write("bad.txt", c.text);
        const fs::path out = dir / "bad.cpp";
        // A picture takes an array name before the paths; a font takes none.
        const std::string args = std::string(c.kind) +
                                 (std::string(c.kind) == "picture" ? " p " : " ") + src.string() +
                                 " " + out.string();
        const PackRun run = pack(args);
        EXPECT_NE(run.exitCode, 0) << c.what;
        const std::string where = src.string() + ":" + std::to_string(c.line) + ": ";
        EXPECT_NE(run.errors.find(where), std::string::npos) << c.what << ": " << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.what << ": " << run.errors;
        // A single newline means a single message: the packer must not go on to report follow-up
        // errors.
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.what;
        // The output path is the same in each round, so a file left by one case would also fail
        // the later ones.
        EXPECT_FALSE(fs::exists(out)) << c.what;
    }
}

TEST_F(PackerTest, FontMissingAGlyphIsRefused) {
    // The glyph itself is well formed, four rows of paper, so only the font's completeness is at
    // fault.
    const fs::path src = write("font.txt", "ink #\npaper .\nglyph space\n....\n....\n....\n....\n");
    const PackRun run = pack("font " + src.string() + " " + (dir / "font.cpp").string());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("glyph - missing"), std::string::npos) << run.errors;
}

}  // namespace
