// SPDX-License-Identifier: MIT
// The window's picture scaled into its rectangle by the chosen scaler. Where SDL draws with
// OpenGL (3.3, or ES 3.0), sharp and crt are the shaders the page's WebGL2 uses too
// (src/frontend/glsl), drawn inside SDL's own context between its calls; elsewhere sharp is
// drawn through SDL's renderer as nearest with the rows and then the columns across an edge
// drawn again, blended (sharpEdges), and crt, which needs the shader, falls back to sharp with
// one line saying so. Nearest is SDL's own nearest copy.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/scaler.h"

namespace frontend {

class GlScaler;

class SdlScaler {
  public:
    using Report = std::function<void(const std::string&)>;

    // `report` hears once why the scaler draws otherwise than asked (no shaders for crt).
    SdlScaler(SDL_Renderer* renderer, Scaler scaler, Report report);
    ~SdlScaler();
    SdlScaler(const SdlScaler&) = delete;
    SdlScaler& operator=(const SdlScaler&) = delete;

    // Draws `picture`, a texture of `source`'s size, into `rect` of the renderer's output.
    void draw(SDL_Texture* picture, PictureSize source, const PictureRect& rect);

    // What `rect` shows now as RGB bytes, the top row first: between a draw and the present.
    std::vector<uint8_t> read(const PictureRect& rect);

    // What the picture is drawn with: the scaler asked for, or what stands in for it.
    Scaler drawing() const { return drawing_; }

  private:
    void drawSharpEdges(SDL_Texture* picture, PictureSize source, const PictureRect& rect);
    void fallBack(Scaler instead, const std::string& why);

    SDL_Renderer* renderer_;
    Scaler drawing_;
    Report report_;
    std::unique_ptr<GlScaler> gl_;  // the shaders, while they work
    SDL_Texture* rows_ = nullptr;   // sharp without shaders: the picture with its rows scaled
    PictureSize rowsSize_;
};

}  // namespace frontend
