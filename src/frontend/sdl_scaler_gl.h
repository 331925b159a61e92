// SPDX-License-Identifier: MIT
// The scaler's shaders drawn inside the OpenGL context of SDL's own renderer ("opengl" with
// OpenGL 3.3 or later, "opengles2" on OpenGL ES 3.0 or later): SDL's queued work is flushed
// first, its texture lent for the draw, and every piece of OpenGL state the draw changes is put
// back as SDL left it, since SDL's renderer keeps a copy of that state.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "frontend/scaler.h"

namespace frontend {

struct GlFunctions;

class GlScaler {
  public:
    // Null, and `why` says why, when SDL does not draw with an OpenGL that can take the shaders.
    static std::unique_ptr<GlScaler> open(SDL_Renderer* renderer, Scaler scaler, std::string& why);
    ~GlScaler();
    GlScaler(const GlScaler&) = delete;
    GlScaler& operator=(const GlScaler&) = delete;

    // Draws `picture` (of `source`'s size) into `rect`; false with `why` when it cannot, and
    // the caller draws otherwise from then on. The shaders are built at the first draw, when
    // SDL's context is known to be current.
    bool draw(SDL_Texture* picture, PictureSize source, const PictureRect& rect, std::string& why);

  private:
    GlScaler(SDL_Renderer* renderer, Scaler scaler, bool embedded);
    bool build(std::string& why);
    void drawBound(PictureSize source, const PictureRect& rect);

    SDL_Renderer* renderer_;
    Scaler scaler_;
    bool embedded_;  // OpenGL ES, where SDL keeps ARGB pixels as RGBA bytes
    std::unique_ptr<GlFunctions> gl_;
    SDL_GLContext context_ = nullptr;  // SDL's, once built: where the objects below live
    unsigned program_ = 0;
    unsigned vertexArray_ = 0;
    int pictureAt_ = -1;  // the uniforms' locations
    int destinationAt_ = -1;
    int scaleAt_ = -1;
};

}  // namespace frontend
