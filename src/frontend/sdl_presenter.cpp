/*
 * Keeps the current picture and overlay as textures of one renderer and composes them into the
 * window on request. setPicture and setOverlay only update textures and the state beside them;
 * nothing reaches the screen until present draws the picture, then the overlay, and flips.
 * scaledPicture shares drawPicture with present but reads the result back instead of showing it.
 * The placement is worked out anew on each draw, so a resized window needs no call of its own.
 */
#include "frontend/sdl_presenter.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace frontend {

namespace {

// The overlay keeps one unit of scale per 320x240 of picture, and this many units of margin.
constexpr int OVERLAY_UNIT_WIDTH = 320;
constexpr int OVERLAY_UNIT_HEIGHT = 240;
constexpr int OVERLAY_OFFSET = 4;

// SDL_GetError holds the latest error, so this has to run straight after the failed call, before
// another SDL call can replace the reason.
[[noreturn]] void failSdl(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

// A blended ARGB8888 texture of `width` x `height`, remade only when its size changes.
void fitTexture(SDL_Renderer* renderer, SDL_Texture*& texture, int width, int height,
                const char* what) {
    if (texture != nullptr) {
        int w = 0;
        int h = 0;
        SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
        if (w == width && h == height) return;
        SDL_DestroyTexture(texture);
        // The caller's pointer is passed by reference, so it is cleared at once and never names a
        // destroyed texture.
        texture = nullptr;
    }
    texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    if (texture == nullptr) failSdl(what);
    // Blend and scale modes belong to the texture, so each remade one needs them set again.
    // Nearest sampling keeps the panel's pixels sharp when it is enlarged.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
}

}  // namespace

Presenter::Presenter(SDL_Window* window, bool vsync, bool integerScaling, Scaler scaler,
                     SdlScaler::Report report)
    : integerScaling_(integerScaling) {
    renderer_ = SDL_CreateRenderer(window, -1, vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    if (renderer_ == nullptr) failSdl("cannot draw into the window");
    scaler_ = std::make_unique<SdlScaler>(renderer_, scaler, std::move(report));
}

Presenter::~Presenter() {
    scaler_.reset();  // its textures belong to the renderer
    if (overlayTexture_ != nullptr) SDL_DestroyTexture(overlayTexture_);
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    // Last, because SDL frees a renderer's textures with it, and destroying one of them afterwards
    // would touch freed memory.
    SDL_DestroyRenderer(renderer_);
}

void Presenter::setPicture(const platform::ScanFrame& frame) {
    // A frame without pixels changes nothing: the previous picture and its shape stay on show.
    if (frame.width == 0 || frame.height == 0) return;
    if (texture_ == nullptr || textureWidth_ != frame.width || textureHeight_ != frame.height) {
        if (texture_ != nullptr) SDL_DestroyTexture(texture_);
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
        if (texture_ == nullptr) failSdl("cannot make the window's picture");
        SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
        textureWidth_ = frame.width;
        textureHeight_ = frame.height;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) {
        failSdl("cannot fill the window's picture");
    }
    // SDL gives the pitch in bytes and convertFrame counts 32-bit words, hence the division by 4.
    // The pitch can exceed the frame's width, so it must come from the lock.
    convertFrame(frame, static_cast<uint32_t*>(pixels), static_cast<size_t>(pitch) / 4);
    SDL_UnlockTexture(texture_);
    shape_ = displayShape(frame);
}

void Presenter::setOverlay(const std::vector<std::string>& lines) {
    // Unchanged lines cost only this comparison, with no new image or upload.
    if (lines == overlayText_) return;
    overlayText_ = lines;
    // The old texture is kept but not drawn, since drawOverlay goes by overlayText_. Showing the
    // same lines again later still rebuilds it, because the stored text is empty by then.
    if (lines.empty()) return;
    overlay_ = makeOverlayImage(lines);
    fitTexture(renderer_, overlayTexture_, overlay_.width, overlay_.height,
               "cannot make the overlay");
    SDL_UpdateTexture(overlayTexture_, nullptr, overlay_.pixels.data(),
                      overlay_.width * static_cast<int>(sizeof(uint32_t)));
}

// The frame shown, letterboxed into the window as it is now and scaled, without the layers.
PictureRect Presenter::drawPicture(int outputWidth, int outputHeight) {
    // Before the first picture shape_ is 0x0, so the rectangle comes back empty and the whole
    // window is cleared to black.
    const PictureRect fit = fitPicture(outputWidth, outputHeight, shape_, integerScaling_);
    // The letterbox only: where the picture covers the window, clearing is wasted work.
    const bool covered = texture_ != nullptr && fit.x <= 0 && fit.y <= 0 &&
                         fit.width >= outputWidth && fit.height >= outputHeight;
    if (!covered) {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(renderer_);
    }
    if (texture_ != nullptr) scaler_->draw(texture_, {textureWidth_, textureHeight_}, fit);
    return fit;
}

// The picture, the layers over it.
void Presenter::present() {
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const PictureRect fit = drawPicture(outputWidth, outputHeight);
    if (texture_ != nullptr) drawOverlay(fit, outputWidth, outputHeight);
    // Taken on both sides of the flip, which can wait for the display when vsync is on; the
    // difference is the time spent in the call.
    lastPresent_ = Clock::now();
    SDL_RenderPresent(renderer_);
    lastPresented_ = Clock::now();
}

Presenter::ScaledPicture Presenter::scaledPicture() {
    if (texture_ == nullptr) return {};
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    const PictureRect fit = drawPicture(outputWidth, outputHeight);
    // Read before any present, as the back buffer's contents are not defined after one.
    return {fit.width, fit.height, scaler_->read(fit)};
}

void Presenter::drawOverlay(const PictureRect& fit, int outputWidth, int outputHeight) {
    if (overlayText_.empty()) return;
    // A whole unit keeps the panel's pixels even. An output of 1000x700 gives min(3, 2) = 2, so
    // the panel is drawn at double size, 8 pixels in from the picture's corner; outputs under
    // 320x240 still get 1.
    const int unit =
        std::max(1, std::min(outputWidth / OVERLAY_UNIT_WIDTH, outputHeight / OVERLAY_UNIT_HEIGHT));
    const SDL_Rect panel{std::max(fit.x, 0) + OVERLAY_OFFSET * unit,
                         std::max(fit.y, 0) + OVERLAY_OFFSET * unit, overlay_.width * unit,
                         overlay_.height * unit};
    SDL_RenderCopy(renderer_, overlayTexture_, nullptr, &panel);
}

}  // namespace frontend
