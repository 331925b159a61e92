#include "player/status_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/sync.h"

namespace player {

namespace {

constexpr unsigned TERRAIN_PIECES = 38;  // the top window builds its landscape in as many

struct StageWords {
    const char* stage;  // the probe's name
    const char* words;
};

// Every stage of the three windows, in the order of their chains.
constexpr StageWords STAGE_WORDS[] = {
    {"voxelCastStage", "casting the view's rays"},
    {"voxelTerrainStage", "building the landscape"},
    {"voxelFlightStage", "flight over the landscape"},
    {"middlePictureStage", "drawing its frame"},
    {"middleSineStage", "making a sine table"},
    {"middlePaletteStage", "setting the glow colours"},
    {"middleTrailStage", "glowing particle trails"},
    {"bottomSineStage", "making a sine table"},
    {"bottomRingStage", "drawing rings"},
    {"bottomAndStage", "two rings interfering"},
    {"bottomPlasmaStage", "making a plasma"},
    {"bottomAverageStage", "two plasmas blended"},
    {"bottomClearStage", "clearing"},
    {"bottomBlurStage", "a blur with sparks"},
    {"bottomBlobStage", "making a blob"},
    {"bottomBounceStage", "a bouncing blob"},
};

std::string printed(const char* format, auto... values) {
    char line[96];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

std::string speedText(const Status& status) {
    const std::string rate = status.rate != 1 ? ", rate " + rateText(status.rate) : "";
    if (status.paused) return "paused" + rate;
    if (status.clock == platform::ClockMode::Virtual) {
        return printed("virtual clock, %.1fx real time", status.speed);
    }
    return printed("speed %.2fx", status.speed) + rate;
}

// A window's line: what it does, or the order it starts at while it waits for it.
std::string windowText(const Status& status, uint16_t startOrder, const char* stage,
                       uint16_t counter) {
    if (status.position.order < startOrder && *stage != '\0') {
        return printed("starts at order %u", unsigned{startOrder});
    }
    return stageWords(stage, counter);
}

}  // namespace

std::string positionText(const MusicPosition& position) {
    return printed("%u:%02u", unsigned{position.order}, unsigned{position.row});
}

std::string rateText(double rate) {
    if (rate < 1) {
        const double denominator = 1 / rate;
        if (std::abs(denominator - std::round(denominator)) < 1e-9) {
            return printed("1/%d", static_cast<int>(std::lround(denominator)));
        }
    }
    return printed("%gx", rate);
}

std::string stageWords(const char* stage, uint16_t counter) {
    if (*stage == '\0') return "-";
    for (const StageWords& named : STAGE_WORDS) {
        if (std::strcmp(named.stage, stage) != 0) continue;
        if (std::strcmp(stage, "voxelTerrainStage") == 0) {
            return printed("%s, piece %u of %u", named.words, unsigned{counter} + 1,
                           TERRAIN_PIECES);
        }
        return named.words;
    }
    return stage;
}

std::vector<std::string> statusLines(const Status& status, KeyFrontends keys) {
    std::string title = "mazepart " + positionText(status.position) +
                        printed("  frame %llu", static_cast<unsigned long long>(status.frame));
    std::vector<std::string> lines{title, speedText(status)};
    if (!status.machineName.empty()) lines.push_back("machine " + status.machineName);
    const shell::PartProbe& part = status.part;
    if (part.finale) {
        lines.push_back("finale: particle trails over the whole screen");
    } else {
        lines.push_back("top    " + windowText(status, shell::VOXEL_START_ORDER, part.voxelStage,
                                               part.voxelCounter));
        lines.push_back("middle " +
                        windowText(status, shell::MIDDLE_START_ORDER, part.middleStage, 0));
        lines.push_back("bottom " +
                        windowText(status, shell::BOTTOM_START_ORDER, part.bottomStage, 0));
    }
    lines.push_back(printed("generation %u  best %u  best ever %u", part.generation,
                            unsigned{part.generationBest}, unsigned{part.bestEver}));
    lines.emplace_back();
    const std::vector<std::string> keyList = keyLines(keys);
    lines.insert(lines.end(), keyList.begin(), keyList.end());
    return lines;
}

}  // namespace player
