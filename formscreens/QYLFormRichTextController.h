#pragma once
// QYLFormRichTextController: the rich-text screen of a text field with the RichText flag. It is
// the web-page rich-text editor started from the widget's rich value instead of a free text's:
// the value goes into the page as cleaned data (never into the page's source), so nothing in it
// runs or loads. Done writes the page's text as the field's value and its HTML, font elements
// made spans, as the field's rich value: an XML declaration, the opening body tag of the old
// rich value (when it is a well-formed start tag) or the default one, the content as XHTML, and
// "</body>". Cancel changes nothing. Either way the delegate is told once the screen closes.
//
// Main thread only.
#include "annotations/editors/RichTextEditorViewController.h"
#include "widgets/QYLWidgetSupport.h"

#include <memory>

class QYLFormRichTextController;
class QYLFormWidgetText;

class QYLFormRichTextControllerDelegate {
public:
    virtual ~QYLFormRichTextControllerDelegate() = default;
    // The screen closed, after Done or Cancel.
    virtual void formRichTextControllerDidFinishEditTextFrom(QYLFormRichTextController *controller) = 0;
};

class QYLFormRichTextController : public RichTextEditorViewController, public QYLTextContentEditing {
    Q_OBJECT
public:
    explicit QYLFormRichTextController(const std::shared_ptr<QYLFormWidgetText> &widget, QWidget *parent = nullptr);
    ~QYLFormRichTextController() override;

    std::shared_ptr<QYLFormWidgetText> widget() const { return m_widget; }
    void setDelegate(QYLFormRichTextControllerDelegate *delegate) { m_delegate.set(delegate); }

    // The opening body tag of a rich value without one of its own.
    static QString defaultBodyTag();
    static QString xmlDeclaration() { return QStringLiteral("<?xml version=\"1.0\"?>"); }
    // The rich value for the page's HTML `html` (font elements already spans) when the field's
    // value was `currentRichValue`.
    static QString richValue(const QString &html, const QString &currentRichValue);
    // HTML (as a page gives it) written as XHTML: every element closed, attributes quoted, the
    // characters beyond ASCII as numeric references.
    static QString xhtmlContent(const QString &html);
    // Whether `tag` is an opening body tag that starts a well-formed XML element.
    static bool isWellFormedBodyTag(const QString &tag);

    // What the screen asks of its editor: the widget's values in, the page's result out.
    QString getCurrentText() const override;
    QString getCurrentHTMLText() const override;
    void updateTextContentForAnnotation(const QString &text, const QString &html) override;
    void finishEditing() override;

private:
    void tellDelegate();

    std::shared_ptr<QYLFormWidgetText> m_widget;
    QYLWeakDelegate<QYLFormRichTextControllerDelegate> m_delegate;
    bool m_told = false;
};
