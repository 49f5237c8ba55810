/*
 * Edits one free text annotation, a plain box or a callout with an arrow, on top of its page view.
 * While a box is being made or dragged, its eight box handles (and a callout's two arrow handles)
 * hold the geometry in view coordinates, and updateAnnotationData writes them to the annotation as
 * "Rect", "CL" and "RD"; layoutSubviews goes the other way and puts the handles back from those
 * entries. Text is typed in an inline text view or a rich text screen and ends up in "Contents"
 * and, from rich text, "RC". m_editorState steers both paths: 0 while the box is being created, 1
 * once it exists and is moved or resized. Text has to be saved with closeTextView before the
 * annotation, the page view or the editor goes away, because the inline view is the sole holder of
 * what was typed until then.
 */
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/QYLAnnotToolbarController.h"

#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/drawers/QYLFreeTextDrawer.h"
#include "foundation/QYLFontLineHeight.h"
#include "foundation/QYLGeometry.h"
#include "foundation/Util.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/QYLSegmentedControl.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputMethod>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {
const QString kRect = QStringLiteral("Rect");
const QString kContents = QStringLiteral("Contents");
const QString kRC = QStringLiteral("RC");
const QString kDA = QStringLiteral("DA");
const QString kQ = QStringLiteral("Q");
const QString kCL = QStringLiteral("CL");
const QString kRD = QStringLiteral("RD");
const QString kLE = QStringLiteral("LE");
const QString kIT = QStringLiteral("IT");
const QColor kBarTint(255, 133, 0);

// Gives a null string for a value that is neither kind of PDF string, so callers can test
// isEmpty() without asking first whether the entry exists.
QString stringValue(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (QYLPDFValue::isString(v)) return v.toString();
    if (QYLPDFValue::isBinaryString(v)) return QString::fromUtf8(v.toByteArray());
    return QString();
}

// False for a missing annotation, an absent key and a PDF null alike, which is why callers pass
// annotation() without checking it.
bool hasEntry(const std::shared_ptr<QYLPDFAnnotation> &a, const QString &key)
{
    return a && !QYLPDFValue::isNull(a->objectForKey(key)) && a->objectForKey(key).isValid();
}

// A missing handle counts as the origin. updateAnnotationData depends on this: it asks the handle
// list for entries 0 and 4 with value(), which yields a null pointer while no handles exist.
QPointF centerOf(const QYLControlPoint *p) { return p ? p->center() : QPointF(); }

// Draws four lines of different lengths, 4 pixels apart, set left (0), centred (1) or right (any
// other number). The second line, 12 wide, starts at x = 1, at (22 - 12) / 2 = 5 or at 21 - 12 =
// 9.
QIcon alignmentIcon(int alignment)
{
    QImage image(22, 18, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    const int widths[4] = { 20, 12, 20, 14 };
    for (int i = 0; i < 4; ++i) {
        const int w = widths[i];
        const int x = alignment == 0 ? 1 : alignment == 1 ? (22 - w) / 2 : 21 - w;
        painter.drawLine(x, 2 + i * 4, x + w, 2 + i * 4);
    }
    return QIcon(QPixmap::fromImage(image));
}

// The children of the body of `html` (parsed leniently as HTML) written again as XML: entities
// become characters, unclosed and empty elements are closed.
QString wellFormedContent(const QString &html)
{
    // HTML_PARSE_NOIMPLIED stops the parser from adding the outer elements itself, so the wrapper
    // supplies the body element that the search below needs.
    const QByteArray wrapped = "<html><body>" + html.toUtf8() + "</body></html>";
    htmlDocPtr doc = htmlReadMemory(wrapped.constData(), int(wrapped.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                        | HTML_PARSE_NOIMPLIED);
    if (!doc) return QString();
    xmlNodePtr body = nullptr;
    // Goes to the first child, or to the next sibling where there is no child, and never climbs
    // back up. That is enough here because the body is the first child of the wrapper's root.
    for (xmlNodePtr n = xmlDocGetRootElement(doc); n && !body;) {
        if (n->type == XML_ELEMENT_NODE && xmlStrcasecmp(n->name, BAD_CAST "body") == 0) body = n;
        else n = n->children ? n->children : n->next;
    }
    QString out;
    if (body) {
        xmlDocPtr xml = xmlNewDoc(BAD_CAST "1.0");
        for (xmlNodePtr child = body->children; child; child = child->next) {
            if (child->type == XML_DTD_NODE) continue;
            // The copy is never linked into the new document, so freeing the document would not
            // free it. It has to be released on its own, and before the document, which
            // xmlFreeNode still looks at.
            xmlNodePtr copy = xmlDocCopyNode(child, xml, 1);
            if (!copy) continue;
            xmlBufferPtr buffer = xmlBufferCreate();
            if (buffer) {
                xmlNodeDump(buffer, xml, copy, 0, 0);
                out += QString::fromUtf8(reinterpret_cast<const char *>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
                xmlBufferFree(buffer);
            }
            xmlFreeNode(copy);
        }
        xmlFreeDoc(xml);
    }
    xmlFreeDoc(doc);
    return out;
}

// Whether `tag` followed by "</body>" is a well-formed XML document.
bool wellFormedBodyTag(const QString &tag)
{
    if (!tag.startsWith(QLatin1String("<body"))) return false;
    const QByteArray text = tag.toUtf8() + "</body>";
    xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return false;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // A child under the root means the text held more than the one opening tag, so it is refused
    // as well. An attribute value without quotes already fails in the parser and gives no
    // document.
    const bool ok = root && xmlStrcmp(root->name, BAD_CAST "body") == 0 && !root->children;
    xmlFreeDoc(doc);
    return ok;
}
}

// ---- life ---------------------------------------------------------------------------------------

QYLFreeTextAnnotationEditor::QYLFreeTextAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                         QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QYLAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // The width and height are the smallest size for the text: controlPointMoved does not let a
    // box get smaller, and a new callout is laid out with exactly this size. A callout starts at
    // 200 by 80, a plain box at 50 by 20.
    m_isCallOut = annotation && annotation->isFreeTextCallout();
    m_textEditorWidth = m_isCallOut ? 200 : 50;
    m_textEditorHeight = m_isCallOut ? 80 : 20;
    m_fontSize = 12;
}

// The handles are child widgets and are destroyed after this body has run, so they must lose their
// delegate first or they could call into a half-destroyed editor. The format bar is a child of the
// viewer, not of the editor, so it has to be deleted here. The rich text screen is only told to
// forget the editor.
QYLFreeTextAnnotationEditor::~QYLFreeTextAnnotationEditor()
{
    unregisterKeyboardNotification();
    dismissPopover(false);
    for (QYLControlPoint *p : std::as_const(m_controlPoints)) p->setDelegate(nullptr);
    for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) p->setDelegate(nullptr);
    if (m_textView) m_textView->setRealDelegate(nullptr);
    delete m_toolbar.data();
    if (m_richTextEditor) m_richTextEditor->setEditor(nullptr);
}

// Changes the "IT" entry and the cached flag together, since the layout code tests the flag and
// not the annotation. It neither adds nor removes arrow handles or "CL".
void QYLFreeTextAnnotationEditor::setCallOut(bool callOut)
{
    if (annotation()) {
        if (callOut) annotation()->setObject(QYLPDFValue::name(QStringLiteral("FreeTextCallout")), kIT);
        else annotation()->removeObjectForKey(kIT);
    }
    m_isCallOut = callOut;
}

// Parent of the format bar and the popovers, and the coordinate system for the keyboard rectangle.
// Without a controller or its root view the top-level window stands in.
QWidget *QYLFreeTextAnnotationEditor::viewerView() const
{
    if (QYLPDFDocumentController *c = documentController())
        if (c->rootView()) return c->rootView();
    return window();
}

// Built anew on each call, so it works from the annotation's current entries. While the text view
// is open the drawer leaves the text out; otherwise the same words would appear twice, once from
// the drawer and once from the view.
std::shared_ptr<QYLFreeTextDrawer> QYLFreeTextAnnotationEditor::freeTextDrawer() const
{
    auto drawer = std::make_shared<QYLFreeTextDrawer>(annotation());
    drawer->setSkipDrawTextContents(!m_textView.isNull());
    return drawer;
}

QYLAnnotationDrawablePtr QYLFreeTextAnnotationEditor::editingDrawer() const
{
    if (!annotation()) return nullptr;
    std::shared_ptr<QYLFreeTextDrawer> drawer = freeTextDrawer();
    drawer->setDrawBorder(editorState() == 1);
    return std::make_shared<QYLAnnotationDrawable>(drawer, annotation());
}

// ---- opening a text editor -----------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::doEditText(EditSender sender, const QPointF &location)
{
    if (!annotation()) return;
    // The stored appearance stream shows the state before the edit, so it is dropped before
    // editing starts.
    annotation()->removeAP();
    // Existing rich text needs the rich text screen, since the inline view handles only plain
    // "Contents". A box drawn with a pan goes there too, even with no text yet. What remains is
    // edited inline.
    if (hasEntry(annotation(), kRC) || sender == EditSender::Pan) {
        if (m_richTextEditor) m_richTextEditor->close();
        auto *screen = new RichTextEditorViewController;
        screen->setEditor(this);
        m_richTextEditor = screen;
        screen->present(this);
        return;
    }
    // Only a new box opened by a tap still lacks a place. It must get its "Rect", font and handles
    // before openInlineEditor, which takes the view's frame and font from the annotation.
    if (isNew() && sender == EditSender::Tap) createAtTap(location);
    openInlineEditor();
}

void QYLFreeTextAnnotationEditor::openInlineEditor()
{
    // Clears away an earlier text view and bar first, so the editor can be opened again without
    // leaving two of either. Nothing is saved here: text still in an old view is lost unless
    // endTextEditing ran before.
    removeTextView();
    unregisterKeyboardNotification();
    delete m_toolbar.data();
    m_toolbar = nullptr;
    m_textAlignmentSegmented = nullptr;

    const std::shared_ptr<QYLFreeTextDrawer> drawer = freeTextDrawer();
    // Size, name and colour are read from the annotation before buildFormatBar, which shows the
    // name and the size on its buttons.
    m_fontSize = QYLFontSizeOfFont(drawer->textFont());
    m_fontName = QYLFontNameFromDAString(stringValue(annotation()->objectForKey(kDA)));
    if (m_fontName.isEmpty()) m_fontName = QStringLiteral("Helvetica");
    m_textColor = drawer->textColor().toQColor();
    const QRectF frame = convertFromPageRect(drawer->textDrawRect());

    registerKeyboardNotification();
    buildFormatBar();

    auto *view = new QYLTextView(this);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setTextInset(QMargins(6, 1, 0, 0));
    view->setAttribute(Qt::WA_TranslucentBackground);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Text, m_textColor);
    palette.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(palette);
    // The size in "DA" is in page units while the view works in widget units, so it is multiplied
    // by the zoom: 12 at a scale of 1.5 becomes 18.
    view->setFont(textViewFont(m_fontSize * pdfScale()));
    view->setWindowOpacity(drawer->CA());
    view->setGeometry(frame.toAlignedRect());
    view->setText(getCurrentText());
    QTextOption option = view->document()->defaultTextOption();
    const int q = drawer->quadding();
    // "Q" uses 0 for left, 1 for centre and 2 for right, the same numbers as the segments of the
    // alignment control. An unexpected value is treated as left in the view and clamped for the
    // control.
    option.setAlignment(q == 1 ? Qt::AlignHCenter : q == 2 ? Qt::AlignRight : Qt::AlignLeft);
    view->document()->setDefaultTextOption(option);
    m_textView = view;
    if (m_textAlignmentSegmented) m_textAlignmentSegmented->setSelectedSegmentIndex(std::clamp(q, 0, 2));
    // The delegate is attached only after the text and alignment are in place, so filling the view
    // does not come back to this editor as typing.
    view->setRealDelegate(this);
    view->show();
    // Puts the view at the bottom of the editor's children, so the handles that overlap its edges
    // stay on top and can still be grabbed.
    view->lower();
    view->setFocus();
    editorDidUpdateAnnotation(this, 1);
    // From here on a callout has the same smallest size as a plain box; its larger starting size
    // only matters while it is being created.
    m_textEditorWidth = 50;
    m_textEditorHeight = 20;
}

// Family, bold and italic come from "DA" and only the size from the caller. After a change of
// font, "DA" must therefore be rewritten before this is called, or the old font comes back.
QFont QYLFreeTextAnnotationEditor::textViewFont(double size) const
{
    const QFont base = QYLFontFromDAString(stringValue(annotation() ? annotation()->objectForKey(kDA) : QVariant()));
    QFont f = LineHeight::fontWithSize(base.family(), size);
    f.setBold(base.bold());
    f.setItalic(base.italic());
    return f;
}

// The open view's palette holds the colour in use. The member is the fallback for style changes
// made while no view is open.
QColor QYLFreeTextAnnotationEditor::textViewColor() const
{
    if (m_textView) return m_textView->palette().color(QPalette::Text);
    return m_textColor;
}

// Makes the bar as a child of the viewer, 44 high along its lower edge: in a viewer 800 high it
// starts at y = 756. The members for the buttons and controls are set here so that later style
// changes can update their titles and selection.
void QYLFreeTextAnnotationEditor::buildFormatBar()
{
    QWidget *host = viewerView();
    auto *bar = new QToolBar(host);
    bar->setObjectName(QStringLiteral("QYLFreeTextFormatBar"));
    bar->resize(320, 44);
    bar->setGeometry(0, (host ? host->height() : 44) - 44, host ? host->width() : 320, 44);
    // The default bar's light ground, opaque over the page, under a hairline.
    bar->setStyleSheet(QStringLiteral("QToolBar { spacing: 8px; background: rgb(247, 247, 247); border: none;"
                                      " border-top: 1px solid rgb(179, 179, 179); }"
                                      " QToolButton { color: %1; font-weight: bold; font-size: 13px; }")
                           .arg(kBarTint.name()));
    // An expanding blank widget. One before the controls and one after them share the spare width,
    // which keeps the controls in the middle.
    const auto spacer = [bar] {
        auto *s = new QWidget(bar);
        s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(s);
    };
    spacer();
    auto *font = new QToolButton(bar);
    // A tablet (and a desktop) shows the font's name; a phone the short title.
    font->setText(DeviceProfile::current().isTablet() ? m_fontName + QStringLiteral("  ▲") : QYLLocalized("Font ▲"));
    connect(font, &QToolButton::clicked, this, [this, font] { displayFontPicker(font); });
    bar->addWidget(font);
    m_fontButton = font;

    auto *size = new QYLSegmentedControl(QStringList { QStringLiteral("-"), QString::asprintf("%.0f", m_fontSize),
                                                       QStringLiteral("+") }, bar);
    // The segments act as push buttons and not as a lasting choice: 0 is minus, 2 is plus, and 1
    // only shows the size, which fontSizeChanged rewrites.
    size->setMomentary(true);
    connect(size, &QYLSegmentedControl::valueChanged, this, [this](QYLSegmentedControl *c) { fontSizeChanged(c); });
    bar->addWidget(size);
    m_fontSizeSegmented = size;

    auto *color = new QToolButton(bar);
    color->setText(QYLLocalized("Color ▲"));
    connect(color, &QToolButton::clicked, this, [this, color] { openColorPicker(color); });
    bar->addWidget(color);
    m_colorButton = color;

    auto *alignment = new QYLSegmentedControl(QList<QIcon> { alignmentIcon(0), alignmentIcon(1), alignmentIcon(2) }, bar);
    connect(alignment, &QYLSegmentedControl::valueChanged, this, [this](QYLSegmentedControl *c) { doChangeTextAlignment(c); });
    bar->addWidget(alignment);
    m_textAlignmentSegmented = alignment;
    spacer();
    bar->show();
    bar->raise();
    m_toolbar = bar;
}

// ---- typing ---------------------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::textViewDidChange(QYLTextView *view)
{
    // Enlarges the box when the text no longer fits and never shrinks it. The view check drops
    // late calls from a text view that has already been replaced.
    if (!view || view != m_textView || !annotation()) return;
    const QRect frame = view->geometry();
    const double x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height();
    // Until the user has resized the box, a line may run to the editor's right edge: with an
    // editor 600 wide, the view at x = 100 and a border of 1, that is 600 - 100 - 2 = 498. After a
    // resize (m_isResize) the width is the user's, so the text wraps inside it and mainly the
    // height grows.
    const double offered = m_isResize ? w : width() - x - 2 * annotation()->borderWidth();
    const QMargins inset = view->textInset();
    // Measures on a copy, since setting the text width on the live document would lay out the
    // visible text again. The copy's margin is zero because the view's insets are added separately
    // below.
    std::unique_ptr<QTextDocument> probe(view->document()->clone());
    probe->setDocumentMargin(0);
    probe->setTextWidth(std::max(1.0, offered - inset.left() - inset.right()));
    const double fw = std::ceil(probe->idealWidth()) + inset.left() + inset.right();
    const double fh = std::ceil(probe->size().height()) + inset.top() + inset.bottom();
    QRectF next;
    // A box that grows wider gets 10 extra, so the next few letters fit without another change.
    // With a view of 50 by 20 and text needing 64 by 18, only the width is short and the result is
    // 74 by 20.
    if (w < fw && h < fh) next = QRectF(x, y, fw + 10, fh);
    else if (w < fw) next = QRectF(x, y, fw + 10, h);
    else if (h < fh) next = QRectF(x, y, w, fh);
    else return;
    // The view covers only the text, so its new frame is turned back into the annotation's full
    // rectangle before it is stored. The handles are placed from "Rect" afterwards, so it has to
    // be written first.
    const QRectF rect = freeTextDrawer()->annotRectFromTextRect(convertToPageRect(next));
    annotation()->setObject(QYLRectToNumberArray(rect), kRect);
    editorDidUpdateAnnotation(this, 2);
    view->setGeometry(next.toAlignedRect());
    // The handles follow the grown box.
    if (m_controlPoints.size() == 8) updateTextBoxControlPointPosition();
}

float QYLFreeTextAnnotationEditor::getTextHeight(QYLTextView *view) const
{
    if (!view) return 0;
    const QMargins inset = view->textInset();
    return float(std::ceil(view->document()->size().height() + inset.top() + inset.bottom()));
}

// Saves the typed text but leaves the view open. The flag stops a second run when one of the calls
// below leads back here. After a cancel nothing is written.
void QYLFreeTextAnnotationEditor::endTextEditing()
{
    if (!m_textView || m_endingText) return;
    m_endingText = true;
    dismissPopover(false);
    if (!m_isCancel) {
        // Geometry goes first, then the text. The view is checked again in between because the
        // pointer may have been cleared meanwhile. The null string for the HTML leaves an existing
        // "RC" as it is.
        updateAnnotationData();
        if (m_textView) updateTextContentForAnnotation(m_textView->toPlainText(), QString(), true);
    }
    m_endingText = false;
}

void QYLFreeTextAnnotationEditor::removeTextView()
{
    if (!m_textView) return;
    QYLTextView *view = m_textView;
    // The member is cleared before the view is hidden, so calls caused by hiding it find no open
    // text view and the drawer starts drawing the text again. Deletion is deferred because this
    // can run inside one of the view's own events.
    m_textView = nullptr;
    view->setRealDelegate(nullptr);
    view->hide();
    view->deleteLater();
}

void QYLFreeTextAnnotationEditor::closeTextView()
{
    if (!m_textView) return;
    // Saving has to come before removal, because the text is read from the view.
    endTextEditing();
    removeTextView();
    unregisterKeyboardNotification();
}

// Saves before the menu appears while the user can go on typing.
void QYLFreeTextAnnotationEditor::menuToolbarWillShow() { endTextEditing(); }

// ---- text content -------------------------------------------------------------------------------

QString QYLFreeTextAnnotationEditor::getCurrentText() const
{
    return annotation() ? stringValue(annotation()->objectForKey(kContents)) : QString(QLatin1String(""));
}

QString QYLFreeTextAnnotationEditor::getCurrentHTMLText() const
{
    // Prefers the rich text and falls back to the plain "Contents" when there is none, so the rich
    // text screen can also open a box that has only plain text.
    if (!annotation()) return QStringLiteral("");
    if (hasEntry(annotation(), kRC)) return stringValue(annotation()->objectForKey(kRC));
    return stringValue(annotation()->objectForKey(kContents));
}

QString QYLFreeTextAnnotationEditor::xmlDeclaration() { return QStringLiteral("<?xml version=\"1.0\"?>"); }

// Only the opening tag; the caller adds the content and the closing tag. It sets 12 point black
// Helvetica, aligned left.
QString QYLFreeTextAnnotationEditor::defaultBodyTag()
{
    return QStringLiteral("<body  xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\" "
                          "xfa:APIVersion=\"Acrobat:10.0.0\" xfa:spec=\"2.0.2\"   "
                          "style=\"font-size:12.0pt;text-align:left;color:#000000;font-weight:normal;font-style:normal;"
                          "font-family:Helvetica;font-stretch:normal\">");
}

QString QYLFreeTextAnnotationEditor::bodyTagForRC() const
{
    // Keeps the body tag of the existing rich text, so its default style survives when the content
    // inside it is replaced.
    const QString rc = annotation() ? stringValue(annotation()->objectForKey(kRC)) : QString();
    const QString tag = rc.isEmpty() ? QString() : Util::getBodyTagHTML(rc);
    // A tag that is not well-formed would make the whole "RC" unreadable as XML.
    if (tag.isEmpty() || !wellFormedBodyTag(tag)) return defaultBodyTag();
    return tag;
}

void QYLFreeTextAnnotationEditor::updateTextContentForAnnotation(const QString &text, const QString &html)
{
    if (annotation()) annotation()->removeAP();
    updateTextContentForAnnotation(text, html, true);
}

// "Contents" is always replaced, "RC" only if the HTML string is not null. The test is for null
// and not for empty: an empty but non-null string writes a body without content, while a null one
// leaves the entry alone. The old body tag is read before the new value overwrites it.
void QYLFreeTextAnnotationEditor::updateTextContentForAnnotation(const QString &text, const QString &html, bool keepEditing)
{
    if (!annotation()) return;
    annotation()->removeAP();
    annotation()->setObject(text, kContents);
    if (!html.isNull())
        annotation()->setObject(xmlDeclaration() + bodyTagForRC() + wellFormedContent(html) + QStringLiteral("</body>"), kRC);
    editorDidUpdateAnnotation(this, 0);
    if (!keepEditing) finishEditing();
}

// Strips the XML declaration and the body tags so that only the inner content is left. The
// position stays put after a removal because the following text moves up to it. A tag that is
// never closed takes the rest of the string with it.
QString QYLFreeTextAnnotationEditor::flattenHTML(const QString &html)
{
    QString out = html;
    for (const QString &open : { QStringLiteral("<?xml"), QStringLiteral("<body") }) {
        qsizetype pos = 0;
        while ((pos = out.indexOf(open, pos)) >= 0) {
            const qsizetype close = out.indexOf(QLatin1Char('>'), pos);
            if (close < 0) {
                out.truncate(pos);
                break;
            }
            out.remove(pos, close - pos + 1);
        }
    }
    out.remove(QStringLiteral("</body>"));
    return out;
}

// ---- styles -------------------------------------------------------------------------------------

QString QYLFreeTextAnnotationEditor::sizeKey() const
{
    // Callouts and plain boxes remember their last style separately, so each of the four keys has
    // two forms. restoreSavedValue reads them, and the style handlers write them only while the
    // box is new.
    return m_isCallOut ? QStringLiteral("QYLCalloutLastFontSize") : QStringLiteral("QYLFreeTextLastFontSize");
}
QString QYLFreeTextAnnotationEditor::nameKey() const
{
    return m_isCallOut ? QStringLiteral("QYLCalloutLastFontName") : QStringLiteral("QYLFreeTextLastFontName");
}
QString QYLFreeTextAnnotationEditor::alignmentKey() const
{
    return m_isCallOut ? QStringLiteral("kQYLCalloutLastFontAlignment") : QStringLiteral("kQYLFreeTextLastFontAlignment");
}
QString QYLFreeTextAnnotationEditor::colorKey() const
{
    return m_isCallOut ? QStringLiteral("QYLCalloutLastFontColor") : QStringLiteral("QYLFreeTextLastFontColor");
}

// displayFontPicker builds both the menu items and the row fonts from this list by position, so
// the order must be the same on each call.
QStringList QYLFreeTextAnnotationEditor::fontNames()
{
    return { QStringLiteral("AmericanTypewriter"), QStringLiteral("Avenir-Book"), QStringLiteral("Avenir-Light"),
             QStringLiteral("BodoniSvtyTwoITCTT"), QStringLiteral("Cochin"),      QStringLiteral("Copperplate"),
             QStringLiteral("Courier"),            QStringLiteral("Futura"),      QStringLiteral("Georgia"),
             QStringLiteral("GillSans"),           QStringLiteral("STHeitiSC"),   QStringLiteral("Helvetica"),
             QStringLiteral("HelveticaNeue"),      QStringLiteral("HoeflerText"), QStringLiteral("Marion"),
             QStringLiteral("MarkerFelt"),         QStringLiteral("Noteworthy"),  QStringLiteral("Optima"),
             QStringLiteral("Palatino"),           QStringLiteral("Papyrus"),     QStringLiteral("SnellRoundhand"),
             QStringLiteral("Thonburi"),           QStringLiteral("Trebuchet"),   QStringLiteral("Verdana") };
}

// Gives a new box the style used last by writing "Q" and "DA". It must run before a drawer is
// asked for the font, as createAtTap does.
void QYLFreeTextAnnotationEditor::restoreSavedValue()
{
    if (!annotation()) return;
    UserDefaults &defaults = UserDefaults::standard();
    double size = defaults.doubleForKey(sizeKey());
    // Written as a negation so that NaN fails too. A missing, zero, negative or infinite size
    // becomes 12.
    if (!(size > 0) || !std::isfinite(size)) size = 12;
    m_fontSize = size;
    QString name = defaults.stringForKey(nameKey());
    if (name.isEmpty()) name = QStringLiteral("Helvetica");
    const qint64 alignment = defaults.integerForKey(alignmentKey());
    QColor color;
    const QString da = stringValue(annotation()->objectForKey(kDA));
    // The "rg" operator needs three numbers in front of it, so it counts only from the fourth word
    // on: in "1 0 0 rg" it has index 3. A colour already in the annotation wins over the saved
    // one; without either, red is used.
    if (da.split(QLatin1Char(' '), Qt::SkipEmptyParts).indexOf(QStringLiteral("rg")) >= 3) {
        color = QYLColorFromDAString(da).toQColor();
    } else {
        const QString hex = defaults.stringForKey(colorKey());
        color = QYLColorPickerView::colorFromHexValue(hex.isEmpty() ? QYLColorPickerView::hexValueFromColor(Qt::red) : hex);
        if (!color.isValid()) color = Qt::red;
    }
    annotation()->setObject(QYLNumberValue(double(alignment)), kQ);
    updateDAWithFont(name, float(size), color);
}

// Replaces the whole "DA" string, so a caller that changes one of the three parts must pass the
// current values of the other two. Only the font name is remembered here; size and colour are kept
// up to date by the callers.
void QYLFreeTextAnnotationEditor::updateDAWithFont(const QString &fontName, float size, const QColor &color)
{
    if (!annotation()) return;
    annotation()->setObject(QYLDAStringWithFont(fontName, size, QYLColor::fromQColor(color)), kDA);
    m_fontName = fontName;
}

void QYLFreeTextAnnotationEditor::dismissPopover(bool animated)
{
    // The member is cleared before dismissing, so a callback during the dismissal finds nothing
    // left to clear.
    if (QYLPopoverController *p = m_popoverController) {
        m_popoverController = nullptr;
        p->dismissPopoverAnimated(animated);
    }
}

void QYLFreeTextAnnotationEditor::popoverControllerDidDismissPopover(QYLPopoverController *popover)
{
    // The comparison keeps the late notice of an old popover from wiping out the pointer to a
    // newer one.
    if (popover == m_popoverController) m_popoverController = nullptr;
}

void QYLFreeTextAnnotationEditor::displayFontPicker(QWidget *button)
{
    dismissPopover(true);
    std::vector<QYLMenuItemPtr> items;
    for (const QString &name : fontNames()) items.push_back(std::make_shared<QYLMenuItem>(name, QImage(), name));
    auto *menu = new QYLMenuViewController(items);
    // Each name is shown in the family fontconfig finds nearest to it.
    for (int i = 0; i < menu->tableView()->count(); ++i) {
        QFont f;
        // A name for which no font is found keeps the row's default font, so it stays readable and
        // can still be chosen.
        if (QYLPlatformFont(fontNames().at(i), 14, &f)) menu->tableView()->item(i)->setFont(f);
    }
    menu->setDelegate(this);
    menu->setPreferredContentSize(QSize(200, 360));
    auto *popover = new QYLPopoverController(menu);
    popover->setPopoverContentSize(QSize(200, 360));
    popover->setDelegate(this);
    m_popoverController = popover;
    QWidget *view = viewerView();
    // The popover is placed in the viewer's coordinates, so the button's corner is mapped there.
    // Without a button or a viewer the rectangle is empty.
    const QRect rect = button && view ? QRect(button->mapTo(view, QPoint(0, 0)), button->size()) : QRect();
    popover->presentPopoverFromRect(rect, view, QYLPopoverController::ArrowDown, true);
}

void QYLFreeTextAnnotationEditor::menuControllerDidSelectMenuAtIndex(QYLMenuViewController *menu, int index)
{
    if (!menu || index < 0 || index >= int(menu->menuItem().size())) return;
    const QString name = menu->menuItem()[size_t(index)]->title();
    // The DA names the font first: the text view's font follows from it.
    updateDAWithFont(name, float(m_fontSize), textViewColor());
    if (m_textView) {
        m_textView->setFont(textViewFont(m_fontSize * pdfScale()));
        // Another font can make the same text wider or taller, so the box is measured again as if
        // the user had typed.
        textViewDidChange(m_textView);
    }
    dismissPopover(true);
    if (m_fontButton && DeviceProfile::current().isTablet()) m_fontButton->setText(name + QStringLiteral("  ▲"));
    // Only a new box changes the saved default. Restyling an existing annotation leaves the style
    // of the next new one alone.
    if (isNew()) {
        UserDefaults::standard().setString(nameKey(), name);
        UserDefaults::standard().synchronize();
    }
}

void QYLFreeTextAnnotationEditor::fontSizeChanged(QYLSegmentedControl *control)
{
    dismissPopover(true);
    if (!control) return;
    const int segment = control->selectedSegmentIndex();
    // One step at a time, down to 5 and up to 30: 12 becomes 11 or 13, and 30 stays at 30. The
    // middle segment matches neither branch and leaves the size as it is.
    if (segment == 0) m_fontSize = std::max(5.0, m_fontSize - 1);
    else if (segment == 2) m_fontSize = std::min(30.0, m_fontSize + 1);
    control->setTitleForSegmentAtIndex(QString::asprintf("%.0f", m_fontSize), 1);
    updateDAWithFont(m_fontName, float(m_fontSize), textViewColor());
    if (m_textView) {
        m_textView->setFont(textViewFont(m_fontSize * pdfScale()));
        textViewDidChange(m_textView);
    }
    if (isNew()) {
        UserDefaults::standard().setDouble(sizeKey(), double(float(m_fontSize)));
        UserDefaults::standard().synchronize();
    }
}

void QYLFreeTextAnnotationEditor::openColorPicker(QWidget *button)
{
    UserDefaults::standard().setString(QStringLiteral("Color_Key"), QStringLiteral("Border-Color"));
    UserDefaults::standard().synchronize();
    dismissPopover(true);
    auto *picker = new QYLColorPickerViewController(freeTextDrawer()->textColor().toQColor());
    QSize size(200, 360);
    // The popover is smaller on a phone. The shape of the viewer decides, not the device: wider
    // than high gives a height of 70, otherwise 150.
    if (DeviceProfile::current().isPhone()) {
        const QWidget *view = viewerView();
        const bool landscape = view && view->width() > view->height();
        size = QSize(200, landscape ? 70 : 150);
    }
    picker->setContentSizeForViewInPopover(size);
    picker->setDelegate(this);
    auto *popover = new QYLPopoverController(picker);
    popover->setPopoverContentSize(size);
    popover->setDelegate(this);
    m_popoverController = popover;
    QWidget *view = viewerView();
    const QRect rect = button && view ? QRect(button->mapTo(view, QPoint(0, 0)), button->size()) : QRect();
    popover->presentPopoverFromRect(rect, view, QYLPopoverController::ArrowDown, true);
}

void QYLFreeTextAnnotationEditor::colorPickerDidChangeColor(QYLColorPickerViewController *, const QColor &color)
{
    // Member, palette and "DA" must change together. The font and size handlers take the colour
    // from textViewColor, so a palette left behind would bring the old colour back into "DA" at
    // the next change of font.
    m_textColor = color;
    if (m_textView) {
        QPalette palette = m_textView->palette();
        palette.setColor(QPalette::Text, color);
        m_textView->setPalette(palette);
    }
    updateDAWithFont(m_fontName, float(m_fontSize), color);
    // The base's reaction to a style change; the properties toolbar redraws its own button.
    editorDidUpdateAnnotation(this, 2);
    if (QYLAnnotToolbarController *toolbar = annotPropertiesToolbar()) toolbar->createAnnotPropertiesButton(annotation()->borderColor());
    if (isNew()) {
        UserDefaults::standard().setString(colorKey(), QYLColorPickerView::hexValueFromColor(color));
        UserDefaults::standard().synchronize();
    }
}

void QYLFreeTextAnnotationEditor::doChangeTextAlignment(QYLSegmentedControl *control)
{
    if (!control || !annotation()) return;
    // The index is also the value stored in "Q". With nothing selected, an index of -1 becomes 0,
    // which is left.
    const int index = std::clamp(control->selectedSegmentIndex(), 0, 2);
    if (m_textView) {
        QTextOption option = m_textView->document()->defaultTextOption();
        option.setAlignment(index == 1 ? Qt::AlignHCenter : index == 2 ? Qt::AlignRight : Qt::AlignLeft);
        m_textView->document()->setDefaultTextOption(option);
    }
    annotation()->setObject(QYLNumberValue(double(index)), kQ);
    if (isNew()) {
        UserDefaults::standard().setInteger(alignmentKey(), index);
        UserDefaults::standard().synchronize();
    }
}

void QYLFreeTextAnnotationEditor::didUpdateAnnotationProperties()
{
    if (!annotation()) return;
    // The properties were changed outside this editor: the old appearance no longer fits, and an
    // open text view takes its opacity and text colour from the annotation again.
    annotation()->removeAP();
    if (m_textView) {
        const std::shared_ptr<QYLFreeTextDrawer> drawer = freeTextDrawer();
        m_textView->setWindowOpacity(drawer->CA());
        QPalette palette = m_textView->palette();
        palette.setColor(QPalette::Text, drawer->textColor().toQColor());
        m_textView->setPalette(palette);
    }
    editorDidUpdateAnnotation(this, 2);
}

// ---- keyboard -------------------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::registerKeyboardNotification()
{
    // Drops the earlier connections first, so repeated calls do not make one keyboard change
    // arrive twice.
    unregisterKeyboardNotification();
    QInputMethod *input = QGuiApplication::inputMethod();
    if (!input) return;
    // One handler serves both signals, as either the rectangle or the visibility may change first.
    // A hide is passed on only if a show has left a frame in m_keyboarFrame, so without an
    // on-screen keyboard nothing moves.
    const auto follow = [this, input] {
        QWidget *view = viewerView();
        const QRectF keyboard = input->keyboardRectangle();
        if (input->isVisible() && keyboard.height() > 0 && view) {
            const QPoint topLeft = view->mapFromGlobal(keyboard.topLeft().toPoint());
            keyboardWillShow(QRectF(topLeft, keyboard.size()), 0.25);
        } else if (!m_keyboarFrame.isNull()) {
            keyboardWillHide(0.25);
        }
    };
    m_keyboardConnections << connect(input, &QInputMethod::keyboardRectangleChanged, this, follow);
    m_keyboardConnections << connect(input, &QInputMethod::visibleChanged, this, follow);
}

void QYLFreeTextAnnotationEditor::unregisterKeyboardNotification()
{
    for (const QMetaObject::Connection &c : std::as_const(m_keyboardConnections)) disconnect(c);
    m_keyboardConnections.clear();
}

void QYLFreeTextAnnotationEditor::keyboardWillShow(const QRectF &keyboard, double)
{
    if (!pageView()) return;
    // The order matters: both following steps read the stored frame, and the content must be
    // extended before it is scrolled, or there might be no room to scroll into.
    m_keyboarFrame = keyboard;
    correctScrollViewContentSize();
    scrollPageViewToTextView();
    if (m_toolbar) {
        QWidget *view = viewerView();
        // Qt hides a widget when its parent changes, hence the show() below. The bar sits directly
        // above the keyboard: with the keyboard's top at 500 it starts at 456.
        if (m_toolbar->parentWidget() != view) m_toolbar->setParent(view);
        m_toolbar->setGeometry(QRectF(0, keyboard.top() - 44, keyboard.width(), 44).toAlignedRect());
        m_toolbar->show();
    }
}

void QYLFreeTextAnnotationEditor::correctScrollViewContentSize()
{
    QYLPDFDocumentController *controller = documentController();
    if (!controller || !controller->canvas()) return;
    // With page turning type 2 the canvas does the scrolling, in the other layouts the page view.
    // The same choice is made again when scrolling to the text and when the keyboard hides, and
    // the three must agree.
    QYLScrollView *scroll = controller->pageTurningType() == 2 ? static_cast<QYLScrollView *>(controller->canvas())
                                                                : static_cast<QYLScrollView *>(pageView());
    if (!scroll) return;
    m_pageViewOriginalContentSize = scroll->contentSize();
    // Adds room for the keyboard and the 44 high bar: a content height of 1000 with a keyboard of
    // 300 becomes 1344. Text at the very bottom of the page can then be moved above both.
    scroll->setContentSize(QSizeF(m_pageViewOriginalContentSize.width(),
                                  m_pageViewOriginalContentSize.height() + m_keyboarFrame.height() + 44));
    // In the paging layouts the page view scrolls to the text, the canvas holds still.
    if (controller->pageTurningType() != 2 && !m_canvasScrollHeld) {
        // Saved only on the first hold. A second keyboard event would otherwise store the "off"
        // that was set here as the original setting.
        m_canvasScrollWasEnabled = controller->canvas()->isScrollEnabled();
        m_canvasScrollHeld = true;
        controller->canvas()->setScrollEnabled(false);
    }
}

void QYLFreeTextAnnotationEditor::scrollPageViewToTextView()
{
    if (!m_textView || !pageView()) return;
    const QRect frame = m_textView->geometry();
    // The frame is in the editor's coordinates and goes through global ones into those of the page
    // view.
    scrollPageViewToVisibleRect(QRectF(pageView()->mapFromGlobal(mapToGlobal(frame.topLeft())), frame.size()));
}

void QYLFreeTextAnnotationEditor::scrollPageViewToVisibleRect(const QRectF &rect)
{
    QYLPDFDocumentController *controller = documentController();
    QWidget *view = viewerView();
    if (!controller || !pageView() || !view) return;
    const QPointF top = view->mapFromGlobal(pageView()->mapToGlobal(rect.topLeft().toPoint()));
    // How far the text's lower edge lies below the top of the bar. With the text at y = 480, 40
    // high, and the keyboard at 500, this is 480 + 40 - 500 + 44 = 64; the page then moves by 74,
    // which leaves a gap of 10. Zero or less means the text is already in view.
    const double n = top.y() + rect.height() - m_keyboarFrame.top() + 44;
    if (n <= 0) return;
    QYLScrollView *scroll = controller->pageTurningType() == 2 ? static_cast<QYLScrollView *>(controller->canvas())
                                                                : static_cast<QYLScrollView *>(pageView());
    if (scroll) scroll->setContentOffset(scroll->contentOffset() + QPointF(0, n + 10), true);
}

void QYLFreeTextAnnotationEditor::keyboardWillHide(double)
{
    QYLPDFDocumentController *controller = documentController();
    // An empty size means no content size is on record for this annotation, so the scroll view is
    // left as it is.
    if (controller && pageView() && !m_pageViewOriginalContentSize.isEmpty()) {
        QYLScrollView *scroll = controller->pageTurningType() == 2 ? static_cast<QYLScrollView *>(controller->canvas())
                                                                    : static_cast<QYLScrollView *>(pageView());
        if (scroll) scroll->setContentSize(m_pageViewOriginalContentSize);
        if (m_canvasScrollHeld && controller->canvas()) controller->canvas()->setScrollEnabled(m_canvasScrollWasEnabled);
        m_canvasScrollHeld = false;
    }
    if (m_toolbar) {
        QWidget *view = viewerView();
        const double w = m_keyboarFrame.width() > 0 ? m_keyboarFrame.width() : (view ? view->width() : 320);
        const double y = view ? view->height() - 44 : m_keyboarFrame.bottom();
        m_toolbar->setGeometry(QRectF(0, y, w, 44).toAlignedRect());
    }
    // Cleared last, since the bar's width above is still taken from the keyboard frame. A null
    // frame also tells the keyboard handler that there is nothing more to hide.
    m_keyboarFrame = QRectF();
}

// ---- creation at a tap -------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::createAtTap(const QPointF &p)
{
    const double s = pdfScale();
    // Writes the saved font to "DA" before the drawer is made, because the font size and the
    // callout's line height are taken from that drawer.
    restoreSavedValue();
    const std::shared_ptr<QYLFreeTextDrawer> drawer = freeTextDrawer();
    m_fontSize = QYLFontSizeOfFont(drawer->textFont());
    m_startPoint = m_endPoint = p;
    m_startPoint = p + QPointF(borderPadding(), 0);
    if (m_isCallOut) {
        // Sizes a callout to one line of text at the current zoom. With a scale of 1, a line
        // height of 14, a border of 1 and the starting width of 200, the height is 14 + 2 = 16.
        // The width begins as 2 * 14 = 28, is cut at the editor's right edge and is then raised to
        // 200, so the minimum wins over the edge.
        const double l = QFontMetricsF(drawer->textFont()).boundingRect(QStringLiteral("Abg1p")).height();
        const float f = float(s * l);
        double w = 2.0 * f;
        const double h = f + 2 * s * annotation()->borderWidth();
        if (p.x() + w > width()) w = width() - p.x();
        w = std::max<double>(w, s * m_textEditorWidth);
        m_textEditorWidth = float(w);
        m_textEditorHeight = float(h);
    }
    // Handles first, then the annotation: updateAnnotationData computes the rectangle from where
    // the handles stand.
    updateControlPointLocation();
    updateAnnotationData();
    editorDidCreateAnnotation(this);
    // Set at the end because the handles are placed from the tapped point only in state 0. In
    // state 1 the same call would shift an existing box.
    m_editorState = 1;
}

// ---- taps and pans ------------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::continueWithEmptyCopy(bool oldHasText, bool dropGeometry)
{
    // Hands the editor on to the next box: a copy that keeps the style but has no text, no object
    // id and, on request, no geometry. The current text must already be saved, as the caller
    // decides from "Contents" whether the old box is worth keeping.
    const std::shared_ptr<QYLPDFAnnotation> old = annotation();
    if (!old) return;
    std::shared_ptr<QYLPDFAnnotation> next = old->copy();
    if (!next) return;
    next->setPage(old->page());
    next->setObjectID(QString());
    next->setIsEmpty(true);
    next->setIsNew(true);
    next->removeObjectForKey(kRC);
    next->removeObjectForKey(kContents);
    if (dropGeometry)
        for (const QString &key : { kRect, kCL, kRD }) next->removeObjectForKey(key);
    if (oldHasText) {
        changeAnnot(next);
        return;
    }
    // Nothing was typed: the empty box is neither added nor recorded.
    if (const std::shared_ptr<QYLPDFPage> pg = page())
        if (pg->annotations().contains(old)) pg->removeAnnotation(old);
    // With a null argument this only clears the handles, the text view and the stored points and
    // does not reach the base class. The copy is then taken over without committing the old box.
    changeAnnot(nullptr);
    takeNextAnnotWithoutCommit(next);
    if (QYLPDFPageView *view = pageView()) view->redrawAnnotationInBackground();
}

void QYLFreeTextAnnotationEditor::onTap(const QPointF &location)
{
    // A tap inside the open text view belongs to the typing and must not end the box. Elsewhere
    // the text is closed first, so that getCurrentText below sees what was typed.
    if (m_textView && isNew() && !m_textView->geometry().contains(location.toPoint())) {
        closeTextView();
        // As createNewAnnot: the typed box is committed and an empty copy without geometry follows.
        continueWithEmptyCopy(!getCurrentText().isEmpty(), true);
        // The next box has not been resized by the user, so its lines may again run to the
        // editor's edge.
        m_isResize = false;
    }
    if (isNew() && !isCreated()) {
        // A tap outside a finished box starts another one when continued drawing is allowed. The
        // copy may keep its old geometry here because createAtTap then writes a new rectangle.
        if (annotation() && !annotation()->isEmpty() && !annotRectOnView().contains(location) && allowContinueDraw()) {
            continueWithEmptyCopy(!getCurrentText().isEmpty(), false);
            m_isResize = false;
        }
        doEditText(EditSender::Tap, location);
        return;
    }
    // Closing the text view commits what was typed; then the base finishes the editing.
    closeTextView();
    QYLAnnotationEditor::onTap(location);
}

void QYLFreeTextAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (isLocked()) {
        QYLAnnotationEditor::dragging(phase, location, translation);
        return;
    }
    if (phase == PanPhase::Began) {
        // A drag that starts outside a finished box draws the next one. The text is saved before
        // the copy is made, and state 0 makes the rest of this drag create a box instead of moving
        // one.
        if (annotation() && !annotation()->isEmpty() && !annotRectOnView().contains(location) && allowContinueDraw()) {
            closeTextView();
            m_editorState = 0;
            continueWithEmptyCopy(!getCurrentText().isEmpty(), false);
        }
        m_startPoint = m_endPoint = location;
        if (m_editorState == 1) {
            beginResizeOrMoving();
        } else if (m_editorState == 0) {
            updateAnnotationData();
            editorDidCreateAnnotation(this);
            editorDidUpdateAnnotation(this, 1);
        }
    } else if (phase == PanPhase::Changed || phase == PanPhase::Cancelled) {
        if (m_editorState == 1) {
            // The start moves along with the finger, so updateControlPointLocation sees just the
            // latest step: positions 100, 104 and 110 give shifts of 4 and 6. In state 0 the start
            // stays fixed, because the box is spanned from it.
            m_startPoint = m_endPoint;
            m_endPoint = location;
            updateControlPointLocation();
            resizeOrMovingAnnotation(false);
        } else if (m_editorState == 0) {
            m_endPoint = location;
            updateControlPointLocation();
            updateAnnotationData();
            editorDidUpdateAnnotation(this, 2);
        }
    } else if (phase == PanPhase::Ended) {
        if (m_editorState != 0) {
            m_startPoint = m_endPoint;
            m_endPoint = location;
            endResizeOrMoving();
        } else {
            m_endPoint = location;
            updateControlPointLocation();
            updateAnnotationData();
            editorDidUpdateAnnotation(this, 2);
            // A box made by dragging opens the rich text screen. State 1 follows, so the next drag
            // moves this box.
            doEditText(EditSender::Pan, location);
            m_editorState = 1;
        }
    }
    QYLAnnotationEditor::dragging(phase, location, translation);
}

void QYLFreeTextAnnotationEditor::changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    // The null start also matters to createControlPoint, which makes no handles in state 0 until a
    // new start point is set. The handles are replaced, not reused; their deletion is deferred
    // because one of them may still be handling an event.
    m_startPoint = m_endPoint = QPointF();
    for (QYLControlPoint *p : std::as_const(m_controlPoints)) {
        p->setDelegate(nullptr);
        p->hide();
        p->deleteLater();
    }
    for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) {
        p->setDelegate(nullptr);
        p->hide();
        p->deleteLater();
    }
    m_controlPoints.clear();
    m_arrowControlPoints.clear();
    removeTextView();
    m_pageViewOriginalContentSize = QSizeF();
    m_keyboarFrame = QRectF();
    if (next) QYLAnnotationEditor::changeAnnot(next);
}

// ---- handles ------------------------------------------------------------------------------------

QList<QYLControlPoint *> QYLFreeTextAnnotationEditor::createTextBoxControlPointsFromBoundRect(const QRectF &rect)
{
    QList<QYLControlPoint *> points;
    for (int i = 0; i < 8; ++i) {
        auto *point = new QYLControlPoint(this);
        point->setDelegate(this);
        points << point;
    }
    // placeBoxHandles works on the member list, so the new handles are swapped in, placed and
    // swapped out again. The member is unchanged on return and the caller has to store the result.
    std::swap(points, m_controlPoints);
    placeBoxHandles(rect);
    std::swap(points, m_controlPoints);
    return points;
}

void QYLFreeTextAnnotationEditor::placeBoxHandles(const QRectF &box)
{
    if (m_controlPoints.size() != 8) return;
    const float x = float(box.x()), y = float(box.y()), w = float(box.width()), h = float(box.height());
    // Handles run from the top-left corner down the left side and around: 0, 2, 4 and 6 are the
    // corners, 1 left, 3 bottom, 5 right and 7 top middle. For a box of 100 by 40 at the origin,
    // handle 3 is at (50, 40) and handle 5 at (100, 20). sideHandle, controlPointMoved and
    // updateAnnotationData rely on this numbering.
    const QPointF positions[8] = { { x, y },         { x, y + h / 2 }, { x, y + h },     { x + w / 2, y + h },
                                   { x + w, y + h }, { x + w, y + h / 2 }, { x + w, y }, { x + w / 2, y } };
    for (int i = 0; i < 8; ++i) m_controlPoints[i]->setPoint(positions[i]);
}

QRectF QYLFreeTextAnnotationEditor::boxOfHandles() const
{
    if (m_controlPoints.size() != 8) return QRectF();
    // Two opposite corners are enough. Without a full set of handles the result is an empty
    // rectangle.
    return QYLRectFromTwoPoints(m_controlPoints[0]->center(), m_controlPoints[4]->center());
}

void QYLFreeTextAnnotationEditor::createControlPoint()
{
    // An existing box gets its handles from the stored entries, arrow handles only if "CL" is
    // there. A box being created has no entries to use yet, so its handles come from the start
    // point.
    if (m_editorState == 1) {
        if (m_controlPoints.isEmpty()) m_controlPoints = createTextBoxControlPointsFromBoundRect(getTextBoxBoundRectOnView());
        if (m_arrowControlPoints.isEmpty() && m_isCallOut && hasEntry(annotation(), kCL)) {
            for (int i = 0; i < 2; ++i) {
                auto *point = new QYLControlPoint(this);
                point->setDelegate(this);
                m_arrowControlPoints << point;
            }
            updateCalloutPosition();
        }
    } else if (m_editorState == 0 && !m_startPoint.isNull()) {
        // Two units away on both axes, so the first box is small but not empty.
        m_endPoint = m_startPoint - QPointF(2, 2);
        if (m_isCallOut && m_arrowControlPoints.isEmpty()) {
            for (int i = 0; i < 2; ++i) {
                auto *point = new QYLControlPoint(this);
                point->setDelegate(this);
                m_arrowControlPoints << point;
            }
            m_arrowControlPoints[0]->setPoint(m_startPoint);
            m_arrowControlPoints[1]->setPoint(m_startPoint - QPointF(2, 2));
        }
        if (m_controlPoints.isEmpty())
            m_controlPoints = createTextBoxControlPointsFromBoundRect(QYLRectFromTwoPoints(m_startPoint, m_endPoint));
    }
    showControlPoint();
}

void QYLFreeTextAnnotationEditor::showControlPoint()
{
    if (isLocked()) {
        for (QYLControlPoint *p : std::as_const(m_controlPoints)) p->hide();
        return;
    }
    // Raised as well as shown, so that they lie above the text view.
    for (QYLControlPoint *p : std::as_const(m_controlPoints)) {
        p->show();
        p->raise();
    }
    for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) {
        p->show();
        p->raise();
    }
}

void QYLFreeTextAnnotationEditor::hideControlPoint()
{
    for (QYLControlPoint *p : std::as_const(m_controlPoints)) p->hide();
    for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) p->hide();
}

QRectF QYLFreeTextAnnotationEditor::mediaBoxOnView() const
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    // An invalid rectangle means the page limits are unknown; callers then skip their limit
    // checks.
    if (!pg || !pg->pageMediabox().isValid()) return QRectF();
    return convertFromPageRect(pg->pageMediabox());
}

void QYLFreeTextAnnotationEditor::updateControlPointLocation()
{
    if (m_controlPoints.isEmpty()) createControlPoint();
    if (m_controlPoints.size() != 8) return;
    if (m_editorState == 1) {
        const QPointF d = m_endPoint - m_startPoint;
        // layoutSubviews also comes through here without a drag, and with equal points there is
        // nothing to move.
        if (d.isNull()) return;
        QList<QPointF> points { m_controlPoints[0]->center(), m_controlPoints[4]->center() };
        if (m_isCallOut)
            for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) points << p->center();
        const QRectF b = QYLBoundingRectOfPointValues(points);
        const QRectF m = mediaBoxOnView();
        // The box and a callout's arrow move as one. If one side would leave the page, the whole
        // step is dropped and not shortened: with the right side at 590, the page ending at 600
        // and a shift of 15, nothing moves in either direction.
        if (m.isValid()
            && (b.right() + d.x() > m.right() || b.left() + d.x() < m.left() || b.bottom() + d.y() > m.bottom()
                || b.top() + d.y() < m.top()))
            return;
        for (QYLControlPoint *p : std::as_const(m_controlPoints)) p->setPoint(p->center() + d);
        for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) p->setPoint(p->center() + d);
    } else if (m_editorState == 0) {
        if (!m_isCallOut) {
            placeBoxHandles(QYLRectFromTwoPoints(m_startPoint, m_endPoint));
            return;
        }
        // A callout under creation keeps a fixed size and its tip stays at the start point. For a
        // tap with start (103, 100), end (101, 98) and a size of 200 by 16, the box begins at
        // (101, 98 + 16 = 114). As 98 > 100 - 16, the knee goes 20 above the top middle, to (201,
        // 94).
        const double w = m_textEditorWidth, h = m_textEditorHeight;
        const QPointF s = m_startPoint, e = m_endPoint;
        const double x = e.x() > s.x() ? e.x() - w : e.x();
        const double y = e.y() <= s.y() ? e.y() + h : (e.x() > s.x() ? e.y() - h : e.y());
        placeBoxHandles(QRectF(x, y, w, h));
        if (m_arrowControlPoints.size() == 2) {
            if (e.y() > s.y() - h) m_arrowControlPoints[1]->setPoint(m_controlPoints[7]->center() - QPointF(0, 20));
            else m_arrowControlPoints[1]->setPoint(m_controlPoints[3]->center() + QPointF(0, 20));
        }
    }
}

// Picks the middle handle of the side a point faces. Below and above are tested before right and
// left, so for a box from (100, 100) to (300, 180) the point (320, 200) counts as below. A point
// inside falls to the top side.
int QYLFreeTextAnnotationEditor::sideHandle(const QPointF &p, const QRectF &b)
{
    if (p.y() >= b.bottom()) return 3;
    if (p.y() <= b.top()) return 7;
    if (p.x() >= b.right()) return 5;
    if (p.x() <= b.left()) return 1;
    return 7;
}

void QYLFreeTextAnnotationEditor::placeKnee(const QRectF &box, bool insideGoesUp)
{
    if (m_arrowControlPoints.size() != 2 || m_controlPoints.size() != 8) return;
    const QPointF tip = m_arrowControlPoints[0]->center();
    const QPointF knee = m_arrowControlPoints[1]->center();
    const QPointF kneeSide = m_controlPoints[sideHandle(knee, box)]->center();
    // The knee's distance from its present side is kept and laid off from the side the tip faces.
    // For a box from (100, 100) to (300, 180) and a knee at (200, 80), r is 20; a tip at (350,
    // 140) puts the knee at (300 + 20, 140). The box handles must already be in their new places.
    // For a tip inside the box, insideGoesUp chooses above or below the top edge.
    const double r = std::hypot(knee.x() - kneeSide.x(), knee.y() - kneeSide.y());
    QPointF to;
    if (tip.y() >= box.bottom()) to = m_controlPoints[3]->center() + QPointF(0, r);
    else if (tip.y() <= box.top()) to = m_controlPoints[7]->center() - QPointF(0, r);
    else if (tip.x() >= box.right()) to = m_controlPoints[5]->center() + QPointF(r, 0);
    else if (tip.x() <= box.left()) to = m_controlPoints[1]->center() - QPointF(r, 0);
    else to = m_controlPoints[7]->center() + QPointF(0, insideGoesUp ? -r : r);
    m_arrowControlPoints[1]->setPoint(to);
}

void QYLFreeTextAnnotationEditor::controlPointBegan(QYLControlPoint *)
{
    beginResizeOrMoving();
    // Kept for controlPointEnded, which compares the height before and after the drag.
    m_oldHeight = m_textView ? m_textView->height() : 0;
}

void QYLFreeTextAnnotationEditor::controlPointMoved(QYLControlPoint *point, const QPointF &target)
{
    if (isLocked() || !annotation() || m_controlPoints.size() != 8) return;
    annotation()->removeAP();
    const QRectF m = mediaBoxOnView();
    QPointF t = target;
    if (m.isValid()) t = QPointF(std::clamp(t.x(), m.left(), m.right()), std::clamp(t.y(), m.top(), m.bottom()));
    const QRectF b = boxOfHandles();
    const int arrow = int(m_arrowControlPoints.indexOf(point));
    if (arrow == 0) {
        // The tip: the knee keeps its distance on the side the tip now lies on.
        point->setPoint(t);
        placeKnee(b, false);
    } else if (arrow == 1) {
        const QPointF kneeSide = m_controlPoints[sideHandle(point->center(), b)]->center();
        // The knee can be dragged only up and down; its x stays on the middle handle of the side
        // it was on before this step.
        point->setPoint(QPointF(kneeSide.x(), t.y()));
    } else {
        const int i = int(m_controlPoints.indexOf(point));
        if (i < 0) return;
        double x = t.x(), y = t.y();
        // Holds x and y back so that the smallest box still fits on the page: with the page ending
        // at 600 and a width of 50, a target of 580 becomes 550.
        if (m.isValid() && t.x() + m_textEditorWidth > m.right()) x = m.right() - m_textEditorWidth;
        if (m.isValid() && t.y() + m_textEditorHeight > m.bottom()) y = m.bottom() - m_textEditorHeight;
        const QPointF h0 = m_controlPoints[0]->center(), h4 = m_controlPoints[4]->center();
        QPointF a, c;
        // Each handle moves only the sides it sits on, and the opposite ones stay. Dragging handle
        // 5 of a box from x = 100 to 200 out to 260 makes it 160 wide with the same height.
        switch (i) {
        case 0: a = QPointF(x, y); c = h4; break;
        case 1: a = QPointF(x, h0.y()); c = h4; break;
        case 2: a = QPointF(x, h0.y()); c = QPointF(h4.x(), y); break;
        case 3: a = h0; c = QPointF(h4.x(), t.y()); break;
        case 4: a = h0; c = t; break;
        case 5: a = h0; c = QPointF(t.x(), h4.y()); break;
        case 6: a = QPointF(h0.x(), y); c = QPointF(x, h4.y()); break;
        default: a = QPointF(h0.x(), y); c = h4; break;
        }
        QRectF box = QYLRectFromTwoPoints(a, c);
        const double pad = borderPadding();
        // The minimum includes the border padding on both sides: 50 with a padding of 3 gives 56.
        // The extra goes to the right and downwards, as setWidth and setHeight keep the top-left
        // corner.
        box.setWidth(std::max(box.width(), m_textEditorWidth + 2 * pad));
        box.setHeight(std::max(box.height(), m_textEditorHeight + 2 * pad));
        placeBoxHandles(box);
        if (m_isCallOut) placeKnee(box, true);
    }
    resizeOrMovingAnnotation(false);
}

void QYLFreeTextAnnotationEditor::controlPointEnded(QYLControlPoint *)
{
    endResizeOrMoving();
    // A change in height of more than 3 counts as the user's own sizing. From then on
    // textViewDidChange wraps at the current width and no longer at the editor's edge.
    if (m_textView && std::abs(float(m_textView->height()) - float(m_oldHeight)) > 3) m_isResize = true;
}

std::array<int, 4> QYLFreeTextAnnotationEditor::swapPosition(const std::array<int, 4> &a, int rotate)
{
    // Quarter turns without the full circles: 450 gives 5 - 4 = 1, and -90 gives -1, which shares
    // the case for 3. The array is shifted left by that many places, so one turn makes 1, 7, 5, 3
    // into 7, 5, 3, 1.
    const int k = rotate / 90 - 4 * (rotate / 360);
    switch (k) {
    case 1:
    case -3: return { a[1], a[2], a[3], a[0] };
    case 2:
    case -2: return { a[2], a[3], a[0], a[1] };
    case 3:
    case -1: return { a[3], a[0], a[1], a[2] };
    default: return a;
    }
}

QRectF QYLFreeTextAnnotationEditor::getTextBoxBoundRectOnView() const
{
    QRectF r = annotRectOnView();
    const QVariantList rd = QYLPDFValue::resolved(annotation() ? annotation()->objectForKey(kRD) : QVariant()).toList();
    // "RD" holds the gaps between "Rect" and the text box. Unless it has four numbers, the whole
    // annotation rectangle is the text box.
    if (rd.size() == 4) {
        const int rotate = page() ? int(page()->pageRotate()) : 0;
        // Which margin lies on which side of the view turns with the page.
        const std::array<int, 4> order = swapPosition({ 0, 1, 2, 3 }, rotate);
        double v[4];
        for (int i = 0; i < 4; ++i) v[i] = QYLPDFValue::resolved(rd[order[i]]).toDouble();
        const double z = pdfScale();
        // On an unrotated page the last margin is the one at the top of the view. With an
        // annotation of 200 by 120 and margins 0, 0, 0, 40 at a scale of 1, the box starts 40
        // lower and is 80 high. updateAnnotationData writes the margins that this reads.
        r = QRectF(r.x() + v[0] * z, r.y() + v[3] * z, r.width() - (v[0] + v[2]) * z, r.height() - (v[3] + v[1]) * z);
    }
    return r;
}

void QYLFreeTextAnnotationEditor::updateTextBoxControlPointPosition() { placeBoxHandles(getTextBoxBoundRectOnView()); }

void QYLFreeTextAnnotationEditor::updateCalloutPosition()
{
    if (!m_isCallOut || m_arrowControlPoints.size() != 2 || !annotation()) return;
    const QVariantList cl = QYLPDFValue::resolved(annotation()->objectForKey(kCL)).toList();
    // The first two points are the tip and the knee. The third, where the line meets the box,
    // needs no handle since updateAnnotationData derives it from the box.
    if (cl.size() < 4) return;
    const auto n = [&cl](int i) { return QYLPDFValue::resolved(cl[i]).toDouble(); };
    m_arrowControlPoints[0]->setPoint(convertFromPagePoint(QPointF(n(0), n(1))));
    m_arrowControlPoints[1]->setPoint(convertFromPagePoint(QPointF(n(2), n(3))));
}

// ---- writing the geometry ------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::updateAnnotationData()
{
    if (!annotation()) return;
    // The rectangle has to enclose a callout's arrow as well as its box; "RD" later tells the two
    // apart.
    QList<QPointF> points { centerOf(m_controlPoints.value(0)), centerOf(m_controlPoints.value(4)) };
    if (m_isCallOut)
        for (QYLControlPoint *p : std::as_const(m_arrowControlPoints)) points << p->center();
    const QRectF v = QYLBoundingRectOfPointValues(points);
    QRectF a = rectFromViewBounds(v).normalized();
    if (const std::shared_ptr<QYLPDFPage> pg = page()) {
        const QRectF mb = pg->pageMediabox();
        if (mb.isValid()) {
            // Size first, then position, so the shift cannot push the other side out again. On a
            // page from 0 to 600, a rectangle from 500 to 650 keeps its width of 150 and moves to
            // 450. The page's own left and top are used because a media box need not start at 0.
            if (a.width() > mb.width()) a.setWidth(mb.width());
            if (a.height() > mb.height()) a.setHeight(mb.height());
            if (a.left() < mb.left()) a.moveLeft(mb.left());
            else if (a.right() > mb.right()) a.moveLeft(mb.right() - a.width());
            if (a.top() < mb.top()) a.moveTop(mb.top());
            else if (a.bottom() > mb.bottom()) a.moveTop(mb.bottom() - a.height());
        }
    }
    annotation()->setObject(QYLRectToNumberArray(a), kRect);

    if (m_isCallOut && m_controlPoints.size() == 8 && m_arrowControlPoints.size() == 2) {
        const QRectF bx = rectFromViewBounds(boxOfHandles()).normalized();
        const QPointF tip = convertToPagePoint(m_arrowControlPoints[0]->center());
        const QPointF knee = convertToPagePoint(m_arrowControlPoints[1]->center());
        const int rotate = page() ? int(page()->pageRotate()) : 0;
        // The middle handles on the left, top, right and bottom of the page, turned with its
        // rotation. Page y grows upwards, so bottom() of this rectangle is its upper edge: a knee
        // above it joins the line to handle 7, the top middle, on an unrotated page. A knee inside
        // the box uses the same one.
        const std::array<int, 4> e = swapPosition({ 1, 7, 5, 3 }, rotate);
        int end = e[1];
        if (knee.y() >= bx.bottom()) end = e[1];
        else if (knee.y() <= bx.top()) end = e[3];
        else if (knee.x() >= bx.right()) end = e[2];
        else if (knee.x() <= bx.left()) end = e[0];
        const QPointF endPoint = convertToPagePoint(m_controlPoints[end]->center());
        const auto f = [](double x) { return QYLNumberValue(double(float(x))); };
        annotation()->setObject(QVariantList { f(tip.x()), f(tip.y()), f(knee.x()), f(knee.y()), f(endPoint.x()), f(endPoint.y()) },
                                kCL);
        // Margins in page order: left, lower, right, upper. For an annotation of 200 by 120 and a
        // box of 200 by 80 that share the lower left corner, they are 0, 0, 0 and 120 - 80 = 40.
        const double rd0 = std::abs(a.x() - bx.x()), rd1 = std::abs(a.y() - bx.y());
        const double rd2 = std::abs(a.width() - bx.width() - rd0), rd3 = std::abs(a.height() - bx.height() - rd1);
        annotation()->setObject(QVariantList { f(rd0), f(rd1), f(rd2), f(rd3) }, kRD);
        annotation()->setObject(QYLPDFValue::name(QStringLiteral("OpenArrow")), kLE);
    }
    // Runs last, because the drawer works out the text area from the entries just written.
    if (m_textView) m_textView->setGeometry(convertFromPageRect(freeTextDrawer()->textDrawRect()).toAlignedRect());
}

// ---- layout -------------------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::layoutSubviews()
{
    // Creates missing handles; once the box exists, the positions from the stored entries replace
    // whatever this call did. After a zoom or a change of size the annotation therefore decides,
    // not the old view coordinates.
    updateControlPointLocation();
    if (m_editorState == 1 && m_controlPoints.size() == 8 && hasEntry(annotation(), kRect)) {
        updateTextBoxControlPointPosition();
        updateCalloutPosition();
    }
    if (m_textView) {
        const std::shared_ptr<QYLFreeTextDrawer> drawer = freeTextDrawer();
        m_textView->setGeometry(convertFromPageRect(drawer->textDrawRect()).toAlignedRect());
        m_textView->setFont(textViewFont(QYLFontSizeOfFont(drawer->textFont()) * pdfScale()));
    }
}

void QYLFreeTextAnnotationEditor::paintEvent(QPaintEvent *)
{
    // A new free text is not on its page yet, so no page layer shows it: the editor draws it
    // (its text is left to the text view while that is open).
    if (!annotation() || !hasEntry(annotation(), kRect)) return;
    if (const std::shared_ptr<QYLPDFPage> pg = page())
        if (pg->annotations().contains(annotation())) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QYLDrawingContext context(&painter, size());
    // Mapping the page's origin and its two unit points gives the whole transform, with zoom,
    // rotation and the flipped y axis. At a scale of 2 on an unrotated page 800 high, the origin
    // lands at (0, 1600) and the axes are (2, 0) and (0, -2), so page point (10, 100) is drawn at
    // (20, 1400).
    const QPointF o = convertFromPagePoint(QPointF(0, 0));
    const QPointF x = convertFromPagePoint(QPointF(1, 0)) - o;
    const QPointF y = convertFromPagePoint(QPointF(0, 1)) - o;
    context.concatCTM(QTransform(x.x(), x.y(), y.x(), y.y(), o.x(), o.y()));
    freeTextDrawer()->drawInContext(&context);
}

void QYLFreeTextAnnotationEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void QYLFreeTextAnnotationEditor::updateFrame()
{
    if (QWidget *host = parentWidget()) setGeometry(host->rect());
    // Called outright because Qt sends no resize event when the size stays the same, and the page
    // may still have been zoomed or moved.
    layoutSubviews();
}

// ---- ending -------------------------------------------------------------------------------------

void QYLFreeTextAnnotationEditor::changePageView(QYLPDFPageView *view)
{
    // Has to come before the switch: saving converts view coordinates through the current page
    // view, and on the other page the same box would get a different rectangle.
    closeTextView();
    // The box goes on with an empty copy for the other page; an untyped box is not kept.
    if (view != pageView() && isNew() && annotation() && !annotation()->isEmpty()) {
        continueWithEmptyCopy(!getCurrentText().isEmpty(), true);
        m_isResize = false;
    }
    QYLAnnotationEditor::changePageView(view);
}

void QYLFreeTextAnnotationEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    // A new box finished without text is neither added nor recorded.
    if (editor == this && isNew() && annotation() && !annotation()->isEmpty() && getCurrentText().isEmpty()) {
        if (const std::shared_ptr<QYLPDFPage> pg = page())
            if (pg->annotations().contains(annotation())) pg->removeAnnotation(annotation());
        // Marked before the base class finishes the editing, so the base already sees the box as
        // empty.
        annotation()->setIsEmpty(true);
    }
    QYLAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

void QYLFreeTextAnnotationEditor::dismissEditor()
{
    // Text is saved first, while the page view and the annotation are still in place. The bar
    // belongs to the viewer and would stay on screen if it were not deleted here. The rich text
    // screen loses its link to the editor before it is closed, so closing it cannot write back.
    closeTextView();
    dismissPopover(false);
    delete m_toolbar.data();
    m_toolbar = nullptr;
    if (m_richTextEditor) {
        m_richTextEditor->setEditor(nullptr);
        m_richTextEditor->close();
    }
    QYLAnnotationEditor::dismissEditor();
}

void QYLFreeTextAnnotationEditor::doDone(QObject *sender)
{
    // Typed text must be in the annotation before the base class ends the editing.
    closeTextView();
    QYLAnnotationEditor::doDone(sender);
}

void QYLFreeTextAnnotationEditor::doCancel(QObject *sender)
{
    // Set before the base class runs, because endTextEditing checks it: if the text view is closed
    // from now on, its text is dropped.
    m_isCancel = true;
    QYLAnnotationEditor::doCancel(sender);
}
