/*
 * Draws the widgets of PDF form fields (buttons, signatures, text and choice fields) and passes
 * user changes on to the fields behind them. Drawing runs from a snapshot: refreshDrawState
 * gathers values from the field and the annotation, lets the concrete class add its own through
 * fillDrawState, and stores the result under a mutex. drawWidget copies that snapshot, handles
 * hiding, rotation and clipping, and hands over to the class's drawInSavedContext. A change to a
 * field or annotation therefore shows in the snapshot values only after another refresh, which is
 * why most mutators here end with one. Text is measured and outlined at 100 pixels and scaled to
 * the wanted size.
 */
#include "forms/QYLFormWidgets.h"

#include "PDFEngines/QYLLinkAction.h"
#include "forms/QYLAcroForm.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "foundation/QYLTextDocument.h"
#include "foundation/Util.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextLayout>
#include <QThread>
#include <QUrl>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLineF>
#include <QMutex>
#include <QRegularExpression>
#include <cmath>

namespace {

QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

// QFontDatabase needs a QGuiApplication, so a process with only a core application, or none, gets
// a default QFont instead. A size of zero or less leaves the font's own size alone, because QFont
// accepts positive point sizes only.
QFont systemFont(double size)
{
    QFont font = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                     ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                     : QFont();
    if (size > 0) font.setPointSizeF(size);
    return font;
}

// The number at the start of `s`, as a C float parse reads it; 0 when there is none.
double leadingNumber(const QString &s)
{
    // Reads an optional sign, then digits with an optional fraction: "12.5 Tf" gives 12.5, "-.5"
    // gives -0.5 and "Tf" gives 0. fontFromDA passes the 0 on, and the text layouts take it as a
    // request for automatic sizing.
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(s);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0;
}


// Width and height are tested as well as the origin, since a finite corner can go with an infinite
// or NaN extent. refreshDrawState uses the answer to keep such widgets from being drawn at all.
bool finiteRect(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Whether every number of a /Rect array is finite (a missing /Rect counts: it is the zero
// rectangle).
bool finiteNumbers(const QVariant &array)
{
    for (const QVariant &v : QYLPDFValue::arrayOf(array)) {
        const QVariant n = QYLPDFValue::resolved(v);
        // Only reals are tested: an integer is finite by nature, and an element that is no number
        // is passed over without failing the array.
        if (QYLPDFValue::isReal(n) && !std::isfinite(n.toDouble())) return false;
    }
    return true;
}

// The integral rectangle that covers `r` (the platform's integral rectangle).
QRectF integral(const QRectF &r)
{
    // Rounds the edges rather than the size, so the result can only grow: a span from 1.2 to 3.5
    // becomes 1 to 4, a width of 3 where the original had 2.3.
    const qreal x0 = std::floor(r.left()), y0 = std::floor(r.top());
    const qreal x1 = std::ceil(r.right()), y1 = std::ceil(r.bottom());
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// A picture no larger than the picture bound along either side.
QImage bounded(const QImage &image)
{
    const int limit = QYLFormWidgetDrawing::kMaxPictureSide;
    if (image.isNull() || (image.width() <= limit && image.height() <= limit)) return image;
    // Each target side is capped on its own and the aspect ratio kept inside that box. With a
    // bound of L, a picture of 2L by L/2 is fitted into L by L/2 and comes out as L by L/4.
    return image.scaled(std::min(image.width(), limit), std::min(image.height(), limit), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// A font of the family that fontconfig gives for `name`, at pixel size 100.
QFont fontAt100(const QString &name)
{
    QFont font;
    if (!QYLPlatformFont(name, 12, &font)) font = QFont(name);
    // The size must be set in pixels: fillText divides by font.pixelSize(), which QFont reports as
    // -1 for a font sized in points. The 12 passed to the lookup above is overwritten here.
    font.setPixelSize(100);
    font.setKerning(false);
    return font;
}

} // namespace

// A null field is allowed and simply leaves the base without a modified flag; highlighting is on
// unless the setting says otherwise. The snapshot is not taken here, because a virtual call from
// this constructor could not reach the fillDrawState of the derived class. The button and
// signature constructors call refreshDrawState themselves once their members are set.
template <class Base>
QYLFieldWidget<Base>::QYLFieldWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                                     const std::shared_ptr<QYLPDFDocument> &document)
    : Base(annotation, field ? field->modifiedFlag() : nullptr), m_field(field), m_document(document)
{
    const QVariant highlight = UserDefaults::standard().objectForKey(QStringLiteral("QYLHighlightFormFields"));
    m_hilight = highlight.isValid() ? highlight.toBool() : true;
    parserFontFromDict(annotation);
}

// Merging the annotation the widget already holds, or none, does nothing. The order matters: the
// base takes the new data first, then the font is parsed, and the snapshot comes last because the
// text and choice widgets copy the parsed font into it.
template <class Base>
void QYLFieldWidget<Base>::mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation || annotation == this->annot()) return;
    Base::mergeDataWithAnnot(annotation);
    parserFontFromDict(annotation);
    refreshDrawState();
}

template <class Base>
bool QYLFieldWidget<Base>::isReadOnly() const
{
    const QYLFormField *f = field();
    return f && f->isReadOnly();
}

// Asks the field alone. The snapshot used for drawing goes further and also counts the hidden bit
// in the widget's own /F, so a widget can answer false here and still not be drawn.
template <class Base>
bool QYLFieldWidget<Base>::isHiden() const
{
    const QYLFormField *f = field();
    return f && f->isHidden();
}

// Returns a copy made under the lock, as do the two getters below, because parserFontFromDict may
// replace these members while another thread reads them. The mutex is not recursive, so none of
// the three may be called with m_mutex held.
template <class Base>
QFont QYLFieldWidget<Base>::font() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_font;
}

template <class Base>
double QYLFieldWidget<Base>::fontSize() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_fontSize;
}

template <class Base>
QYLColor QYLFieldWidget<Base>::fontColor() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_fontColor;
}

// Sets the font, size and colour from the annotation's /DA. Without a /DA the size is 0, which
// makes the text and choice layouts choose a size that fits the box, and the colour is black.
template <class Base>
void QYLFieldWidget<Base>::parserFontFromDict(const QYLPDFAnnotationPtr &annotation)
{
    const QVariant da = annotation ? QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("DA"))) : QVariant();
    QFont font;
    double size = 0;
    QYLColor color;
    if (da.isValid()) {
        const QString s = QYLPDFValue::content(da);
        font = fontFromDA(s, &size);
        color = QYLColorFromDAString(s);
    } else {
        font = systemFont(0);
        color = QYLColor::gray(0);
    }
    // The lock is taken only now, after the dictionary and font lookups, so it covers nothing but
    // the three assignments.
    std::lock_guard<std::mutex> guard(this->m_mutex);
    m_font = font;
    m_fontSize = size;
    m_fontColor = color;
}

// Takes the name and size that follow the first slash. For "0 g /Helv 9 Tf" the second part is
// "Helv 9 Tf", which gives the name Helv and size 9. A string without a slash, or with nothing
// after the name, yields the system font at 12. The name is tried as a platform font, then through
// the form's font mapping, then by QYLFontFromDAString, and the system font is the last resort.
template <class Base>
QFont QYLFieldWidget<Base>::fontFromDA(const QString &da, double *sizeOut) const
{
    if (sizeOut) *sizeOut = 12;
    const QStringList parts = da.split(QLatin1Char('/'));
    if (parts.size() < 2) return systemFont(12);
    const QStringList pieces = parts[1].split(QLatin1Char(' '));
    if (pieces.size() < 2) return systemFont(12);
    const QString name = pieces[0];
    const double size = leadingNumber(pieces[1]);
    // Reported as parsed, including 0: "/Helv 0 Tf" must reach the caller as 0 and not as the
    // default of 12, or automatic sizing would be lost.
    if (sizeOut) *sizeOut = size;
    QFont font;
    if (QYLPlatformFont(name, size, &font)) return font;
    const QYLFormField *f = field();
    if (f && f->form()) {
        const QString base = f->form()->fontMapping().value(name);
        if (!base.isEmpty() && QYLPlatformFont(base, size, &font)) return font;
    }
    font = QYLFontFromDAString(da);
    if (!font.family().isEmpty()) return font;
    return systemFont(size);
}


// Drawing helpers ------------------------------------------------------------------------------

QYLColor QYLFormWidgetDrawing::highlightColor() { return QYLColor::rgb(0.4, 0.6, 1.0, 0.3); }
// Fully opaque, unlike the highlight colour, so filling with it hides what lies beneath. It has to
// be laid down before a widget's content.
QYLColor QYLFormWidgetDrawing::requiredMarkColor() { return QYLColor::rgb(254 / 255.0, 211 / 255.0, 217 / 255.0, 1.0); }

QFont QYLFormWidgetDrawing::captionFont()
{
    static const QFont font = fontAt100(QStringLiteral("HelveticaNeue"));
    return font;
}

QFont QYLFormWidgetDrawing::checkMarkFont()
{
    static const QFont font = [] {
        // The check mark of the dingbats font when fontconfig finds one that has it, else a
        // font that surely does.
        for (const char *name : { "ZapfDingbatsITC", "DejaVu Sans" }) {
            const QFont f = fontAt100(QString::fromLatin1(name));
            // The font is tested for the glyph itself, since a font lookup can answer with a
            // substitute family that lacks it. The static initialiser runs the search once for the
            // whole process.
            if (QFontMetricsF(f).inFontUcs4(0x2713)) return f;
        }
        return fontAt100(QStringLiteral("DejaVu Sans"));
    }();
    return font;
}

qreal QYLFormWidgetDrawing::captionLineHeight()
{
    // The metrics are those of a font 100 pixels high, so they are scaled down: a height of 120
    // with a caption size of 10 would give 12. Button layout and icon layout share this value,
    // which keeps their caption strips equal.
    static const qreal height = QFontMetricsF(captionFont()).height() * kCaptionFontSize / 100.0;
    return height;
}

// Draws one line of text as filled outlines, centred both ways in the box and clipped to it. The
// outlines are y-down, so callers in y-up page space flip the context and the box first. The font
// must carry a pixel size. Writing the test as !(size > 0) turns away NaN as well as zero and
// negative sizes.
void QYLFormWidgetDrawing::fillText(QYLDrawingContext *context, const QString &text, const QFont &font, qreal size,
                                    const QRectF &box, const QYLColor &color)
{
    if (!context || !context->isValid() || text.isEmpty() || !(size > 0) || box.isEmpty()) return;
    // The glyph outlines of a text in a font, made once: captions and marks repeat.
    struct Shaped {
        QPainterPath path;
        qreal advance, ascent, descent;
    };
    static QMutex cacheMutex;
    static QHash<QString, Shaped> cache;
    // The wanted size is left out of the key on purpose: the outline is stored at the font's own
    // size and scaled when drawn, so one entry serves every size. The newline keeps the font part
    // and the text part apart.
    const QString key = font.key() + QLatin1Char('\n') + text;
    Shaped shaped;
    {
        QMutexLocker lock(&cacheMutex);
        const auto found = cache.constFind(key);
        if (found != cache.constEnd()) shaped = *found;
    }
    // An empty path stands for "not in the cache". Shaping happens outside the lock, so two
    // threads may shape the same text at once; the later insert then replaces an equal entry.
    if (shaped.path.isEmpty()) {
        const QFontMetricsF metrics(font);
        shaped.path.addText(0, 0, font, text);
        shaped.advance = metrics.horizontalAdvance(text);
        shaped.ascent = metrics.ascent();
        shaped.descent = metrics.descent();
        QMutexLocker lock(&cacheMutex);
        // Dropping everything at 1024 entries bounds the memory without tracking use. Entries in
        // use are unaffected, since each caller works on its own copy.
        if (cache.size() >= 1024) cache.clear();
        cache.insert(key, shaped);
    }
    const QPainterPath &path = shaped.path;
    const qreal k = size / font.pixelSize();
    const qreal width = shaped.advance * k;
    const qreal ascent = shaped.ascent * k, descent = shaped.descent * k;
    QTransform place;
    // Gives the baseline, not the top of the text. With an ascent of 9, a descent of 2 and a box
    // centred at y 10, the text starts at 4.5 and the baseline lies at 13.5. Points are scaled
    // first and moved second, because QTransform applies the operation added last before the
    // earlier ones.
    place.translate(box.center().x() - width / 2, box.center().y() - (ascent + descent) / 2 + ascent);
    place.scale(k, k);
    context->saveGState();
    context->clipToRect(box);
    context->setFillColor(color);
    context->fillPath(place.map(path));
    context->restoreGState();
}

// Loads each named picture once. The lock is held during the load, so a second thread waits
// instead of reading the same file again. A picture that fails to load is cached as a null image,
// so it is not looked for a second time and callers must test for null.
QImage QYLFormWidgetDrawing::placeholderImage(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, QImage> images;
    QMutexLocker lock(&mutex);
    const auto found = images.constFind(name);
    if (found != images.constEnd()) return *found;
    const QImage image(AppPaths::resource(QStringLiteral("images/%1.png").arg(name)));
    images.insert(name, image);
    return image;
}

// The snapshot and the base drawing -------------------------------------------------------------

template <class Base>
QPainterPath QYLFieldWidget<Base>::newDrawBorderPathRef() const
{
    QPainterPath path;
    path.addRect(this->rect());
    return path;
}

// Hands out a copy, so a drawing thread can work through it without holding the lock while another
// thread stores a newer snapshot.
template <class Base>
QYLWidgetDrawState QYLFieldWidget<Base>::drawState() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_drawState;
}

// Builds the new snapshot in a local and stores it in one step, so a drawing thread gets either
// the old state or the new one and never a mixture. Field values come first, the annotation's own
// entries next and the class's additions last.
template <class Base>
void QYLFieldWidget<Base>::refreshDrawState()
{
    QYLWidgetDrawState s;
    const QYLPDFAnnotationPtr annotation = this->annot();
    const QYLFormField *f = field();
    if (f) {
        s.hidden = f->isHidden();
        s.readOnly = f->isReadOnly();
        s.required = f->isRequired();
        s.border = f->borderColor();
        s.background = f->backgroundColor();
        s.title = f->title();
    }
    s.rect = this->rect();
    // A widget with an infinite or NaN rectangle is marked as not drawable here, so the drawing
    // code can do its arithmetic without testing again.
    s.drawable = finiteRect(s.rect);
    if (annotation) {
        // Bit 2 of the widget's own /F: hidden.
        if (QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("F"))).toLongLong() & 2) s.hidden = true;
        // The raw /Rect numbers are tested in addition to the rectangle the widget reports; either
        // one being non-finite stops the drawing.
        s.drawable = s.drawable && finiteNumbers(QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("Rect"))));
        const QVariant mk = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK")));
        const QVariant r = QYLPDFValue::resolved(QYLPDFValue::entry(mk, QStringLiteral("R")));
        // A real rotation is range-checked before the cast, because converting a NaN or a double
        // beyond the range of int is undefined; 1e9 still fits. An integer is reduced modulo 360
        // in 64 bits before it is narrowed.
        if (QYLPDFValue::isReal(r)) {
            const double degrees = r.toDouble();
            if (!std::isfinite(degrees) || std::abs(degrees) > 1e9) s.drawable = false;
            else s.rotation = int(degrees);
        } else if (QYLPDFValue::isInteger(r)) {
            s.rotation = int(r.toLongLong() % 360);
        }
        // Brings a real rotation into the same range as an integer one: 450 becomes 90, while -90
        // stays -90 because the remainder keeps the sign.
        s.rotation %= 360;
        const QVariant bs = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("BS")));
        // Only the dashed style, S equal to D, reads the dash array. For [3 2 0] the lengths are 3
        // and 2 with phase 0; for [3] the length and the phase are both 3. An empty dash list
        // makes drawBox stroke a solid border.
        if (QYLPDFValue::content(QYLPDFValue::resolved(QYLPDFValue::entry(bs, QStringLiteral("S")))) == QLatin1String("D")) {
            QList<qreal> numbers;
            for (const QVariant &v : QYLPDFValue::arrayOf(QYLPDFValue::entry(bs, QStringLiteral("D")))) {
                const QVariant n = QYLPDFValue::resolved(v);
                if (QYLPDFValue::isNumber(n)) numbers << n.toDouble();
            }
            // The phase is the last number, the lengths the ones before it (a single number
            // is both).
            if (!numbers.isEmpty()) {
                s.dashPhase = numbers.last();
                s.dash = numbers.size() == 1 ? numbers : numbers.mid(0, numbers.size() - 1);
            }
        }
    }
    // Must run before the lock below is taken: the text and choice versions call font(),
    // fontSize() and fontColor(), each of which locks the same non-recursive mutex, and the thread
    // would wait for itself.
    fillDrawState(s);
    std::lock_guard<std::mutex> guard(this->m_mutex);
    m_drawState = std::move(s);
}

// The common frame for every widget class. The outer saved state undoes the rotation; the inner
// one lets drawInSavedContext flip, clip and return early without restoring anything itself.
template <class Base>
void QYLFieldWidget<Base>::drawWidget(QYLDrawingContext *context, bool hightlight, bool flatterning)
{
    if (!context || !context->isValid()) return;
    const QYLWidgetDrawState s = drawState();
    if (s.hidden || !s.drawable) return;
    context->saveGState();
    QRectF r = s.rect;
    if (s.rotation != 0) {
        // Upright content turned by /MK /R inside the widget's own rectangle.
        context->rotateCTM(s.rotation * M_PI / 180.0);
        // The context turns about the page origin, so the rectangle is turned back by the same
        // angle to cover the same page area. With a rotation of 90, x 100 to 150 and y 200 to 220
        // become x 200 to 220 and y -150 to -100. QTransform takes degrees here, rotateCTM above
        // takes radians.
        r = QTransform().rotate(-s.rotation).mapRect(r);
    }
    // Tested after the rotation, with r in the turned coordinates. This exit has to undo the outer
    // saved state, as the normal path does below.
    if (r.isEmpty() || !r.intersects(context->clipBoundingBox())) {
        context->restoreGState();
        return;
    }
    context->saveGState();
    drawInSavedContext(context, s, r, hightlight, flatterning);
    context->restoreGState();
    context->restoreGState();
}

// The frame shared by text, choice and signature widgets; buttons draw their own. Later steps
// paint over earlier ones: highlight, border, required mark, and then whatever the caller adds.
// Read-only widgets get no highlight, and the required mark is left out when flattening.
template <class Base>
void QYLFieldWidget<Base>::drawBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                                   bool flatterning)
{
    context->setAlpha(1);
    if (hightlight && !s.readOnly) {
        context->setFillColor(QYLFormWidgetDrawing::highlightColor());
        context->fillRect(r);
    }
    if (s.border.alpha() > 0) {
        context->saveGState();
        // The dash is set inside its own saved state, so the required outline below and the
        // content drawn later keep solid lines.
        if (!s.dash.isEmpty()) context->setLineDash(s.dashPhase, s.dash);
        context->setStrokeColor(s.border);
        context->strokeRect(r);
        context->restoreGState();
    }
    if (!flatterning && s.required) {
        // With highlighting on, the opaque mark replaces the translucent highlight just filled;
        // with it off, the field is only outlined, so a background drawn earlier stays visible.
        if (hightlight) {
            context->setFillColor(QYLFormWidgetDrawing::requiredMarkColor());
            context->fillRect(r);
        } else {
            context->saveGState();
            context->setLineWidth(1);
            context->setStrokeColor(QYLFormWidgetDrawing::requiredMarkColor());
            context->strokeRect(r);
            context->restoreGState();
        }
    }
}

// Fits the picture into the box by its logical size: 200 by 100 pixels at a device pixel ratio of
// 2 count as 100 by 50. The fitted rectangle is rounded outward to whole units, so it can reach
// slightly past the box. A null picture draws nothing, which lets callers pass the result of a
// failed load.
template <class Base>
void QYLFieldWidget<Base>::drawImageFit(QYLDrawingContext *context, const QImage &image, const QRectF &box)
{
    if (image.isNull() || box.isEmpty()) return;
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QRectF fit = integral(QYLAspectFitRect(box, QSizeF(image.width() / ratio, image.height() / ratio)));
    if (fit.isEmpty()) return;
    context->saveGState();
    context->drawImage(fit, image);
    context->restoreGState();
}

// Draws the named prompt picture at the centre of the rectangle. It is skipped while
// renderInAPContext() holds, so the prompt does not get into what is rendered then.
template <class Base>
void QYLFieldWidget<Base>::drawPlaceholder(QYLDrawingContext *context, const QString &name, const QRectF &r) const
{
    if (this->renderInAPContext()) return;
    const QImage image = QYLFormWidgetDrawing::placeholderImage(name);
    if (image.isNull()) return;
    const qreal ratio = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QSizeF natural(image.width() / ratio, image.height() / ratio);
    // The picture keeps its on-screen size at any zoom, but never grows beyond its own
    // size in page units.
    bool invertible = false;
    const QTransform inverse = context->CTM().inverted(&invertible);
    QSizeF size = natural;
    if (invertible) {
        // Maps the picture's natural sides back through the context's transform to find how many
        // page units they span; measuring lengths makes rotation and flips irrelevant. At a zoom
        // of 2 a 40-unit picture is drawn 20 units wide and still shows as 40. At a zoom of 0.5 it
        // would need 80 units, so the natural 40 is kept and it shrinks on screen. A transform
        // without an inverse also keeps the natural size.
        const QPointF o = inverse.map(QPointF(0, 0));
        const QSizeF mapped(QLineF(o, inverse.map(QPointF(natural.width(), 0))).length(),
                            QLineF(o, inverse.map(QPointF(0, natural.height()))).length());
        if (mapped.width() <= natural.width()) size = mapped;
    }
    const QRectF place(r.center().x() - size.width() / 2, r.center().y() - size.height() / 2, size.width(), size.height());
    context->saveGState();
    context->drawImage(place, image);
    context->restoreGState();
}

// Renders the annotation's appearance as a picture. The zoom brings the longer side down to the
// picture bound, so a side of twice the bound gives 0.5, and bounded() caps the result once more
// in case it still comes out larger. A widget without a page gives a null image.
template <class Base>
QImage QYLFieldWidget<Base>::appearanceImage() const
{
    const QYLPDFAnnotationPtr annotation = this->annot();
    const std::shared_ptr<QYLPDFPage> page = annotation ? annotation->page() : nullptr;
    if (!page) return {};
    const QRectF r = this->rect();
    const qreal side = std::max(r.width(), r.height());
    const double zoom = side > QYLFormWidgetDrawing::kMaxPictureSide ? QYLFormWidgetDrawing::kMaxPictureSide / side : 1.0;
    return bounded(page->extractImageDataFromAppearanceStream(annotation, page, zoom));
}

// The template members are defined in this source file, so they exist only for the bases named
// here. A field widget on another base needs its own instantiation line, or linking fails.
template class QYLFieldWidget<QYLFormWidget>;
template class QYLFieldWidget<QYLFormWidgetButton>;


// Buttons ---------------------------------------------------------------------------------------

QYLFormButtonWidget::QYLFormButtonWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                                         const std::shared_ptr<QYLPDFDocument> &document)
    : QYLFieldWidget(field, annotation, document)
{
    // The on-state name: the first key of the normal appearances that is not "Off", read
    // from the file's own object; an object not in the file answers from memory.
    QVariant normal;
    const QYLIndirectObjectPtr object = annotation ? annotation->annotRef() : nullptr;
    if (object && document && object->num() > 0 && object->num() != QYLNewObjectNumber) {
        const QVariant stored = document->fetchObjectWithNum(int(object->num()), int(object->gen()));
        normal = QYLPDFValue::entry(QYLPDFValue::entry(stored, QStringLiteral("AP")), QStringLiteral("N"));
        // /N may be a reference to a dictionary of states, which is fetched here. A stream is left
        // alone: it is a single appearance and has no state names to offer.
        if (const QYLIndirectObjectPtr n = QYLPDFValue::indirectObject(normal); n && !QYLPDFValue::isStream(normal))
            normal = document->fetchObjectWithNum(int(n->num()), int(n->gen()));
    }
    // Taken when there was no stored object to read, or when its /N is no dictionary. If neither
    // source has a state dictionary, m_onStr stays empty and setState(true) has no effect.
    if (!QYLPDFValue::isDictionary(normal) && object)
        normal = QYLPDFValue::resolved(QYLPDFValue::entry(object->objectForKey(QStringLiteral("AP")), QStringLiteral("N")));
    if (QYLPDFValue::isDictionary(normal)) {
        for (auto it = normal.toMap().cbegin(); it != normal.toMap().cend(); ++it) {
            if (it.key() == QLatin1String("Off")) continue;
            m_onStr = it.key();
            break;
        }
    }
    // Both values must be read before the refresh, since fillDrawState copies m_tp and
    // m_imagePicker into the snapshot instead of reading the annotation again.
    readTP();
    m_imagePicker = readImagePicker();
    refreshDrawState();
}

// Keeps the /TP entry of /MK, the code that places caption and icon. A missing /MK or /TP converts
// to 0, which drawPushButton treats as a caption without an icon.
void QYLFormButtonWidget::readTP()
{
    const QYLPDFAnnotationPtr annotation = annot();
    const QVariant mk = annotation ? QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK"))) : QVariant();
    m_tp = QYLPDFValue::resolved(QYLPDFValue::entry(mk, QStringLiteral("TP"))).toLongLong();
}

// The inherited merge already refreshes the snapshot, but with the old m_tp and m_imagePicker;
// reading those again therefore calls for the second refresh. The on-state name keeps the value
// found at construction.
void QYLFormButtonWidget::mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation || annotation == annot()) return;
    QYLFieldWidget::mergeDataWithAnnot(annotation);
    readTP();
    m_imagePicker = readImagePicker();
    refreshDrawState();
}

QYLFormFieldButton *QYLFormButtonWidget::buttonField() const
{
    return dynamic_cast<QYLFormFieldButton *>(field());
}

// Without a button field the widget counts as a check box. That is the type used for the enlarged
// hit area and for drawing in that case.
int QYLFormButtonWidget::btnType() const
{
    const QYLFormFieldButton *f = buttonField();
    return f ? f->btnType() : QYLFormFieldButton::CheckBox;
}

// A widget is on when its appearance state equals the field's state and is not "Off". In a group
// whose state is "B", a widget showing "B" is selected and one showing "Off" is not. Two empty
// states do not count as a match, and push buttons are never selected.
bool QYLFormButtonWidget::isSelected() const
{
    const QYLFormFieldButton *f = buttonField();
    if (!f || f->btnType() == QYLFormFieldButton::PushButton) return false;
    const QString appearance = text(f->getAppearanceState());
    return !appearance.isEmpty() && appearance == text(f->getState()) && appearance != QLatin1String("Off");
}

// Writes through to the field. Neither this method nor setState calls refreshDrawState itself, so
// a caller that needs the new state drawn has to see to the refresh.
void QYLFormButtonWidget::setAppearanceState(const QString &state)
{
    if (!annot()) return;
    if (QYLFormFieldButton *f = buttonField()) f->setAppearanceState(state);
}

void QYLFormButtonWidget::setState(bool on)
{
    QYLFormFieldButton *f = buttonField();
    if (!f || f->btnType() == QYLFormFieldButton::PushButton) return;
    // Without a known on-state name there is nothing valid to write, so switching on is ignored.
    // Switching off still works, because "Off" is a fixed name.
    if (on && m_onStr.isEmpty()) return;
    f->setState(QYLPDFValue::name(on ? m_onStr : QStringLiteral("Off")));
}

QRectF QYLFormButtonWidget::hitTestRect() const
{
    const QRectF r = rect();
    if (btnType() == QYLFormFieldButton::PushButton) return r;
    // Check boxes and radio buttons are often tiny, so the area that reacts grows by 8 units on
    // each side: a 10 by 10 box answers within 26 by 26. Push buttons react on their exact
    // rectangle.
    return r.adjusted(-8, -8, 8, 8);
}

// Tells whether the button's JavaScript action calls buttonImportIcon(). The script may be a plain
// string or a stream, and a stream takes precedence. Null stream bytes mean the data is not loaded
// yet, so the document is asked to extract it. The search is for the exact text, so another
// spelling of the call is not recognised.
bool QYLFormButtonWidget::readImagePicker() const
{
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation) return false;
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(annotation->objectForKey(QStringLiteral("A")));
    const auto script = std::dynamic_pointer_cast<QYLLinkActionJavaScript>(action);
    if (!script) return false;
    QString text = script->script();
    if (const QYLStreamObjectPtr stream = QYLPDFValue::streamObject(script->javaScript())) {
        QByteArray bytes = stream->streamData();
        if (bytes.isNull()) {
            if (const std::shared_ptr<QYLPDFDocument> doc = document()) bytes = doc->extractStreamData(stream);
        }
        text = QString::fromUtf8(bytes);
    }
    return !text.isEmpty() && text.contains(QLatin1String("buttonImportIcon()"));
}

// Reads the action anew on each call. Drawing uses the m_imagePicker value kept from construction
// or the last merge, which avoids extracting a script stream whenever a snapshot is taken.
bool QYLFormButtonWidget::isImagePicker() const { return readImagePicker(); }

// toMap() gives a copy, so the changed dictionary has to be set back on the annotation. The page
// is told after the annotation has changed, and the refresh then clears hasMKIcon, which stops
// drawIcon from using an icon still attached to the object.
void QYLFormButtonWidget::clearButtonIcon()
{
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation) return;
    QVariantMap mk = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK"))).toMap();
    mk.remove(QStringLiteral("I"));
    annotation->setObject(mk, QStringLiteral("MK"));
    if (const std::shared_ptr<QYLPDFPage> page = annotation->page()) page->updateAnnotation(annotation);
    refreshDrawState();
}

// Makes a picture of the whole button face: the field's background with the chosen picture fitted
// beside the caption's strip. drawIcon later stretches this result over the full rectangle, so the
// room for the caption has to be part of the picture itself.
QImage QYLFormButtonWidget::iconImageFromOriginalImage(const QImage &picture) const
{
    const QRectF r = rect();
    const qreal w = r.width(), h = r.height();
    if (picture.isNull() || !finiteRect(r) || !(w > 0) || !(h > 0)) return {};
    qreal scale = DeviceProfile::current().screenScale;
    if (!(scale > 0)) scale = 1;
    // The icon stays within the picture bound.
    scale = std::min(scale, QYLFormWidgetDrawing::kMaxPictureSide / std::max(w, h));
    const qreal lh = QYLFormWidgetDrawing::captionLineHeight();
    const qreal third = float(w / 3);
    QRectF area(0, 0, w, h);
    // The same codes as in drawPushButton, leaving free exactly the strip that the caption gets
    // there. For a width of 90, code 4 puts the picture in 0 to 60 and the caption in 60 to 90;
    // code 5 mirrors this. Codes 2 and 3 reserve one caption line at the low or the high y end.
    // Any other code uses the whole face.
    switch (m_tp) {
    case 2: area = QRectF(0, lh, w, h - lh); break;
    case 3: area = QRectF(0, 0, w, h - lh); break;
    case 4: area = QRectF(0, 0, w - third, h); break;
    case 5: area = QRectF(third, 0, w - third, h); break;
    default: break;
    }
    QYLImageContext context(QSizeF(w, h), false, scale);
    if (!context.isValid()) return {};
    const QYLFormField *f = field();
    const QYLColor background = f ? f->backgroundColor() : QYLClearColor();
    if (background.alpha() > 0) {
        context.setFillColor(background);
        context.fillRect(QRectF(0, 0, w, h));
    }
    const qreal ratio = picture.devicePixelRatio() > 0 ? picture.devicePixelRatio() : 1.0;
    // A button lower than one caption line leaves an area with no or negative height; then only
    // the background is returned.
    if (area.width() > 0 && area.height() > 0)
        context.drawImageInRect(QYLAspectFitRect(area, QSizeF(picture.width() / ratio, picture.height() / ratio)), picture);
    return context.image();
}

// Type, selection, caption position and picker flag are set even without an annotation; the
// remaining entries need one. The icon is taken from the annotation's object as it is now and may
// still be null, in which case drawIcon asks once more while drawing.
void QYLFormButtonWidget::fillDrawState(QYLWidgetDrawState &s) const
{
    const QYLPDFAnnotationPtr annotation = annot();
    s.btnType = btnType();
    s.selected = isSelected();
    s.tp = m_tp;
    s.imagePicker = m_imagePicker;
    if (!annotation) return;
    const QVariant mk = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK")));
    s.hasMKIcon = !QYLPDFValue::isNull(QYLPDFValue::entry(mk, QStringLiteral("I")));
    s.pressed = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("isHighlight"))).toBool();
    s.hasAP = annotation->hasAP();
    if (annotation->annotRef()) s.icon = annotation->annotRef()->icon();
}

void QYLFormButtonWidget::drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning)
{
    drawWidget(context, hightlight, flatterning);
}

// Draws the face first and the mark, caption or icon over it. The line width and alpha set here
// stay in force for those parts too; drawWidget restores them afterwards.
void QYLFormButtonWidget::drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                             bool hightlight, bool flatterning)
{
    using namespace QYLFormWidgetDrawing;
    const bool push = s.btnType == QYLFormFieldButton::PushButton;
    const bool radio = s.btnType == QYLFormFieldButton::Radio;
    context->setLineWidth(1);
    // The form filler marks a pressed push button for a moment.
    context->setAlpha(s.pressed && push ? 0.8 : 1.0);
    QPainterPath outline;
    if (radio) outline.addEllipse(r);
    else outline.addRect(r);
    QYLColor fill = s.background;
    // With highlighting, a check box or radio button loses its own background: a required one gets
    // the required colour on screen but the plain highlight when flattened. A push button keeps
    // its background unless it is an image picker that shows an icon, and then only when not
    // flattening.
    if (hightlight && !push) fill = flatterning ? highlightColor() : (s.required ? requiredMarkColor() : highlightColor());
    if (hightlight && !flatterning && push && s.tp != 0 && s.imagePicker) fill = highlightColor();
    if (fill.alpha() > 0) {
        context->setFillColor(fill);
        context->fillPath(outline);
    }
    // Radio buttons are left out because drawRadioButton strokes its own circle; a square border
    // would frame the round shape.
    if (!radio && s.border.alpha() > 0) {
        context->setStrokeColor(s.border);
        context->strokeRect(r);
    }
    if (radio) drawRadioButton(context, s, r);
    else if (push) drawPushButton(context, s, r, hightlight, flatterning);
    else drawCheckBox(context, s, r);
}

void QYLFormButtonWidget::drawCheckBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const
{
    if (!s.selected) return;
    context->saveGState();
    // Upright text in the y-up page space: flipped, the rectangle taken through the flip.
    context->scaleCTM(1, -1);
    // Negating y swaps the edges, so the flipped rectangle starts at minus the old bottom: y 10 to
    // 30 becomes -30 to -10. The mark is sized by the shorter side, and fillText clips it to the
    // rectangle.
    const QRectF flipped(r.x(), -r.bottom(), r.width(), r.height());
    QYLFormWidgetDrawing::fillText(context, QString(QChar(0x2713)), QYLFormWidgetDrawing::checkMarkFont(),
                                   std::min(flipped.width(), flipped.height()), flipped,
                                   s.required ? QYLColor::rgb(1, 0, 0) : QYLColor::gray(0));
    context->restoreGState();
}

void QYLFormButtonWidget::drawRadioButton(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const
{
    const QYLColor color = s.required ? QYLColor::rgb(1, 0, 0) : QYLColor::gray(0);
    context->setFillColor(color);
    context->setStrokeColor(color);
    context->strokeEllipseInRect(r);
    // Cutting a quarter off each side leaves a dot of half the diameter: 10 units inside a circle
    // 20 wide.
    if (s.selected) context->fillEllipseInRect(r.adjusted(r.width() / 4, r.height() / 4, -r.width() / 4, -r.height() / 4));
}

// Lays out caption and icon by the /TP code. Where both appear, drawIcon is an argument of
// drawCaption and so runs first: the caption lands on top of the icon, and the returned flag tells
// it whether to draw at all. An unknown code draws neither.
void QYLFormButtonWidget::drawPushButton(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                         bool hightlight, bool flatterning) const
{
    const qreal lh = QYLFormWidgetDrawing::captionLineHeight();
    const qreal twoThirds = float(r.width() * 2 / 3);
    switch (s.tp) {
    case 0: drawCaption(context, s, r, false); break;
    case 1: drawIcon(context, s, r, hightlight, flatterning); break;
    case 2: drawCaption(context, s, QRectF(r.x(), r.y(), r.width(), lh), drawIcon(context, s, r, hightlight, flatterning)); break;
    case 3:
        drawCaption(context, s, QRectF(r.x(), r.bottom() - lh, r.width(), lh), drawIcon(context, s, r, hightlight, flatterning));
        break;
    case 4:
        drawCaption(context, s, QRectF(r.x() + twoThirds, r.y(), r.width() - twoThirds, r.height()),
                    drawIcon(context, s, r, hightlight, flatterning));
        break;
    case 5:
        drawCaption(context, s, QRectF(r.x(), r.y(), r.width() - twoThirds, r.height()), drawIcon(context, s, r, hightlight, flatterning));
        break;
    case 6: drawCaption(context, s, r, drawIcon(context, s, r, hightlight, flatterning)); break;
    default: break;
    }
}

// Draws the title on one line, centred in the box. The text takes the border colour, or black when
// the border is fully transparent.
void QYLFormButtonWidget::drawCaption(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &box, bool iconByAP) const
{
    // An icon drawn from the appearance already carries the caption.
    if (s.tp != 0 && iconByAP) return;
    const qreal lh = QYLFormWidgetDrawing::captionLineHeight();
    context->saveGState();
    context->scaleCTM(1, -1);
    // Reduces the box to one caption line at its middle: in a box 30 high with a line height of
    // 12, the line starts 9 above the box's low edge. It is negated below to match the flipped
    // context.
    const QRectF line(box.x(), box.y() + (box.height() - lh) / 2, box.width(), lh);
    const QRectF flipped(line.x(), -line.bottom(), line.width(), line.height());
    const QYLColor color = s.border.alpha() > 0 ? s.border : QYLColor::gray(0);
    QYLFormWidgetDrawing::fillText(context, s.title, QYLFormWidgetDrawing::captionFont(), QYLFormWidgetDrawing::kCaptionFontSize,
                                   flipped, color);
    context->restoreGState();
}

// Returns true only when the annotation's appearance was used, which makes drawCaption stay
// silent. With an /MK icon the attached picture comes first, then the annotation's own drawing,
// then a picture rendered from the appearance stream. Without one, an image picker shows the
// placeholder if highlighting is on and the drawing is not being flattened.
bool QYLFormButtonWidget::drawIcon(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &box, bool hightlight,
                                   bool flatterning) const
{
    if (s.hasMKIcon) {
        QImage icon = s.icon;
        // The appearance block attaches an imported icon to the widget's object on its own
        // thread just before it draws.
        const QYLPDFAnnotationPtr annotation = annot();
        if (icon.isNull() && annotation && annotation->annotRef()) icon = annotation->annotRef()->icon();
        if (!icon.isNull()) {
            drawImageFit(context, icon, box);
            return false;
        }
        if (s.hasAP && annotation) {
            context->saveGState();
            annotation->drawInContext(context);
            context->restoreGState();
            return true;
        }
        drawImageFit(context, appearanceImage(), box);
        return true;
    }
    if (hightlight && s.imagePicker && !flatterning) drawPlaceholder(context, QStringLiteral("image-field"), box);
    return false;
}

// Signatures ------------------------------------------------------------------------------------

namespace {

// A /V that is a signature dictionary.
bool isSignatureValue(const QVariant &value)
{
    // The /Type entry is optional in a signature dictionary, so one without it is still accepted
    // when both /ByteRange and /Contents are there.
    const QVariant v = QYLPDFValue::resolved(value);
    if (!QYLPDFValue::isDictionary(v)) return false;
    if (text(QYLPDFValue::entry(v, QStringLiteral("Type"))) == QLatin1String("Sig")) return true;
    return !QYLPDFValue::isNull(QYLPDFValue::entry(v, QStringLiteral("ByteRange")))
           && !QYLPDFValue::isNull(QYLPDFValue::entry(v, QStringLiteral("Contents")));
}

} // namespace

QYLFormWidgetSign::QYLFormWidgetSign(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                                     const std::shared_ptr<QYLPDFDocument> &document)
    : QYLFieldWidget(field, annotation, document)
{
    refreshDrawState();
}

QYLFormFieldSign *QYLFormWidgetSign::signField() const { return dynamic_cast<QYLFormFieldSign *>(field()); }

// Any of three sources is enough: the mark that saveSignatureWithData leaves on the annotation, a
// signature in the widget's own /V, or one held by the field. deleteSign has to clear all of them
// for the widget to count as unsigned.
bool QYLFormWidgetSign::hasSign() const
{
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation) return false;
    if (QYLPDFValue::resolved(annotation->objectForKey(signedKey())).toBool()) return true;
    if (isSignatureValue(annotation->objectForKey(QStringLiteral("V")))) return true;
    const QYLFormField *f = field();
    return f && isSignatureValue(f->getFieldValue());
}

QVariant QYLFormWidgetSign::signData() const { return m_signData; }

// Replaces only the ink kept by this widget; it does not set the signed mark. Because drawing
// looks at hasSign first, data set on an unsigned widget is not shown.
void QYLFormWidgetSign::setSignData(const QVariant &data)
{
    m_signData = data;
    refreshDrawState();
}

// Removes the ink, the mark, the widget's value and its appearance, and then the field's content,
// since hasSign would otherwise still find a signature there. The refresh comes last so that the
// snapshot sees all of it gone.
void QYLFormWidgetSign::deleteSign()
{
    m_signData = QVariant();
    if (const QYLPDFAnnotationPtr annotation = annot()) {
        annotation->removeObjectForKey(signedKey());
        annotation->removeObjectForKey(QStringLiteral("V"));
        annotation->removeAP();
    }
    markFieldObject(false);
    m_removedAP = true;
    if (QYLFormFieldSign *f = signField()) f->setContent(QVariant());
    setModified(true);
    refreshDrawState();
}

// Fits freshly drawn ink to the widget, keeps it as the widget's signature data and marks the
// widget and its field object as signed. The caller's map is copied first, so its InkList and Rect
// stay as they were.
void QYLFormWidgetSign::saveSignatureWithData(const QVariantMap &signature)
{
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation) return;
    QVariantMap s = signature;
    const std::shared_ptr<QYLPDFPage> page = annotation->page();
    const QRectF i = QYLRectFromNumberArray(s.value(QStringLiteral("Rect")));
    const QRectF r = rect();
    // A signature without width or height, a widget without height or a page transform
    // that cannot be inverted keeps its ink as it is, as without a page.
    if (page && finiteRect(i) && finiteRect(r) && i.width() > 0 && i.height() > 0 && r.height() > 0) {
        // Works out as the ink's height over the widget's height: ink of 200 by 100 in a widget 50
        // high gives 200 / (200 * 50 / 100) = 2. Inverting a page transform with that scale halves
        // the ink, so its height matches the widget's while its proportions stay.
        const float scale = float(i.width()) / float(i.width() * r.height() / i.height());
        bool invertible = false;
        const QTransform toPage = page->pageCTM(scale, 0).inverted(&invertible);
        if (invertible && std::isfinite(scale) && scale > 0) {
            const QRectF placed = toPage.mapRect(i);
            // Centres the ink horizontally on the widget and lines up the edges of lowest y. The
            // same offset goes to every point and to Rect, so the strokes stay inside their
            // rectangle.
            const QPointF d(r.center().x() - placed.center().x(), r.top() - placed.top());
            QVariantList strokes;
            for (const QVariant &stroke : QYLPDFValue::arrayOf(s.value(QStringLiteral("InkList")))) {
                const QVariantList numbers = QYLPDFValue::arrayOf(stroke);
                QVariantList moved;
                // Coordinates come as x, y pairs; the bound k + 1 drops an odd number left at the
                // end.
                for (qsizetype k = 0; k + 1 < numbers.size(); k += 2) {
                    const QPointF p = toPage.map(QPointF(QYLPDFValue::resolved(numbers[k]).toDouble(),
                                                         QYLPDFValue::resolved(numbers[k + 1]).toDouble()))
                                      + d;
                    moved << double(float(p.x())) << double(float(p.y()));
                }
                strokes << QVariant(moved);
            }
            s.insert(QStringLiteral("InkList"), strokes);
            s.insert(QStringLiteral("Rect"), QYLRectToNumberArray(placed.translated(d)));
        }
    }
    m_signData = s;
    m_removedAP = false;
    // The field is marked signed; its value stays as it is (a placeholder signature value
    // would show as a broken signature in other readers).
    annotation->setObject(true, signedKey());
    markFieldObject(true);
    setModified(true);
    refreshDrawState();
}

void QYLFormWidgetSign::markFieldObject(bool on) const
{
    // The form's own object of the widget (the field tree's dictionary, which the form
    // writes back) carries the mark too, as the page's annotation object does.
    const QYLFormField *f = field();
    const QYLPDFAnnotationPtr annotation = annot();
    const QYLIndirectObjectPtr object = f ? f->objectDict() : nullptr;
    // If the field and the annotation share one object, the mark on the annotation is already
    // there and nothing is left to do.
    if (!object || !annotation || object == annotation->annotRef()) return;
    // The field's object can belong to another widget, for instance when a field has several; only
    // an object with this widget's number and generation may carry its mark.
    if (object->num() != annotation->num() || object->gen() != annotation->gen()) return;
    if (on) object->setValueForKey(signedKey(), true);
    else object->setValueForKey(signedKey(), QVariant());
}

// One unit wider on each side than the widget, so the outline runs around the field and not over
// its edge. Text widgets do the same.
QPainterPath QYLFormWidgetSign::newDrawBorderPathRef() const
{
    QPainterPath path;
    path.addRect(rect().adjusted(-1, -1, 1, 1));
    return path;
}

void QYLFormWidgetSign::fillDrawState(QYLWidgetDrawState &s) const
{
    const QYLPDFAnnotationPtr annotation = annot();
    s.hasSign = hasSign();
    s.signData = m_signData;
    s.removedAP = m_removedAP.load();
    s.hasAP = annotation && annotation->hasAP();
}

void QYLFormWidgetSign::drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning)
{
    drawWidget(context, hightlight, flatterning);
}

// For a signed widget, ink held by the widget wins. Otherwise the appearance is drawn by the
// annotation, except after deleteSign removed it, when a picture rendered from the appearance
// stream is used. An unsigned widget shows only the prompt picture, with highlighting on and not
// while flattening.
void QYLFormWidgetSign::drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                           bool hightlight, bool flatterning)
{
    drawBox(context, s, r, hightlight, flatterning);
    if (s.hasSign) {
        if (QYLPDFValue::isDictionary(s.signData)) {
            drawInk(context, s.signData.toMap());
        } else if (!s.hasAP && s.removedAP) {
            drawImageFit(context, appearanceImage(), r);
        } else if (const QYLPDFAnnotationPtr annotation = annot()) {
            context->saveGState();
            annotation->drawInContext(context);
            context->restoreGState();
        }
    } else if (hightlight && !flatterning) {
        drawPlaceholder(context, QStringLiteral("signature-field"), r);
    }
}

void QYLFormWidgetSign::drawInk(QYLDrawingContext *context, const QVariantMap &ink) const
{
    // A transient Ink annotation of the signature, drawn by the installed ink drawer.
    const QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    // Type and Subtype are not copied, so the temporary annotation remains the Ink it was created
    // as, whatever the saved data says.
    for (auto it = ink.cbegin(); it != ink.cend(); ++it)
        if (it.key() != QLatin1String("Type") && it.key() != QLatin1String("Subtype")) annotation->setObject(it.value(), it.key());
    if (const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation)) {
        context->saveGState();
        drawer->drawContent(*context);
        context->restoreGState();
        return;
    }
    // Without the drawers (the engine layer on its own): each stroke as a round polyline
    // in the annotation's colour and width.
    const QVariant c = QYLPDFValue::resolved(ink.value(QStringLiteral("C")));
    // A missing or empty /C means black, and a missing, zero or negative width in /BS means 1.
    const QYLColor color = QYLPDFValue::arrayOf(c).isEmpty() ? QYLColor::gray(0) : QYLColorFromComponentArray(c);
    const QVariant width = QYLPDFValue::resolved(QYLPDFValue::entry(ink.value(QStringLiteral("BS")), QStringLiteral("W")));
    const qreal lineWidth = QYLPDFValue::isNumber(width) && width.toDouble() > 0 ? width.toDouble() : 1.0;
    context->saveGState();
    context->setStrokeColor(color);
    context->setLineWidth(lineWidth);
    context->setLineCap(Qt::RoundCap);
    context->setLineJoin(Qt::RoundJoin);
    for (const QVariant &stroke : QYLPDFValue::arrayOf(ink.value(QStringLiteral("InkList")))) {
        const QVariantList numbers = QYLPDFValue::arrayOf(stroke);
        QPainterPath path;
        for (qsizetype k = 0; k + 1 < numbers.size(); k += 2) {
            const QPointF p(QYLPDFValue::resolved(numbers[k]).toDouble(), QYLPDFValue::resolved(numbers[k + 1]).toDouble());
            // A non-finite point is left out and the stroke runs straight on to the next usable
            // one, so one bad number does not lose the whole stroke.
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            if (path.elementCount() == 0) path.moveTo(p);
            else path.lineTo(p);
        }
        if (numbers.size() == 2) path.lineTo(path.currentPosition());
        context->strokePath(path);
    }
    context->restoreGState();
}

// Text and choice widgets ------------------------------------------------------------------------

namespace {

// Without an application object there is no main thread to compare with, so the answer is false
// and callers skip the work tied to that thread.
bool onMainThreadHere()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Text is laid out and drawn at this pixel size and scaled to the size wanted, so that the
// result does not hang on the resolution of the device drawn into (screen, bitmap, PDF).
constexpr int kReferencePixels = 100;

// Hinting would round glyph widths to whole pixels at this size; without it the metrics scale in
// proportion, which the division by kReferencePixels elsewhere depends on. An empty family gives
// the default font.
QFont referenceFont(const QString &family)
{
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    font.setPixelSize(kReferencePixels);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(false);
    return font;
}

// The line height of `family` at `size` points.
double lineHeightAt(const QString &family, double size)
{
    return QFontMetricsF(referenceFont(family)).lineSpacing() * size / kReferencePixels;
}

// The height of `text` in `family` at `size`, wrapped to `width`.
double wrappedHeight(const QString &family, double size, const QString &text, double width)
{
    if (!(size > 0)) return 0;
    const double k = size / kReferencePixels;
    QTextLayout layout(text, referenceFont(family));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(false);
    double height = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width / k);
        height += line.height();
    }
    layout.endLayout();
    return height * k;
}

// The largest whole size from 1 to `maxSize` at which `text`, wrapped to the box's width,
// is no taller than the box (1 when nothing fits).
double fittingSize(const QString &family, double maxSize, const QSizeF &box, const QString &text)
{
    int lo = 1, hi = std::max(1, int(std::trunc(maxSize)));
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (wrappedHeight(family, mid, text.isEmpty() ? QStringLiteral(" ") : text, box.width()) > box.height()) hi = mid - 1;
        else lo = mid;
    }
    return lo;
}

Qt::Alignment horizontalAlignment(int alignment)
{
    return alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
}

// Draws `text` into `box` (y-down, the painter's user space), clipped to it: lines wrapped
// at the box's width when `wrap`, else one line; each line aligned.
void drawTextIn(QPainter *painter, const QString &text, const QString &family, double size, const QRectF &box,
                Qt::Alignment alignment, bool wrap, const QColor &color, bool vcenter = false)
{
    if (!painter || text.isEmpty() || !(size > 0) || box.isEmpty()) return;
    const double k = size / kReferencePixels;
    QTextLayout layout(text, referenceFont(family));
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    option.setAlignment(alignment);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    // The painter is scaled by k further down, so the layout has to wrap and align in a box
    // divided by k.
    const double width = box.width() / k;
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    painter->save();
    // Set before the translation and scaling, while the box's own coordinates still apply, and
    // intersected so that a tighter clip set by the caller is kept.
    painter->setClipRect(box, Qt::IntersectClip);
    double top = box.top();
    if (vcenter) top += (box.height() - y * k) / 2;
    painter->translate(box.left(), top);
    painter->scale(k, k);
    painter->setPen(color);
    layout.draw(painter, QPointF(0, 0));
    painter->restore();
}

QColor fontQColor(const QYLWidgetDrawState &s)
{
    return s.fontColor.isValid() ? s.fontColor.toQColor() : QColor(Qt::black);
}

// A rich text document that draws images only from data: addresses, decoded under a bound
// of memory; every other reference (files, the network, style sheets) answers nothing.
class RichTextDocument : public QYLTextDocument {
public:
    int imagesRead = 0;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type != QTextDocument::ImageResource || name.scheme() != QLatin1String("data"))
            return QYLTextDocument::loadResource(type, name);
        const QString address = name.toString(QUrl::FullyEncoded);
        const qsizetype comma = address.indexOf(QLatin1Char(','));
        if (comma < 0) return QVariant();
        // Skips the five characters of "data:". For "data:image/png;base64,AAAA" the comma is at
        // index 21, so the header is the 16 characters "image/png;base64".
        const QString header = address.mid(5, comma - 5);
        const QByteArray payload = address.mid(comma + 1).toLatin1();
        // The address was fully percent-encoded above, so the escapes have to be undone before the
        // base64 decoding.
        const QByteArray bytes = header.endsWith(QLatin1String(";base64")) ? QByteArray::fromBase64(QByteArray::fromPercentEncoding(payload))
                                                                          : QByteArray::fromPercentEncoding(payload);
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // The size comes from the image header, so an oversized picture is refused before its
        // pixels are allocated. The estimate is four bytes a pixel, 4,000,000 for 1000 by 1000,
        // counted in 64 bits so the product cannot overflow an int. A format that cannot tell its
        // size is refused too.
        if (!size.isValid() || qint64(size.width()) * size.height() * 4 > QYLFormWidgetText::kMaxRichImageBytes) return QVariant();
        const QImage image = reader.read();
        if (image.isNull()) return QVariant();
        ++imagesRead;
        return image;
    }
};

} // namespace

// Null when the widget has no field or one of another kind. The getters below then answer with an
// empty string, false or 0, so callers need no test of their own.
QYLFormFieldText *QYLFormWidgetText::parent() const { return dynamic_cast<QYLFormFieldText *>(field()); }
QString QYLFormWidgetText::content() const { return parent() ? parent()->content() : QString(); }
QString QYLFormWidgetText::formattedContent() const { return parent() ? parent()->formattedContent() : QString(); }
QString QYLFormWidgetText::richTextContent() const { return parent() ? parent()->richTextContent() : QString(); }
bool QYLFormWidgetText::multiline() const { return parent() && parent()->multiline(); }
bool QYLFormWidgetText::password() const { return parent() && parent()->password(); }
bool QYLFormWidgetText::fileSelect() const { return parent() && parent()->fileSelect(); }
bool QYLFormWidgetText::doNotSpellCheck() const { return parent() && parent()->doNotSpellCheck(); }
bool QYLFormWidgetText::doNotScroll() const { return parent() && parent()->doNotScroll(); }
bool QYLFormWidgetText::comb() const { return parent() && parent()->comb(); }
bool QYLFormWidgetText::richText() const { return parent() && parent()->isRichText(); }
int QYLFormWidgetText::maxLen() const { return parent() ? parent()->maxLen() : 0; }
bool QYLFormWidgetText::isNumberField() const { return parent() && parent()->isNumberField(); }
int QYLFormWidgetText::textAlignment() const { return parent() ? parent()->textAlignment() : 0; }

// Ignored for read-only fields. The value belongs to the field, so the refresh goes through the
// field as well and not just through this widget's own snapshot.
void QYLFormWidgetText::setContent(const QString &value)
{
    if (isReadOnly() || !parent()) return;
    parent()->setContent(value);
    parent()->refreshWidgetDrawStates();
}

void QYLFormWidgetText::setRichTextContent(const QString &value)
{
    if (isReadOnly() || !parent()) return;
    parent()->setRichTextContent(value);
    parent()->refreshWidgetDrawStates();
}

QPainterPath QYLFormWidgetText::newDrawBorderPathRef() const
{
    QPainterPath path;
    path.addRect(rect().adjusted(-1, -1, 1, 1));
    return path;
}

void QYLFormWidgetText::fillDrawState(QYLWidgetDrawState &s) const
{
    QYLFormFieldText *f = parent();
    // The font values come from the widget, so they are set before the test for a missing field.
    s.fontFamily = font().family();
    s.fontSize = fontSize();
    s.fontColor = fontColor();
    if (!f) return;
    s.content = f->content();
    // Null and empty differ here: a field without a value skips the text drawing, whereas an empty
    // string counts as content.
    s.hasContent = !s.content.isNull();
    s.formatted = f->displayText();
    s.richTextContent = f->richTextContent();
    s.multiline = f->multiline();
    s.password = f->password();
    s.comb = f->dividedTextField();
    s.richText = f->isRichText();
    s.maxLen = f->maxLen();
    s.alignment = f->textAlignment();
}

void QYLFormWidgetText::drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning)
{
    // The format script runs on the main thread, before a changed value is drawn.
    if (QYLFormFieldText *f = parent(); f && f->needReformat() && onMainThreadHere()) {
        f->formattedContent();
        refreshDrawState();
    }
    drawWidget(context, hightlight, flatterning);
}

// Computes size, text box and the string to draw from the snapshot alone, without touching the
// field. A multi-line text starts at the top of the whole rectangle; a single line gets a box one
// line high, centred in it.
QYLWidgetTextLayout QYLFormWidgetText::layoutText(const QYLWidgetDrawState &s, const QRectF &r)
{
    QYLWidgetTextLayout out;
    QRectF box = r;
    const double w = r.width(), h = r.height();
    double size = s.fontSize;
    const QString text = s.formatted;
    if (s.multiline) {
        // Automatic sizing stops at 12 for multi-line text, while a single line may grow up to the
        // height of its box.
        if (!(size > 0)) size = fittingSize(s.fontFamily, 12, QSizeF(w, h), text);
    } else {
        if (!(size > 0)) size = fittingSize(s.fontFamily, h, QSizeF(w, h), text);
        // For a height of 20 and a line height of 12 the inset is 4 on each side. A line taller
        // than the widget gives a negative inset, so the box grows evenly past both edges and
        // stays centred.
        const double inset = (h - lineHeightAt(s.fontFamily, size)) / 2;
        box = r.adjusted(0, inset, 0, -inset);
    }
    out.fontSize = size;
    out.textRect = box;
    if (s.password) {
        // One asterisk for each character of the raw content; the formatted text is not used, so
        // its length does not show.
        out.drawn = QString(s.content.size(), QLatin1Char('*'));
    } else if (s.comb && s.maxLen > 0) {
        const int n = s.maxLen;
        // Splits the width evenly over maxLen cells: 100 units for 5 characters give cells of 20.
        // Cells are made only for characters that exist, and text beyond maxLen is dropped.
        const float cw = float(w) / float(n);
        for (int i = 0; i < text.size() && i < n; ++i)
            out.cells << QRectF(box.x() + i * double(cw), box.y(), double(cw), box.height());
        out.drawn = text.left(n);
    } else {
        out.drawn = text;
    }
    return out;
}

void QYLFormWidgetText::drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                           bool hightlight, bool flatterning)
{
    drawBox(context, s, r, hightlight, flatterning);
    QPainter *painter = context->painter();
    // y-down from here: the rectangle keeps its numbers through the flip.
    context->translateCTM(0, r.top() + r.bottom());
    context->scaleCTM(1, -1);
    // Rich text takes precedence over the plain value and is drawn even if the field has no plain
    // content. Leaving early is fine, because drawWidget restores the flipped context.
    if (s.richText && !s.richTextContent.isEmpty()) {
        QString html = Util::flattenHTML(s.richTextContent);
        if (html.isNull()) html = emptyRichText();
        RichTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(html);
        document.setTextWidth(r.width());
        painter->save();
        painter->setClipRect(r, Qt::IntersectClip);
        painter->translate(r.topLeft());
        document.drawContents(painter, QRectF(QPointF(0, 0), r.size()));
        painter->restore();
        return;
    }
    if (!s.hasContent) return;
    const QYLWidgetTextLayout layout = layoutText(s, r);
    const QColor color = fontQColor(s);
    // Has to match the branches in layoutText: a password field gets no cells there, so it must
    // take the single-box path even when it is also a comb field.
    if (!s.password && s.comb && s.maxLen > 0) {
        for (int i = 0; i < layout.cells.size(); ++i)
            drawTextIn(painter, layout.drawn.mid(i, 1), s.fontFamily, layout.fontSize, layout.cells[i], Qt::AlignHCenter, false, color);
        return;
    }
    drawTextIn(painter, layout.drawn, s.fontFamily, layout.fontSize, layout.textRect, horizontalAlignment(s.alignment),
               s.multiline, color);
}

// Choice widgets.

QYLFormFieldChoice *QYLFormWidgetChoice::parent() const { return dynamic_cast<QYLFormFieldChoice *>(field()); }
// Also false when there is no choice field, so a method that has passed this test may use parent()
// directly.
bool QYLFormWidgetChoice::checkRange(int index) const { return parent() && index >= 0 && index < parent()->numberOfChoices(); }
bool QYLFormWidgetChoice::combo() const { return parent() && parent()->combo(); }
bool QYLFormWidgetChoice::edit() const { return parent() && parent()->edit(); }
bool QYLFormWidgetChoice::multiselect() const { return parent() && parent()->multiselect(); }
bool QYLFormWidgetChoice::doNotSpellCheck() const { return parent() && parent()->doNotSpellCheck(); }
bool QYLFormWidgetChoice::doCommitOnSelChange() const { return parent() && parent()->doCommitOnSelChange(); }

// A read-only field or an index outside the options is ignored silently. Like the other mutators
// of this class, it changes the field first and then refreshes the snapshots through it.
void QYLFormWidgetChoice::selectChoiceAtIndex(int index)
{
    if (isReadOnly() || !checkRange(index)) return;
    parent()->selectChoiceAtIndex(index);
    parent()->refreshWidgetDrawStates();
}

void QYLFormWidgetChoice::toggleSelectionChoiceAtIndex(int index)
{
    if (isReadOnly() || !checkRange(index)) return;
    parent()->toggleSelectionChoiceAtIndex(index);
    parent()->refreshWidgetDrawStates();
}

void QYLFormWidgetChoice::deselectAll()
{
    if (isReadOnly() || !parent()) return;
    parent()->deselectAll();
    parent()->refreshWidgetDrawStates();
}

QString QYLFormWidgetChoice::editedChoice() const { return parent() ? parent()->editedChoice() : QString(); }

void QYLFormWidgetChoice::setEditedChoice(const QString &text)
{
    // Free text is accepted only where the field allows editing; otherwise the selection must come
    // from its options.
    if (isReadOnly() || !parent() || !parent()->edit()) return;
    parent()->setEditedChoice(text);
    parent()->refreshWidgetDrawStates();
}

bool QYLFormWidgetChoice::isSelectedChoiceAtIndex(int index) const { return checkRange(index) && parent()->isSelectedChoiceAtIndex(index); }
int QYLFormWidgetChoice::numberOfChoices() const { return parent() ? parent()->numberOfChoices() : 0; }
QString QYLFormWidgetChoice::choiceAtIndex(int index) const { return checkRange(index) ? parent()->choiceAtIndex(index) : QString(); }
QString QYLFormWidgetChoice::exportValueAtIndex(int index) const
{
    return checkRange(index) ? parent()->exportValueAtIndex(index) : QString();
}
QString QYLFormWidgetChoice::selectedChoice() const { return parent() ? parent()->selectedChoice() : QString(); }
int QYLFormWidgetChoice::numberOfSelectedChoice() const { return parent() ? parent()->numberOfSelectedChoice() : 0; }

void QYLFormWidgetChoice::fillDrawState(QYLWidgetDrawState &s) const
{
    s.fontFamily = font().family();
    s.fontSize = fontSize();
    s.fontColor = fontColor();
    QYLFormFieldChoice *f = parent();
    if (!f) return;
    s.combo = f->combo();
    s.selectedChoice = f->selectedChoice();
    // options and optionSelected are filled side by side and share their index; the list box
    // layout and drawing depend on that.
    for (int i = 0; i < f->numberOfChoices(); ++i) {
        s.options << f->choiceAtIndex(i);
        s.optionSelected << f->isSelectedChoiceAtIndex(i);
    }
}

void QYLFormWidgetChoice::drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning)
{
    drawWidget(context, hightlight, flatterning);
}

void QYLFormWidgetChoice::drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                             bool hightlight, bool flatterning)
{
    if (!hightlight && s.background.alpha() > 0) {
        context->setFillColor(s.background);
        context->fillRect(r);
    }
    // The dashes are cleared on a copy, so drawBox strokes a solid border for choice fields. The
    // background is filled only without highlighting, since the two would otherwise mix.
    QYLWidgetDrawState box = s;
    box.dash.clear();
    drawBox(context, box, r, hightlight, flatterning);
    if (s.combo) drawComboBox(context, s, r, flatterning);
    else drawListBox(context, s, r);
}

QYLWidgetTextLayout QYLFormWidgetChoice::layoutComboBox(const QYLWidgetDrawState &s, const QRectF &r)
{
    QYLWidgetTextLayout out;
    out.drawn = s.selectedChoice;
    double size = s.fontSize;
    if (!(size > 0)) size = fittingSize(s.fontFamily, r.height(), r.size(), out.drawn);
    out.fontSize = size;
    const double lh = lineHeightAt(s.fontFamily, size);
    out.lineHeight = lh;
    // The text is moved right by the indent while keeping the full width, so the box reaches past
    // the widget's right edge. drawComboBox clips to the widget's rectangle for that reason.
    out.textRect = QRectF(r.x() + kComboTextIndent, r.y() + (r.height() - lh) / 2, r.width(), lh);
    return out;
}

void QYLFormWidgetChoice::drawComboBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r,
                                       bool flatterning) const
{
    context->saveGState();
    context->translateCTM(0, r.top() + r.bottom());
    context->scaleCTM(1, -1);
    const QYLWidgetTextLayout layout = layoutComboBox(s, r);
    if (!layout.drawn.isEmpty()) {
        context->painter()->save();
        context->painter()->setClipRect(r, Qt::IntersectClip);
        drawTextIn(context->painter(), layout.drawn, s.fontFamily, layout.fontSize, layout.textRect, Qt::AlignLeft, false,
                   fontQColor(s));
        context->painter()->restore();
    }
    // Ends the flip before the arrow is drawn, so the arrow's coordinates are in y-up page space
    // again. When flattening, only the text is kept.
    context->restoreGState();
    if (flatterning) return;
    // The drop-down arrow, pointing to the rectangle's minimum y (down on an upright page).
    const double cx = r.right() - kArrowInset, cy = r.center().y();
    QPainterPath arrow;
    arrow.moveTo(cx - kArrowHalfWidth, cy + kArrowHalfHeight);
    arrow.lineTo(cx + kArrowHalfWidth, cy + kArrowHalfHeight);
    arrow.lineTo(cx, cy - kArrowHalfHeight);
    arrow.closeSubpath();
    context->setFillColor(QYLColor::gray(0));
    context->fillPath(arrow);
}

QYLWidgetTextLayout QYLFormWidgetChoice::layoutListBox(const QYLWidgetDrawState &s, const QRectF &r)
{
    QYLWidgetTextLayout out;
    double size = s.fontSize;
    if (!(size > 0)) {
        // One row fills the box.
        const double perPoint = lineHeightAt(s.fontFamily, kReferencePixels) / kReferencePixels;
        // The line height grows in step with the size, so dividing gives the size whose line is as
        // tall as the box: at 1.2 units of height per unit of size, a box of 60 gets size 50.
        size = perPoint > 0 ? r.height() / perPoint : r.height();
    }
    out.fontSize = size;
    const double lh = lineHeightAt(s.fontFamily, size);
    out.lineHeight = lh;
    double o = 0;
    int firstSelected = int(s.optionSelected.indexOf(true));
    if (firstSelected < 0) firstSelected = int(s.options.size());
    for (int i = 0; i < firstSelected; ++i) o += lh + kRowGap;
    // Scrolls just far enough to show the first selected row at the far end of the box. With rows
    // of 12, a gap of 2 and a height of 50, row 4 starts at 56, beyond 36, so the offset is 56 +
    // 14 - 50 = 20. Row 2 starts at 28 and needs no scrolling.
    if (o > r.height() - lh - kRowGap) o = o + lh + kRowGap - r.height();
    else o = 0;
    out.scrollOffset = o;
    double y = r.y() + kRowGap - o;
    for (int i = 0; i < s.options.size(); ++i) {
        out.rows << QRectF(r.x(), y, r.width(), lh);
        y += lh + kRowGap;
    }
    return out;
}

void QYLFormWidgetChoice::drawListBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const
{
    context->translateCTM(0, r.top() + r.bottom());
    context->scaleCTM(1, -1);
    context->clipToRect(r);
    const QYLWidgetTextLayout layout = layoutListBox(s, r);
    const QColor color = fontQColor(s);
    for (int i = 0; i < layout.rows.size(); ++i) {
        const QRectF row = layout.rows[i];
        // Rows scrolled wholly out of view are skipped before any text is laid out; rows partly in
        // view are trimmed by the clip set above.
        if (row.bottom() < r.top() || row.top() > r.bottom()) continue;
        // Each row is one line high and drawTextIn clips to it, so of an option too long for the
        // width only the first wrapped line shows.
        drawTextIn(context->painter(), s.options[i], s.fontFamily, layout.fontSize, row.adjusted(kRowTextInset, 0, -kRowTextInset, 0),
                   Qt::AlignLeft, true, color);
        if (s.optionSelected.value(i)) {
            context->saveGState();
            // The bar is painted after the text, and multiplying can only darken, so the text
            // stays readable beneath it. The saved state keeps this mode from affecting the rows
            // that follow.
            context->setBlendMode(QPainter::CompositionMode_Multiply);
            context->setFillColor(QYLColor::rgb(0.5, 0.5, 0.5, 0.8));
            context->fillRect(row);
            context->restoreGState();
        }
    }
}
