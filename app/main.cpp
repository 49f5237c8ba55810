// Entry point of Folivex: runs the event loop with the application delegate.
#include "app/launch/QYLAppDelegate.h"
#include "app/openin/QYLOpenInStartup.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVEX_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Folivex 4"));
    AppPaths::ensureFolders();
    QYLLocalization::loadDefaultTable();

    QYLAppDelegate delegate;
    // Files on the command line go to a running instance when there is one.
    if (!QYLOpenInStartup::begin(QCoreApplication::arguments(), &delegate)) return 0;
    delegate.applicationDidFinishLaunchingWithOptions({});
    return app.exec();
}
