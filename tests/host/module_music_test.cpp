#include "host/module_music.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "host/mod_writer.h"

namespace {

constexpr uint64_t MS = 1'000'000;
constexpr uint64_t SECOND = 1000 * MS;
constexpr uint64_t ROW_FRAMES = 5760;  // 6 ticks at tempo 125: 0.12 s at 48 kHz
constexpr uint64_t ORDER_FRAMES = host::MOD_ROWS * ROW_FRAMES;
constexpr uint64_t ORDER_NS = 7680 * MS;

// A module of `orders` orders, one pattern each, a plain looped tone on channel 1 every bar.
// `lastRow` edits the last pattern's row 63 (or any cell) to end the song differently.
struct TestSong {
    host::ModSong song;
    explicit TestSong(int orders, uint8_t tempo = 125, uint8_t speed = 6) {
        host::ModSample tone;
        tone.name = "tone";
        for (int i = 0; i < 64; ++i) tone.data.push_back(static_cast<int8_t>(i < 32 ? 60 : -60));
        tone.loopStart = 0;
        tone.loopLength = 64;
        song.samples.push_back(tone);
        for (int order = 0; order < orders; ++order) {
            host::ModPattern pattern{};
            for (int row = 0; row < host::MOD_ROWS; row += 16) {
                pattern[row][0] = {host::modNote("C-2") + order, 1, 0, 0};
            }
            song.patterns.push_back(pattern);
            song.orders.push_back(static_cast<uint8_t>(order));
        }
        song.patterns[0][0][1] = {host::NO_NOTE, 0, host::EFFECT_SET_SPEED, speed};
        song.patterns[0][0][2] = {host::NO_NOTE, 0, host::EFFECT_SET_SPEED, tempo};
    }
    host::ModCell& cell(int pattern, int row, int channel) {
        return song.patterns[pattern][row][channel];
    }
    std::vector<uint8_t> bytes() const { return host::writeMod(song); }
};

host::ModuleMusic play(const TestSong& song, uint16_t startOrder = 0) {
    host::ModuleSettings settings;
    settings.startOrder = startOrder;
    return host::ModuleMusic(song.bytes(), settings);
}

void expectAt(const host::ModuleMusic& music, uint64_t ns, uint16_t order, uint16_t row) {
    const host::MusicPosition p = music.positionAt(ns);
    EXPECT_EQ(p.order, order) << "at " << ns << " ns";
    EXPECT_EQ(p.row, row) << "at " << ns << " ns";
}

TEST(ModuleTimeline, RowsStartEverySixTicksAtTempo125) {
    const host::ModuleMusic music = play(TestSong(3));
    EXPECT_EQ(music.tempo(), 125);
    EXPECT_EQ(music.speed(), 6);
    EXPECT_DOUBLE_EQ(music.tickHz(), 50.0);
    ASSERT_EQ(music.timeline().size(), 3u * host::MOD_ROWS);
    for (size_t i = 0; i < music.timeline().size(); ++i) {
        const host::TimelineRow& row = music.timeline()[i];
        EXPECT_EQ(row.frame, i * ROW_FRAMES) << "row " << i;
        EXPECT_EQ(row.position.order, i / host::MOD_ROWS);
        EXPECT_EQ(row.position.row, i % host::MOD_ROWS);
    }
    expectAt(music, 0, 0, 0);
    expectAt(music, 120 * MS - 1, 0, 0);
    expectAt(music, 120 * MS, 0, 1);
    expectAt(music, ORDER_NS - 1, 0, 63);
    expectAt(music, ORDER_NS, 1, 0);  // 7.68 s
    expectAt(music, 2 * ORDER_NS + 5 * 120 * MS, 2, 5);
    EXPECT_EQ(music.endFrame(), 3 * ORDER_FRAMES);
}

TEST(ModuleTimeline, StartsAtTheStartOrder) {
    const host::ModuleMusic music = play(TestSong(4), 2);
    expectAt(music, 0, 2, 0);
    expectAt(music, ORDER_NS - 1, 2, 63);
    expectAt(music, ORDER_NS, 3, 0);
    EXPECT_EQ(music.endFrame(), 2 * ORDER_FRAMES);
}

// A module played again from the same order takes the timeline measured the first time; from
// another order it has its own.
TEST(ModuleTimeline, PlayedAgainItKeepsItsTimeline) {
    TestSong song(3, 150, 4);
    song.cell(1, 20, 3) = {host::NO_NOTE, 0, host::EFFECT_PATTERN_BREAK, 0};
    const host::ModuleMusic first = play(song, 1);
    const std::vector<host::TimelineRow> measured = first.timeline();
    for (int again = 0; again < 2; ++again) {
        const host::ModuleMusic music = play(song, 1);
        ASSERT_EQ(music.timeline().size(), measured.size());
        for (size_t i = 0; i < measured.size(); ++i) {
            EXPECT_EQ(music.timeline()[i].frame, measured[i].frame) << "row " << i;
            EXPECT_EQ(music.timeline()[i].position.order, measured[i].position.order);
            EXPECT_EQ(music.timeline()[i].position.row, measured[i].position.row);
        }
        EXPECT_EQ(music.endFrame(), first.endFrame());
        EXPECT_EQ(music.tempo(), 150);
        EXPECT_EQ(music.speed(), 4);
        for (const uint64_t ns : {uint64_t{0}, 3 * SECOND, 60 * SECOND}) {
            EXPECT_EQ(music.positionAt(ns).order, first.positionAt(ns).order) << ns;
            EXPECT_EQ(music.positionAt(ns).row, first.positionAt(ns).row) << ns;
        }
    }
    const host::ModuleMusic fromTheStart = play(song, 0);
    EXPECT_EQ(fromTheStart.timeline().size(), measured.size() + host::MOD_ROWS);
    expectAt(fromTheStart, 0, 0, 0);
}

TEST(ModuleTimeline, TempoAndSpeedSetTheRowLengthAndTheTickRate) {
    struct Case {
        uint8_t tempo;
        uint8_t speed;
        uint64_t rowFrames;  // 48000 * speed * 2.5 / tempo
    };
    for (const Case c : {Case{150, 6, 4800}, Case{125, 3, 2880}, Case{100, 4, 4800}}) {
        const host::ModuleMusic music = play(TestSong(1, c.tempo, c.speed));
        EXPECT_DOUBLE_EQ(music.tickHz(), c.tempo / 2.5);
        ASSERT_GT(music.timeline().size(), 3u);
        // The player takes a tempo set on row 0 from that row's second tick on, as trackers do.
        const uint64_t firstTick = 48000 * 5 / 2 / 125;
        EXPECT_EQ(music.timeline()[1].frame, c.rowFrames + firstTick - 48000 * 5 / 2 / c.tempo)
            << int{c.tempo} << "/" << int{c.speed};
        EXPECT_EQ(music.timeline()[3].frame - music.timeline()[2].frame, c.rowFrames);
    }
}

TEST(ModuleTimeline, PatternBreakSkipsTheRestOfThePattern) {
    TestSong song(3);
    song.cell(0, 15, 3) = {host::NO_NOTE, 0, host::EFFECT_PATTERN_BREAK, 0x10};  // to row 10
    const host::ModuleMusic music = play(song);
    expectAt(music, 15 * 120 * MS, 0, 15);
    expectAt(music, 16 * 120 * MS, 1, 10);
    expectAt(music, 16 * 120 * MS + (64 - 10) * 120 * MS, 2, 0);
}

// After the last row the position counts on in silence, row by row at the last row's length: the
// part's finale waits for row 63 and the part ends on a rising order, so neither a wrap to order 0
// nor a position that holds for ever may be published.
TEST(ModuleEnd, PositionCountsOnPastTheLastRowPlayed) {
    struct Case {
        const char* name;
        uint8_t effect;
        uint8_t param;
        uint16_t lastRow;
    };
    const Case cases[] = {
        {"plain end", 0, 0, 63},
        {"break on the last order", host::EFFECT_PATTERN_BREAK, 0, 20},
        {"jump back to order 0", 0xB, 0, 20},  // a looping song
    };
    for (const Case& c : cases) {
        TestSong song(2);
        if (c.effect != 0) song.cell(1, c.lastRow, 3) = {host::NO_NOTE, 0, c.effect, c.param};
        const host::ModuleMusic music = play(song);
        const uint64_t endNs = ORDER_NS + (c.lastRow + 1) * 120 * MS;
        EXPECT_EQ(music.endFrame(), endNs / SECOND * 48000 + endNs % SECOND * 48000 / SECOND)
            << c.name;
        expectAt(music, endNs - 1, 1, c.lastRow);
        const uint32_t next = c.lastRow + 1;
        expectAt(music, endNs + 1 * MS, 1 + next / 64, next % 64);
        expectAt(music, endNs + 120 * MS + 1 * MS, 1 + (next + 1) / 64, (next + 1) % 64);
        const host::MusicPosition late = music.positionAt(endNs + 3600 * SECOND);
        EXPECT_GT(late.order, 1) << c.name;
    }
}

TEST(ModuleEnd, SoundStopsAtTheEndAndRenderingContinuesAcrossCalls) {
    const TestSong song(1);
    host::ModuleMusic whole = play(song);
    host::ModuleMusic pieces = play(song);
    const size_t frames = ORDER_FRAMES + 1000;
    std::vector<int16_t> once(2 * frames);
    std::vector<int16_t> split(2 * frames, 1);
    whole.render(once.data(), frames);
    size_t done = 0;
    for (const size_t piece : {1u, 777u, 48000u, 100000u}) {
        pieces.render(split.data() + 2 * done, piece);
        done += piece;
    }
    pieces.render(split.data() + 2 * done, frames - done);
    EXPECT_EQ(once, split);
    EXPECT_NE(std::count(once.begin(), once.begin() + 2 * ROW_FRAMES, int16_t{0}),
              static_cast<long>(2 * ROW_FRAMES));
    for (size_t i = 2 * ORDER_FRAMES; i < once.size(); ++i) ASSERT_EQ(once[i], 0) << i;
}

TEST(ModuleErrors, BadBytesAndStartOrdersAreOneLineErrors) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint16_t startOrder;
    };
    const std::vector<uint8_t> good = TestSong(2).bytes();
    const std::string text = "this is not a module, only some words\n";
    const Case cases[] = {
        {"empty", {}, 0},
        {"text", std::vector<uint8_t>(text.begin(), text.end()), 0},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 600), 0},
        {"start order past the end", good, 2},
    };
    for (const Case& c : cases) {
        host::ModuleSettings settings;
        settings.startOrder = c.startOrder;
        std::string message;
        try {
            host::ModuleMusic music(c.bytes, settings);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const host::ModuleError& error) {
            message = error.what();
            EXPECT_FALSE(message.empty()) << c.name;
            EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
        }
        // The check without a timeline refuses with the very same line.
        try {
            host::checkModule(c.bytes, settings);
            ADD_FAILURE() << c.name << " passed the check";
        } catch (const host::ModuleError& error) {
            EXPECT_EQ(error.what(), message) << c.name;
        }
    }
    host::ModuleSettings last;
    last.startOrder = 1;
    EXPECT_NO_THROW(host::checkModule(good, last));
}

TEST(ModuleErrors, OnlyFilesOverTheLimitAreTooLarge) {
    EXPECT_EQ(host::moduleSizeProblem(0), "");
    EXPECT_EQ(host::moduleSizeProblem(host::MAX_MODULE_BYTES), "");
    EXPECT_EQ(host::moduleSizeProblem(host::MAX_MODULE_BYTES + 1),
              "larger than the 64 MiB a module may have");
}

TEST(ModuleErrors, FilesThatCannotBeReadNameTheFile) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "module_music_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path notModule = dir / "notes.txt";
    std::ofstream(notModule) << "not a module\n";
    const std::filesystem::path good = dir / "good.mod";
    {
        const std::vector<uint8_t> bytes = TestSong(2).bytes();
        std::ofstream out(good, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    for (const std::filesystem::path& file : {dir / "missing.mod", dir, notModule}) {
        try {
            host::loadModuleFile(file, 0);
            ADD_FAILURE() << file << " loaded";
        } catch (const host::ModuleError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
    EXPECT_EQ(host::loadModuleFile(good, 1)->positionAt(0).order, 1);
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// What is heard is what is published: a click at the start of every fourth row, silence between,
// and the first sound of each click lies on the row's first frame in the timeline.
TEST(ModuleTimeline, NotesSoundFromTheFrameTheirRowStarts) {
    TestSong song(1);
    host::ModSample click;
    click.name = "click";
    click.data.assign(200, 100);
    song.song.samples = {click};
    for (int row = 0; row < host::MOD_ROWS; ++row) {
        song.cell(0, row, 0) =
            row % 4 == 0 ? host::ModCell{host::modNote("C-2"), 1, 0, 0} : host::ModCell{};
    }
    host::ModuleMusic music = play(song);
    std::vector<int16_t> sound(2 * ORDER_FRAMES);
    music.render(sound.data(), ORDER_FRAMES);
    for (int row = 4; row < host::MOD_ROWS; row += 4) {
        const uint64_t start = music.timeline()[row].frame;
        EXPECT_EQ(sound[2 * (start - 1)], 0) << "row " << row;
        EXPECT_NE(sound[2 * start], 0) << "row " << row;
    }
}

}  // namespace

namespace {

// A seek of the sound, forward, back, past the end and back from there: what follows is what a
// play from the start gives at that frame. Only where a note begins at the very frame sought does
// the start differ: played through, the note before it ramps down under it for a few milliseconds.
TEST(ModuleSound, RenderFromPlaysOnAsIfPlayedThrough) {
    const TestSong song(3);
    host::ModuleMusic through = play(song);
    const size_t total = 3 * ORDER_FRAMES + 20000;
    std::vector<int16_t> reference(2 * total);
    through.render(reference.data(), total);

    host::ModuleMusic seeking = play(song);
    constexpr size_t HEARD = 4000;
    constexpr size_t RAMP = 1000;  // frames: 21 ms
    std::vector<int16_t> heard(2 * HEARD);
    seeking.render(heard.data(), HEARD);
    for (const uint64_t frame : {ORDER_FRAMES + 3 * ROW_FRAMES + 1234, ROW_FRAMES / 2,
                                 3 * ORDER_FRAMES + 10000, uint64_t{0}, 2 * ORDER_FRAMES}) {
        seeking.renderFrom(frame);
        seeking.render(heard.data(), HEARD);
        const bool noteStarts = frame % (16 * ROW_FRAMES) == 0;
        size_t differ = 0;
        for (size_t i = noteStarts ? 2 * RAMP : 0; i < 2 * HEARD; ++i) {
            differ += heard[i] != reference[2 * frame + i];
        }
        EXPECT_EQ(differ, 0u) << "from frame " << frame;
    }
}

}  // namespace
