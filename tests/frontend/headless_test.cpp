#include "frontend/headless.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "frontend/headless_output.h"
#include "frontend/headless_video.h"
#include "frontend/png_writer.h"
#include "frontend/wav_writer.h"
#include "platform/pc.h"
#include "support/test_machine.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MS = 1'000'000;
constexpr uint8_t MODE_13H = 0x13;

// The program under test draws and moves the music position through these globals.
host::MusicPosition shownPosition;
std::vector<uint8_t> keyboardBytes;

void spinFor(platform::Machine& machine, uint64_t ns) {
    const uint64_t end = machine.now() + ns;
    while (machine.now() < end) {
        pc::chargeVideoWrite(256);
        pc::catchUp();
    }
}

void setDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
    pc::outb(0x3C8, index);
    pc::outb(0x3C9, r);
    pc::outb(0x3C9, g);
    pc::outb(0x3C9, b);
}

// Draws a diagonal pattern, then changes one pixel and the palette once the music is past 22:20.
int drawingMain(const std::vector<std::string>&) {
    platform::Machine& machine = platform::currentMachine();
    pc::biosSetVideoMode(MODE_13H);
    uint8_t* screen = pc::videoWindow();
    for (uint32_t i = 0; i < 64000; ++i) screen[i] = static_cast<uint8_t>(i % 320 + i / 320);
    setDac(5, 63, 32, 1);
    shownPosition = {22, 5};
    spinFor(machine, 40 * MS);
    shownPosition = {22, 20};
    spinFor(machine, 40 * MS);
    screen[0] = 200;
    setDac(200, 1, 2, 3);
    shownPosition = {23, 0};
    spinFor(machine, 40 * MS);
    return 0;
}

void keyboardHandler() {
    keyboardBytes.push_back(pc::inb(0x60));
    pc::outb(0x20, 0x20);
}

// Esc is due before the program takes the keyboard: the system's handler would drop it.
int lateListenerMain(const std::vector<std::string>&) {
    platform::Machine& machine = platform::currentMachine();
    shownPosition = {26, 10};
    spinFor(machine, 40 * MS);
    pc::dosSetVector(9, keyboardHandler);
    spinFor(machine, 60 * MS);
    return 0;
}

int listeningMain(const std::vector<std::string>&) {
    platform::Machine& machine = platform::currentMachine();
    pc::dosSetVector(9, keyboardHandler);
    shownPosition = {25, 0};
    spinFor(machine, 40 * MS);
    shownPosition = {26, 10};
    spinFor(machine, 60 * MS);
    return 0;
}

std::vector<uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool indexed = false;
    std::vector<uint8_t> indices;
    std::vector<uint8_t> palette;
};

PngPicture readPng(const fs::path& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngPicture picture;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    picture.indices.resize(PNG_IMAGE_SIZE(image));
    picture.palette.resize(PNG_IMAGE_COLORMAP_SIZE(image));
    png_image_finish_read(&image, nullptr, picture.indices.data(), 0, picture.palette.data());
    return picture;
}

class HeadlessTest : public testing::Test {
  protected:
    void SetUp() override {
        shownPosition = {};
        keyboardBytes.clear();
        // ctest runs every test in its own process at the same time: one folder each.
        dir = fs::path(testing::TempDir()) /
              ("mazepart_headless_" +
               std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    frontend::HeadlessOptions options() {
        frontend::HeadlessOptions o;
        o.outDir = dir;
        o.position = [](const platform::Machine&) { return shownPosition; };
        return o;
    }
    fs::path dir;
    platform::Machine machine{testing_support::testConfig()};
};

TEST(DacConversion, RepeatsTheTopBits) {
    EXPECT_EQ(frontend::dacTo8Bit(0), 0);
    EXPECT_EQ(frontend::dacTo8Bit(1), 4);
    EXPECT_EQ(frontend::dacTo8Bit(32), 130);
    EXPECT_EQ(frontend::dacTo8Bit(62), 251);
    EXPECT_EQ(frontend::dacTo8Bit(63), 255);
}

TEST(DisplayScale, GivesTheMonitorShapeInWholePixels) {
    struct Case {
        uint16_t width;
        uint16_t height;
        double aspect;
        int across;
        int down;
    };
    const Case cases[] = {
        {320, 200, 1.2, 5, 6},    // 4:3 at 1600x1200
        {256, 256, 1.0, 4, 4},    // square, enlarged to 1024
        {320, 400, 0.6, 5, 3},    // double-scanned rows
        {1600, 1200, 1.0, 1, 1},  // large enough already
    };
    for (const Case& c : cases) {
        platform::ScanFrame frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.pixelAspect = c.aspect;
        const frontend::PixelScale s = frontend::displayScale(frame);
        EXPECT_EQ(s.across, c.across) << c.width << "x" << c.height;
        EXPECT_EQ(s.down, c.down) << c.width << "x" << c.height;
    }
}

TEST_F(HeadlessTest, SnapshotsAtTheFirstRefreshAtOrAfterEachPosition) {
    frontend::HeadlessOptions o = options();
    o.snapshotAt = {{22, 63}, {22, 10}};
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    EXPECT_EQ(machine.exec(drawingMain, {}), 0);
    headless.detach(machine, 0);
    EXPECT_TRUE(headless.problems().empty());

    // 22:10 was taken while the position stood at 22:20, before the pixel and palette change.
    const std::vector<uint8_t> early = readFile(dir / "22-10.dump");
    const std::vector<uint8_t> late = readFile(dir / "22-63.dump");
    ASSERT_EQ(early.size(), 65536u + 768u);
    ASSERT_EQ(late.size(), 65536u + 768u);
    EXPECT_EQ(early[0], 0);
    EXPECT_EQ(late[0], 200);
    EXPECT_EQ(early[321], 2);
    EXPECT_EQ(early[65536 + 5 * 3], 63);
    EXPECT_EQ(early[65536 + 5 * 3 + 1], 32);
    EXPECT_EQ(early[65536 + 5 * 3 + 2], 1);
    EXPECT_EQ(late[65536 + 200 * 3 + 2], 3);
    const std::vector<uint8_t> window(machine.videoWindow(), machine.videoWindow() + 65536);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), late.begin()));

    const PngPicture picture = readPng(dir / "22-63.png");
    EXPECT_TRUE(picture.indexed);
    ASSERT_EQ(picture.width, 1600u);
    ASSERT_EQ(picture.height, 1200u);
    // Screen pixel (x, y) covers 5 columns and 6 rows; the palette is the DAC in 8 bits.
    for (uint32_t y : {0u, 1u, 100u, 199u}) {
        for (uint32_t x : {0u, 1u, 17u, 319u}) {
            const uint8_t index = late[y * 320 + x];
            for (uint32_t dy = 0; dy < 6; ++dy) {
                for (uint32_t dx = 0; dx < 5; ++dx) {
                    ASSERT_EQ(picture.indices[(y * 6 + dy) * 1600 + x * 5 + dx], index)
                        << x << "," << y;
                }
            }
        }
    }
    ASSERT_EQ(picture.palette.size(), 768u);
    for (size_t i = 0; i < 768; ++i) {
        ASSERT_EQ(picture.palette[i], frontend::dacTo8Bit(late[65536 + i])) << i;
    }
}

// Positions the run never reaches are said in one line each for the snapshots and Esc, a few by
// name and the rest counted; a position asked for twice is one snapshot.
TEST_F(HeadlessTest, SaysWhichPositionsTheRunNeverReached) {
    struct Case {
        std::vector<host::MusicPosition> snapshots;
        std::optional<host::MusicPosition> escAt;
        std::vector<std::string> problems;
        size_t written;
    };
    const std::string last = " the run's last picture is at 23:0";
    const Case cases[] = {
        {{{23, 0}, {40, 0}}, {}, {"snapshot 40:0 not written:" + last}, 2},
        {{{22, 63}, {22, 63}, {23, 0}}, {}, {}, 4},
        {{{41, 0}, {40, 0}, {40, 1}}, {}, {"snapshots 40:0, 40:1 and 41:0 not written:" + last}, 0},
        {{{43, 0}, {40, 0}, {41, 0}, {42, 0}, {40, 0}},
         {},
         {"snapshots 40:0, 41:0 and 2 more not written:" + last},
         0},
        {{}, host::MusicPosition{99, 0}, {"--esc-at 99:0 was never reached:" + last}, 0},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        frontend::HeadlessOptions o = options();
        o.snapshotAt = c.snapshots;
        o.escAt = c.escAt;
        frontend::HeadlessFrontend headless(o);
        headless.attach(machine);
        machine.exec(drawingMain, {});
        headless.detach(machine, 0);
        EXPECT_EQ(headless.problems(), c.problems);
        EXPECT_EQ(headless.written().size(), c.written);
        EXPECT_EQ(static_cast<size_t>(
                      std::distance(fs::directory_iterator(dir), fs::directory_iterator())),
                  c.written);
    }
}

TEST_F(HeadlessTest, ReportsAnOutputDirectoryItCannotWriteTo) {
    frontend::HeadlessOptions o = options();
    o.outDir = dir / "missing" / "deeper";
    o.snapshotAt = {{22, 0}};
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    ASSERT_EQ(headless.problems().size(), 2u);  // the picture and the dump
    EXPECT_NE(headless.problems()[0].find("cannot write"), std::string::npos);
    EXPECT_TRUE(headless.written().empty());
}

TEST_F(HeadlessTest, PressesEscOnceAtThePosition) {
    frontend::HeadlessOptions o = options();
    o.escAt = host::MusicPosition{26, 0};
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(listeningMain, {});
    headless.detach(machine, 0);
    EXPECT_EQ(keyboardBytes,
              (std::vector<uint8_t>{frontend::SCANCODE_ESC_MAKE, frontend::SCANCODE_ESC_BREAK}));
}

TEST_F(HeadlessTest, AnEscDueBeforeTheProgramListensReachesItOnceItDoes) {
    frontend::HeadlessOptions o = options();
    o.escAt = host::MusicPosition{26, 0};
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(lateListenerMain, {});
    headless.detach(machine, 0);
    EXPECT_EQ(keyboardBytes,
              (std::vector<uint8_t>{frontend::SCANCODE_ESC_MAKE, frontend::SCANCODE_ESC_BREAK}));
}

// A steady tone, so that silence would show.
class ToneMusic : public host::Music {
  public:
    host::MusicPosition positionAt(uint64_t) const override { return {}; }
    double tickHz() const override { return 50; }
    void render(int16_t* interleavedStereo, size_t frames) override {
        std::fill(interleavedStereo, interleavedStereo + 2 * frames, int16_t{1000});
    }
    void renderFrom(uint64_t) override {}
};

TEST_F(HeadlessTest, RecordingIsAsLongAsTheRunWithItsSoundBeside) {
    ToneMusic music;
    frontend::HeadlessOptions o = options();
    o.recordFile = dir / "run.y4m";
    o.frameHashesFile = dir / "run.hashes";
    o.wavFile = dir / "out" / "run.wav";  // the run's sound in --out as well
    fs::create_directories(dir / "out");
    o.music = &music;
    o.musicClock = [](const platform::Machine& m) { return m.now(); };
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    ASSERT_TRUE(headless.problems().empty()) << headless.problems()[0];

    const uint64_t frames = frontend::videoFramesBefore(machine.now());
    EXPECT_EQ(headless.videoFrames(), frames);
    const size_t header = std::string("YUV4MPEG2 W320 H200 F125875:1796 Ip A5:6 C444\n").size();
    EXPECT_EQ(fs::file_size(dir / "run.y4m"), header + frames * (6 + 3 * 64000));
    const uint64_t soundFrames = frontend::framesForDuration(machine.now(), 48000);
    EXPECT_EQ(fs::file_size(dir / "run.wav"), 44 + 4 * soundFrames);
    EXPECT_TRUE(readFile(dir / "out" / "run.wav") == readFile(dir / "run.wav"));
    // One hash line per refresh.
    std::ifstream hashes(dir / "run.hashes");
    uint64_t lines = 0;
    for (std::string line; std::getline(hashes, line);) ++lines;
    EXPECT_EQ(lines, headless.refreshes());
    EXPECT_GT(lines, 5u);
}

// Every output running out of room part way (a file-size limit stands in for a full disk): each
// says why, and nothing truncated is left behind.
TEST_F(HeadlessTest, AFullDiskLeavesNoTruncatedFileAndSaysWhy) {
    ToneMusic music;
    frontend::HeadlessOptions o = options();
    o.snapshotAt = {{22, 10}};
    o.recordFile = dir / "run.y4m";
    o.frameHashesFile = dir / "run.hashes";
    o.wavFile = dir / "out.wav";
    o.music = &music;
    frontend::HeadlessFrontend headless(o);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = 100;  // bytes: past every header, short of any file's end
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);

    EXPECT_TRUE(headless.written().empty());
    for (const fs::path& file : {dir / "22-10.png", dir / "22-10.dump", dir / "run.y4m",
                                 dir / "run.wav", dir / "run.hashes", dir / "out.wav"}) {
        EXPECT_FALSE(fs::exists(file)) << file;
        const std::string said = "cannot write " + file.string() + ": File too large";
        EXPECT_EQ(std::count(headless.problems().begin(), headless.problems().end(), said), 1)
            << said << "\n in: " << testing::PrintToString(headless.problems());
    }
    EXPECT_EQ(headless.problems().size(), 6u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 0)
        << "no temporary file is left";
}

// A device, or a link to one, is never removed for a failed write.
TEST_F(HeadlessTest, AFailedWriteToADeviceLeavesTheDevice) {
    fs::create_symlink("/dev/full", dir / "hashes");
    frontend::HeadlessOptions o = options();
    o.frameHashesFile = dir / "hashes";
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    EXPECT_EQ(headless.problems(),
              std::vector<std::string>{"cannot write " + (dir / "hashes").string() +
                                       ": No space left on device"});
    EXPECT_TRUE(fs::is_symlink(dir / "hashes"));
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

std::string textOf(const fs::path& file) {
    const std::vector<uint8_t> bytes = readFile(file);
    return {bytes.begin(), bytes.end()};
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A file in place keeps its old contents until the new ones are complete, and then gets them
// whole, with the old one's permissions; the temporary name is gone.
TEST_F(HeadlessTest, AFileIsReplacedOnlyWhenCompleteAndKeepsItsPermissions) {
    const fs::path file = dir / "run.hashes";
    std::ofstream(file) << "old\n";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    frontend::HeadlessOptions o = options();
    o.frameHashesFile = file;
    frontend::HeadlessFrontend headless(o);
    ASSERT_TRUE(headless.openOutputs()) << headless.problems()[0];
    headless.attach(machine);
    machine.exec(drawingMain, {});
    EXPECT_EQ(textOf(file), "old\n") << "not replaced before the run ends";
    const std::vector<std::string> during = namesIn(dir);
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].rfind(".run.hashes.", 0), 0u) << during[0];
    headless.detach(machine, 0);
    EXPECT_TRUE(headless.problems().empty());
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"run.hashes"});
    EXPECT_NE(textOf(file).rfind("0 22:05 ", 0), std::string::npos) << textOf(file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A FIFO is written directly, as the stream it is, and stays a FIFO.
TEST_F(HeadlessTest, AFifoIsWrittenDirectly) {
    const fs::path fifo = dir / "hashes.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = textOf(fifo); });
    frontend::HeadlessOptions o = options();
    o.frameHashesFile = fifo;
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    reader.join();
    EXPECT_TRUE(headless.problems().empty());
    EXPECT_EQ(static_cast<uint64_t>(std::count(received.begin(), received.end(), '\n')),
              headless.refreshes());
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"hashes.fifo"});
}

// Every displayed frame as a PNG of its own pixels, numbered as the hash lines are, the pixel
// aspect in its pHYs chunk.
TEST_F(HeadlessTest, PngFramesAreEveryRefreshAtItsOwnPixels) {
    frontend::HeadlessOptions o = options();
    o.recordFile = dir / "frames" / "f%04d.png";
    o.frameHashesFile = dir / "run.hashes";
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    ASSERT_TRUE(headless.problems().empty()) << headless.problems()[0];
    const uint64_t frames = headless.refreshes();
    EXPECT_EQ(headless.videoFrames(), frames);
    EXPECT_EQ(headless.recordingWritten(),
              (dir / "frames" / "f%04d.png").string() + " (" + std::to_string(frames) + " frames)");
    EXPECT_EQ(namesIn(dir / "frames").size(), frames);
    char lastName[16];
    std::snprintf(lastName, sizeof lastName, "f%04llu.png",
                  static_cast<unsigned long long>(frames - 1));
    const PngPicture last = readPng(dir / "frames" / lastName);
    ASSERT_EQ(last.width, 320u);
    ASSERT_EQ(last.height, 200u);
    const std::vector<uint8_t> window(machine.videoWindow(), machine.videoWindow() + 64000);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), last.indices.begin()));
    const std::vector<uint8_t> png = readFile(dir / "frames" / "f0000.png");
    const uint8_t phys[] = {'p', 'H', 'Y', 's', 0, 0, 0, 6, 0, 0, 0, 5, 0};
    EXPECT_NE(std::search(png.begin(), png.end(), std::begin(phys), std::end(phys)), png.end())
        << "pixels 6 across for 5 down: each 5 wide and 6 tall";
}

// The sound alone: a WAV, or a FLAC whose stream info was written at the end with its length.
TEST_F(HeadlessTest, TheSoundAloneIsAWavOrAFlac) {
    ToneMusic music;
    for (const char* name : {"run.wav", "run.flac"}) {
        frontend::HeadlessOptions o = options();
        o.recordFile = dir / name;
        o.music = &music;
        o.musicClock = [](const platform::Machine& m) { return m.now(); };
        frontend::HeadlessFrontend headless(o);
        headless.attach(machine);
        machine.exec(drawingMain, {});
        headless.detach(machine, 0);
        ASSERT_TRUE(headless.problems().empty()) << headless.problems()[0];
        EXPECT_EQ(headless.written(), std::vector<fs::path>{dir / name});
        const uint64_t frames = frontend::framesForDuration(machine.now(), 48000);
        const std::vector<uint8_t> bytes = readFile(dir / name);
        if (std::string(name) == "run.wav") {
            EXPECT_EQ(bytes.size(), 44 + 4 * frames);
            continue;
        }
        ASSERT_GT(bytes.size(), 42u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
        // STREAMINFO: 20 bits of rate, 3 of channels less one, 5 of bits less one, 36 of samples.
        const uint64_t info = uint64_t{bytes[18]} << 56 | uint64_t{bytes[19]} << 48 |
                              uint64_t{bytes[20]} << 40 | uint64_t{bytes[21]} << 32 |
                              uint64_t{bytes[22]} << 24 | uint64_t{bytes[23]} << 16 |
                              uint64_t{bytes[24]} << 8 | bytes[25];
        EXPECT_EQ(info >> 44, 48000u);
        EXPECT_EQ((info >> 41 & 7) + 1, 2u);
        EXPECT_EQ((info >> 36 & 31) + 1, 16u);
        EXPECT_EQ(info & 0xFFFFFFFFFull, frames) << "samples, written in once they were known";
    }
}

TEST(OutputNames, SamePathSeesThroughSpellingsLinksAndHardLinks) {
    const fs::path dir =
        fs::path(testing::TempDir()) / ("mazepart_names_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "file") << "x";
    fs::create_hard_link(dir / "file", dir / "hard");
    fs::create_directory_symlink(dir / "sub", dir / "link");
    struct Case {
        fs::path a, b;
        bool same;
    };
    const Case cases[] = {
        {dir / "sub" / "a.y4m", dir / "sub" / "." / "a.y4m", true},
        {dir / "sub" / ".." / "a.y4m", dir / "a.y4m", true},
        {dir / "link" / "a.y4m", dir / "sub" / "a.y4m", true},  // not there yet
        {dir / "hard", dir / "file", true},
        {"-", "-", true},
        {dir / "sub" / "a.y4m", dir / "sub" / "b.y4m", false},
        {"-", dir / "-", false},
        {dir / "file", "-", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frontend::samePath(c.a, c.b), c.same) << c.a << " " << c.b;
    // Relative names are taken from the working directory.
    EXPECT_TRUE(frontend::samePath("a.y4m", fs::current_path() / "a.y4m"));
    fs::remove_all(dir);
}

// A .y4m in the output directory has its sound beside it as run.wav: the run's sound, written
// once. Every other output has a file of its own.
TEST(OutputNames, APlannedRunNamesEachFileOnce) {
    host::MusicPosition position{31, 5};
    struct Case {
        fs::path video;
        size_t files;
    };
    for (const Case& c : {Case{"out/./run.y4m", 5}, Case{"out/v.y4m", 6}, Case{"-", 5}}) {
        frontend::HeadlessOptions o;
        o.outDir = "out";
        o.snapshotAt = {position, position};
        o.wavFile = fs::path("out") / "run.wav";
        o.recordFile = c.video;
        o.frameHashesFile = "out/run.hashes";
        const std::vector<frontend::PlannedOutput> planned = frontend::plannedOutputs(o, true);
        EXPECT_EQ(planned.size(), c.files) << c.video;
        for (size_t i = 0; i < planned.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(frontend::samePath(planned[i].file, planned[j].file))
                    << planned[i].what << " " << planned[j].what;
            }
        }
    }
}

TEST_F(HeadlessTest, Mp4RecordingCarriesTheSound) {
    if (!frontend::ffmpegInstalled()) GTEST_SKIP() << "ffmpeg is not installed";
    ToneMusic music;
    frontend::HeadlessOptions o = options();
    o.recordFile = dir / "run.mp4";
    o.music = &music;
    o.musicClock = [](const platform::Machine& m) { return m.now(); };
    frontend::HeadlessFrontend headless(o);
    headless.attach(machine);
    machine.exec(drawingMain, {});
    headless.detach(machine, 0);
    ASSERT_TRUE(headless.problems().empty()) << headless.problems()[0];

    // Only the finished file is left behind.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"run.mp4"});
    const std::string probe = "ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" +
                              (dir / "run.mp4").string() + "'";
    FILE* pipe = popen(probe.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    EXPECT_EQ(out, "video\naudio\n");
}

}  // namespace
