// Test main of every test program: an offscreen QApplication and a fresh, private
// FOLIVEX_HOME for the process.
#include "TestSupport.h"
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("folivex-tests"));
    TestSupport::freshHome();
    return RUN_ALL_TESTS();
}
