/*
 * Feeds a form field's text to the rich-text editor it derives from and writes the edited result
 * back to the field. On the way in, the field's rich value is handed over as HTML, or its plain
 * value in escaped form. On the way out, the editor's HTML is parsed leniently, rewritten as
 * ASCII-only XHTML and wrapped in a body tag, then stored beside the plain text. Saving and
 * leaving without saving both end in the same notice to the delegate, which is sent at most once
 * per controller.
 */
#include "formscreens/QYLFormRichTextController.h"

#include "forms/QYLFormWidgets.h"
#include "foundation/Util.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

QYLFormRichTextController::QYLFormRichTextController(const std::shared_ptr<QYLFormWidgetText> &widget, QWidget *parent)
    : RichTextEditorViewController(parent), m_widget(widget)
{
    setObjectName(QStringLiteral("QYLFormRichTextController"));
    setEditor(this);
}

QYLFormRichTextController::~QYLFormRichTextController() = default;

// An opening tag only; richValue() supplies the matching close.
QString QYLFormRichTextController::defaultBodyTag()
{
    return QStringLiteral("<body xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
                          "xfa:APIVersion=\"Folivex:10.0.0\" xfa:spec=\"2.0.2\" "
                          "style=\"font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
                          "font-family:Helvetica;font-stretch:normal\">");
}

bool QYLFormRichTextController::isWellFormedBodyTag(const QString &tag)
{
    // A self-closed tag would leave the end tag appended below unmatched. A longer name such as
    // "bodyx" passes this prefix test but fails the parse, because the end tag does not match it.
    if (!tag.startsWith(QLatin1String("<body")) || !tag.endsWith(QLatin1Char('>')) || tag.endsWith(QLatin1String("/>"))) return false;
    const QByteArray text = tag.toUtf8() + "</body>";
    xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Exactly one empty body element: nothing of the old content comes along with the tag.
    const bool ok = root && xmlStrcmp(root->name, BAD_CAST "body") == 0 && !root->children && !root->next;
    xmlFreeDoc(doc);
    return ok;
}

QString QYLFormRichTextController::xhtmlContent(const QString &html)
{
    if (html.isEmpty()) return QString("");
    const QByteArray wrapped = "<html><body>" + html.toUtf8() + "</body></html>";
    htmlDocPtr doc = htmlReadMemory(wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                        | HTML_PARSE_NOIMPLIED);
    if (!doc) return QString("");
    xmlNodePtr body = nullptr;
    // Goes down to the first child, else on to the next sibling, and never climbs back. That is
    // enough because the wrapper puts body directly under the root.
    for (xmlNodePtr n = xmlDocGetRootElement(doc); n && !body;) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "body") == 0) body = n;
        else n = n->children ? n->children : n->next;
    }
    QString out("");
    if (body) {
        xmlDocPtr xml = xmlNewDoc(BAD_CAST "1.0");
        xmlBufferPtr buffer = xmlBufferCreate();
        for (xmlNodePtr child = body->children; child && buffer; child = child->next) {
            if (child->type == XML_DTD_NODE || child->type == XML_PI_NODE) continue;
            // The copy belongs to an XML document, so it is serialized by XML rules: an unclosed
            // br comes out self-closed.
            xmlNodePtr copy = xmlDocCopyNode(child, xml, 1);
            if (!copy) continue;
            // Format 0 adds no indentation, which would otherwise become part of the field's text.
            xmlNodeDump(buffer, xml, copy, 0, 0);
            // The copy was never linked into the tree, so freeing the document would not release
            // it.
            xmlFreeNode(copy);
        }
        if (buffer) {
            out = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
            xmlBufferFree(buffer);
        }
        xmlFreeDoc(xml);
    }
    xmlFreeDoc(doc);
    // Markup is ASCII: what lies beyond is text or attribute values, where a reference stands for it.
    QString ascii;
    ascii.reserve(out.size());
    // Goes by code point, not UTF-16 unit: U+1F600 becomes the single reference 128512, where its
    // two surrogates would give two references that XML forbids.
    for (const char32_t c : out.toUcs4()) {
        if (c < 0x80) ascii += QChar(char16_t(c));
        else ascii += QStringLiteral("&#%1;").arg(quint32(c));
    }
    return ascii;
}

// Only the opening body tag of the current value survives, keeping its default styling; everything
// inside is replaced by the new content.
QString QYLFormRichTextController::richValue(const QString &html, const QString &currentRichValue)
{
    QString tag = currentRichValue.isEmpty() ? QString() : Util::getBodyTagHTML(currentRichValue);
    if (tag.isEmpty() || !isWellFormedBodyTag(tag)) tag = defaultBodyTag();
    return xmlDeclaration() + tag + xhtmlContent(html) + QStringLiteral("</body>");
}

QString QYLFormRichTextController::getCurrentText() const { return m_widget ? m_widget->content() : QString(""); }

QString QYLFormRichTextController::getCurrentHTMLText() const
{
    // The base cleans it and sets it into the loaded page as a script argument. A field without
    // a rich value of its own answers its plain value, which is text, not markup.
    if (!m_widget) return QString("");
    const QString rich = m_widget->richTextContent();
    return rich == m_widget->content() ? rich.toHtmlEscaped() : rich;
}

void QYLFormRichTextController::updateTextContentForAnnotation(const QString &text, const QString &html)
{
    // A page that answered nothing for its content has nothing to write: the field keeps its values.
    if (m_widget && !html.isNull()) {
        // Read before either setter runs, so the body tag comes from the value as it stood before
        // this edit.
        const QString before = m_widget->richTextContent();
        m_widget->setContent(text.isNull() ? QString("") : text);
        m_widget->setRichTextContent(richValue(processHTMLContent(html), before));
    }
    // Reached even when nothing was stored, so the delegate still learns that editing has ended.
    tellDelegate();
}

// Leaves the field's values untouched.
void QYLFormRichTextController::finishEditing() { tellDelegate(); }

void QYLFormRichTextController::tellDelegate()
{
    if (m_told) return;
    // Set before the call, so a delegate that ends editing again from inside its handler is not
    // told twice.
    m_told = true;
    if (auto *d = m_delegate.get()) d->formRichTextControllerDidFinishEditTextFrom(this);
}
