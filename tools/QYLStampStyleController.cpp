#include "tools/QYLStampStyleController.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "platform/QYLLocalized.h"
#include "tools/QYLRightToolBarView.h"
#include <QListWidget>
#include <QVBoxLayout>

namespace {
const QStringList &signHereNames()
{
    static const QStringList names { QStringLiteral("SignHere"), QStringLiteral("InitialHere"), QStringLiteral("Witness") };
    return names;
}
// The stamps that also come dated and signed.
const QStringList &dynamicNames()
{
    static const QStringList names { QStringLiteral("Approved"), QStringLiteral("Reviewed"), QStringLiteral("Received"),
                                     QStringLiteral("Revised"), QStringLiteral("Confidential") };
    return names;
}
}

QStringList QYLStampStyleController::stampNames()
{
    const QYLStampStyle styles;
    QStringList names;
    for (const QString &name : styles.stampNames())
        if (!signHereNames().contains(name)) names << name;
    for (const QString &name : signHereNames())
        if (!styles.styleForStamp(name).isEmpty()) names << name;
    for (const QString &name : dynamicNames())
        if (!styles.styleForStamp(name).isEmpty()) names << QStringLiteral("#D") + name;
    return names;
}

QYLStampStyleController::QYLStampStyleController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLStampStyleController"));
    setWindowTitle(QYLLocalized("Stamps"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("StampChooserList"));
    for (const QString &name : stampNames()) {
        const bool dynamic = name.startsWith(QLatin1String("#D"));
        const QString shown = dynamic ? QYLLocalized(name.mid(2)) + QStringLiteral(" (") + QYLLocalized("Dynamic") + QLatin1Char(')')
                                      : QYLLocalized(name);
        auto *item = new QListWidgetItem(shown, m_list);
        item->setData(Qt::UserRole, name);
    }
    auto *picture = new QListWidgetItem(QYLLocalized("Images..."), m_list);
    picture->setData(Qt::UserRole, QString());
    layout->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickStamp(item->data(Qt::UserRole).toString()); });
    resize(240, 420);
}

void QYLStampStyleController::pickStamp(const QString &name)
{
    const QRect position = m_popupPosition;
    QYLRightToolBarViewDelegate *delegate = m_delegate;
    if (std::function<void()> dismiss = m_dismiss) dismiss();
    if (!delegate) return;
    if (name.isEmpty()) delegate->createCustomStampAnnotationWithImageByTakePhoto(false, position, true);
    else delegate->createStampAnnotationWithName(name);
}
