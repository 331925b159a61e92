// SPDX-License-Identifier: MIT
// soundtrack_pack: composes the built-in soundtrack at build time and measures its timeline from
// the part's usual start order, and writes both as C++ arrays, so that a run plays the bytes and
// takes the timeline without composing or measuring again.
//
// usage: soundtrack_pack OUT.cpp
#include <cstdio>
#include <fstream>
#include <vector>

#include "host/module_music.h"
#include "host/soundtrack.h"
#include "host/soundtrack_module.h"

namespace {

constexpr int BYTES_PER_LINE = 16;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundtrack_pack OUT.cpp\n");
        return 2;
    }
    const std::vector<uint8_t> module = host::soundtrackModule();
    host::ModuleSettings settings;
    settings.startOrder = host::SOUNDTRACK_TIMELINE_ORDER;
    settings.stereoSeparationPercent = host::SOUNDTRACK_STEREO_SEPARATION;
    const host::ModuleMusic music(module, settings);

    std::ofstream out(argv[1]);
    out << "// Written by tools/soundtrack_pack; do not edit.\n"
        << "#include \"host/soundtrack_module.h\"\n\nnamespace host {\n\n"
        << "const uint8_t SOUNDTRACK_MODULE[] = {";
    for (size_t i = 0; i < module.size(); ++i) {
        out << (i % BYTES_PER_LINE == 0 ? "\n    " : " ") << static_cast<int>(module[i]) << ",";
    }
    out << "\n};\nconst size_t SOUNDTRACK_MODULE_BYTES = sizeof SOUNDTRACK_MODULE;\n\n"
        << "const TimelineRow SOUNDTRACK_TIMELINE[] = {\n";
    for (const host::TimelineRow& row : music.timeline()) {
        out << "    {" << row.frame << ", {" << row.position.order << ", " << row.position.row
            << "}},\n";
    }
    out << "};\nconst size_t SOUNDTRACK_TIMELINE_ROWS = sizeof SOUNDTRACK_TIMELINE / sizeof "
           "SOUNDTRACK_TIMELINE[0];\n"
        << "const uint64_t SOUNDTRACK_TIMELINE_END_FRAME = " << music.endFrame() << ";\n"
        << "const int SOUNDTRACK_TIMELINE_TEMPO = " << music.tempo() << ";\n"
        << "const int SOUNDTRACK_TIMELINE_SPEED = " << music.speed() << ";\n\n"
        << "}  // namespace host\n";
    out.close();
    if (!out) {
        std::fprintf(stderr, "soundtrack_pack: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
