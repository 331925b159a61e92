// SPDX-License-Identifier: MIT
// The picture scaled into its rectangle of the framebuffer by the scaler the shader is built
// with: SCALER_NEAREST, SCALER_SHARP or SCALER_CRT. The window (through SDL's OpenGL context) and
// the page (WebGL2) build it from this same text, each with its own #version line first.

uniform sampler2D picture;  // one texel per emulated pixel, the top row first
uniform vec4 destination;   // the picture in framebuffer pixels: left, bottom, width, height
uniform vec2 scale;         // framebuffer pixels per emulated pixel, across and down
layout(location = 0) out vec4 fragmentColour;

// The beam of a period monitor: its spread down the screen in source rows (a Gaussian's sigma),
// narrow at black so that dark rows show the scan lines between them, wider as a row brightens
// so that bright rows bloom into the gaps and keep their brightness.
const float BEAM_SPREAD_DARK = 0.25;
const float BEAM_SPREAD_BRIGHT = 0.36;
// Across the screen the beam's edge between two columns spans this share of a column.
const float BEAM_EDGE = 0.5;

// The fragment's position from the picture's top left corner in framebuffer pixels (the first
// pixel's centre is 0.5, 0.5).
vec2 outputPosition() {
    vec2 fromBottomLeft = gl_FragCoord.xy - destination.xy;
    return vec2(fromBottomLeft.x, destination.w - fromBottomLeft.y);
}

vec3 texel(ivec2 at) {
    ivec2 last = textureSize(picture, 0) - 1;
    vec4 colour = texelFetch(picture, clamp(at, ivec2(0), last), 0);
#ifdef SWAP_RED_BLUE
    colour = colour.bgra;
#endif
    return colour.rgb;
}

#if defined(SCALER_NEAREST)

vec3 scaled(vec2 position) {
    return texel(ivec2(floor(position / scale)));
}

#elif defined(SCALER_SHARP)

// Each texel covers exactly scale output pixels: a pixel inside one shows it unmixed, a pixel
// across an edge mixes the two by the share of the pixel each covers. With both scale factors
// whole numbers no pixel crosses an edge, and the picture is nearest's to the bit.
vec3 scaled(vec2 position) {
    vec2 cell = floor(position / scale);
    vec2 start = cell * scale;
    vec2 before = max(start - (position - 0.5), 0.0);
    vec2 after = max(position + 0.5 - (start + scale), 0.0);
    vec2 toward = sign(after - before);
    vec2 share = before + after;
    // Smaller than the source (a tiny window): linear between the two nearest texels.
    bvec2 shrunk = lessThan(scale, vec2(1.0));
    vec2 linear = position / scale - 0.5;
    cell = mix(cell, floor(linear), shrunk);
    toward = mix(toward, vec2(1.0), shrunk);
    share = mix(share, fract(linear), shrunk);

    ivec2 a = ivec2(cell);
    ivec2 b = a + ivec2(toward);
    vec3 top = mix(texel(a), texel(ivec2(b.x, a.y)), share.x);
    vec3 bottom = mix(texel(ivec2(a.x, b.y)), texel(b), share.x);
    return mix(top, bottom, share.y);
}

#elif defined(SCALER_CRT)

// The error function, within 5e-4 (Abramowitz and Stegun 7.1.27).
vec3 erf(vec3 x) {
    vec3 s = sign(x);
    x = abs(x);
    vec3 t = 1.0 + (0.278393 + (0.230389 + (0.000972 + 0.078108 * x) * x) * x) * x;
    t *= t;
    return s * (1.0 - 1.0 / (t * t));
}

// The share of a row's beam, of this light, that falls between from and to rows from its
// centre.
vec3 beamShare(float from, float to, vec3 light) {
    vec3 spread = mix(vec3(BEAM_SPREAD_DARK), vec3(BEAM_SPREAD_BRIGHT), light);
    vec3 k = 0.70710678 / spread;
    return 0.5 * (erf(to * k) - erf(from * k));
}

// The light of a row at a place across it: the two nearest columns, blended only near their
// edge. The arithmetic is in light, which is about the square of the colour's value.
vec3 rowLight(ivec2 at, float across) {
    vec3 left = texel(at);
    vec3 right = texel(at + ivec2(1, 0));
    float toward = clamp((across - 0.5) / BEAM_EDGE + 0.5, 0.0, 1.0);
    return mix(left * left, right * right, toward);
}

// Each output pixel gathers the light that the beams of the two nearest rows put within it, so
// that the scan lines never alias and a flat colour keeps its brightness at any size.
vec3 scaled(vec2 position) {
    vec2 source = position / scale - 0.5;  // texel centres at whole numbers
    vec2 cell = floor(source);
    vec2 offset = source - cell;
    ivec2 at = ivec2(cell);
    vec3 upper = rowLight(at, offset.x);
    vec3 lower = rowLight(at + ivec2(0, 1), offset.x);
    float halfPixel = 0.5 / scale.y;  // in rows
    vec3 light = upper * beamShare(offset.y - halfPixel, offset.y + halfPixel, upper) +
                 lower * beamShare(offset.y - 1.0 - halfPixel, offset.y - 1.0 + halfPixel, lower);
    return sqrt(light / (2.0 * halfPixel));
}

#endif

void main() {
    fragmentColour = vec4(scaled(outputPosition()), 1.0);
}
