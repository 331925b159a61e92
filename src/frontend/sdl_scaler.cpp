#include "frontend/sdl_scaler.h"

#include <utility>

#include "frontend/sdl_scaler_gl.h"

namespace frontend {

namespace {

constexpr int RGB_BYTES = 3;

SDL_Rect sdlRect(const PictureRect& rect) {
    return {rect.x, rect.y, rect.width, rect.height};
}

}  // namespace

SdlScaler::SdlScaler(SDL_Renderer* renderer, Scaler scaler, Report report)
    : renderer_(renderer), drawing_(scaler), report_(std::move(report)) {
    if (scaler == Scaler::Nearest) return;  // SDL's own copy
    std::string why;
    gl_ = GlScaler::open(renderer, scaler, why);
    if (gl_ == nullptr) fallBack(Scaler::Sharp, why);
}

SdlScaler::~SdlScaler() {
    if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
}

// Sharp keeps its look without the shader, so only a scaler that loses its own says so.
void SdlScaler::fallBack(Scaler instead, const std::string& why) {
    gl_.reset();
    if (drawing_ == instead) return;
    if (report_) {
        report_("the " + std::string(scalerName(drawing_)) + " scaler cannot draw here (" + why +
                "): " + std::string(scalerName(instead)) + " instead");
    }
    drawing_ = instead;
}

void SdlScaler::draw(SDL_Texture* picture, PictureSize source, const PictureRect& rect) {
    if (gl_ != nullptr) {
        std::string why;
        if (gl_->draw(picture, source, rect, why)) return;
        fallBack(Scaler::Sharp, why);
    }
    if (drawing_ == Scaler::Sharp) {
        drawSharpSteps(picture, source, rect);
        return;
    }
    const SDL_Rect dest = sdlRect(rect);
    SDL_RenderCopy(renderer_, picture, nullptr, &dest);
}

// Nearest into a texture at the largest whole multiple of the source, then linear from it.
void SdlScaler::drawSharpSteps(SDL_Texture* picture, PictureSize source, const PictureRect& rect) {
    const SharpSteps steps = sharpSteps(source, rect);
    const SDL_Rect dest = sdlRect(rect);
    if (steps.direct) {
        SDL_RenderCopy(renderer_, picture, nullptr, &dest);
        return;
    }
    if (prescaled_ == nullptr || prescaledSize_.width != steps.prescaled.width ||
        prescaledSize_.height != steps.prescaled.height) {
        if (prescaled_ != nullptr) SDL_DestroyTexture(prescaled_);
        prescaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                       SDL_TEXTUREACCESS_TARGET, steps.prescaled.width,
                                       steps.prescaled.height);
        prescaledSize_ = steps.prescaled;
        if (prescaled_ == nullptr) {
            fallBack(Scaler::Nearest, std::string("no texture to draw into: ") + SDL_GetError());
            SDL_RenderCopy(renderer_, picture, nullptr, &dest);
            return;
        }
        SDL_SetTextureBlendMode(prescaled_, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(prescaled_, SDL_ScaleModeLinear);
    }
    SDL_SetRenderTarget(renderer_, prescaled_);
    SDL_RenderCopy(renderer_, picture, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, prescaled_, nullptr, &dest);
}

std::vector<uint8_t> SdlScaler::read(const PictureRect& rect) {
    std::vector<uint8_t> rgb(static_cast<size_t>(rect.width) * rect.height * RGB_BYTES);
    const SDL_Rect area = sdlRect(rect);
    if (rgb.empty() || SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_RGB24, rgb.data(),
                                            rect.width * RGB_BYTES) != 0) {
        return {};
    }
    return rgb;
}

}  // namespace frontend
