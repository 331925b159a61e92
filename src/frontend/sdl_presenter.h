// SPDX-License-Identifier: MIT
// The window's drawing: the frame's picture scaled into the window (letterboxed at its monitor
// shape), and the layers laid over it (the overlay's panel, the seek bar). All drawing to the
// screen happens here, on the window's thread; nothing is ever drawn into the emulated video
// memory.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/overlay.h"
#include "frontend/sdl_picture.h"
#include "frontend/sdl_scaler.h"
#include "platform/machine.h"

namespace frontend {

class Presenter {
  public:
    using Clock = std::chrono::steady_clock;

    // Draws into `window` with `scaler` (`report` hears once when it has to draw otherwise);
    // throws std::runtime_error with SDL's reason when it cannot.
    Presenter(SDL_Window* window, bool vsync, bool integerScaling, Scaler scaler,
              SdlScaler::Report report);
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // The picture to show from now on, through its DAC.
    void setPicture(const platform::ScanFrame& frame);
    // The overlay's lines (none: no overlay).
    void setOverlay(const std::vector<std::string>& lines);
    // The seek bar's image, laid across the picture's bottom (placeSeekBar); none: no bar.
    void setBar(const OverlayImage* bar);

    // Where the picture is drawn in the window as it is now, in output pixels, and the output's
    // size in pixels (with a high-DPI display, more than the window's size in points).
    PictureRect pictureRect() const;
    PictureSize outputSize() const;

    // Draws the picture and its layers into the window as it is now and presents them.
    void present();

    // The picture as the window shows it now, scaler and all, without the layers: RGB bytes,
    // the top row first (empty when there is none or SDL cannot read it back). Nothing is
    // presented; the next present draws the whole window again.
    struct ScaledPicture {
        int width = 0;
        int height = 0;
        std::vector<uint8_t> rgb;
    };
    ScaledPicture scaledPicture();

    Clock::time_point lastPresent() const { return lastPresent_; }      // when it began
    Clock::time_point lastPresented() const { return lastPresented_; }  // and returned

  private:
    PictureRect drawPicture(int outputWidth, int outputHeight);  // where it went
    void drawOverlay(const PictureRect& fit, int outputWidth, int outputHeight);
    void drawBar(const PictureRect& fit);

    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlScaler> scaler_;
    bool integerScaling_ = false;
    SDL_Texture* texture_ = nullptr;         // streaming ARGB8888 at the frame's size
    int textureWidth_ = 0;                   // pixels
    int textureHeight_ = 0;                  // pixels
    PictureSize shape_;                      // the shown frame's shape on the monitor
    SDL_Texture* overlayTexture_ = nullptr;  // the overlay's panel, blended over the picture
    OverlayImage overlay_;
    std::vector<std::string> overlayText_;  // what overlayTexture_ shows; empty: no overlay
    SDL_Texture* barTexture_ = nullptr;     // the seek bar, blended over the picture's bottom
    bool barOn_ = false;
    Clock::time_point lastPresent_;
    Clock::time_point lastPresented_;
};

}  // namespace frontend
