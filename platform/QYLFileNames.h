#pragma once
// File names as the file system holds them (bytes) and as the application holds them
// (strings), without loss. A name is UTF-8 as a rule, but a file system takes any bytes but
// '/' and NUL, and files come from elsewhere (archives, other systems, old tools) with names
// that are not UTF-8. Qt's own conversion (QFile::encodeName/decodeName) turns each byte
// that is not UTF-8 into U+FFFD and cannot give the name back, so such a file could be
// listed but never opened, renamed or deleted.
//
// decodeName keeps every byte of the name that does not belong to valid UTF-8 as the
// unpaired surrogate U+DC00 + byte (such a code unit stands for no text, so no real name
// decodes to it); encodeName turns each such unit back into its byte. For a valid UTF-8 name
// both answer what QFile's conversions answer.
//
// Qt's file classes (QFile, QFileInfo, QDir) convert a path with QFile::encodeName, so a path
// that holds such units reaches them only for display; code that touches the file takes
// encodeName's bytes to the system calls (open, stat, rename), or to Poppler, itself.
#include <QByteArray>
#include <QString>

namespace QYLFileNames {
QString decodeName(const QByteArray &bytes);
QByteArray encodeName(const QString &name);
// Whether `name` holds a byte that is not UTF-8 (see above): Qt's file classes cannot reach it.
bool holdsRawBytes(const QString &name);
// QFileInfo::exists and QFileInfo::isFile for any such path (links followed).
bool exists(const QString &path);
bool isFile(const QString &path);
}
