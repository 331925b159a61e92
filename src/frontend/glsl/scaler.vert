// SPDX-License-Identifier: MIT
// One triangle over the whole viewport, which is set to the picture's rectangle; the fragment
// shader works from gl_FragCoord alone.
void main() {
    vec2 corner = vec2(float((gl_VertexID & 1) * 4) - 1.0, float((gl_VertexID & 2) * 2) - 1.0);
    gl_Position = vec4(corner, 0.0, 1.0);
}
