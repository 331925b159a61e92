// SPDX-License-Identifier: MIT
// The picture's scaling: the canvas holds device pixels (its CSS box times the display's pixel
// ratio, followed as it changes) and each frame is scaled into all of it by the chosen scaler,
// sharp, nearest or crt. With WebGL2 on a GPU they are the window's own shaders (scaler_glsl.js,
// made from src/frontend/glsl at build time); without one the 2D canvas draws sharp (nearest
// with the rows and columns across an edge drawn again, blended, as sharpEdges says) and
// nearest, and crt falls back to sharp with a line saying so. (A WebGL2 drawn in software, as
// browsers do without a GPU, costs the page more than the 2D canvas: each frame is drawn by the
// CPU and read back for the compositor.) Screenshots: the plain picture as a headless
// snapshot writes it, or the canvas as shown.

import { SCALER_FRAGMENT_GLSL, SCALER_VERTEX_GLSL } from './scaler_glsl.js';

export const SCALERS = ['sharp', 'nearest', 'crt'];
export const DEFAULT_SCALER = 'sharp';
const SHADER_HEADER = '#version 300 es\nprecision highp float;\nprecision highp int;\n' +
  'precision highp sampler2D;\n';
const SHADER_DEFINES = { sharp: 'SCALER_SHARP', nearest: 'SCALER_NEAREST', crt: 'SCALER_CRT' };
// WebGL2 renderers that are no GPU, by the name the browser gives them.
const SOFTWARE_RENDERERS = /SwiftShader|llvmpipe|softpipe|software|Basic Render/i;
// The plain screenshot's stretch, as the native PNG writer picks it (src/frontend/png_writer.cpp).
const MAX_ASPECT_DENOMINATOR = 8;
const MIN_PICTURE_WIDTH = 1000;

const state = {
  canvas: null,
  report: null, // (text) => shows a line
  notice: null, // why the scaler drawing is not the one asked for, once said or still to say
  noticeShown: false,
  asked: DEFAULT_SCALER, // the scaler chosen
  drawing: DEFAULT_SCALER, // what stands in for it where it cannot draw
  frame: null, // the last frame shown: {width, height, pixels (RGBA rows)}
  gl: null, // the WebGL2 context, or null for the 2D canvas
  noGpu: '', // why not WebGL2
  programs: {}, // built shaders by scaler name, with their uniforms
  texture: null, // the frame on the GPU
  textureSize: { width: 0, height: 0 },
  vertexArray: null,
  blitOnly: false, // the shaders did not build: WebGL2 draws nearest by blitting
  context2d: null,
  source: null, // 2D: the frame as a canvas
  rows: null, // 2D sharp: the frame with its rows scaled
};

// Sharp along one axis for the 2D canvas, as sharpEdges in src/frontend/scaler.cpp: the output
// rows that cross an edge between source rows `first` and `first` + 1, and the second's share.
export function sharpEdges(sourceLength, outputLength) {
  const edges = [];
  if (sourceLength <= 0 || outputLength < sourceLength) return edges;
  for (let i = 1; i < sourceLength; ++i) {
    const begin = i * outputLength;
    if (begin % sourceLength === 0) continue;
    const output = Math.floor(begin / sourceLength);
    const share = ((output + 1) * sourceLength - begin) / sourceLength;
    edges.push({ output, first: i - 1, share });
  }
  return edges;
}

// The whole-pixel stretch of the plain screenshot: down / across as near the pixel aspect as
// eighths allow, enlarged to at least MIN_PICTURE_WIDTH.
export function displayScale(width, height, shapeHeight) {
  const aspect = shapeHeight / height;
  let best = { across: 1, down: 1 };
  let bestError = Infinity;
  for (let across = 1; across <= MAX_ASPECT_DENOMINATOR; ++across) {
    const down = Math.max(1, Math.round(across * aspect));
    const error = Math.abs(down / across - aspect);
    if (error + 1e-9 < bestError) {
      best = { across, down };
      bestError = error;
    }
  }
  const enlarge = Math.max(1, Math.ceil(MIN_PICTURE_WIDTH / Math.max(1, width * best.across)));
  return { across: best.across * enlarge, down: best.down * enlarge };
}

// ---- WebGL2 ----

function buildProgram(gl, name) {
  const prefix = `${SHADER_HEADER}#define ${SHADER_DEFINES[name]}\n`;
  const program = gl.createProgram();
  for (const [type, text] of [[gl.VERTEX_SHADER, SCALER_VERTEX_GLSL],
    [gl.FRAGMENT_SHADER, SCALER_FRAGMENT_GLSL]]) {
    const shader = gl.createShader(type);
    gl.shaderSource(shader, prefix + text);
    gl.compileShader(shader);
    gl.attachShader(program, shader);
    gl.deleteShader(shader);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS) && !gl.isContextLost()) {
    const log = (gl.getProgramInfoLog(program) || 'no reason given').split('\n')[0];
    gl.deleteProgram(program);
    throw new Error(log);
  }
  return {
    program,
    picture: gl.getUniformLocation(program, 'picture'),
    destination: gl.getUniformLocation(program, 'destination'),
    scale: gl.getUniformLocation(program, 'scale'),
  };
}

// The GPU's objects, made again after a lost context comes back.
function prepareGl() {
  const gl = state.gl;
  state.programs = {};
  state.texture = gl.createTexture();
  state.textureSize = { width: 0, height: 0 };
  state.vertexArray = gl.createVertexArray();
  gl.bindTexture(gl.TEXTURE_2D, state.texture);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
  gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
}

function program(name) {
  if (!(name in state.programs)) state.programs[name] = buildProgram(state.gl, name);
  return state.programs[name];
}

function uploadGl(frame) {
  const gl = state.gl;
  const pixels = new Uint8Array(frame.pixels);
  gl.bindTexture(gl.TEXTURE_2D, state.texture);
  if (state.textureSize.width !== frame.width || state.textureSize.height !== frame.height) {
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, frame.width, frame.height, 0, gl.RGBA,
      gl.UNSIGNED_BYTE, pixels);
    state.textureSize = { width: frame.width, height: frame.height };
  } else {
    gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, frame.width, frame.height, gl.RGBA,
      gl.UNSIGNED_BYTE, pixels);
  }
}

function drawGl(frame) {
  const gl = state.gl;
  const { width, height } = state.canvas;
  if (state.blitOnly) {
    drawGlBlit(frame);
    return;
  }
  let built;
  try {
    built = program(state.drawing);
  } catch (error) {
    fallBack('nearest', `its shader does not build: ${error.message}`);
    state.blitOnly = true;
    drawGlBlit(frame);
    return;
  }
  gl.viewport(0, 0, width, height);
  gl.useProgram(built.program);
  gl.bindVertexArray(state.vertexArray);
  gl.activeTexture(gl.TEXTURE0);
  gl.bindTexture(gl.TEXTURE_2D, state.texture);
  gl.uniform1i(built.picture, 0);
  gl.uniform4f(built.destination, 0, 0, width, height);
  gl.uniform2f(built.scale, width / frame.width, height / frame.height);
  gl.drawArrays(gl.TRIANGLES, 0, 3);
}

// Nearest with no shader at all: the texture blitted to the canvas, the top row to the top.
function drawGlBlit(frame) {
  const gl = state.gl;
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.READ_FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D,
    state.texture, 0);
  gl.blitFramebuffer(0, 0, frame.width, frame.height, 0, state.canvas.height,
    state.canvas.width, 0, gl.COLOR_BUFFER_BIT, gl.NEAREST);
  gl.bindFramebuffer(gl.READ_FRAMEBUFFER, null);
  gl.deleteFramebuffer(framebuffer);
}

// ---- the 2D canvas ----

function canvasOf(width, height) {
  const made = document.createElement('canvas');
  made.width = width;
  made.height = height;
  return made;
}

function upload2d(frame) {
  if (!state.source || state.source.width !== frame.width || state.source.height !== frame.height) {
    state.source = canvasOf(frame.width, frame.height);
  }
  state.source.getContext('2d').putImageData(
    new ImageData(new Uint8ClampedArray(frame.pixels), frame.width, frame.height), 0, 0);
}

// Draws the edges of `edges` from `from` into `into`: each output row (or column) across an edge
// gets its first source row whole, then the second at its share.
function blendEdges(into, from, edges, across, length) {
  for (const edge of edges) {
    for (const [row, alpha] of [[edge.first, 1], [edge.first + 1, edge.share]]) {
      into.globalAlpha = alpha;
      if (across) {
        into.drawImage(from, row, 0, 1, from.height, edge.output, 0, 1, length);
      } else {
        into.drawImage(from, 0, row, from.width, 1, 0, edge.output, length, 1);
      }
    }
  }
  into.globalAlpha = 1;
}

function draw2d(frame) {
  const context = state.context2d;
  const { width, height } = state.canvas;
  context.imageSmoothingEnabled = false;
  if (state.drawing === 'nearest') {
    context.drawImage(state.source, 0, 0, width, height);
    return;
  }
  let rows = state.source;
  const rowEdges = sharpEdges(frame.height, height);
  if (rowEdges.length > 0) {
    if (!state.rows || state.rows.width !== frame.width || state.rows.height !== height) {
      state.rows = canvasOf(frame.width, height);
    }
    const rowContext = state.rows.getContext('2d');
    rowContext.imageSmoothingEnabled = false;
    rowContext.drawImage(state.source, 0, 0, frame.width, height);
    blendEdges(rowContext, state.source, rowEdges, false, frame.width);
    rows = state.rows;
  }
  context.drawImage(rows, 0, 0, width, height);
  blendEdges(context, rows, sharpEdges(frame.width, width), true, height);
}

// ---- choosing, drawing ----

// Said once the first picture is up, so that the page's start lines do not hide it.
function fallBack(instead, why) {
  if (state.drawing === instead) return;
  state.notice = `The ${state.drawing} scaler cannot draw here (${why}): ${instead} instead`;
  state.noticeShown = false;
  state.drawing = instead;
  if (state.frame) sayNotice();
}

function sayNotice() {
  if (!state.notice || state.noticeShown) return;
  state.noticeShown = true;
  state.report(state.notice);
}

// What the page's status tells of the scaling.
export function scalerStatus() {
  return {
    asked: state.asked,
    drawing: state.drawing,
    context: state.gl ? 'webgl2' : '2d',
    notice: state.notice,
    width: state.canvas.width,
    height: state.canvas.height,
  };
}

function redraw() {
  const frame = state.frame;
  if (!frame) return;
  if (state.gl) {
    if (!state.gl.isContextLost()) drawGl(frame);
  } else {
    draw2d(frame);
  }
}

// The scaler to draw with from now on (one of SCALERS).
export function setScaler(name) {
  state.asked = name;
  state.drawing = name;
  state.notice = null;
  if (name === 'crt' && !state.gl) fallBack('sharp', `the CRT look needs WebGL2; ${state.noGpu}`);
  if (state.blitOnly) fallBack('nearest', 'its shader does not build');
  redraw();
}

// Shows `frame` ({width, height, pixels: RGBA rows, the top first}) scaled into the canvas.
export function showFrame(frame) {
  state.frame = frame;
  if (state.gl) {
    if (!state.gl.isContextLost()) uploadGl(frame);
  } else {
    upload2d(frame);
  }
  redraw();
  sayNotice();
}

// The canvas at its device pixels. The browser says exactly how many its box covers, where it
// can; where that disagrees with the CSS size times the pixel ratio by more than the rounding
// (Chromium's emulated pixel ratios), the product is taken.
function followSize(cssWidth, cssHeight, deviceBox) {
  let width = Math.round(cssWidth * devicePixelRatio);
  let height = Math.round(cssHeight * devicePixelRatio);
  if (deviceBox && Math.abs(deviceBox.inlineSize - width) <= 1 &&
    Math.abs(deviceBox.blockSize - height) <= 1) {
    ({ inlineSize: width, blockSize: height } = deviceBox);
  }
  if (width < 1 || height < 1) return;
  if (state.canvas.width !== width || state.canvas.height !== height) {
    state.canvas.width = width;
    state.canvas.height = height;
    redraw();
  }
}

// A new pixel ratio (the page dragged to another screen, the page zoomed) may leave the CSS box
// as it was: that is watched for too.
function watchPixelRatio() {
  matchMedia(`(resolution: ${devicePixelRatio}dppx)`).addEventListener('change', () => {
    const box = state.canvas.getBoundingClientRect();
    followSize(box.width, box.height, null);
    watchPixelRatio();
  }, { once: true });
}

// Whether WebGL2 runs on a GPU here, tried on a canvas of its own (a canvas keeps the first kind
// of context it gives): '' when it does, else why not.
function whyNoGpu() {
  const probe = canvasOf(1, 1).getContext('webgl2', { failIfMajorPerformanceCaveat: true });
  if (!probe) return 'this browser has no WebGL2 on a GPU';
  const info = probe.getExtension('WEBGL_debug_renderer_info');
  const renderer = info ? String(probe.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
  const lose = probe.getExtension('WEBGL_lose_context');
  if (lose) lose.loseContext();
  return SOFTWARE_RENDERERS.test(renderer) ? 'this browser draws WebGL2 without a GPU' : '';
}

// Takes `canvas` for the picture; `report` shows a line when a scaler cannot draw as asked.
export function startScaler(canvas, scaler, report) {
  state.canvas = canvas;
  state.report = report;
  state.noGpu = whyNoGpu();
  state.gl = state.noGpu ? null : canvas.getContext('webgl2', {
    alpha: false, antialias: false, depth: false, stencil: false, preserveDrawingBuffer: false,
  });
  if (!state.gl && !state.noGpu) state.noGpu = 'this browser gives the page no WebGL2';
  if (state.gl) {
    prepareGl();
    canvas.addEventListener('webglcontextlost', (event) => event.preventDefault());
    canvas.addEventListener('webglcontextrestored', () => {
      prepareGl();
      if (state.frame) showFrame(state.frame);
    });
  } else {
    state.context2d = canvas.getContext('2d', { alpha: false });
  }
  setScaler(scaler);
  const observer = new ResizeObserver((entries) => {
    const entry = entries[entries.length - 1];
    followSize(entry.contentRect.width, entry.contentRect.height,
      entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0]);
  });
  try {
    observer.observe(canvas, { box: 'device-pixel-content-box' });
  } catch {
    observer.observe(canvas);
  }
  watchPixelRatio();
}

// ---- screenshots ----

// The canvas as it shows now: RGBA rows, the top first.
function canvasPixels() {
  const { width, height } = state.canvas;
  if (!state.gl) return state.context2d.getImageData(0, 0, width, height).data;
  redraw(); // the drawing buffer is only sure to hold the picture in the task that drew it
  const gl = state.gl;
  const bottomUp = new Uint8Array(width * height * 4);
  gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
  const rows = new Uint8ClampedArray(bottomUp.length);
  const pitch = width * 4;
  for (let y = 0; y < height; ++y) {
    rows.set(bottomUp.subarray((height - 1 - y) * pitch, (height - y) * pitch), y * pitch);
  }
  return rows;
}

// The shown frame as a PNG: `scaled` as the canvas shows it, otherwise stretched by whole pixels
// to the monitor's shape as the headless snapshot is. Null before the first frame.
export function screenshot(scaled) {
  const frame = state.frame;
  if (!frame) return Promise.resolve(null);
  let picture;
  if (scaled) {
    picture = canvasOf(state.canvas.width, state.canvas.height);
    picture.getContext('2d').putImageData(
      new ImageData(canvasPixels(), picture.width, picture.height), 0, 0);
  } else {
    const stretch = displayScale(frame.width, frame.height, frame.shapeHeight);
    const source = canvasOf(frame.width, frame.height);
    source.getContext('2d').putImageData(
      new ImageData(new Uint8ClampedArray(frame.pixels), frame.width, frame.height), 0, 0);
    picture = canvasOf(frame.width * stretch.across, frame.height * stretch.down);
    const context = picture.getContext('2d');
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, picture.width, picture.height);
  }
  return new Promise((resolve) => picture.toBlob(resolve, 'image/png'));
}

// For the tests and the curious: the screenshot as a data: URL.
window.mazepartScreenshot = (scaled) => screenshot(scaled).then((blob) => blob && new Promise(
  (resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.readAsDataURL(blob);
  }));

// Saves the screenshot as mazepart-ORDER-ROW.png, the window's name for it.
export function saveScreenshot(scaled) {
  const frame = state.frame;
  if (!frame) return Promise.resolve(null);
  const name = `mazepart-${frame.order}-${frame.row}.png`;
  return screenshot(scaled).then((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 0);
    return name;
  });
}

// ---- the control ----

const REMEMBERED = 'mazepart.scaler'; // localStorage's key for the control's choice

// The scaler last chosen with the control, or the default.
export function rememberedScaler() {
  let name = null;
  try {
    name = localStorage.getItem(REMEMBERED);
  } catch {
    // storage refused (a private window, a file page): nothing remembered
  }
  return SCALERS.includes(name) ? name : DEFAULT_SCALER;
}

// The control shows the scaler drawing and, changed, chooses another and remembers it.
export function bindScalerControl(select) {
  select.value = state.asked;
  select.addEventListener('change', () => {
    select.blur(); // Space and the other keys stay the player's
    setScaler(select.value);
    try {
      localStorage.setItem(REMEMBERED, select.value);
    } catch {
      // not remembered, still used
    }
  });
}
