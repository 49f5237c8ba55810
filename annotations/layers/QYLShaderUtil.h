#pragma once
// Small GL program helpers over the current context's QOpenGLFunctions, and the two file
// functions the shader set-up reads its sources with. Each helper ends by reading the GL
// error and printing "glError: %04x caught at <unit>:<line>" on standard output when there
// is one; compile, link and validate logs are printed there too.
#include <QByteArray>
#include <QString>
#include <qopengl.h>

// The source path the helpers' diagnostics name.
extern const char *const kQYLShaderUtilUnit;

// Prints "glError: %04x caught at file:line" when the current context reports an error;
// answers the error (0 for none, or without a current context).
GLenum QYLPrintGLError(const char *file, unsigned line);

GLint QYLShaderCompile(GLenum type, GLsizei count, const GLchar *const *sources, GLuint *shader);
GLint QYLShaderLinkProgram(GLuint program);
GLint QYLShaderValidateProgram(GLuint program);
// Compiles, attaches, binds the non-empty attribute names to their locations, links and
// validates; on success writes the uniforms' locations and the program name. Non-zero on
// success.
GLint QYLShaderCreateProgram(const GLchar *vertexSource, const GLchar *fragmentSource, GLsizei attributeCount,
                             const GLchar *const *attributeNames, const GLint *attributeLocations, GLsizei uniformCount,
                             const GLchar *const *uniformNames, GLint *uniformLocations, GLuint *program);

// The path of the shipped resource of exactly this name; null when there is none.
QString QYLBundleResourcePath(const QString &name);
// The whole file as read (QByteArray keeps a NUL after it); null when it cannot be opened.
QByteArray QYLReadFile(const QString &path);
