#include "shell/scene.h"

#include "assets/assets.h"
#include "gfx/video.h"
#include "walkers/walkers.h"

namespace shell {

namespace {

constexpr uint8_t FLOOR_BEFORE_FIRST_GENERATION = 0;
constexpr uint16_t MAZE_ROW_DWORDS = assets::MAZE_PICTURE_WIDTH / 4;  // 63

}  // namespace

void setScenePalette(uint8_t b) {
    gfx::setDacColour(FLOOR_BEFORE_FIRST_GENERATION, 0, 0, 0);
    gfx::setDacColour(1, b, 0, 0);  // walker trails 1..4
    gfx::setDacColour(2, 0, b, 0);
    gfx::setDacColour(3, 0, 0, b);
    gfx::setDacColour(4, b, 0, b);
    gfx::setDacColour(SCENE_COLOUR_16, b, static_cast<uint8_t>(b >> 1),
                      static_cast<uint8_t>(b >> 2));
    gfx::setDacColour(walkers::FREE_PIXEL, 0, 0, 0);
    for (uint16_t k = 0; k < GREY_RAMP_LENGTH; ++k) {
        const auto v = static_cast<uint8_t>(static_cast<uint16_t>(b * k) / GREY_RAMP_LENGTH);
        gfx::setDacColour(static_cast<uint8_t>(GREY_RAMP_FIRST + k), v, v, v);
    }
}

void drawMazePicture() {
    uint8_t* screen = gfx::framebuffer();
    for (uint16_t y = 0; y < assets::MAZE_PICTURE_HEIGHT; ++y) {
        gfx::copyDwords(&assets::mazePicture[y * assets::MAZE_PICTURE_WIDTH],
                        screen + gfx::rowOffset320[y], MAZE_ROW_DWORDS);
    }
}

}  // namespace shell
