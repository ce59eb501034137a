/*
 * Declares one function pointer per OpenGL entry point and fills them all at run time from a
 * loader the caller supplies. A single macro list is expanded twice, once into the members and
 * once into the code of Load, so the two cannot drift apart. The pointers are null until Load has
 * run with the context current, and calling through one before that is undefined. HasExtension
 * itself goes through two of them, so it too must wait for Load.
 */
#pragma once
#include <dlfcn.h>

#include <functional>
#include <string_view>

#include <qopengl.h>

// The OpenGL 3.3 core entry points the device calls, loaded through the
// context's own loader: Qt's for a window's context, EGL's for a context
// without any display. Members keep the functions' names, so a call reads
// as plain OpenGL.
struct GlApi {
// One row per function: return type, name, parameter types. The parameter list stands in its own
// parentheses so that its commas do not split the macro argument. To call another OpenGL function
// through this struct, add a row here; the member and its loading follow from it. The types must
// match the real signature exactly, because Load casts the address to the type declared here and
// the compiler cannot check that cast.
#define MARNOX_GL_FUNCTIONS(X)                                                                                     \
    X(void, glActiveTexture, (GLenum))                                                                             \
    X(void, glAttachShader, (GLuint, GLuint))                                                                      \
    X(void, glBindBuffer, (GLenum, GLuint))                                                                        \
    X(void, glBindFramebuffer, (GLenum, GLuint))                                                                   \
    X(void, glBindRenderbuffer, (GLenum, GLuint))                                                                  \
    X(void, glBindTexture, (GLenum, GLuint))                                                                       \
    X(void, glBindVertexArray, (GLuint))                                                                           \
    X(void, glBlendFunc, (GLenum, GLenum))                                                                         \
    X(void, glBlitFramebuffer, (GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum))       \
    X(void, glBufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                               \
    X(void, glBufferSubData, (GLenum, GLintptr, GLsizeiptr, const void*))                                          \
    X(GLenum, glCheckFramebufferStatus, (GLenum))                                                                  \
    X(void, glClear, (GLbitfield))                                                                                 \
    X(void, glClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                                    \
    X(void, glClearDepth, (GLdouble))                                                                              \
    X(void, glClearStencil, (GLint))                                                                               \
    X(void, glCompileShader, (GLuint))                                                                             \
    X(void, glCompressedTexImage2D, (GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*))        \
    X(GLuint, glCreateProgram, ())                                                                                 \
    X(GLuint, glCreateShader, (GLenum))                                                                            \
    X(void, glDeleteBuffers, (GLsizei, const GLuint*))                                                             \
    X(void, glDeleteFramebuffers, (GLsizei, const GLuint*))                                                        \
    X(void, glDeleteProgram, (GLuint))                                                                             \
    X(void, glDeleteRenderbuffers, (GLsizei, const GLuint*))                                                       \
    X(void, glDeleteShader, (GLuint))                                                                              \
    X(void, glDeleteTextures, (GLsizei, const GLuint*))                                                            \
    X(void, glDeleteVertexArrays, (GLsizei, const GLuint*))                                                        \
    X(void, glDepthFunc, (GLenum))                                                                                 \
    X(void, glDepthMask, (GLboolean))                                                                              \
    X(void, glDisable, (GLenum))                                                                                   \
    X(void, glDrawArrays, (GLenum, GLint, GLsizei))                                                                \
    X(void, glEnable, (GLenum))                                                                                    \
    X(void, glEnableVertexAttribArray, (GLuint))                                                                   \
    X(void, glFinish, ())                                                                                          \
    X(void, glFlush, ())                                                                                           \
    X(void, glFramebufferRenderbuffer, (GLenum, GLenum, GLenum, GLuint))                                           \
    X(void, glFramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                                       \
    X(void, glGenBuffers, (GLsizei, GLuint*))                                                                      \
    X(void, glGenFramebuffers, (GLsizei, GLuint*))                                                                 \
    X(void, glGenRenderbuffers, (GLsizei, GLuint*))                                                                \
    X(void, glGenTextures, (GLsizei, GLuint*))                                                                     \
    X(void, glGenVertexArrays, (GLsizei, GLuint*))                                                                 \
    X(GLenum, glGetError, ())                                                                                      \
    X(void, glGetIntegerv, (GLenum, GLint*))                                                                       \
    X(void, glGetProgramiv, (GLuint, GLenum, GLint*))                                                              \
    X(void, glGetShaderiv, (GLuint, GLenum, GLint*))                                                               \
    X(const GLubyte*, glGetString, (GLenum))                                                                       \
    X(const GLubyte*, glGetStringi, (GLenum, GLuint))                                                              \
    X(GLint, glGetUniformLocation, (GLuint, const GLchar*))                                                        \
    X(void, glLinkProgram, (GLuint))                                                                               \
    X(void, glPixelStorei, (GLenum, GLint))                                                                        \
    X(void, glReadBuffer, (GLenum))                                                                                \
    X(void, glReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                                 \
    X(void, glRenderbufferStorage, (GLenum, GLenum, GLsizei, GLsizei))                                             \
    X(void, glShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                                 \
    X(void, glStencilMask, (GLuint))                                                                               \
    X(void, glTexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))            \
    X(void, glTexParameteri, (GLenum, GLenum, GLint))                                                              \
    X(void, glUniform1i, (GLint, GLint))                                                                           \
    X(void, glUniform2f, (GLint, GLfloat, GLfloat))                                                                \
    X(void, glUniform4fv, (GLint, GLsizei, const GLfloat*))                                                        \
    X(void, glUniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))                                       \
    X(void, glUseProgram, (GLuint))                                                                                \
    X(void, glVertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                       \
    X(void, glViewport, (GLint, GLint, GLsizei, GLsizei))

// The row for glClear becomes `void(QOPENGLF_APIENTRYP glClear)(GLbitfield) = nullptr;`, a pointer
// to a function. The Qt macro supplies the star together with the platform's calling convention.
#define MARNOX_GL_MEMBER(ret, name, args) ret(QOPENGLF_APIENTRYP name) args = nullptr;
    // Each pointer starts out null, so one that was not loaded can be told from one that was.
    MARNOX_GL_FUNCTIONS(MARNOX_GL_MEMBER)
#undef MARNOX_GL_MEMBER

    // Resolves every entry point with `resolve` (the context current);
    // false when one is missing.
    bool Load(const std::function<void*(const char* name)>& resolve)
    {
        // Gathers the result over the whole list. Loading does not stop at the first gap: the
        // remaining pointers are still filled in, and the caller must go by the return value
        // before using any of them.
        bool all = true;
// `#name` turns the row's name into the string to look up, while plain `name` is the member, whose
// own type drives the cast. The assignment is a statement of its own, ahead of the `&&`, so a
// function that was missing earlier does not keep later ones from being looked up.
#define MARNOX_GL_LOAD(ret, name, args)                                  \
    name = reinterpret_cast<decltype(name)>(Resolve(resolve, #name));    \
    all = all && name != nullptr;
        // Expands to a pair of statements for each row, in list order. Calling Load again looks
        // everything up afresh and overwrites the pointers.
        MARNOX_GL_FUNCTIONS(MARNOX_GL_LOAD)
#undef MARNOX_GL_LOAD
        return all;
    }

    // A loader need not give the entry points every OpenGL has had since
    // 1.1 (EGL's gives them only with EGL_KHR_get_all_proc_addresses); the
    // library the program links exports those.
    static void* Resolve(const std::function<void*(const char* name)>& resolve, const char* name)
    {
        // The context's own loader is asked first, so its answer wins over a symbol of the same
        // name in a linked library. `resolve` must hold a callable: an empty std::function throws
        // when called.
        void* function = resolve(name);
        // RTLD_DEFAULT searches the program and the libraries loaded with global scope. If the
        // name is not there either, the result is null and Load returns false.
        return function != nullptr ? function : dlsym(RTLD_DEFAULT, name);
    }

    // Whether the current context names `extension`.
    bool HasExtension(const char* extension) const
    {
        // Starts at 0 so that a query that fails and writes nothing leaves the loop without a
        // turn, and the answer is false.
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            // A core profile no longer offers the single string with all extensions, so the names
            // are fetched one by one by index. An index out of range yields null, which the test
            // below skips.
            const GLubyte* name = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            // Compares the whole name, so "GL_EXT_texture" does not match "GL_EXT_texture3D".
            // Viewing the bytes as a string_view compares the text rather than the pointers, and
            // copies nothing. `extension` must not be null.
            if (name != nullptr && std::string_view(reinterpret_cast<const char*>(name)) == extension)
                return true;
        }
        // Nothing is cached: each call walks the list again, so keep the answer if it is needed
        // often.
        return false;
    }
#undef MARNOX_GL_FUNCTIONS
};
