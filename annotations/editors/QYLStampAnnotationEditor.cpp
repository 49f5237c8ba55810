#include "annotations/editors/QYLStampAnnotationEditor.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>

QYLStampEditor::QYLStampEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                               bool isNew, QWidget *parent)
    : QYLEightControlPointAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    const QVariant name = annotation ? annotation->objectForKey(QStringLiteral("Name")) : QVariant();
    m_isCustomStamp = QYLPDFValue::content(QYLPDFValue::resolved(name)) == QLatin1String("CustomStamp");
    m_initStampType = m_isCustomStamp ? 2 : 1;
}

void QYLStampEditor::showControlPoint()
{
    if (m_isLocked) return;
    for (int i = 0; i < m_controlPoints.size(); ++i) {
        QYLControlPoint *point = m_controlPoints[i];
        if (i % 2 == 0) {
            point->show();
            point->raise();
        } else {
            point->hide();
        }
    }
}

void QYLStampEditor::controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition)
{
    if (m_isLocked) return;
    const int index = int(m_controlPoints.indexOf(point));
    if (index < 0 || index % 2 != 0 || m_controlPoints.size() != 8) return;
    const QRectF onView = annotRectOnView();
    const double W = onView.width(), H = onView.height();
    // A stamp without a finite area on screen has no proportions to keep.
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return;
    const QPointF O = m_controlPoints[(index + 4) % 8]->center();
    const QRectF box = QRectF(O, targetPosition).normalized();
    const float k = float(std::min(box.width() / W, box.height() / H));
    const float kx = float(std::floor(double(k) * W) / W);
    const float ky = float(std::floor(double(k) * H) / H);
    const double s = double(std::min(kx, ky));
    // From the opposite corner towards the dragged one (y grows downwards here).
    static const QPointF signs[8] = { { -1, -1 }, {}, { -1, 1 }, {}, { 1, 1 }, {}, { 1, -1 }, {} };
    const QPointF target(O.x() + signs[index].x() * W * s, O.y() + signs[index].y() * H * s);
    QYLEightControlPointAnnotationEditor::controlPointMoved(point, target);
}

void QYLStampEditor::updateAnnotationRect(const QRectF &rect)
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    if (!stamp || !std::isfinite(rect.x()) || !std::isfinite(rect.y())) return;
    const QRectF present = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->objectForKey(QStringLiteral("Rect")))).normalized();
    // A move keeps the size as it is, whatever it is.
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-3 * std::max(1.0, std::abs(b)); };
    if (same(rect.width(), present.width()) && same(rect.height(), present.height())) {
        stamp->setObject(QYLRectToNumberArray(QRectF(rect.topLeft(), present.size())), QStringLiteral("Rect"));
        return;
    }
    if (!(rect.height() > 15) || !std::isfinite(rect.height())) return;
    if (!(present.width() > 0) || !(present.height() > 0) || !std::isfinite(present.width()) || !std::isfinite(present.height()))
        return;
    const double width = present.width() * rect.height() / present.height();
    if (!std::isfinite(width) || !std::isfinite(rect.x()) || !std::isfinite(rect.y())) return;
    stamp->setObject(QYLRectToNumberArray(QRectF(rect.x(), rect.y(), width, rect.height())), QStringLiteral("Rect"));
}

void QYLStampEditor::setEditorState(int state)
{
    QYLEightControlPointAnnotationEditor::setEditorState(state);
    if (state == 1) {
        m_isCreated = true;
        m_isNew = false;
        m_movable = true;
        m_resizable = true;
    }
}

void QYLStampEditor::setStampImage(const QImage &image) { m_stampImage = image; }

QRectF QYLStampEditor::placementRect(const QPointF &pagePoint, const QRectF &pageBox) const
{
    QSizeF size(kDefaultStampWidth, kDefaultStampHeight);
    const QImage picture = !m_stampImage.isNull() ? m_stampImage : (annotation() ? annotation()->attachedStampImage() : QImage());
    if (m_isCustomStamp && !picture.isNull()) {
        const QSizeF points = VUQExtra::pointSize(picture);
        const double longer = std::max(points.width(), points.height());
        if (longer > 0) size = points * (kDefaultPictureSide / longer);
    }
    // A page smaller than the stamp gets it shrunk to fit, its aspect kept.
    if (pageBox.isValid() && (size.width() > pageBox.width() || size.height() > pageBox.height()))
        size.scale(pageBox.size(), Qt::KeepAspectRatio);
    QRectF rect(QPointF(pagePoint.x() - size.width() / 2, pagePoint.y() - size.height() / 2), size);
    if (pageBox.isValid()) rect = QYLClampRectInRect(rect, pageBox);
    return rect;
}

void QYLStampEditor::placeAt(const QPointF &location)
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    if (!stamp) return;
    const std::shared_ptr<QYLPDFPage> pg = page();
    const QRectF box = pg ? pg->pageMediabox() : QRectF();
    const QRectF rect = placementRect(convertToPagePoint(location), box);
    stamp->setObject(QYLRectToNumberArray(rect), QStringLiteral("Rect"));
    if (m_isCustomStamp && !m_stampImage.isNull()) stamp->setObject(m_stampImage, QStringLiteral("Image"));
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 2);
    // The state field is set directly: the stamp stays new until its commit adds it.
    m_editorState = 1;
    m_isCreated = true;
    m_movable = true;
    m_resizable = true;
    createControlPoint();
    updateControlPointLocation();
    showControlPoint();
    update();
}

void QYLStampEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    const std::shared_ptr<QYLPDFPage> pg = page();
    const QVariant picture = stamp ? stamp->objectForKey(QStringLiteral("Image")) : QVariant();
    if (editor == this && m_isCustomStamp && shouldAddAnnotationWhenDone() && pg && picture.metaType().id() == QMetaType::QImage) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (picture.value<QImage>().save(&buffer, "PNG")) {
            const QVariantMap dictionary { { QStringLiteral("Length"), qint64(png.size()) } };
            if (const QYLStreamObjectPtr stream = pg->addStreamObjectWithData(png, dictionary))
                stamp->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Image"));
        }
    }
    QYLEightControlPointAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

void QYLStampEditor::onTap(const QPointF &location)
{
    if (m_editorState == 0) {
        placeAt(location);
        return;
    }
    QYLEightControlPointAnnotationEditor::onTap(location);
}

void QYLStampEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    // A stamp is placed by a tap; a drag before that does nothing.
    if (m_editorState == 0) return;
    QYLEightControlPointAnnotationEditor::dragging(phase, location, translation);
}
