#include "viewer/QYLActionMenuViewController.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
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
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *) {
        if (m_viewer) m_viewer->gotoPageAlert();
    });
}
