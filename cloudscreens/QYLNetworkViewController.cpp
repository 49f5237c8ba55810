/*
 * Sets up a blank white screen with a title; its two walks only remember the entry they were given
 * and answer false.
 */
#include "cloudscreens/QYLNetworkViewController.h"
#include "platform/QYLLocalized.h"
#include <QLabel>
#include <QVBoxLayout>

QYLNetworkViewController::QYLNetworkViewController(QWidget *parent) : QYLBaseViewController(parent)
{
    setObjectName(QStringLiteral("QYLNetworkViewController"));
    setWindowTitle(QYLLocalized("Servers"));
    setScreenName(QStringLiteral("Servers Screen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
}

// Shares m_lastRequested with goInFolder, so the later call of either replaces the earlier entry,
// and a null one clears it.
bool QYLNetworkViewController::gotoFile(const QYLEntityFilePtr &file)
{
    m_lastRequested = file;
    return false;
}

bool QYLNetworkViewController::goInFolder(const QYLEntityFilePtr &folder)
{
    m_lastRequested = folder;
    return false;
}
