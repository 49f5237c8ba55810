#pragma once
// Helpers shared by the test programs.
#include <QString>
#include <QByteArray>
#include <functional>

namespace TestSupport {
// The fresh FOLIVEX_HOME of this test process (made by the test main).
QString home();
// Replaces FOLIVEX_HOME with a new empty folder and resets the path cache.
QString freshHome();
// Processes Qt events until `done` answers true or `timeoutMs` passes. Answers done().
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);
// Writes bytes to a file (creating folders). Answers false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
}
