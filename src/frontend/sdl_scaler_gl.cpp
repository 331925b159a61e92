/*
 * Draws a picture with the scaler's shaders in the OpenGL context that SDL's renderer already
 * uses. GlScaler::open looks only at the renderer's name; the functions, the version and the
 * shaders are checked by build, which draw calls once SDL has bound the picture's texture. After a
 * successful build, gl_, the program and the vertex array are kept for later draws. Around each
 * draw, SavedState holds SDL's settings and puts them back, because SDL goes on drawing in the
 * same context. A failure comes back as false or null with a one-line reason in why.
 */
#include "frontend/sdl_scaler_gl.h"

#include <SDL_opengl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/scaler_glsl.h"

namespace frontend {

// The OpenGL entry points the draw needs, looked up through SDL in its own context (the types
// of OpenGL 1.1's functions come from their declarations; nothing links to libGL).
struct GlFunctions {
    // All pointers are null until loadAll fills them; build keeps the table only when every one
    // was found.
    decltype(&glGetString) getString = nullptr;
    decltype(&glGetIntegerv) getIntegerv = nullptr;
    decltype(&glIsEnabled) isEnabled = nullptr;
    decltype(&glEnable) enable = nullptr;
    decltype(&glDisable) disable = nullptr;
    decltype(&glViewport) viewport = nullptr;
    decltype(&glDrawArrays) drawArrays = nullptr;
    PFNGLCREATESHADERPROC createShader = nullptr;
    PFNGLSHADERSOURCEPROC shaderSource = nullptr;
    PFNGLCOMPILESHADERPROC compileShader = nullptr;
    PFNGLGETSHADERIVPROC getShaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC getShaderInfoLog = nullptr;
    PFNGLDELETESHADERPROC deleteShader = nullptr;
    PFNGLCREATEPROGRAMPROC createProgram = nullptr;
    PFNGLATTACHSHADERPROC attachShader = nullptr;
    PFNGLLINKPROGRAMPROC linkProgram = nullptr;
    PFNGLGETPROGRAMIVPROC getProgramiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC getProgramInfoLog = nullptr;
    PFNGLDELETEPROGRAMPROC deleteProgram = nullptr;
    PFNGLUSEPROGRAMPROC useProgram = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC getUniformLocation = nullptr;
    PFNGLUNIFORM1IPROC uniform1i = nullptr;
    PFNGLUNIFORM2FPROC uniform2f = nullptr;
    PFNGLUNIFORM4FPROC uniform4f = nullptr;
    PFNGLGENVERTEXARRAYSPROC genVertexArrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC bindVertexArray = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC deleteVertexArrays = nullptr;
};

namespace {

constexpr std::string_view DESKTOP_RENDERER = "opengl";
constexpr std::string_view EMBEDDED_RENDERER = "opengles2";
// Skipped before the version is parsed, since desktop OpenGL starts its version text with the
// number itself.
constexpr std::string_view EMBEDDED_VERSION_PREFIX = "OpenGL ES ";
// The shaders' language needs OpenGL 3.3 (its GLSL 3.30) or OpenGL ES 3.0 (GLSL ES 3.00).
constexpr int DESKTOP_MAJOR = 3;
constexpr int DESKTOP_MINOR = 3;
constexpr int EMBEDDED_MAJOR = 3;
// GLSL wants #version ahead of everything else, so these headers must open the source, before the
// defines.
constexpr const char* DESKTOP_HEADER = "#version 330\n";
// GLSL ES gives floats in a fragment shader no default precision, so one is declared here.
constexpr const char* EMBEDDED_HEADER =
    "#version 300 es\nprecision highp float;\nprecision highp int;\n"
    "precision highp sampler2D;\n";
constexpr const char* SWAP_RED_BLUE = "#define SWAP_RED_BLUE\n";

// The lookup needs a current context. A pointer that is not null does not prove that the context
// supports the function, which is why build checks the version as well.
template <typename Function>
bool load(Function& function, const char* name) {
    function = reinterpret_cast<Function>(SDL_GL_GetProcAddress(name));
    return function != nullptr;
}

bool loadAll(GlFunctions& gl) {
    // Stops at the first name not found and leaves the later pointers null, so a table that failed
    // must not be used.
    return load(gl.getString, "glGetString") && load(gl.getIntegerv, "glGetIntegerv") &&
           load(gl.isEnabled, "glIsEnabled") && load(gl.enable, "glEnable") &&
           load(gl.disable, "glDisable") && load(gl.viewport, "glViewport") &&
           load(gl.drawArrays, "glDrawArrays") && load(gl.createShader, "glCreateShader") &&
           load(gl.shaderSource, "glShaderSource") && load(gl.compileShader, "glCompileShader") &&
           load(gl.getShaderiv, "glGetShaderiv") &&
           load(gl.getShaderInfoLog, "glGetShaderInfoLog") &&
           load(gl.deleteShader, "glDeleteShader") && load(gl.createProgram, "glCreateProgram") &&
           load(gl.attachShader, "glAttachShader") && load(gl.linkProgram, "glLinkProgram") &&
           load(gl.getProgramiv, "glGetProgramiv") &&
           load(gl.getProgramInfoLog, "glGetProgramInfoLog") &&
           load(gl.deleteProgram, "glDeleteProgram") && load(gl.useProgram, "glUseProgram") &&
           load(gl.getUniformLocation, "glGetUniformLocation") &&
           load(gl.uniform1i, "glUniform1i") && load(gl.uniform2f, "glUniform2f") &&
           load(gl.uniform4f, "glUniform4f") && load(gl.genVertexArrays, "glGenVertexArrays") &&
           load(gl.bindVertexArray, "glBindVertexArray") &&
           load(gl.deleteVertexArrays, "glDeleteVertexArrays");
}

// Chooses the scaler when the shaders are compiled, so a program serves one scaler only. SdlScaler
// opens no GlScaler for nearest.
const char* scalerDefine(Scaler scaler) {
    switch (scaler) {
        case Scaler::Sharp:
            return "#define SCALER_SHARP\n";
        case Scaler::Nearest:
            return "#define SCALER_NEAREST\n";
        case Scaler::Crt:
            return "#define SCALER_CRT\n";
    }
    return "";
}

// The first line of a compiler's log, for a one-line message.
std::string firstLine(std::string log) {
    const size_t end = log.find('\n');
    if (end != std::string::npos) log.resize(end);
    return log.empty() ? "no reason given" : log;
}

// OpenGL's state that the draw changes, as SDL left it.
struct SavedState {
    GLint program = 0;
    GLint vertexArray = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    GLboolean blend = GL_FALSE;
    GLboolean scissor = GL_FALSE;

    // Must run before the draw's first change, or it would save the draw's own values as SDL's.
    explicit SavedState(const GlFunctions& gl) {
        gl.getIntegerv(GL_CURRENT_PROGRAM, &program);
        gl.getIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        gl.getIntegerv(GL_VIEWPORT, viewport);
        blend = gl.isEnabled(GL_BLEND);
        scissor = gl.isEnabled(GL_SCISSOR_TEST);
    }
    void restore(const GlFunctions& gl) const {
        gl.useProgram(static_cast<GLuint>(program));
        gl.bindVertexArray(static_cast<GLuint>(vertexArray));
        gl.viewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        // The draw only ever turns these two off, so one that was off before needs nothing.
        if (blend) gl.enable(GL_BLEND);
        if (scissor) gl.enable(GL_SCISSOR_TEST);
    }
};

}  // namespace

// Makes no OpenGL call, so it can run before the context is current. An OpenGL that is too old
// passes here and is turned down by build at the first draw.
std::unique_ptr<GlScaler> GlScaler::open(SDL_Renderer* renderer, Scaler scaler, std::string& why) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0) {
        why = std::string("SDL does not say how it draws: ") + SDL_GetError();
        return nullptr;
    }
    const std::string_view name = info.name;
    if (name != DESKTOP_RENDERER && name != EMBEDDED_RENDERER) {
        why = "SDL draws with " + std::string(name) + ", not OpenGL";
        return nullptr;
    }
    // The constructor is private, which std::make_unique cannot reach.
    return std::unique_ptr<GlScaler>(new GlScaler(renderer, scaler, name == EMBEDDED_RENDERER));
}

GlScaler::GlScaler(SDL_Renderer* renderer, Scaler scaler, bool embedded)
    : renderer_(renderer), scaler_(scaler), embedded_(embedded) {}

GlScaler::~GlScaler() {
    // The objects live as long as SDL's context; where it is current, they go first.
    if (context_ == nullptr || SDL_GL_GetCurrentContext() != context_) return;
    // build sets context_ and gl_ together at its end, so a context that is not null means there
    // are functions to call and objects to delete. In another context the same numbers could name
    // someone else's objects.
    gl_->deleteProgram(program_);
    gl_->deleteVertexArrays(1, &vertexArray_);
}

// Works on locals and sets the members only at the end, so a failed build leaves gl_ and context_
// null and the destructor with nothing to delete. SDL's context must be current.
bool GlScaler::build(std::string& why) {
    auto gl = std::make_unique<GlFunctions>();
    if (!loadAll(*gl)) {
        why = "OpenGL lacks a function the shaders need";
        return false;
    }
    // glGetString may return null, which a std::string cannot be made from.
    const char* version = reinterpret_cast<const char*>(gl->getString(GL_VERSION));
    const std::string versionText = version != nullptr ? version : "";
    int major = 0;
    int minor = 0;
    const bool embeddedVersion = versionText.starts_with(EMBEDDED_VERSION_PREFIX);
    const char* numbers =
        versionText.c_str() + (embeddedVersion ? EMBEDDED_VERSION_PREFIX.size() : 0);
    // Only the leading two numbers are read: "OpenGL ES 3.2 Mesa" gives 3 and 2, and "4.6.0" gives
    // 4 and 6.
    if (std::sscanf(numbers, "%d.%d", &major, &minor) != 2) {
        why = "OpenGL gives no version";
        return false;
    }
    // On the desktop 3.2 is refused while 3.3 and 4.0 pass, so the minor number counts only when
    // the major is exactly 3. For ES the major alone decides.
    const bool fits = embeddedVersion ? major >= EMBEDDED_MAJOR
                                      : major > DESKTOP_MAJOR ||
                                            (major == DESKTOP_MAJOR && minor >= DESKTOP_MINOR);
    if (!fits) {
        why = "OpenGL " + versionText + " is older than the shaders' 3.3 (ES 3.0)";
        return false;
    }
    std::string prefix = embeddedVersion ? EMBEDDED_HEADER : DESKTOP_HEADER;
    prefix += scalerDefine(scaler_);
    // Follows the renderer's name, not the version text that chose the header: the order of the
    // colour bytes comes from how SDL's renderer stores its pixels.
    if (embedded_) prefix += SWAP_RED_BLUE;

    GLuint program = gl->createProgram();
    for (const auto& [stage, text] : {std::pair{GL_VERTEX_SHADER, SCALER_VERTEX_GLSL},
                                      std::pair{GL_FRAGMENT_SHADER, SCALER_FRAGMENT_GLSL}}) {
        const GLuint shader = gl->createShader(stage);
        const GLchar* pieces[] = {prefix.c_str(), text};
        // OpenGL joins the two pieces into one source; the null lengths mean that each ends at its
        // NUL.
        gl->shaderSource(shader, 2, pieces, nullptr);
        gl->compileShader(shader);
        GLint compiled = GL_FALSE;
        gl->getShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        if (compiled != GL_TRUE) {
            GLint length = 0;
            gl->getShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
            // The length counts the closing NUL and is 0 when there is no log, so at least one
            // byte is kept for the text to end in.
            std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
            gl->getShaderInfoLog(shader, length, nullptr, log.data());
            gl->deleteShader(shader);
            // Also frees a vertex shader attached in the round before, which was already marked
            // for deletion.
            gl->deleteProgram(program);
            // Passing c_str() cuts the log at its NUL; the padded string itself would never count
            // as empty.
            why = "the scaler's shader does not compile: " + firstLine(log.c_str());
            return false;
        }
        gl->attachShader(program, shader);
        gl->deleteShader(shader);  // kept while attached
    }
    gl->linkProgram(program);
    GLint linked = GL_FALSE;
    gl->getProgramiv(program, GL_LINK_STATUS, &linked);
    // Two shaders that compile can still fail here, for instance when their inputs and outputs do
    // not match.
    if (linked != GL_TRUE) {
        GLint length = 0;
        gl->getProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        gl->getProgramInfoLog(program, length, nullptr, log.data());
        gl->deleteProgram(program);
        why = "the scaler's shaders do not link: " + firstLine(log.c_str());
        return false;
    }
    program_ = program;
    // A uniform the linker finds unused has location -1, which the glUniform calls ignore without
    // an error.
    pictureAt_ = gl->getUniformLocation(program, "picture");
    destinationAt_ = gl->getUniformLocation(program, "destination");
    scaleAt_ = gl->getUniformLocation(program, "scale");
    // Left without attributes or buffers. A core profile draws nothing unless some vertex array is
    // bound.
    gl->genVertexArrays(1, &vertexArray_);
    context_ = SDL_GL_GetCurrentContext();
    gl_ = std::move(gl);
    return true;
}

bool GlScaler::draw(SDL_Texture* picture, PictureSize source, const PictureRect& rect,
                    std::string& why) {
    SDL_RenderFlush(renderer_);  // what SDL has queued (the letterbox) goes first
    float texelsAcross = 0;
    float texelsDown = 0;
    // SDL reports 1.0 both ways when the picture fills an ordinary texture. 320 texels in a
    // texture 512 wide would give 0.625, and the shaders are not told of such a share.
    if (SDL_GL_BindTexture(picture, &texelsAcross, &texelsDown) != 0) {
        why = std::string("SDL cannot lend its picture to OpenGL: ") + SDL_GetError();
        return false;
    }
    bool drawn = false;
    if (texelsAcross != 1.0f || texelsDown != 1.0f) {
        why = "SDL keeps the picture in a padded texture";
    } else if (gl_ != nullptr || build(why)) {
        drawBound(source, rect);
        drawn = true;
    }
    // Reached after a refused texture or a failed build too, so the picture is unbound whenever
    // the bind succeeded.
    SDL_GL_UnbindTexture(picture);
    return drawn;
}

void GlScaler::drawBound(PictureSize source, const PictureRect& rect) {
    const GlFunctions& gl = *gl_;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
    // SDL counts rows from the top and OpenGL from the bottom: a rectangle 20 down and 600 high in
    // an output of 720 starts 100 from the bottom.
    const PictureRect viewport = fromBottom(rect, outputHeight);
    const ScaleFactors scale = scaleFactors(source, rect);
    const SavedState saved(gl);
    GLint unit = GL_TEXTURE0;
    gl.getIntegerv(GL_ACTIVE_TEXTURE, &unit);  // where SDL bound the picture

    gl.useProgram(program_);
    gl.bindVertexArray(vertexArray_);
    // Blending would mix the picture with what lies under it, and a scissor left by SDL could cut
    // part of it off.
    gl.disable(GL_BLEND);
    gl.disable(GL_SCISSOR_TEST);
    gl.viewport(viewport.x, viewport.y, viewport.width, viewport.height);
    // The sampler takes the unit's index, not its enum: GL_TEXTURE0 + 1 is passed as 1.
    gl.uniform1i(pictureAt_, unit - GL_TEXTURE0);
    // The same bottom-up rectangle as the viewport, in output pixels.
    gl.uniform4f(destinationAt_, static_cast<float>(viewport.x), static_cast<float>(viewport.y),
                 static_cast<float>(viewport.width), static_cast<float>(viewport.height));
    gl.uniform2f(scaleAt_, static_cast<float>(scale.across), static_cast<float>(scale.down));
    // A single triangle whose corners come from the vertex shader, as no vertex data is supplied.
    gl.drawArrays(GL_TRIANGLES, 0, 3);
    saved.restore(gl);
}

}  // namespace frontend
