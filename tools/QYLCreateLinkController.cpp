#include "tools/QYLCreateLinkController.h"

#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLLocalized.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

QYLCreateLinkController::QYLCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &link,
                                                 bool editMode, int pageCount, QWidget *parent)
    : QWidget(parent), m_pdfPage(page), m_link(link), m_editMode(editMode)
{
    setObjectName(QStringLiteral("CreateLinkScreen"));
    setWindowTitle(editMode ? QYLLocalized("Edit Link") : QYLLocalized("Create Link"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QYLLocalized("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CreateLinkCancel"));
    auto *doneButton = new QPushButton(QYLLocalized("Done"), this);
    doneButton->setObjectName(QStringLiteral("CreateLinkDone"));
    bar->addWidget(cancelButton);
    bar->addStretch(1);
    bar->addWidget(doneButton);
    layout->addLayout(bar);

    auto *form = new QFormLayout;
    m_rectangle = new QComboBox(this);
    m_rectangle->addItems({ QYLLocalized("Invisible Rectangle"), QYLLocalized("Visible Rectangle") });
    m_toPage = new QRadioButton(QYLLocalized("Go to page"), this);
    m_toWeb = new QRadioButton(QYLLocalized("Open a web address"), this);
    m_page = new QSpinBox(this);
    m_page->setRange(1, qMax(1, pageCount));
    m_address = new QLineEdit(this);
    m_address->setPlaceholderText(QStringLiteral("https://"));
    form->addRow(m_rectangle);
    m_pageButton = new QPushButton(QYLLocalized("Select Page"), this);
    m_pageButton->setObjectName(QStringLiteral("CreateLinkChoosePage"));
    m_pageButton->setEnabled(page && page->document());
    auto *pageRow = new QHBoxLayout;
    pageRow->addWidget(m_page, 1);
    pageRow->addWidget(m_pageButton);
    form->addRow(m_toPage, pageRow);
    form->addRow(m_toWeb, m_address);
    layout->addLayout(form);
    layout->addStretch(1);
    m_toPage->setChecked(true);

    // In edit mode the link's rectangle and action as they are.
    if (editMode && link) {
        const QVariantList border = QYLPDFValue::resolved(link->objectForKey(QStringLiteral("Border"))).toList();
        m_rectangle->setCurrentIndex(border.size() >= 3 && border.at(2).toDouble() > 0 ? 1 : 0);
        const QVariantMap action = QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A"))).toMap();
        if (QYLPDFValue::content(action.value(QStringLiteral("S"))) == QLatin1String("URI")) {
            m_toWeb->setChecked(true);
            m_address->setText(QYLPDFValue::content(action.value(QStringLiteral("URI"))));
        } else {
            const QVariantList dest = QYLPDFValue::resolved(action.value(QStringLiteral("D"))).toList();
            if (!dest.isEmpty() && QYLPDFValue::isNumber(dest.first())) m_page->setValue(int(dest.first().toLongLong()) + 1);
        }
    }
    connect(cancelButton, &QPushButton::clicked, this, &QYLCreateLinkController::cancel);
    connect(doneButton, &QPushButton::clicked, this, [this] { done(); });
    connect(m_pageButton, &QPushButton::clicked, this, [this] { choosePage(); });
}

void QYLCreateLinkController::choosePage()
{
    const std::shared_ptr<QYLPDFDocument> document = m_pdfPage ? m_pdfPage->document() : nullptr;
    if (!document || m_pagePicker) return;
    auto *picker = new QYLPageManagementController(document, QYLPageManagementController::PagePicker);
    picker->setThumbSize(QSize(150, 200));
    picker->setSelectedPage(m_page->value() - 1);
    picker->setDelegate(this);
    m_pagePicker = picker;
    QYLFormSheet::present(this, new QYLNavigationController(picker), true);
}

void QYLCreateLinkController::pageManagementControllerDidSelectPage(qint64 page)
{
    // Kept within the box's range, as a typed number is.
    m_page->setValue(int(std::clamp<qint64>(page + 1, m_page->minimum(), m_page->maximum())));
    m_toPage->setChecked(true);
}

bool QYLCreateLinkController::done()
{
    if (!m_link || !m_pdfPage) return false;
    QVariantMap action;
    if (m_toWeb->isChecked()) {
        const QString address = m_address->text().trimmed();
        if (address.isEmpty()) return false;
        action.insert(QStringLiteral("S"), QYLPDFValue::name(QStringLiteral("URI")));
        action.insert(QStringLiteral("URI"), address);
    } else {
        action.insert(QStringLiteral("S"), QYLPDFValue::name(QStringLiteral("GoTo")));
        action.insert(QStringLiteral("D"), QVariantList { QVariant::fromValue(qint64(m_page->value() - 1)), QYLPDFValue::name(QStringLiteral("Fit")) });
    }
    const double width = m_rectangle->currentIndex() == 1 ? 1 : 0;
    m_link->setObject(QVariantList { 0.0, 0.0, width }, QStringLiteral("Border"));
    m_link->setObject(action, QStringLiteral("A"));
    // A link its page lists is stored here. A new link drawn with the Link tool is not on its
    // page yet: the presenter adds it (its editor's commit) when the done handler runs.
    if (m_pdfPage->annotations().contains(m_link) && !m_pdfPage->updateAnnotation(m_link)) return false;
    if (m_done) m_done(m_link, m_editMode);
    return true;
}

void QYLCreateLinkController::cancel()
{
    if (m_cancel) m_cancel(m_link, m_editMode);
}
