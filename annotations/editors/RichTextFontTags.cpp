// Font elements that the page's editing commands write, rewritten as spans; and the cleaning of
// rich text before it goes into the page.
#include "annotations/editors/RichTextEditorViewController.h"

#include <QHash>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

namespace {

QString fromXml(const xmlChar *s) { return s ? QString::fromUtf8(reinterpret_cast<const char *>(s)) : QString(); }

// The caller owns the returned document and must release it with xmlFreeDoc; it is null when no
// tree could be built. The encoding is fixed to UTF-8 because both callers pass the result of
// toUtf8. Complaints about untidy markup are silenced, and HTML_PARSE_NONET keeps the parser from
// using the network.
htmlDocPtr parseHTML(const QByteArray &source)
{
    return htmlReadMemory(source.constData(), int(source.size()), nullptr, "UTF-8",
                          HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
}

// Searches depth-first through the node, its descendants and its following siblings, so the first
// match in document order wins. A null start gives null, which lets callers pass a missing root
// element unchecked.
xmlNodePtr findElement(xmlNodePtr node, const char *name)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcasecmp(node->name, BAD_CAST name) == 0) return node;
        if (xmlNodePtr inner = findElement(node->children, name)) return inner;
    }
    return nullptr;
}

// Attribute text: the characters that would end the attribute or start markup.
QString escapedAttribute(const QString &value)
{
    // One pass over the input keeps an ampersand written here from being escaped a second time. A
    // single quote can stay as it is because fontTagToSpan puts the value between double quotes.
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// The keys are the attribute's text, so only the plain digits 1 to 7 match; a relative size such
// as +1 is not found, and fontTagToSpan then uses medium.
const QHash<QString, QString> &sizeKeywords()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("1"), QStringLiteral("xx-small")}, {QStringLiteral("2"), QStringLiteral("x-small")},
        {QStringLiteral("3"), QStringLiteral("small")},    {QStringLiteral("4"), QStringLiteral("medium")},
        {QStringLiteral("5"), QStringLiteral("large")},    {QStringLiteral("6"), QStringLiteral("x-large")},
        {QStringLiteral("7"), QStringLiteral("xx-large")},
    };
    return table;
}

bool isDangerousElement(const xmlChar *name)
{
    // Names are compared whole, in any letter case, so frameset needs its own entry beside frame.
    // cleanTree removes a match together with everything inside it.
    static const char *const names[] = {"script", "iframe", "frame", "frameset", "object", "embed", "link",
                                        "meta",   "base",   "form",  "style",    "applet", "noscript"};
    for (const char *n : names)
        if (xmlStrcasecmp(name, BAD_CAST n) == 0) return true;
    return false;
}

bool isUrlAttribute(const QString &name)
{
    // The lookup is case-sensitive, so the caller must pass the name in lower case, as cleanTree
    // does.
    static const QStringList names = {QStringLiteral("href"),       QStringLiteral("src"),        QStringLiteral("action"),
                                      QStringLiteral("formaction"), QStringLiteral("background"), QStringLiteral("poster"),
                                      QStringLiteral("srcset"),     QStringLiteral("data"),       QStringLiteral("lowsrc"),
                                      QStringLiteral("cite"),       QStringLiteral("longdesc"),   QStringLiteral("codebase"),
                                      QStringLiteral("dynsrc"),     QStringLiteral("xlink:href"), QStringLiteral("ping"),
                                      QStringLiteral("manifest"),   QStringLiteral("icon"),       QStringLiteral("usemap")};
    return names.contains(name);
}

void cleanTree(xmlNodePtr node)
{
    while (node) {
        // The sibling is read first because the node may be freed below, and its next pointer with
        // it.
        xmlNodePtr next = node->next;
        // The rich text's XML declaration (a processing instruction to the HTML parser) and comments.
        if (node->type == XML_PI_NODE || node->type == XML_COMMENT_NODE) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
            node = next;
            continue;
        }
        if (node->type == XML_ELEMENT_NODE) {
            if (isDangerousElement(node->name)) {
                xmlUnlinkNode(node);
                xmlFreeNode(node);
                node = next;
                continue;
            }
            const bool image = xmlStrcasecmp(node->name, BAD_CAST "img") == 0;
            for (xmlAttrPtr attr = node->properties; attr;) {
                // Read ahead for the same reason: xmlRemoveProp frees the attribute.
                xmlAttrPtr nextAttr = attr->next;
                const QString name = fromXml(attr->name).toLower();
                bool drop = name.startsWith(QLatin1String("on"));
                if (!drop && isUrlAttribute(name)) {
                    xmlChar *raw = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
                    const QString value = fromXml(raw).trimmed();
                    xmlFree(raw);
                    // Two kinds of URL survive: an href of #top stays while page.html is dropped,
                    // and a src beginning with data:image/ stays on an img element but not on any
                    // other. An empty value matches neither and is dropped.
                    const bool fragment = name == QLatin1String("href") && value.startsWith(QLatin1Char('#'));
                    const bool dataImage =
                        image && name == QLatin1String("src") && value.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive);
                    drop = !fragment && !dataImage;
                }
                if (drop) xmlRemoveProp(attr);
                attr = nextAttr;
            }
            cleanTree(node->children);
        }
        node = next;
    }
}

} // namespace

QString RichTextEditorViewController::fontTagToSpan(const QString &tag)
{
    QString face, color, size, style;
    bool hasFace = false, hasColor = false, hasSize = false, hasStyle = false;
    // The lone opening tag is wrapped in a small document; the parser closes the element itself,
    // so its attributes can be read from the tree.
    const QByteArray source = QByteArrayLiteral("<html><body>") + tag.toUtf8() + QByteArrayLiteral("</body></html>");
    if (htmlDocPtr doc = parseHTML(source)) {
        if (xmlNodePtr font = findElement(xmlDocGetRootElement(doc), "font")) {
            for (xmlAttrPtr attr = font->properties; attr; attr = attr->next) {
                // The content is an allocated copy with entities already decoded. It must be freed
                // here, and the text has to be escaped again before it is written into the span.
                xmlChar *raw = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
                const QString value = fromXml(raw);
                xmlFree(raw);
                const QString name = fromXml(attr->name).toLower();
                if (name == QLatin1String("face") && !hasFace) { face = value; hasFace = true; }
                else if (name == QLatin1String("color") && !hasColor) { color = value; hasColor = true; }
                else if (name == QLatin1String("size") && !hasSize) { size = value; hasSize = true; }
                else if (name == QLatin1String("style") && !hasStyle) { style = value; hasStyle = true; }
            }
        }
        xmlFreeDoc(doc);
    }
    // The order is fixed whatever the order in the tag: face arial with size 4 gives
    // font-family:Arial;font-size:medium; in either order. The tag's own style comes last, so in
    // CSS it overrides an equal property set before it, unless that one is marked important.
    QString declarations;
    if (hasFace) {
        if (!face.isEmpty()) face[0] = face[0].toUpper();
        declarations += QStringLiteral("font-family:%1;").arg(face);
    }
    if (hasColor) declarations += QStringLiteral("color:%1;").arg(color);
    if (hasSize) declarations += QStringLiteral("font-size:%1;").arg(sizeKeywords().value(size, QStringLiteral("medium")));
    if (hasStyle) declarations += style + QLatin1Char(';');
    return QStringLiteral("<span style=\"%1\">").arg(escapedAttribute(declarations));
}

QString RichTextEditorViewController::processHTMLContent(const QString &html)
{
    static const QString open = QStringLiteral("<font");
    QString result;
    qsizetype pos = 0;
    const qsizetype n = html.size();
    while (pos < n) {
        const qsizetype at = html.indexOf(open, pos, Qt::CaseInsensitive);
        // No further font tag: the rest is copied unchanged and the loop ends.
        if (at < 0) {
            result += html.mid(pos);
            break;
        }
        result += html.mid(pos, at - pos);
        const qsizetype end = html.indexOf(QLatin1Char('>'), at);
        // The tag is taken without its closing bracket, which is added again in the call below. A
        // tag that never closes therefore takes the rest of the text and still becomes a complete
        // span, and pos = n ends the loop.
        const QString tag = html.mid(at, (end < 0 ? n : end) - at);
        if (!tag.isEmpty()) result += fontTagToSpan(tag + QLatin1Char('>'));
        pos = end < 0 ? n : end + 1;
    }
    // The opening tags have become spans by now, so the closing tags are renamed in one sweep to
    // match them.
    result.replace(QStringLiteral("</font>"), QStringLiteral("</span>"), Qt::CaseInsensitive);
    return result;
}

QString RichTextEditorViewController::sanitizedHTML(const QString &html)
{
    if (html.trimmed().isEmpty()) return QString();
    // The wrapper makes a fragment of rich text parse as the content of a body, which is the part
    // read back below.
    const QByteArray source = QByteArrayLiteral("<html><body>") + html.toUtf8() + QByteArrayLiteral("</body></html>");
    htmlDocPtr doc = parseHTML(source);
    if (!doc) return QString();
    QString out;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Whatever the parser put in the head (a <meta>, a <style>) is dropped with the head.
    if (xmlNodePtr body = findElement(root, "body")) {
        cleanTree(body->children);
        xmlBufferPtr buffer = xmlBufferCreate();
        // The child list is read again from body because cleanTree may have freed its former first
        // child. Dumping the children one by one leaves the body wrapper out of the result.
        for (xmlNodePtr child = body->children; child; child = child->next) htmlNodeDump(buffer, doc, child);
        out = QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
        xmlBufferFree(buffer);
    }
    xmlFreeDoc(doc);
    return out;
}
