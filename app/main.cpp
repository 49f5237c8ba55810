// Entry point of Folivex: runs the event loop with the application delegate.
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "app/launch/QYLAppDelegate.h"
#include "app/launch/QYLMainWindow.h"
#include "foundation/Util.h"
#include "app/openin/QYLOpenInStartup.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "frame/UtilUI.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"
#include "platform/QYLLocalized.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    // The information screens' web views share their GL contexts; set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivex"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVEX_VERSION));
    // Window titles end with this name ("Report.pdf — Folivex"); the desktop entry is folivex.desktop.
    QGuiApplication::setApplicationDisplayName(QString::fromLatin1(Util::kApplicationName));
    QGuiApplication::setDesktopFileName(QStringLiteral("folivex"));
    AppPaths::ensureFolders();
    QYLLocalization::loadDefaultTable();
    // The annotation drawers behind the model's drawer factory and hit test.
    QYLAnnotationDrawers::install();
    // The live form behind the model's documents.
    QYLAcroForm::install();
    // Form scripts' alerts, shown by the frame (the form model has no widgets).
    QYLFormJavaScriptEngine::setAlertHook([](const QString &message) { UtilUI::displayAlertWithMessage(message, 0); });
    QApplication::setWindowIcon(QYLMainWindow::applicationIcon());

    QYLAppDelegate delegate;
    // A launch while another runs on this home hands its files (or, without files, the
    // request to come forward) to that one and ends.
    // The arguments Qt left (its own options are taken out of argv), as their bytes say:
    // QCoreApplication::arguments() cannot give back a file name that is not UTF-8.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QYLFileNames::decodeName(QByteArray(argv[i]));
    switch (QYLOpenInStartup::begin(arguments, &delegate)) {
    case QYLOpenInStartup::Outcome::Launch:
        break;
    case QYLOpenInStartup::Outcome::HandedOver:
        return 0;
    case QYLOpenInStartup::Outcome::Failed:
        return 1;
    }
    delegate.applicationDidFinishLaunchingWithOptions({});
    return app.exec();
}
