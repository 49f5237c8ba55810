/*
 * Turns a subject, a second line of text or an image into a rubber stamp that can be painted,
 * archived and written to a PDF. The PDF dictionary reader and the legacy decoder each run the
 * base class first and then fill the stamp's own members. The normalised subject picks the name
 * prefix, the standard colour and the frame shape, so the lookup tables here serve reading,
 * drawing and writing alike. Painting tries the stored appearance stream, then the image, then
 * vector art. Writing runs that same painting code through a flipped painter to make the
 * appearance stream, so its result depends on the drawing state at that moment.
 */
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"

#include "pdfkit/annotations/QYLPDFOSAnnotationDictionaryWriter.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationText.h"
#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"
#include "pdfkit/parser/QYLPDFOSAppearanceStreamBuilder.h"
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/helpers/QYLPDFOSDataAdditions.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QBuffer>
#include <QLinearGradient>
#include <QPainterPath>
#include <cmath>
#include <typeinfo>

using namespace QYLPDFOSKitAdditions;
using S = QYLPDFOSStampAnnotation;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Recognises the "no transform" marker. It differs from the identity matrix, and multiplying by it
// would collapse the image to a single point, so callers must test for it first.
bool isAllZero(const QTransform &t)
{
    return t.m11() == 0 && t.m12() == 0 && t.m21() == 0 && t.m22() == 0 && t.dx() == 0 && t.dy() == 0;
}

// The arc of `radius` tangent to the line from the current point to `corner` and to the line
// from `corner` to `towards` (the drawing library's arc-to-point); a straight line to the
// corner when the three points are in line.
void addArcToPoint(QPainterPath &path, const QPointF &corner, const QPointF &towards, qreal radius)
{
    const QPointF p0 = path.currentPosition();
    const QPointF v0 = p0 - corner, v1 = towards - corner;
    const qreal l0 = std::hypot(v0.x(), v0.y()), l1 = std::hypot(v1.x(), v1.y());
    // A leg without length has no direction, and the divisions below would be by zero. A path
    // already standing on the corner ends here too.
    if (l0 <= 0 || l1 <= 0 || radius <= 0) {
        path.lineTo(corner);
        return;
    }
    const QPointF u0 = v0 / l0, u1 = v1 / l1;
    // Rounding can push the dot product of two unit vectors slightly beyond 1, for which acos
    // gives NaN; the clamp prevents that.
    const qreal cosA = std::clamp(u0.x() * u1.x() + u0.y() * u1.y(), -1.0, 1.0);
    const qreal angle = std::acos(cosA);   // between the two legs
    // With the legs folded together tan(angle / 2) is 0, and with the legs in one straight line
    // the bisector has no length. Both would divide by zero below, so the corner is joined
    // directly.
    if (angle < 1e-9 || std::abs(angle - kPi) < 1e-9) {
        path.lineTo(corner);
        return;
    }
    // Distance from the corner to each point where the circle touches a leg. For a right angle and
    // radius 8, tan(45°) is 1, so the arc begins and ends 8 from the corner, and the centre lies 8
    // / sin(45°), about 11.3, along the bisector.
    const qreal tangent = radius / std::tan(angle / 2);
    const QPointF t0 = corner + u0 * tangent, t1 = corner + u1 * tangent;
    QPointF bisector = u0 + u1;
    bisector /= std::hypot(bisector.x(), bisector.y());
    const QPointF centre = corner + bisector * (radius / std::sin(angle / 2));
    path.lineTo(t0);
    // QPainterPath angles run counter-clockwise in a y-up reading of the coordinates.
    const qreal start = std::atan2(t0.y() - centre.y(), t0.x() - centre.x()) * 180 / kPi;
    const qreal end = std::atan2(t1.y() - centre.y(), t1.x() - centre.x()) * 180 / kPi;
    // The difference may go the long way round the circle. From 170 to -100 degrees it is -270,
    // which the loops turn into 90, the short arc that rounds the corner.
    qreal sweep = end - start;
    while (sweep > 180) sweep -= 360;
    while (sweep < -180) sweep += 360;
    // arcTo measures angles with y pointing down; negate for coordinates read y-up.
    path.arcTo(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -start, -sweep);
}

QYLColor rgb(double r, double g, double b) { return QYLColor::rgb(r, g, b, 1); }

// Fills the path with a diagonal gradient and then strokes it. The gradient runs between opposite
// corners of the box, not of the path, so the shading stays with the box when the path is turned.
// Each half has its own saved state, so neither brush nor pen settings reach the caller.
void drawShape(QYLDrawingContext *context, const QPainterPath &path, const QRectF &box, const QYLColor &from,
               const QYLColor &to, const QYLColor &stroke, float s)
{
    QPainter *p = context->painter();
    context->saveGState();
    QLinearGradient gradient(box.topLeft(), QPointF(box.x() + box.width(), box.y() + box.height()));
    gradient.setColorAt(0, from.toQColor());
    gradient.setColorAt(1, to.toQColor());
    p->fillPath(path, QBrush(gradient));
    context->restoreGState();
    context->saveGState();
    context->setStrokeColor(stroke);
    context->setLineWidth(3.0 * double(s));
    context->strokePath(path);
    context->restoreGState();
}

// The text stretched in both directions to fill its box extended by 2 below and above.
void drawStretchedText(QYLDrawingContext *context, const QString &text, const QFont &font, const QYLColor &color,
                       const QRectF &b)
{
    // Written as "not greater than 0" so that a NaN width is refused as well. A framed box 16 or
    // less wide leaves no inner width and gets no text this way.
    if (text.isEmpty() || !(b.width() > 0)) return;
    const QSizeF fit = QYLPDFOSAnnotationText::suggestFrameSize(text, font, QSizeF(b.width(), b.height() + 4));
    if (!(fit.width() > 0) || !(fit.height() > 0)) return;
    // The two factors are independent, so letters are distorted to fill the box. Text measured 50
    // wide in a box 100 wide is doubled in width, whatever happens to its height.
    const float fx = float(b.width() / fit.width());
    const float fy = float((b.height() + 4) / fit.height());
    const qreal bx = b.x(), by = b.y() - 2;
    context->saveGState();
    // Shifting by bx - bx * fx before scaling keeps the corner (bx, by) in place. With bx = 10 and
    // fx = 2 the shift is -10, and 2 * 10 - 10 is 10 again. Without it the text would move away
    // from its box as the page position grows.
    context->translateCTM(bx - bx * fx, by - by * fy);
    context->scaleCTM(fx, fy);
    // A hair wider than measured, so that the measured lines break the same way again.
    QYLPDFOSAnnotationText::drawTextInRect(context->painter(), text, font, color.toQColor(),
                                           QRectF(bx, by, fit.width() * (1 + 1e-6) + 1e-3, fit.height() + 1e-3));
    context->restoreGState();
}

// The order of these six numbers is the stored format: the reading half of the transform
// transformer passes entries 0 to 5 to the QTransform constructor in the same order, so both must
// change together.
QVariant transformToVariant(const QTransform &t)
{
    return QVariantList{t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
}

} // namespace

// ---------------------------------------------------------------- class object

const QYLPDFOSModelClass &QYLPDFOSStampAnnotation::staticModelClass()
{
    // Reads an image from a map with "data" and "orientation" or from bare image bytes, and writes
    // the map form with PNG data. Bare bytes carry no orientation, so they keep 0.
    static const QYLPDFOSValueTransformerPtr imageTransformer =
        QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
            [](const QVariant &v) -> QVariant {
                // A value that already has the target type passes through, so applying the forward
                // step twice does no harm.
                if (v.metaType() == QMetaType::fromType<QYLPDFOSStampImage>()) return v;
                QByteArray bytes;
                int orientation = 0;
                if (v.typeId() == QMetaType::QVariantMap) {
                    const QVariantMap m = v.toMap();
                    bytes = m.value(QStringLiteral("data")).toByteArray();
                    orientation = m.value(QStringLiteral("orientation")).toInt();
                } else if (v.typeId() == QMetaType::QByteArray) {
                    bytes = v.toByteArray();
                } else {
                    return {};
                }
                QYLPDFOSStampImage image;
                image.image = QImage::fromData(bytes);
                // Bytes that cannot be decoded give an invalid variant instead of a stamp image
                // holding a null picture.
                if (image.image.isNull()) return {};
                // The number comes from stored data, so it is checked against 0 to 7 before the
                // cast; 9 or -1, for example, becomes Up.
                image.orientation =
                    orientation >= 0 && orientation <= 7 ? QYLPDFOSImageOrientation(orientation) : QYLPDFOSImageOrientation::Up;
                return QVariant::fromValue(image);
            },
            [](const QVariant &v) -> QVariant {
                if (v.metaType() != QMetaType::fromType<QYLPDFOSStampImage>()) return {};
                const QYLPDFOSStampImage image = v.value<QYLPDFOSStampImage>();
                if (image.image.isNull()) return {};
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                // A failed encoding gives an invalid variant, so half-written bytes are not
                // returned.
                if (!image.image.save(&buffer, "PNG")) return {};
                return QVariantMap{{QStringLiteral("data"), bytes},
                                   {QStringLiteral("orientation"), int(image.orientation)}};
            });
    static const QYLPDFOSValueTransformerPtr transformTransformer =
        QYLPDFOSValueTransformer::reversibleTransformerWithForwardBlock(
            [](const QVariant &v) -> QVariant {
                if (v.metaType() == QMetaType::fromType<QTransform>()) return v;
                const QVariantList l = v.toList();
                // Exactly six entries are required, because the next statement indexes l[0] to
                // l[5] without further checks. An entry that is not a number reads as 0.
                if (v.typeId() != QMetaType::QVariantList || l.size() != 6) return {};
                return QVariant::fromValue(QTransform(l[0].toDouble(), l[1].toDouble(), l[2].toDouble(),
                                                      l[3].toDouble(), l[4].toDouble(), l[5].toDouble()));
            },
            [](const QVariant &v) -> QVariant {
                if (v.metaType() != QMetaType::fromType<QTransform>()) return {};
                return transformToVariant(v.value<QTransform>());
            });
    // Built once, on first use, on top of the base class's model. The transformers are attached by
    // key, so their names must match the property names exactly.
    static const QYLPDFOSModelClass cls(
        QYLPDFOSModelDefinition<QYLPDFOSStampAnnotation>(QStringLiteral("QYLPDFOSStampAnnotation"),
                                                         &QYLPDFOSAnnotation::staticModelClass())
            .property(QStringLiteral("subject"), &S::subject, &S::setSubject)
            .property(
                QStringLiteral("image"),
                [](const S &s) { return s.m_image.image.isNull() ? QVariant() : QVariant::fromValue(s.m_image); },
                [](S &s, const QVariant &v) { s.m_image = v.isValid() ? v.value<QYLPDFOSStampImage>() : QYLPDFOSStampImage(); },
                [](const QVariant &v) { return !v.isValid() || v.metaType() == QMetaType::fromType<QYLPDFOSStampImage>(); })
            .property(QStringLiteral("imageTransform"), &S::imageTransform, &S::setImageTransform)
            .property(QStringLiteral("subtext"), &S::subtext, &S::setSubtext)
            .keys([](const QString &format) {
                // Starts from the base class's keys for the format and adds the stamp's own only
                // where they are missing, so no added key appears twice. A new archived member
                // needs an entry here and a line in archivedPropertyCopy().
                QStringList keys = QYLPDFOSAnnotation::staticModelClass().propertyKeysInFormat(format);
                for (const char *k : {"subject", "image", "imageTransform", "subtext", "hasAppearanceStream"})
                    if (!keys.contains(QLatin1String(k))) keys << QString::fromLatin1(k);
                return keys;
            })
            .transformer(QStringLiteral("image"), imageTransformer)
            .transformer(QStringLiteral("imageTransform"), transformTransformer));
    return cls;
}

QYLPDFOSAnnotationPtr QYLPDFOSStampAnnotation::archivedPropertyCopy() const
{
    // Only an exact stamp is copied here. An instance of a subclass gets a null pointer, since a
    // plain stamp built from it would lose whatever the subclass adds.
    if (typeid(*this) != typeid(QYLPDFOSStampAnnotation)) return nullptr;
    auto c = std::make_shared<QYLPDFOSStampAnnotation>();
    // The annotation's keys, then the stamp's, as the class object lists them.
    c->setArchivedPropertiesFrom(*this);
    c->setSubject(subject());
    // A null image also drops its orientation, just as the "image" property does: its getter
    // yields an invalid variant and its setter turns that into a default stamp image.
    c->m_image = m_image.image.isNull() ? QYLPDFOSStampImage() : m_image;
    c->setImageTransform(imageTransform());
    c->setSubtext(subtext());
    c->setHasAppearanceStream(hasAppearanceStream());
    c->didLoadModelInstance();
    return c;
}

// ---------------------------------------------------------------- class operations

QString QYLPDFOSStampAnnotation::alphanumericSubject(const QString &subject)
{
    QString out;
    out.reserve(subject.size());
    // Marks are kept so that a letter followed by a combining accent does not lose the accent.
    for (const QChar c : subject)
        if (c.isLetterOrNumber() || c.isMark()) out.append(c);
    return out;
}

QString QYLPDFOSStampAnnotation::normalizedSubject(const QString &subject)
{
    return alphanumericSubject(subject).toLower();
}

// Used in both directions: PDFNamePrefixForSubject() searches the lists for a subject, and the
// dictionary reader strips the keys from /Name. Spelling and spaces in the lists are free, since
// entries are normalised before comparison: "SignHere" also matches "Sign Here".
const QHash<QString, QStringList> &QYLPDFOSStampAnnotation::prefixDictionary()
{
    static const QHash<QString, QStringList> prefixes{
        {QStringLiteral("SB"),
         {QStringLiteral("Approved"), QStringLiteral("Not Approved"), QStringLiteral("Draft"), QStringLiteral("Final"),
          QStringLiteral("Completed"), QStringLiteral("Confidential"), QStringLiteral("For Public Release"),
          QStringLiteral("Not For Public Release"), QStringLiteral("For Comment"), QStringLiteral("Void"),
          QStringLiteral("Preliminary Results"), QStringLiteral("Information only"), QStringLiteral("Rejected")}},
        {QStringLiteral("SH"),
         {QStringLiteral("Accepted"), QStringLiteral("InitialHere"), QStringLiteral("SignHere"), QStringLiteral("Witness")}},
    };
    return prefixes;
}

QString QYLPDFOSStampAnnotation::PDFNamePrefixForSubject(const QString &subject)
{
    const QString n = normalizedSubject(subject);
    // A subject made only of spaces or punctuation normalises to nothing and has no prefix.
    if (n.isEmpty()) return QString();
    for (const char *prefix : {"SB", "SH"}) {
        const QString p = QString::fromLatin1(prefix);
        for (const QString &name : prefixDictionary().value(p))
            if (normalizedSubject(name) == n) return p;
    }
    // Callers test this result with isNull(), so "no prefix" must stay a null string and not
    // merely an empty one.
    return QString();
}

QYLColor QYLPDFOSStampAnnotation::stampColorForSubject(const QString &subject)
{
    // Keys must be in normalised form, lower case without spaces, or the lookup misses them. A
    // subject may have a colour here without having a prefix, as "topsecret" does.
    static const QHash<QString, QYLColor> colors{
        {QStringLiteral("approved"), rgb(0.207, 0.345, 0.101)},   {QStringLiteral("completed"), rgb(0.207, 0.345, 0.101)},
        {QStringLiteral("final"), rgb(0.207, 0.345, 0.101)},      {QStringLiteral("void"), rgb(0.481, 0, 0.054)},
        {QStringLiteral("notapproved"), rgb(0.481, 0, 0.054)},    {QStringLiteral("topsecret"), rgb(0.481, 0, 0.054)},
        {QStringLiteral("initialhere"), rgb(0.197, 0.14, 0.426)}, {QStringLiteral("signhere"), rgb(0.347, 0, 0.04)},
        {QStringLiteral("witness"), rgb(0.789, 0.63, 0.263)},
    };
    // Subjects not in the table, "Draft" and the empty one included, get this dark blue, so the
    // result is a usable colour for any input.
    return colors.value(normalizedSubject(subject), rgb(0.077, 0.107, 0.31));
}

bool QYLPDFOSStampAnnotation::IsSignatureSubject(const QString &subject)
{
    const QString n = normalizedSubject(subject);
    return n == QLatin1String("initialhere") || n == QLatin1String("signhere") || n == QLatin1String("witness");
}

// ---------------------------------------------------------------- making stamps

QYLPDFOSStampAnnotation::QYLPDFOSStampAnnotation() : QYLPDFOSAnnotation(QYLPDFOSAnnotationTypeStamp) {}

std::shared_ptr<QYLPDFOSStampAnnotation> QYLPDFOSStampAnnotation::create()
{
    return std::make_shared<QYLPDFOSStampAnnotation>();
}

std::shared_ptr<QYLPDFOSStampAnnotation> QYLPDFOSStampAnnotation::createWithSubject(const QString &subject)
{
    auto a = create();
    a->initWithSubject(subject);
    return a;
}

std::shared_ptr<QYLPDFOSStampAnnotation> QYLPDFOSStampAnnotation::createWithAnnotationDictionary(
    const PDFReaderDictionary &dictionary, const PDFReaderArray &annots)
{
    auto a = create();
    a->initWithAnnotationDictionary(dictionary, annots);
    return a;
}

void QYLPDFOSStampAnnotation::initWithSubject(const QString &subject)
{
    m_subject = subject;
    setColor(stampColorForSubject(subject));
}

void QYLPDFOSStampAnnotation::initWithAnnotationDictionary(const PDFReaderDictionary &dictionary,
                                                           const PDFReaderArray &annots)
{
    QYLPDFOSAnnotation::initWithAnnotationDictionary(dictionary, annots);
    // An invalid dictionary leaves the stamp's subject and subtext as they were.
    if (!dictionary.isValid()) return;
    setSubject(QYLPDFOSStringForName(dictionary, "Subj"));
    setSubtext(QYLPDFOSStringForName(dictionary, "QYLPDFOSSubtext"));
    // Without /Subj the subject is recovered from /Name: "SBNotApproved" becomes "NotApproved",
    // which still normalises to "notapproved" and finds its prefix again. A name without a known
    // prefix is taken whole.
    if (m_subject.isEmpty()) {
        const QString name = QYLPDFOSStringForName(dictionary, "Name");
        QString subject = name;
        // Tests the original name, not the shortened one, so at most one prefix is removed and the
        // hash's iteration order does not matter.
        for (auto it = prefixDictionary().cbegin(); it != prefixDictionary().cend(); ++it)
            if (name.startsWith(it.key())) subject = name.mid(it.key().size());
        setSubject(subject);
    }
}

bool QYLPDFOSStampAnnotation::initWithLegacyCoder(KeyedUnarchiver &coder)
{
    if (!QYLPDFOSAnnotation::initWithLegacyCoder(coder)) return false;
    if (coder.containsValue(QStringLiteral("subject"))) setSubject(coder.decodeString(QStringLiteral("subject")));
    if (coder.containsValue(QStringLiteral("image"))) {
        const QVariant v = coder.decodeValue(QStringLiteral("image"));
        const QImage image = QImage::fromData(v.toByteArray());
        // Image data that cannot be decoded leaves the current image alone and does not by itself
        // make decoding fail.
        if (!image.isNull()) setImage(image);
    }
    // Asked after the last read, so that an error in any of the reads above is reported.
    return !coder.failed();
}

void QYLPDFOSStampAnnotation::setSubject(const QString &subject)
{
    m_subject = subject;
    setDirty(true);
}

// Replaces picture and orientation together; a call without an orientation resets it to Up.
void QYLPDFOSStampAnnotation::setImage(const QImage &image, QYLPDFOSImageOrientation orientation)
{
    m_image.image = image;
    m_image.orientation = orientation;
}

// ---------------------------------------------------------------- drawing

void QYLPDFOSStampAnnotation::drawInContext(QYLDrawingContext *context)
{
    if (isDeleted() || !context || !context->isValid()) return;
    if (hasAppearanceStream()) {
        context->saveGState();
        const bool drawn = QYLPDFOSRenderAppearanceStream(this, context);
        // Restored before the result is looked at, so a stream that failed part way leaves no clip
        // or transform behind for the fallback drawing.
        context->restoreGState();
        if (drawn) return;
    }
    // This pair also undoes the transforms that the image and frame code apply without restoring
    // them.
    context->saveGState();
    if (!m_image.image.isNull()) drawImageInContext(context);
    else drawVectorArtInContext(context);
    context->restoreGState();
}

QTransform QYLPDFOSStampAnnotation::imageDrawingTransform(const QRectF &box, const QSizeF &clipSize,
                                                          QYLPDFOSImageOrientation orientation,
                                                          const QTransform &imageTransform, QRectF *drawBox)
{
    Q_UNUSED(clipSize);
    const int o = int(orientation);
    // Codes 1 and 5 are half turns, 2 and 6 a quarter turn one way, 3 and 7 a quarter turn the
    // other way. 4 to 7 are the mirrored forms of 0 to 3.
    double angle = 0;
    bool swap = false;
    if (o == 1 || o == 5) angle = kPi;
    else if (o == 2 || o == 6) { angle = kPi / 2; swap = true; }
    else if (o == 3 || o == 7) { angle = -kPi / 2; swap = true; }
    QRectF target = box;
    // A quarter turn swaps the sides, so the image is first laid into a box with swapped sides.
    // For a 100 by 50 box the target is 50 by 100, which covers 100 by 50 again once turned.
    if (swap) target = QRectF(box.x(), box.y(), double(float(box.height())), double(float(box.width())));
    if (drawBox) *drawBox = target;

    // QTransform products apply the left factor first, so the order is: centre to the origin, the
    // stamp's own transform, mirror, turn, back to the box. For box (0, 0, 100, 50) and code 2,
    // the target's corner (0, 0) goes to (-25, -50), turns to (50, -25) and lands on (100, 0).
    QTransform m = QTransform::fromTranslate(-(target.x() + target.width() / 2), -(target.y() + target.height() / 2));
    if (!isAllZero(imageTransform)) m = m * imageTransform;
    // Mirrored forms flip about the box's centre, which now lies at the origin.
    if (o >= 4 && o <= 7) m = m * QTransform(-1, 0, 0, 1, 0, 0);
    if (angle != 0) m = m * QTransform().rotateRadians(angle);
    // Uses the centre of the original box, not of the target: after a swap the two centres differ.
    m = m * QTransform::fromTranslate(box.x() + box.width() / 2, box.y() + box.height() / 2);
    return m;
}

void QYLPDFOSStampAnnotation::drawImageInContext(QYLDrawingContext *context)
{
    QPainter *p = context->painter();
    QRectF clip = p->hasClipping() ? p->clipBoundingRect()
                                   : p->transform().inverted().mapRect(QRectF(0, 0, p->device()->width(), p->device()->height()));
    QRectF target;
    const QTransform m = imageDrawingTransform(boundingBox(), clip.size(), m_image.orientation, m_imageTransform, &target);
    // The target rectangle is expressed in the coordinates before this transform, so the two
    // belong together; drawing into the bounding box instead would stretch images with a quarter
    // turn.
    context->concatCTM(m);
    context->drawImage(target, m_image.image);
}

void QYLPDFOSStampAnnotation::drawVectorArtInContext(QYLDrawingContext *context)
{
    const QRectF box = boundingBox();
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    if (m_subject != QLatin1String("Accepted") && m_subject != QLatin1String("Rejected")) {
        drawFramedBoxInContext(context);
        return;
    }
    // Maps a 100 by 100 design square onto the box. The member calls put each new step in front,
    // so a point is turned first, then scaled, then moved. Unturned, in box (10, 20, 200, 50),
    // design point (50, 50) lands on (110, 45). The signed cast gives back negative angles held in
    // the unsigned rotation.
    const QTransform design = QTransform::fromTranslate(x, y).scale(w / 100, h / 100).rotate(double(qint64(rotation())));
    const float s = std::min(float(w / 100), float(h / 100));
    QPainterPath path;
    auto P = [&design](double px, double py) { return design.map(QPointF(px, py)); };
    if (m_subject == QLatin1String("Accepted")) {
        path.moveTo(P(15.51, 50.08));
        path.lineTo(P(5.5, 43.37));
        path.cubicTo(P(5.5, 43.37), P(30.18, 9.95), P(30.7, 6.52));
        path.cubicTo(P(30.95, 4.81), P(41.27, 26), P(58.07, 45.67));
        path.cubicTo(P(74.92, 65.37), P(97.14, 83.03), P(95.49, 84.17));
        path.cubicTo(P(93.76, 85.35), P(89.4, 84.7), P(83.33, 90.42));
        path.cubicTo(P(77.74, 95.68), P(78.69, 93.38), P(78.69, 93.38));
        path.lineTo(P(30.7, 32.84));
        path.lineTo(P(21.1, 56.53));
        path.lineTo(P(15.51, 50.08));
        path.closeSubpath();
        drawShape(context, path, box, rgb(0.704, 0.915, 0.49), rgb(0.349, 0.506, 0.208), rgb(0.259, 0.412, 0.133), s);
    } else {
        // Twelve corners of the cross in order, with the first repeated at the end.
        const double pts[][2] = {{6.5, 20.01},   {37.21, 49.5},  {6.5, 80.21},   {18.79, 92.5},  {49.5, 61.79},
                                 {80.21, 92.5},  {92.5, 80.21},  {61.79, 49.5},  {92.5, 20.01},  {80.21, 6.5},
                                 {49.5, 37.21},  {18.79, 6.5},   {6.5, 20.01}};
        path.moveTo(P(pts[0][0], pts[0][1]));
        for (size_t i = 1; i < std::size(pts); ++i) path.lineTo(P(pts[i][0], pts[i][1]));
        path.closeSubpath();
        drawShape(context, path, box, rgb(0.957, 0.549, 0.467), rgb(0.71, 0.157, 0.125), rgb(0.561, 0.065, 0.059), s);
    }
}

// Resizes the frame for a turn about its centre. Each side is squared and divided by its turned
// extent, cut to a whole number. A 100 by 100 box at 45 degrees has extent 141, so the sides
// become about 70.9 and the turned square fits the original box.
QRectF QYLPDFOSStampAnnotation::rotatedFrameBox(const QRectF &box, quint64 rotation)
{
    if (rotation == 0) return box;
    const double theta = double(qint64(rotation)) * kPi / 180;
    double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    const double a = std::abs(std::trunc(w * std::cos(theta) + h * std::sin(theta)));
    const double b = std::abs(std::trunc(h * std::cos(theta) + w * std::sin(theta)));
    // A turn that leaves no width (or height) to divide by keeps that side as it is.
    const double w2 = a > 0 ? w * w / a : w;
    const double h2 = b > 0 ? h * h / b : h;
    // The shift that recentres the box is rounded to whole units: in the 45 degree example it is
    // 15 instead of 14.54.
    x += std::round(float((w - w2) / 2));
    y += std::round(float((h - h2) / 2));
    return QRectF(x, y, w2, h2);
}

void QYLPDFOSStampAnnotation::drawFramedBoxInContext(QYLDrawingContext *context)
{
    QRectF box = boundingBox();
    const quint64 rot = rotation();
    // Turns about the centre of the unresized box. This happens before the save below on purpose:
    // the text is drawn after the matching restore and must still be turned with the frame.
    if (rot != 0) {
        const QPointF c = box.center();
        context->translateCTM(c.x(), c.y());
        context->rotateCTM(double(qint64(rot)) * kPi / 180);
        context->translateCTM(-c.x(), -c.y());
    }
    context->saveGState();
    box = rotatedFrameBox(box, rot);
    const double x = box.x(), y = box.y(), w = box.width(), h = box.height();
    // The inset of 8 equals the corner radius, so the straight edges end exactly where the corner
    // arcs begin. It is also the margin around the text.
    double ix = x + 8, iy = y + 8, iw = w - 16, ih = h - 16;
    const bool signature = IsSignatureSubject(m_subject);
    // Gives a fifth of the inner width to the pointed end. In a frame 216 wide, iw is 200, the
    // left edge moves in by another 40 and 160 remain for the text.
    if (signature) {
        const double t = std::round(iw / 5);
        ix += t;
        iw -= t;
    }
    constexpr qreal radius = 8;
    QPainterPath outline;
    outline.moveTo(ix, y);
    outline.lineTo(ix + iw, y);
    addArcToPoint(outline, QPointF(x + w, y), QPointF(x + w, iy), radius);
    outline.lineTo(x + w, iy + ih);
    addArcToPoint(outline, QPointF(x + w, y + h), QPointF(ix + iw, y + h), radius);
    outline.lineTo(ix, y + h);
    // The point sits at half the frame's height, and closing the path draws its second edge back
    // to the start. Other subjects get two more rounded corners instead.
    if (signature) {
        outline.lineTo(x, iy + ih / 2);
    } else {
        addArcToPoint(outline, QPointF(x, y + h), QPointF(x, iy + ih), radius);
        outline.lineTo(x, iy);
        addArcToPoint(outline, QPointF(x, y), QPointF(ix, y), radius);
    }
    outline.closeSubpath();

    const QString prefix = PDFNamePrefixForSubject(m_subject);
    // A standard subject standing alone is shown in capitals and in the oblique face. With a
    // subtext, or for a free subject, the text appears as it was entered.
    const bool upper = m_subtext.isEmpty() && !prefix.isNull();
    const QYLColor own = color();
    // The stamp's own colour counts only with a subtext or a subject without prefix. "Approved"
    // alone is therefore drawn in its standard green even if another colour is set, while the same
    // stamp with a subtext uses the set colour.
    const QYLColor c = own.isValid() && (!m_subtext.isEmpty() || prefix.isNull()) ? own : stampColorForSubject(m_subject);
    if (c.isValid()) {
        context->saveGState();
        QLinearGradient gradient(QPointF(x, y), QPointF(x + w, y + h));
        // The fill is a lighter, partly transparent tint of the colour, while outline and text use
        // the colour itself and so stand out from it.
        gradient.setColorAt(0, qylpdf_lightenedColorWithDelta(c, 0.82).withAlpha(0.8).toQColor());
        gradient.setColorAt(1, qylpdf_lightenedColorWithDelta(c, 0.6).withAlpha(0.8).toQColor());
        context->painter()->fillPath(outline, QBrush(gradient));
        context->restoreGState();
        context->setStrokeColor(c);
        context->setLineWidth(2);
        context->strokePath(outline);
    }
    context->restoreGState();

    if (m_subject.isEmpty() && m_subtext.isEmpty()) return;
    // The size of 3 does not set the visible size, since the text is stretched to its box
    // afterwards. It only affects the measuring, where a small size keeps long subjects from
    // wrapping.
    const QFont font = QYLPDFOSAnnotationText::fontForName(
        upper ? QStringLiteral("Helvetica-BoldOblique") : QStringLiteral("Helvetica-Bold"), 3);
    const QString subject = upper ? m_subject.toUpper() : m_subject;
    const QYLColor textColor = c.isValid() ? c : rgb(0, 0, 0);
    // With y growing upwards, the half starting at iy + ih / 2 is the upper one, so the subject
    // stands above the subtext.
    if (!m_subtext.isEmpty()) {
        drawStretchedText(context, subject, font, textColor, QRectF(ix, iy + ih / 2, iw, ih / 2));
        drawStretchedText(context, m_subtext, font, textColor, QRectF(ix, iy, iw, ih / 2));
    } else {
        drawStretchedText(context, subject, font, textColor, QRectF(ix, iy, iw, ih));
    }
}

// ---------------------------------------------------------------- writing

QList<QByteArray> QYLPDFOSStampAnnotation::pdfDataRepresentationsWithOptions(const QVariantMap &options)
{
    using namespace QYLPDFOSAnnotationDictionaryWriter;
    // A copy, so that the number of a newly made stream can be added for the dictionary's tail
    // without changing the caller's options.
    QVariantMap streamOptions = options;
    QList<QByteArray> stream;
    if (!options.contains(kQYLPDFOSRepresentationAPStreamNumber)) {
        const quint64 first = options.value(kQYLPDFOSRepresentationFirstObjectNumber).toULongLong();
        const QRectF box = boundingBox();
        stream = QYLPDFOSAppearanceStreamBuilder::createAppearanceStreamWithRect(box, first, [this, box](QPainter *p) {
            // The builder's painter runs y-down from the box's top-left corner; the stamp draws
            // in page space, y-up.
            p->translate(0, 2 * box.y() + box.height());
            // Together with the shift this maps y to 2 * box.y + height - y. For a box at y = 100
            // with height 50, the lower edge 100 goes to 150 and the upper edge 150 to 100, so the
            // box lands on itself upside down.
            p->scale(1, -1);
            QYLDrawingContext context(p, box.size(), QYLDrawingContext::Origin::TopLeft);
            drawInContext(&context);
        });
        // The flag is set only after the drawing, because drawInContext() consults it to choose
        // between stream and fallback art. If no stream was made, the annotation is written
        // without a reference to one and the flag stays as it was.
        if (!stream.isEmpty()) {
            // The reference points to the object after the annotation itself: with first = 12 the
            // stream is object 13.
            streamOptions.insert(kQYLPDFOSRepresentationAPStreamNumber, qulonglong(first + 1));
            setHasAppearanceStream(true);
        }
    }

    const QString prefix = PDFNamePrefixForSubject(m_subject);
    // Only standard subjects get a /Name. Others are kept through /Subj alone, which the reader
    // tries first anyway.
    const QByteArray name =
        prefix.isNull() ? QByteArray() : nameEntry(QStringLiteral("Name"), prefix + alphanumericSubject(m_subject));
    // mid(1) drops the first character of the encoded name because the literal before it already
    // ends with the slash.
    QByteArray data = "<</Type /Annot /Subtype /" + QYLPDFOSPDFSyntax::qylpdf_name(typeString()).mid(1) + " /F 4 ";
    const QYLColor c = color();
    // Without a colour the opacity is left out as well, since both entries are written together.
    if (c.isValid()) data += "/C" + colorTriple(c) + "/CA " + number(alpha()) + ' ';
    QYLPDFOSAdditions::qylpdf_appendDataString(data, pdfRectString());
    data += ' ' + name + ' ';
    const QByteArray subj = textEntry(QStringLiteral("Subj"), m_subject);
    if (!subj.isEmpty()) data += subj + ' ';
    const QByteArray sub = textEntry(QStringLiteral("QYLPDFOSSubtext"), m_subtext);
    if (!sub.isEmpty()) data += sub + ' ';
    // Takes streamOptions, not options, so that the tail can refer to the stream made above.
    appendEscapedContents(data, streamOptions);
    data += ">>";
    // The annotation's dictionary must come first and the stream's objects after it, to agree with
    // the numbers first and first + 1 used above.
    QList<QByteArray> out{data};
    out += stream;
    return out;
}

QString QYLPDFOSStampAnnotation::description() const
{
    // Both values go into one arg() call, which fills the places in a single pass, so a subject
    // containing "%1" is printed unchanged.
    return QYLPDFOSAnnotation::description()
         + QStringLiteral(" - image:%1 subject:%2>")
               .arg(m_image.image.isNull() ? QStringLiteral("(null)")
                                           : QStringLiteral("%1x%2").arg(m_image.image.width()).arg(m_image.image.height()),
                    m_subject);
}
