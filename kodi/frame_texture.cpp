// kodi/frame_texture.cpp - draws the module's frame as a textured quad with Kodi's GL or GLES.
// The frame's words are uploaded as RGBA bytes, the one format GL and GLES 2 both take without
// an extension; the fragment shader puts the channels back in place (on little-endian
// machines a 0x00RRGGBB word lies in memory as B, G, R, 0). The quad covers the viewport Kodi
// set for the visualisation, the frame's first row at the top.
#include "kodi/frame_texture.h"

#include <kodi/General.h>
#include <kodi/gui/gl/GL.h>

#include <cstddef>

namespace {

#if HAS_GLES >= 2
#define SHADER_HEADER "#version 100\nprecision mediump float;\n"
#define SHADER_IN_VERTEX "attribute"
#define SHADER_IN_FRAGMENT "varying"
#define SHADER_OUT_VERTEX "varying"
#define SHADER_COLOUR "gl_FragColor"
#define SHADER_COLOUR_DECLARATION ""
#define SHADER_TEXTURE "texture2D"
#else
#define SHADER_HEADER "#version 150\n"
#define SHADER_IN_VERTEX "in"
#define SHADER_IN_FRAGMENT "in"
#define SHADER_OUT_VERTEX "out"
#define SHADER_COLOUR "colour"
#define SHADER_COLOUR_DECLARATION "out vec4 colour;\n"
#define SHADER_TEXTURE "texture"
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
#define FRAME_SWIZZLE "gba" // the word's bytes: 0, R, G, B
#else
#define FRAME_SWIZZLE "bgr" // the word's bytes: B, G, R, 0
#endif

// The quad's corners in the viewport (-1..1); the texture coordinate follows from each.
constexpr const char *VERTEX_SHADER =
    SHADER_HEADER SHADER_IN_VERTEX " vec2 position;\n" SHADER_OUT_VERTEX " vec2 place;\n"
                                   "void main() {\n"
                                   "    place = vec2(position.x + 1.0, 1.0 - position.y) * 0.5;\n"
                                   "    gl_Position = vec4(position, 0.0, 1.0);\n"
                                   "}\n";
constexpr const char *FRAGMENT_SHADER = SHADER_HEADER SHADER_IN_FRAGMENT
    " vec2 place;\nuniform sampler2D frame;\n" SHADER_COLOUR_DECLARATION "void main() {\n"
    "    " SHADER_COLOUR " = vec4(" SHADER_TEXTURE "(frame, place)." FRAME_SWIZZLE ", 1.0);\n"
    "}\n";

// Two triangles as a strip over the whole viewport.
constexpr GLfloat QUAD[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

// Returns whether a shader compiled or a program linked (status: GL_COMPILE_STATUS or
// GL_LINK_STATUS); logs GL's message when not.
template <typename GetStatus, typename GetMessage>
bool Passed(GLuint object, GLenum status, GetStatus get_status, GetMessage get_message,
            const char *step)
{
    GLint passed = GL_FALSE;
    get_status(object, status, &passed);
    if (passed == GL_TRUE)
        return true;
    char message[512] = "";
    get_message(object, sizeof message, nullptr, message);
    kodi::Log(ADDON_LOG_ERROR, "vorbel: the frame shader does not %s: %s", step, message);
    return false;
}

// Compiles one shader; 0 (logged) when it does not compile.
GLuint CompileShader(GLenum kind, const char *text)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    if (Passed(shader, GL_COMPILE_STATUS, glGetShaderiv, glGetShaderInfoLog, "compile"))
        return shader;
    glDeleteShader(shader);
    return 0;
}

// Links the two shaders into a program; 0 (logged) when it does not link.
GLuint LinkProgram(GLuint vertex, GLuint fragment)
{
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    if (Passed(program, GL_LINK_STATUS, glGetProgramiv, glGetProgramInfoLog, "link"))
        return program;
    glDeleteProgram(program);
    return 0;
}

// Kodi's bindings that Show changes, put back when it is done.
struct SavedState {
    GLint program = 0, texture = 0, array_buffer = 0, active_texture = 0, unpack_alignment = 0;
    GLint vertex_array = 0;
    GLboolean blend = GL_FALSE, depth_test = GL_FALSE;

    SavedState()
    {
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active_texture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array_buffer);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment);
#if !(HAS_GLES >= 2)
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array);
#endif
        blend = glIsEnabled(GL_BLEND);
        depth_test = glIsEnabled(GL_DEPTH_TEST);
    }
    ~SavedState()
    {
        if (blend)
            glEnable(GL_BLEND);
        if (depth_test)
            glEnable(GL_DEPTH_TEST);
#if !(HAS_GLES >= 2)
        glBindVertexArray(static_cast<GLuint>(vertex_array));
#endif
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(array_buffer));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(active_texture));
        glUseProgram(static_cast<GLuint>(program));
    }
};

} // namespace

bool FrameTexture::Create()
{
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, VERTEX_SHADER);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, FRAGMENT_SHADER);
    if (vertex == 0 || fragment == 0) {
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        return false;
    }
    program_ = LinkProgram(vertex, fragment);
    if (program_ == 0)
        return false;
    position_slot_ = glGetAttribLocation(program_, "position");
    sampler_slot_ = glGetUniformLocation(program_, "frame");
    SavedState saved;
#if !(HAS_GLES >= 2)
    // A core profile draws nothing without a vertex array object.
    glGenVertexArrays(1, &vertex_array_);
#endif
    glGenBuffers(1, &vertex_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof QUAD, QUAD, GL_STATIC_DRAW);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    width_ = height_ = 0;
    return true;
}

void FrameTexture::Destroy()
{
    if (program_ != 0)
        glDeleteProgram(program_);
    if (texture_ != 0)
        glDeleteTextures(1, &texture_);
    if (vertex_buffer_ != 0)
        glDeleteBuffers(1, &vertex_buffer_);
#if !(HAS_GLES >= 2)
    if (vertex_array_ != 0)
        glDeleteVertexArrays(1, &vertex_array_);
#endif
    program_ = texture_ = vertex_buffer_ = vertex_array_ = 0;
}

void FrameTexture::Show(const uint32_t *pixels, int width, int height)
{
    if (program_ == 0 || width <= 0 || height <= 0)
        return;
    SavedState saved;
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glUseProgram(program_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new size allocates the texture; the same size only replaces its contents.
    if (width != width_ || height != height_) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels);
        width_ = width;
        height_ = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    }
    glUniform1i(sampler_slot_, 0);
#if !(HAS_GLES >= 2)
    glBindVertexArray(vertex_array_);
#endif
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glEnableVertexAttribArray(static_cast<GLuint>(position_slot_));
    glVertexAttribPointer(static_cast<GLuint>(position_slot_), 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(static_cast<GLuint>(position_slot_));
}
