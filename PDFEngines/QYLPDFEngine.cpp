/*
 * Implements what engines share: boxed object references, the page geometry and a test for PDF
 * files that open. pageCTM feeds the virtual pageMediaBox and pageRotate into pageTransform, and
 * the point and rectangle methods map through its result or the inverse, so a change to that
 * arithmetic moves them all.
 */
#include "PDFEngines/QYLPDFEngine.h"

#include "PDFEngines/QYLURLAdditions.h"
#include "foundation/QYLStringAdditions.h"
#include "platform/QYLError.h"
#include "platform/QYLFileNames.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QFileInfo>
#include <cmath>

namespace QYLRefValue {
QVariant valueWithRef(const QYLObjectRef &ref)
{
    return QVariant::fromValue(ref);
}

QYLObjectRef refValue(const QVariant &value)
{
    // The exact type is required because canConvert also accepts types that merely have a
    // conversion.
    return value.canConvert<QYLObjectRef>() && value.typeId() == QMetaType::fromType<QYLObjectRef>().id()
        ? value.value<QYLObjectRef>()
        : QYLObjectRef {};
}
} // namespace QYLRefValue

QYLPDFEngine::QYLPDFEngine(const QString &path)
    : m_filePath(path), m_engineID(QYLExtension::stringWith8RandomChars())
{
    m_relationMapping.reserve(100);
}

QYLPDFEngine::~QYLPDFEngine() = default;

bool QYLPDFEngine::writePDFFile(const QString &, QYLError *)
{
    return false;
}

QTransform QYLPDFEngine::pageTransform(const QRectF &m, int pageRotation, double zoom, int rotate)
{
    // % keeps the sign in C++: a turn of -90 on an unrotated page gives -90, then 270.
    int a = (rotate + pageRotation) % 360;
    if (a < 0) a += 360;
    const double minX = m.left(), maxX = m.right(), minY = m.top(), maxY = m.bottom();
    QPointF t;
    // Each case moves to the origin the corner that ends at the upper left. For a 612 × 792 page
    // at angle 0 and zoom 2, (0, 792) maps to (0, 0) and (612, 0) to (1224, 1584).
    switch (a) {
    case 270: t = QPointF(-maxX, -maxY); break;
    case 180: t = QPointF(-maxX, -minY); break;
    case 90: t = QPointF(-minX, -minY); break;
    default: t = QPointF(-minX, -maxY); break;
    }
    // The translation applies first, then the scale, then the rotation.
    const double radians = static_cast<float>(a * M_PI / 180.0);
    // The angle was rounded to float, so the cosine at 90 degrees is about -4e-8, not 0; compare
    // mapped coordinates with a tolerance.
    const double c = std::cos(radians), s = std::sin(radians);
    const QTransform rotation(c, s, -s, c, 0, 0);
    return QTransform::fromTranslate(t.x(), t.y()) * QTransform::fromScale(zoom, -zoom) * rotation;
}

QTransform QYLPDFEngine::pageCTM(qint64 page, double zoom, int rotate)
{
    // pageTransform takes left and top as the minima, which holds only for a normalized box.
    return pageTransform(pageMediaBox(page).normalized(), pageRotate(page), zoom, rotate);
}

QPointF QYLPDFEngine::transfromPoint(const QPointF &point, qint64 page, double zoom, int rotate, bool inverse)
{
    QTransform t = pageCTM(page, zoom, rotate);
    // At zoom 0 the matrix has no inverse and Qt returns the identity, leaving the point
    // unchanged.
    if (inverse) t = t.inverted();
    return t.map(point);
}

QRectF QYLPDFEngine::transfromRect(const QRectF &rect, qint64 page, double zoom, int rotate, bool inverse)
{
    QTransform t = pageCTM(page, zoom, rotate);
    if (inverse) t = t.inverted();
    return t.mapRect(rect.normalized());
}

bool QYLPDFEngine::isValidPDFFile(const QString &path)
{
    if (path.isEmpty()) return false;
    const QUrl url = QUrl::fromLocalFile(path);
    // This comes before the file is opened, as the contents of such an item are not local yet.
    if (iCloudExtension::isUbiquitous(url) && !iCloudExtension::isDownloaded(url)) return false;
    if (!QYLFileNames::isFile(path)) return false;
    return PDFReaderDocument::openFile(path) != nullptr;
}
