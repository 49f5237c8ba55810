#pragma once
// The application's folders. Everything lives under one root: $FOLIVEX_HOME when set,
// otherwise the user's XDG data folder for the application (~/.local/share/folivex).
//   <root>/Documents        the library the user sees
//   <root>/Library          settings, databases, private caches
//   <root>/Library/Caches   caches that may be thrown away
//   <root>/tmp              temporary files
#include <QString>

namespace AppPaths {
QString home();
QString documents();
QString library();
QString caches();
QString tmp();
// Folder of the resources shipped with the application: $FOLIVEX_RESOURCES, a
// "resources" folder next to the executable, <prefix>/share/folivex/resources, or the
// source tree's resources folder of a build that is not installed.
QString resources();
// Path of a resource file, e.g. resource("PDFs/Sample.pdf").
QString resource(const QString &relative);
// Creates the four folders when missing. Answers false when one cannot be made.
bool ensureFolders();
// Re-reads $FOLIVEX_HOME (tests that switch homes between cases).
void reset();
}
