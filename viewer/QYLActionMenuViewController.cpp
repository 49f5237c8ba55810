#include "viewer/QYLActionMenuViewController.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLNamedImage.h"
#include <QIcon>
#include <QListWidget>
#include <QVBoxLayout>

QYLActionMenuViewController::QYLActionMenuViewController(QYLPDFDocumentController *viewer, QWidget *parent)
    : QWidget(parent), m_viewer(viewer), m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("QYLActionMenuViewController"));
    setWindowTitle(QYLLocalized("Actions"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    m_list->addItem(QYLLocalized("Go to Page"));
    // Printing goes through the export options screen; the menu stays (the viewer closes it).
    auto *print = new QListWidgetItem(QYLLocalized("Print"), m_list);
    print->setData(Qt::UserRole, QStringLiteral("actionMenuPrint"));
    const QString printIcon = QYLNamedImage::pathForName(QStringLiteral("action-print"));
    if (!printIcon.isEmpty()) print->setIcon(QIcon(printIcon));
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        if (!m_viewer) return;
        if (item->data(Qt::UserRole).toString() == QLatin1String("actionMenuPrint")) m_viewer->actionMenuPrint();
        else m_viewer->gotoPageAlert();
    });
}
