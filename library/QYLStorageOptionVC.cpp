/*
 * Stacks two buttons, centred vertically by equal stretches, and turns a click into an analytics
 * event followed by the delegate call with the matching option. The widget keeps no record of the
 * choice and does not close itself; without a delegate the click is only tracked.
 */
#include "library/QYLStorageOptionVC.h"
#include "frame/AnalyticsHelper.h"
#include "platform/QYLLocalized.h"
#include <QPushButton>
#include <QVBoxLayout>

QYLStorageOptionVC::QYLStorageOptionVC(QWidget *parent)
    : QWidget(parent), m_cloud(new QPushButton(QYLLocalized("Use iCloud"), this)),
      m_device(new QPushButton(QYLLocalized("Use Local Storage"), this))
{
    setObjectName(QStringLiteral("QYLStorageOptionVC"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(m_cloud);
    layout->addWidget(m_device);
    layout->addStretch(1);
    connect(m_cloud, &QPushButton::clicked, this, [this]() {
        AnalyticsHelper::trackEvent(QStringLiteral("UseiCloudAtStartup"));
        if (m_delegate) m_delegate->storageOptionDidSelect(this, 1);
    });
    connect(m_device, &QPushButton::clicked, this, [this]() {
        AnalyticsHelper::trackEvent(QStringLiteral("UseLocalStorageAtStartup"));
        if (m_delegate) m_delegate->storageOptionDidSelect(this, 0);
    });
}
