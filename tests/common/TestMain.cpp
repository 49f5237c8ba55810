// Test main of every test program: the application object its folder needs and a fresh,
// private FOLIVEX_HOME for the process. Engine programs run without widgets: a
// QCoreApplication, or a QGuiApplication where they draw (fonts, images, painters); only
// the screens' programs make a QApplication.
#include "TestSupport.h"
#include <gtest/gtest.h>
#include <memory>
#if FOLIVEX_TEST_APP == 2
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "forms/QYLAcroForm.h"
#include <QApplication>
using TestApplication = QApplication;
#elif FOLIVEX_TEST_APP == 1
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The cloud clients refuse every host but 127.0.0.1: no test reaches the internet.
    qputenv("FOLIVEX_CLOUD_LOOPBACK_ONLY", "1");
    ::testing::InitGoogleTest(&argc, argv);
#if FOLIVEX_TEST_APP == 2
    // Web views (the information screens) share their GL contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#endif
    TestApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivex-tests"));
    TestSupport::freshHome();
#if FOLIVEX_TEST_APP == 2
    // As the application does at start-up.
    QYLAnnotationDrawers::install();
    QYLAcroForm::install();
#endif
    return RUN_ALL_TESTS();
}
