#include "annotations/editors/RichTextEditorViewController.h"

#include "foundation/QYLTextDocument.h"
#include "platform/QYLLocalized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

RichTextEditorViewController::RichTextEditorViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RichTextEditorViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_cancelButton = new QToolButton(bar);
    m_cancelButton->setText(QYLLocalized("Cancel"));
    m_doneButton = new QToolButton(bar);
    m_doneButton->setText(QYLLocalized("Done"));
    auto *title = new QLabel(QYLLocalized("Edit"), bar);
    title->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(m_cancelButton);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(m_doneButton);
    layout->addWidget(bar);

    m_textView = new QTextEdit(this);
    m_textView->setAcceptRichText(true);
    // The document refuses every resource; the text edit never loads one itself.
    m_document = new QYLTextDocument(m_textView);
    m_textView->setDocument(m_document);
    layout->addWidget(m_textView, 1);

    connect(m_doneButton, &QToolButton::clicked, this, &RichTextEditorViewController::doDone);
    connect(m_cancelButton, &QToolButton::clicked, this, &RichTextEditorViewController::doCancel);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(540, 620);
}

void RichTextEditorViewController::setEditor(QYLTextContentEditing *editor)
{
    m_editor = editor;
    m_editorObject = dynamic_cast<QObject *>(editor);
    m_editorWatched = m_editorObject != nullptr;
}

QYLTextContentEditing *RichTextEditorViewController::editor() const
{
    if (m_editorWatched && !m_editorObject) return nullptr;
    return m_editor;
}

void RichTextEditorViewController::loadFromEditor()
{
    if (QYLTextContentEditing *e = editor()) m_textView->setHtml(e->getCurrentHTMLText());
}

void RichTextEditorViewController::present(QWidget *over)
{
    loadFromEditor();
    QWidget *window = over ? over->window() : nullptr;
    setParent(window, Qt::Window);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QYLLocalized("Edit"));
    show();
    raise();
    activateWindow();
    m_textView->setFocus();
}

QString RichTextEditorViewController::currentText() const { return m_document->toPlainText().trimmed(); }

QString RichTextEditorViewController::currentInnerHTML() const
{
    const QString html = m_document->toHtml();
    static const QRegularExpression bodyOpen(QStringLiteral("<body[^>]*>"));
    const QRegularExpressionMatch open = bodyOpen.match(html);
    if (!open.hasMatch()) return html.trimmed();
    const qsizetype start = open.capturedEnd();
    const qsizetype end = html.lastIndexOf(QStringLiteral("</body>"));
    return html.mid(start, (end < start ? html.size() : end) - start).trimmed();
}

void RichTextEditorViewController::doDone()
{
    if (m_finished) return;
    m_finished = true;
    const QString text = currentText();
    const QString html = currentInnerHTML();
    close();
    if (QYLTextContentEditing *e = editor()) e->updateTextContentForAnnotation(text, html);
}

void RichTextEditorViewController::doCancel()
{
    if (m_finished) return;
    m_finished = true;
    close();
    if (QYLTextContentEditing *e = editor()) e->finishEditing();
}
