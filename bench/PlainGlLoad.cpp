// The reference for the viewer's load: a plain OpenGL program that reads
// the viewer bench's 640-view preview, makes a DXT1 texture of each view and
// draws the middle one on one quad, in a 1333 x 1000 window. Timed from the
// opening of the file to the first frame finished and on screen, the window
// and its context made before, as the viewer bench times its load.
//
//   plain-gl-load [WORK_DIR]     (run it through bench/viewer-bench.sh, after viewer-bench made the file)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWindow>

#include "previewfile/PreviewFile.h"
#include "previewfile/PreviewFileReader.h"
#include "texture/TextureBlob.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDxt1 = 0x83F0;  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT

GLuint Shader(QOpenGLExtraFunctions& gl, GLenum kind, const char* text)
{
    const GLuint s = gl.glCreateShader(kind);
    gl.glShaderSource(s, 1, &text, nullptr);
    gl.glCompileShader(s);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const std::filesystem::path work =
        argc > 1 ? argv[1] : std::filesystem::temp_directory_path() / "marnox-viewer-bench";
    const std::string path = (work / "bench640.trv").string();
    if (!std::filesystem::exists(path)) {
        std::printf("no %s: run viewer-bench first\n", path.c_str());
        return 1;
    }
    QWindow window;
    window.setSurfaceType(QSurface::OpenGLSurface);
    window.resize(1333, 1000);
    window.show();
    while (!window.isExposed())
        app.processEvents(QEventLoop::AllEvents, 10);
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&window)) {
        std::printf("no OpenGL context\n");
        return 1;
    }
    QOpenGLExtraFunctions gl(&context);
    const GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, Shader(gl, GL_VERTEX_SHADER,
                                      "attribute vec2 p; varying vec2 t;"
                                      "void main() { t = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }"));
    gl.glAttachShader(program, Shader(gl, GL_FRAGMENT_SHADER,
                                      "varying vec2 t; uniform sampler2D s;"
                                      "void main() { gl_FragColor = texture2D(s, t); }"));
    gl.glBindAttribLocation(program, 0, "p");
    gl.glLinkProgram(program);
    gl.glFinish();

    const auto start = Clock::now();
    PreviewFileReader reader(path);
    if (!reader.Status()) {
        std::printf("the preview cannot be read\n");
        return 1;
    }
    const PreviewFileHeader header = reader.Header();
    std::vector<GLuint> textures(reader.ViewCount());
    gl.glGenTextures(static_cast<GLsizei>(textures.size()), textures.data());
    std::vector<std::uint8_t> blob;
    for (std::uint32_t k = 0; k < reader.ViewCount(); ++k) {
        if (!reader.ReadView(k, blob))
            return 1;
        gl.glBindTexture(GL_TEXTURE_2D, textures[k]);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.glCompressedTexImage2D(GL_TEXTURE_2D, 0, kDxt1, header.textureWidth, header.textureHeight, 0,
                                  static_cast<GLsizei>(blob.size() - kTextureHeaderSize),
                                  blob.data() + kTextureHeaderSize);
    }
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl.glViewport(0, 0, 1333, 1000);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glUseProgram(program);
    gl.glBindTexture(GL_TEXTURE_2D, textures[textures.size() / 2]);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    context.swapBuffers(&window);
    gl.glFinish();
    const double loadMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("renderer: %s\n", reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER)));
    std::printf("plain GL: load of %u views to first frame: %.0f ms (GL error %u)\n", reader.ViewCount(), loadMs,
                gl.glGetError());
    return 0;
}
