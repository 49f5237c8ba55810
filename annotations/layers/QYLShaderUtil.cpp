/*
 * Builds a GL program from two shader sources and finds and reads the files they come from,
 * reporting trouble on standard output. QYLShaderCreateProgram drives the sequence of compiling,
 * linking and validating, and hands over a program only if every step succeeds. The GL functions
 * work on whatever context is current and return 0 without one. The file functions need no context
 * and signal failure with a null value, so callers must test for null and not for empty.
 */
#include "annotations/layers/QYLShaderUtil.h"

#include "platform/AppPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <cstdio>
#include <vector>

const char *const kQYLShaderUtilUnit = "Views/shaderUtil";

namespace {

QOpenGLFunctions *gl()
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? context->functions() : nullptr;
}

void printLog(const char *title, const std::vector<GLchar> &log)
{
    // The buffers have one spare byte, so a log that is only a terminator stays silent.
    if (log.size() > 1 && log[0]) {
        std::printf("%s:\n%s", title, log.data());
        std::fflush(stdout);
    }
}

} // namespace

GLenum QYLPrintGLError(const char *file, unsigned line)
{
    QOpenGLFunctions *f = gl();
    if (!f) return 0;
    // Reading the error also clears it. It may stem from any earlier GL call in this context, so
    // the printed place tells where it was noticed, not where it arose.
    const GLenum error = f->glGetError();
    if (error != GL_NO_ERROR) {
        std::printf("glError: %04x caught at %s:%u\n", error, file, line);
        std::fflush(stdout);
    }
    return error;
}

// The caller owns *shader and must delete it even when 0 is returned, since a shader that fails to
// compile still exists. Without a context *shader is not written, so it should start at 0.
GLint QYLShaderCompile(GLenum type, GLsizei count, const GLchar *const *sources, GLuint *shader)
{
    QOpenGLFunctions *f = gl();
    if (!f) return 0;
    GLint status = 0;
    *shader = f->glCreateShader(type);
    if (*shader) {
        // Null lengths tell GL that the sources end in NUL.
        f->glShaderSource(*shader, count, const_cast<const GLchar **>(sources), nullptr);
        f->glCompileShader(*shader);
        GLint length = 0;
        f->glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &length);
        if (length > 0) {
            std::vector<GLchar> log(size_t(length) + 1, 0);
            f->glGetShaderInfoLog(*shader, length, &length, log.data());
            printLog("Shader compile log", log);
        }
        f->glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    }
    if (status == 0) {
        std::printf("Failed to compile shader:\n");
        for (GLsizei i = 0; i < count; ++i) std::printf("%s", sources[i] ? sources[i] : "");
        std::fflush(stdout);
    }
    QYLPrintGLError(kQYLShaderUtilUnit, 86);
    return status;
}

GLint QYLShaderLinkProgram(GLuint program)
{
    QOpenGLFunctions *f = gl();
    if (!f) return 0;
    GLint status = 0;
    f->glLinkProgram(program);
    GLint length = 0;
    f->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<GLchar> log(size_t(length) + 1, 0);
        f->glGetProgramInfoLog(program, length, &length, log.data());
        printLog("Program link log", log);
    }
    f->glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status == 0) {
        std::printf("Failed to link program %d", int(program));
        std::fflush(stdout);
    }
    QYLPrintGLError(kQYLShaderUtilUnit, 110);
    return status;
}

// Validation judges the program against the GL state of the moment, so one program can pass now
// and fail under other state.
GLint QYLShaderValidateProgram(GLuint program)
{
    QOpenGLFunctions *f = gl();
    if (!f) return 0;
    GLint status = 0;
    f->glValidateProgram(program);
    GLint length = 0;
    f->glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    if (length > 0) {
        std::vector<GLchar> log(size_t(length) + 1, 0);
        f->glGetProgramInfoLog(program, length, &length, log.data());
        printLog("Program validate log", log);
    }
    f->glGetProgramiv(program, GL_VALIDATE_STATUS, &status);
    if (status == 0) {
        std::printf("Failed to validate program %d", int(program));
        std::fflush(stdout);
    }
    QYLPrintGLError(kQYLShaderUtilUnit, 134);
    return status;
}

// On failure the program is deleted and uniformLocations and *program stay as the caller set them,
// which is how setupShaders keeps -1 and 0.
GLint QYLShaderCreateProgram(const GLchar *vertexSource, const GLchar *fragmentSource, GLsizei attributeCount,
                             const GLchar *const *attributeNames, const GLint *attributeLocations, GLsizei uniformCount,
                             const GLchar *const *uniformNames, GLint *uniformLocations, GLuint *program)
{
    QOpenGLFunctions *f = gl();
    if (!f) return 0;
    GLuint vertexShader = 0, fragmentShader = 0;
    const GLuint made = f->glCreateProgram();
    GLint status = 1;
    // Multiplying runs both compiles whatever the first gives, so both logs are printed: 1 * 0 * 1
    // is 0, and a later success cannot undo it.
    status *= QYLShaderCompile(GL_VERTEX_SHADER, 1, &vertexSource, &vertexShader);
    status *= QYLShaderCompile(GL_FRAGMENT_SHADER, 1, &fragmentSource, &fragmentShader);
    if (vertexShader) f->glAttachShader(made, vertexShader);
    if (fragmentShader) f->glAttachShader(made, fragmentShader);
    // Locations bound by name take effect only at the next link, so this must come before it.
    for (GLsizei i = 0; i < attributeCount; ++i)
        if (attributeNames[i] && attributeNames[i][0]) f->glBindAttribLocation(made, GLuint(attributeLocations[i]), attributeNames[i]);
    // The call stands left of && so that it runs even after a failure and its log is printed too.
    status = QYLShaderLinkProgram(made) && status;
    status = QYLShaderValidateProgram(made) && status;
    if (status) {
        for (GLsizei i = 0; i < uniformCount; ++i)
            if (uniformNames[i] && uniformNames[i][0]) uniformLocations[i] = f->glGetUniformLocation(made, uniformNames[i]);
        *program = made;
    } else {
        f->glDeleteProgram(made);
    }
    // A shader still attached is only marked here and goes with its program, so the finished
    // program is unaffected.
    if (vertexShader) f->glDeleteShader(vertexShader);
    if (fragmentShader) f->glDeleteShader(fragmentShader);
    QYLPrintGLError(kQYLShaderUtilUnit, 190);
    return status ? 1 : 0;
}

// A name with a slash is refused, so subfolders cannot be reached, and a folder of that name
// counts as none.
QString QYLBundleResourcePath(const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return QString();
    const QString path = AppPaths::resource(name);
    return QFileInfo(path).isFile() ? path : QString();
}

QByteArray QYLReadFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return QByteArray();
    QByteArray bytes = file.readAll();
    // An empty file may read as a null array; this makes it empty but not null, so null keeps
    // meaning that the file could not be opened.
    if (bytes.isNull()) bytes = QByteArray("");
    return bytes;
}
