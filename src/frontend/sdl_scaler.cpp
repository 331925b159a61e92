/*
 * Draws the picture by one of three paths: GlScaler's shaders, a plain SDL copy, or SDL copies
 * with the rows and columns at the edges blended again. The draw method picks the path at each
 * call from drawing_, gl_ and the ratio of the sizes. When a path fails, fallBack drops the
 * shaders and changes drawing_, and the same call goes on to draw by a simpler path. The change
 * lasts, since nothing here opens the shaders a second time.
 */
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
    // gl_ stays null for nearest, so draw goes straight to the plain copy.
    if (scaler == Scaler::Nearest) return;  // SDL's own copy
    std::string why;
    gl_ = GlScaler::open(renderer, scaler, why);
    if (gl_ == nullptr) fallBack(Scaler::Sharp, why);
}

SdlScaler::~SdlScaler() {
    if (rows_ != nullptr) SDL_DestroyTexture(rows_);
}

// Sharp keeps its look without the shader, so only a scaler that loses its own says so.
void SdlScaler::fallBack(Scaler instead, const std::string& why) {
    // Dropped even when the scaler stays the same, so that later draws do not try the failed
    // shaders again.
    gl_.reset();
    if (drawing_ == instead) return;
    if (report_) {
        report_("the " + std::string(scalerName(drawing_)) + " scaler cannot draw here (" + why +
                "): " + std::string(scalerName(instead)) + " instead");
    }
    drawing_ = instead;
}

// For 320x200, a 960x600 rectangle is whole (3 and 3) and 640x600 is too (2 and 3), but 960x720 is
// not, as 720 % 200 leaves 120. The source is tested against zero before the divisions, and the >=
// tests keep out an empty rectangle, whose remainder would also be 0.
void SdlScaler::draw(SDL_Texture* picture, PictureSize source, const PictureRect& rect) {
    // At whole multiples sharp is nearest, which SDL draws for less than any shader (several
    // times less on a software rasteriser).
    const bool wholeMultiples = source.width > 0 && source.height > 0 &&
                                rect.width >= source.width && rect.height >= source.height &&
                                rect.width % source.width == 0 && rect.height % source.height == 0;
    if (gl_ != nullptr && !(drawing_ == Scaler::Sharp && wholeMultiples)) {
        std::string why;
        if (gl_->draw(picture, source, rect, why)) return;
        // After this drawing_ is Sharp, so the tests below still draw this frame without the
        // shaders.
        fallBack(Scaler::Sharp, why);
    }
    if (drawing_ == Scaler::Sharp && !wholeMultiples) {
        drawSharpEdges(picture, source, rect);
        return;
    }
    const SDL_Rect dest = sdlRect(rect);
    SDL_RenderCopy(renderer_, picture, nullptr, &dest);
}

// Blended over what nearest drew: each output row across an edge gets its first source row
// whole, then the second at its share. The rows are scaled into a texture the source's width
// (when they need it), whose columns are then scaled into the window the same way.
void SdlScaler::drawSharpEdges(SDL_Texture* picture, PictureSize source, const PictureRect& rect) {
    const std::vector<SharpEdge> rowEdges = sharpEdges(source.height, rect.height);
    const std::vector<SharpEdge> columnEdges = sharpEdges(source.width, rect.width);
    // The alpha gives a mix of the two: a share of 0.25 becomes 63.75 + 0.5, cut to 64, so the
    // second strip counts 64/255 and the first 191/255. It works only while the texture's blend
    // mode is SDL_BLENDMODE_BLEND.
    const auto blend = [&](SDL_Texture* from, const SharpEdge& edge, const SDL_Rect& first,
                           const SDL_Rect& second, const SDL_Rect& into) {
        SDL_SetTextureAlphaMod(from, SDL_ALPHA_OPAQUE);
        SDL_RenderCopy(renderer_, from, &first, &into);
        SDL_SetTextureAlphaMod(from, static_cast<Uint8>(edge.share * SDL_ALPHA_OPAQUE + 0.5));
        SDL_RenderCopy(renderer_, from, &second, &into);
    };
    SDL_Texture* rows = picture;
    PictureSize rowsSize = source;
    SDL_BlendMode pictureBlend = SDL_BLENDMODE_NONE;
    // The texture belongs to the caller, so its blend mode is kept here and put back on both ways
    // out.
    SDL_GetTextureBlendMode(picture, &pictureBlend);
    SDL_SetTextureBlendMode(picture, SDL_BLENDMODE_BLEND);
    if (!rowEdges.empty()) {
        // Only the height is scaled at this step: 320x200 shown at 960x720 goes through a 320x720
        // texture. It is kept between draws and made again when either size changes.
        rowsSize = {source.width, rect.height};
        if (rows_ == nullptr || rowsSize_.width != rowsSize.width ||
            rowsSize_.height != rowsSize.height) {
            if (rows_ != nullptr) SDL_DestroyTexture(rows_);
            rows_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                      rowsSize.width, rowsSize.height);
            rowsSize_ = rowsSize;
        }
        if (rows_ == nullptr || SDL_SetRenderTarget(renderer_, rows_) != 0) {
            SDL_SetTextureBlendMode(picture, pictureBlend);
            fallBack(Scaler::Nearest, std::string("no texture to draw into: ") + SDL_GetError());
            const SDL_Rect dest = sdlRect(rect);
            SDL_RenderCopy(renderer_, picture, nullptr, &dest);
            return;
        }
        SDL_RenderCopy(renderer_, picture, nullptr, nullptr);
        for (const SharpEdge& edge : rowEdges) {
            blend(picture, edge, {0, edge.first, source.width, 1},
                  {0, edge.first + 1, source.width, 1}, {0, edge.output, source.width, 1});
        }
        // Back to the window before the columns, which would otherwise be drawn into the texture
        // they are read from.
        SDL_SetRenderTarget(renderer_, nullptr);
        rows = rows_;
        SDL_SetTextureBlendMode(rows, SDL_BLENDMODE_BLEND);
    }
    const SDL_Rect dest = sdlRect(rect);
    SDL_RenderCopy(renderer_, rows, nullptr, &dest);
    for (const SharpEdge& edge : columnEdges) {
        blend(rows, edge, {edge.first, 0, 1, rowsSize.height},
              {edge.first + 1, 0, 1, rowsSize.height},
              {rect.x + edge.output, rect.y, 1, rect.height});
    }
    // The last blend leaves its share on the texture, and a later plain copy would come out
    // translucent. Without row edges both names mean the same texture.
    SDL_SetTextureAlphaMod(rows, SDL_ALPHA_OPAQUE);
    SDL_SetTextureAlphaMod(picture, SDL_ALPHA_OPAQUE);
    SDL_SetTextureBlendMode(picture, pictureBlend);
}

// The rows are packed without padding, so 640x480 gives 921600 bytes with 1920 to a row. An empty
// rectangle or a failed read gives an empty vector.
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
