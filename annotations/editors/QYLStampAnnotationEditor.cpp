/*
 * Places named and picture stamps on a page and keeps their proportions when they are moved,
 * resized or reopened. A gesture with nothing chosen yet stores its point in m_startPoint and
 * opens a picker. The answer returns through the delegate methods to placeNewStamp, which swaps in
 * the new annotation and calls placeAt. That stores the rectangle from placementRect and enters
 * state 1, where the base class carries out drags. m_editorState, m_isNew, m_isCustomStamp and
 * m_stampImage decide together whether a gesture asks, places or moves. A picked picture stays a
 * QImage on the annotation until editorDidFinishEditing turns it into a page stream.
 */
#include "annotations/editors/QYLStampAnnotationEditor.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/DeviceProfile.h"
#include "viewer/QYLPDFDocumentController.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tools/QYLStampStyleController.h"

#include <QBuffer>
#include <QTransform>
#include <algorithm>
#include <cmath>

QYLStampEditor::QYLStampEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                               bool isNew, QWidget *parent)
    : QYLEightControlPointAnnotationEditor(frame, annotation, pageView, isNew, parent)
{
    // A null annotation gives an empty name here and so counts as a named stamp, type 1.
    // m_isCustomStamp follows each later pick in placeNewStamp, while m_initStampType keeps the
    // kind of picker the editor asks with.
    const QVariant name = annotation ? annotation->objectForKey(QStringLiteral("Name")) : QVariant();
    m_isCustomStamp = QYLPDFValue::content(QYLPDFValue::resolved(name)) == QLatin1String("CustomStamp");
    m_initStampType = m_isCustomStamp ? 2 : 1;
}

void QYLStampEditor::showControlPoint()
{
    if (m_isLocked) return;
    // The handles run round the frame, so even indices are corners and odd ones are edge middles.
    // controlPointMoved relies on the same numbering.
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
    // Rejects a handle that is not in the list (index -1), an edge handle, and a list without
    // eight entries, since the opposite corner below is found by index arithmetic.
    if (index < 0 || index % 2 != 0 || m_controlPoints.size() != 8) return;
    const QRectF onView = annotRectOnView();
    const double W = onView.width(), H = onView.height();
    // A stamp without a finite area on screen has no proportions to keep.
    if (!(W > 0) || !(H > 0) || !std::isfinite(W) || !std::isfinite(H)) return;
    // Four places further round the ring of eight is the opposite corner, which stays fixed during
    // the drag: for handle 4 it is handle 0, for handle 6 it is handle 2.
    const QPointF O = m_controlPoints[(index + 4) % 8]->center();
    const QRectF box = QRectF(O, targetPosition).normalized();
    // The smaller ratio wins, so the scaled stamp fits inside the dragged box in both directions.
    // A 150 x 50 stamp dragged to a 200 x 100 box gets min(1.33, 2) = 1.33.
    const float k = float(std::min(box.width() / W, box.height() / H));
    // Rounds each side down to whole view units and turns it back into a factor; the smaller
    // factor is then used for both sides. For 150 x 50 at 1.33 the sides floor to 200 and 66, the
    // factors are 1.333 and 1.32, and the result is 198 x 66.
    const float kx = float(std::floor(double(k) * W) / W);
    const float ky = float(std::floor(double(k) * H) / H);
    const double s = double(std::min(kx, ky));
    // From the opposite corner towards the dragged one (y grows downwards here).
    static const QPointF signs[8] = { { -1, -1 }, {}, { -1, 1 }, {}, { 1, 1 }, {}, { 1, -1 }, {} };
    // The direction comes from the handle's index and not from the pointer, so dragging a corner
    // past the opposite one does not flip the stamp.
    const QPointF target(O.x() + signs[index].x() * W * s, O.y() + signs[index].y() * H * s);
    QYLEightControlPointAnnotationEditor::controlPointMoved(point, target);
}

void QYLStampEditor::updateAnnotationRect(const QRectF &rect)
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    // Runs before the move branch because that branch writes the origin without checking it again.
    // A NaN or infinite coordinate must not reach "Rect".
    if (!stamp || !std::isfinite(rect.x()) || !std::isfinite(rect.y())) return;
    const QRectF present = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->objectForKey(QStringLiteral("Rect")))).normalized();
    // A move keeps the size as it is, whatever it is.
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-3 * std::max(1.0, std::abs(b)); };
    // Equality is relative with a floor of 1, so a 150 point side may differ by 0.15 and still
    // count as a move. The stored size is written back instead of the incoming one, so small
    // conversion differences do not add up over many moves.
    if (same(rect.width(), present.width()) && same(rect.height(), present.height())) {
        stamp->setObject(QYLRectToNumberArray(QRectF(rect.topLeft(), present.size())), QStringLiteral("Rect"));
        return;
    }
    // Written as a negated comparison so that a NaN height is refused too.
    if (!(rect.height() > 15) || !std::isfinite(rect.height())) return;
    if (!(present.width() > 0) || !(present.height() > 0) || !std::isfinite(present.width()) || !std::isfinite(present.height()))
        return;
    // The incoming width is ignored and derived from the height: a stored 150 x 50 resized to
    // height 60 becomes 180 x 60.
    const double width = present.width() * rect.height() / present.height();
    if (!std::isfinite(width) || !std::isfinite(rect.x()) || !std::isfinite(rect.y())) return;
    stamp->setObject(QYLRectToNumberArray(QRectF(rect.x(), rect.y(), width, rect.height())), QStringLiteral("Rect"));
}

void QYLStampEditor::setEditorState(int state)
{
    // The base class changes state first; the correction and the flags below then apply on top of
    // it. placeAt does not come through here, because clearing m_isNew would make asksAtTap return
    // false for the stamp just placed.
    QYLEightControlPointAnnotationEditor::setEditorState(state);
    if (state == 1) {
        // An existing stamp opened with proportions other than its text's is corrected.
        correctStampProportions();
        m_isCreated = true;
        m_isNew = false;
        m_movable = true;
        m_resizable = true;
    }
}

// Takes effect at the next placeAt; a stamp already on the page keeps its picture. With a null
// image, placementRect falls back on the picture attached to the annotation.
void QYLStampEditor::setStampImage(const QImage &image) { m_stampImage = image; }

namespace {

// Reads an entry as text after resolving it, so a value held through an indirect reference is read
// like a direct one.
QString textOf(const QYLPDFAnnotation &stamp, const char *key)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(stamp.objectForKey(QString::fromLatin1(key))));
}

// The bounding box of `rect` turned by `degrees` about its centre.
QRectF rotatedAboutCentre(const QRectF &rect, double degrees)
{
    // A quarter turn swaps the sides: 150 x 50 turned by 90 degrees becomes 50 x 150 around the
    // same centre. Returning early at zero keeps the rectangle free of rounding from the
    // transform.
    if (degrees == 0) return rect;
    const QPointF c = rect.center();
    QTransform turn;
    turn.translate(c.x(), c.y());
    turn.rotate(degrees);
    turn.translate(-c.x(), -c.y());
    return turn.mapRect(rect);
}

// Guards the divisions and the "Rect" writes in correctStampProportions; a NaN, infinite, zero or
// negative size fails it.
bool finiteArea(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) && r.width() > 0
        && r.height() > 0;
}

} // namespace

QSizeF QYLStampEditor::measuredStampSize(const QYLPDFAnnotation &stamp, bool onlySB)
{
    const QString fullName = textOf(stamp, "Name");
    QString name = QStringLiteral("Draft");
    QString prefix;
    if (!fullName.isEmpty()) {
        // Keeps the part after the last slash, or the whole name if it has none. The two-character
        // prefix is remembered even when it is not removed, because the "#D" test further down
        // needs it: "#DApproved" looks up "Approved" and is still treated as dynamic.
        name = fullName.section(QLatin1Char('/'), -1);
        // A name of fewer than two characters has no prefix.
        if (name.size() >= 2) prefix = name.left(2);
        const bool strip = onlySB ? prefix == QLatin1String("SB")
                                  : (prefix == QLatin1String("SB") || prefix == QLatin1String("SH") || prefix == QLatin1String("#D"));
        if (strip) name = name.mid(2);
    }
    const QYLStampStyle styles;
    QVariantMap style = styles.styleForStamp(name);
    if (style.isEmpty()) {
        // The fallback replaces name as well as style, so the widening test at the end sees the
        // subject's name. Spaces are removed first, which turns "Sign Here" into "SignHere".
        const QString subject = textOf(stamp, "Subj").remove(QLatin1Char(' '));
        if (!subject.isEmpty()) {
            name = subject;
            style = styles.styleForStamp(name);
        }
    }
    // Zero by zero means "cannot be measured". placementRect replaces it with the default size,
    // and correctStampProportions leaves the stamp untouched.
    if (style.isEmpty()) return QSizeF(0, 0);
    const bool dynamic = prefix == QLatin1String("#D");
    const QFont font = QYLStampDrawer::fontOfStyle(style.value(QStringLiteral("Font")).toString(),
                                                   qreal(float(style.value(QStringLiteral("Font_Size")).toDouble())));
    const QDateTime created = Util::dateFromPDFString(textOf(stamp, "CreationDate"));
    const QString text = QYLStampStyleController::stampText(style, dynamic, textOf(stamp, "T"), created);
    const QSizeF measured = QYLStampStyleController::measureText(text, font);
    const double padding = double(float(style.value(QStringLiteral("Padding")).toDouble()));
    // Padding is added once to each side's total, not once per edge. Text of 96 x 20 with padding
    // 4 gives 100 x 24, and a Witness stamp then becomes 125 x 24.
    double w = measured.width() + padding;
    const double h = measured.height() + padding;
    if (name == QLatin1String("Witness") || name == QLatin1String("InitialHere") || name == QLatin1String("SignHere")) w += w * 0.25;
    if (!std::isfinite(w) || !std::isfinite(h)) return QSizeF(0, 0);
    return QSizeF(w, h);
}

QRectF QYLStampEditor::placementRect(const QPointF &pagePoint, const QRectF &pageBox) const
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    QRectF rect;
    if (m_isCustomStamp) {
        QSizeF size(kDefaultStampWidth, kDefaultStampHeight);
        // A picture held by the editor goes before one already attached to the annotation. With
        // neither, the default 150 x 50 is used.
        const QImage picture = !m_stampImage.isNull() ? m_stampImage : (stamp ? stamp->attachedStampImage() : QImage());
        if (!picture.isNull()) {
            const QSizeF points = VUQExtra::pointSize(picture);
            const double longer = std::max(points.width(), points.height());
            // The longer side becomes 200 points whether the picture is larger or smaller: 400 x
            // 300 shrinks to 200 x 150, and 50 x 100 grows to 100 x 200.
            if (longer > 0) size = points * (kDefaultPictureSide / longer);
        }
        rect = QRectF(QPointF(pagePoint.x() - size.width() / 2, pagePoint.y() - size.height() / 2), size);
    } else {
        QSizeF size = stamp ? measuredStampSize(*stamp, false) : QSizeF();
        // A style that measures nothing still leaves a stamp that can be seen and grabbed.
        if (!(size.width() > 0) || !(size.height() > 0)) size = QSizeF(kDefaultStampWidth, kDefaultStampHeight);
        double w = size.width();
        double h = size.height();
        // The text's own width: a sign-here stamp's widening goes to its left.
        const QString name = stamp ? textOf(*stamp, "Name").section(QLatin1Char('/'), -1) : QString();
        // Strips the same prefixes as measuredStampSize does with onlySB false, so that the
        // widened names are recognised here too.
        const QString base = (name.size() >= 2 && (name.startsWith(QLatin1String("SB")) || name.startsWith(QLatin1String("SH"))
                                                   || name.startsWith(QLatin1String("#D"))))
            ? name.mid(2)
            : name;
        const bool widened =
            base == QLatin1String("Witness") || base == QLatin1String("InitialHere") || base == QLatin1String("SignHere");
        // Dividing by 1.25 recovers the width before widening. For a measured width of 125 that is
        // 100: x starts 50 left of the point and moves another 25 left, so the stamp runs from -75
        // to +50 and its text part stays centred on the tap.
        double x = pagePoint.x() - (widened ? (w / 1.25) / 2 : w / 2);
        if (widened) x -= (w / 1.25) * 0.25;
        rect = QRectF(x, pagePoint.y() - h / 2, w, h);
    }
    // Wider than 75 % of the page: fitted to that width, its proportions and centre kept.
    const double m = pageBox.isValid() ? pageBox.width() * 0.75 : 0;
    if (m > 0 && rect.width() > m) {
        const float ratio = float(rect.width() / rect.height());
        const double newHeight = m / double(ratio);
        rect = QRectF(rect.x() + (rect.width() - m) / 2, rect.y() + (rect.height() - newHeight) / 2, m, newHeight);
    }
    // Turning comes after the width limit, which therefore applies to the unturned stamp, and
    // before the page fit, which has to see the bounding box that is really stored.
    if (stamp) rect = rotatedAboutCentre(rect, QYLDrawerSupport::rotateOf(*stamp));
    // A page smaller than the stamp gets it shrunk to fit, its aspect kept.
    if (pageBox.isValid() && (rect.width() > pageBox.width() || rect.height() > pageBox.height())) {
        const QPointF c = rect.center();
        QSizeF size = rect.size();
        // QSizeF::scale can enlarge as well as shrink; the condition above makes sure at least one
        // side is too long, so here it shrinks.
        size.scale(pageBox.size(), Qt::KeepAspectRatio);
        rect = QRectF(c.x() - size.width() / 2, c.y() - size.height() / 2, size.width(), size.height());
    }
    // Clamping comes last, once the size fits the box, so a stamp placed near an edge is shifted
    // inside and may no longer be centred on the tap.
    if (pageBox.isValid()) rect = QYLClampRectInRect(rect, pageBox);
    return rect;
}

void QYLStampEditor::createNewStamp()
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    if (!stamp) return;
    const std::shared_ptr<QYLPDFPage> pg = page();
    // m_startPoint is in view coordinates and must be set before this call. Without a page the box
    // is invalid, and placementRect then skips its page limits.
    const QRectF rect = placementRect(convertToPagePoint(m_startPoint), pg ? pg->pageMediabox() : QRectF());
    stamp->setObject(QYLRectToNumberArray(rect), QStringLiteral("Rect"));
}

void QYLStampEditor::correctStampProportions()
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    if (!stamp || m_isCustomStamp) return;
    // Only the "SB" prefix is dropped here, so names starting with "SH" or "#D" are looked up
    // whole before the subject is tried.
    const QSizeF size = measuredStampSize(*stamp, true);
    if (!(size.width() > 0) || !(size.height() > 0)) return;
    const QRectF stored = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->objectForKey(QStringLiteral("Rect")))).normalized();
    if (!finiteArea(stored)) return;
    const double rotate = QYLDrawerSupport::rotateOf(*stamp);
    // "Rect" holds the turned bounding box, while the measured size belongs to upright text.
    // Turning back first makes the two comparable; for a quarter turn this swaps the sides back.
    const QRectF R = rotatedAboutCentre(stored, -rotate);
    if (!finiteArea(R)) return;
    const auto same = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
    // Equal scale factors in both directions mean the proportions already match, and "Rect" stays
    // unwritten.
    if (same(size.width() / R.width(), size.height() / R.height())) return;
    // The height is kept and the width follows. Text measuring 100 x 25 in a 150 x 50 rectangle
    // gives a factor of 2 and a corrected size of 200 x 50 around the same centre.
    const double f = double(float(R.height() / size.height()));
    const QPointF c = R.center();
    const QSizeF corrected(size.width() * f, size.height() * f);
    const QRectF result =
        rotatedAboutCentre(QRectF(c.x() - corrected.width() / 2, c.y() - corrected.height() / 2, corrected.width(), corrected.height()),
                           rotate);
    if (!finiteArea(result)) return;
    // Avoids rewriting "Rect" when turning the result back lands on the stored values within the
    // tolerance.
    if (same(result.x(), stored.x()) && same(result.y(), stored.y()) && same(result.width(), stored.width())
        && same(result.height(), stored.height()))
        return;
    stamp->setObject(QYLRectToNumberArray(result), QStringLiteral("Rect"));
}

void QYLStampEditor::placeAt(const QPointF &location)
{
    const std::shared_ptr<QYLPDFAnnotation> stamp = annotation();
    if (!stamp) return;
    // createNewStamp reads m_startPoint, so it is set first. "Rect" and "Image" are both stored
    // before the notifications below, so that whoever handles them finds a complete stamp.
    m_startPoint = location;
    createNewStamp();
    if (m_isCustomStamp && !m_stampImage.isNull()) stamp->setObject(m_stampImage, QStringLiteral("Image"));
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 2);
    // The state field is set directly: the stamp stays new until its commit adds it.
    m_editorState = 1;
    m_isCreated = true;
    m_movable = true;
    m_resizable = true;
    // The handles have to exist before they can be positioned, and are positioned before they are
    // shown.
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
    // The type test lets through a picture still held as a QImage; once "Image" holds a stream, a
    // second call does not encode it again. If encoding fails or no stream is returned, the entry
    // stays as it was.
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
    // Runs after the conversion, because the base class finishes the edit with whatever "Image"
    // holds at this moment.
    QYLEightControlPointAnnotationEditor::editorDidFinishEditing(editor, dismiss);
}

bool QYLStampEditor::asksAtTap() const
{
    // An existing stamp, or an editor that no longer places new ones, finishes at a tap.
    if (!m_isNew || !annotation()) return false;
    // With a stamp already placed, the next tap asks again. Before that, the answer depends on
    // whether something to place is known: a picture for type 2, a name for type 1.
    if (m_editorState == 1) return true;
    if (m_initStampType == 2) return m_stampImage.isNull() && annotation()->attachedStampImage().isNull();
    return textOf(*annotation(), "Name").isEmpty();
}

void QYLStampEditor::startConfigAnnotationAtPoint(const QPointF &location)
{
    // The pick arrives later through a delegate call that carries no position, so the point is
    // kept here for placeNewStamp.
    m_startPoint = location;
    if (m_initStampType == 2) doShowActionsheetSelectImageSourceFrom(location);
    else doShowStempSelectorFrom(location);
}

void QYLStampEditor::doShowStempSelectorFrom(const QPointF &location)
{
    QYLPDFDocumentController *viewer = documentController();
    if (!viewer) return;
    auto *chooser = new QYLStampStyleController;
    chooser->setObjectName(QStringLiteral("StampEditorChooser"));
    chooser->setDelegate(this);
    // Set before the viewer is called: if the answer came back during that call, placeNewStamp
    // would clear the flag, and setting it afterwards would leave it stuck on.
    m_awaitingPick = true;
    // From the 1 x 1 rectangle at the point on a tablet; on a phone the viewer presents it.
    viewer->presentToolScreen(chooser, this, QRect(location.toPoint(), QSize(1, 1)));
}

void QYLStampEditor::doShowActionsheetSelectImageSourceFrom(const QPointF &location)
{
    QYLPDFDocumentController *viewer = documentController();
    if (!viewer) return;
    m_awaitingPick = true;
    // The viewer's sheet, file dialog and size sheet; its answer comes back here.
    viewer->toolBarDidShowImageStampPicker(this, QRect(location.toPoint(), QSize(1, 1)));
}

void QYLStampEditor::createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save)
{
    QYLPDFDocumentController *viewer = documentController();
    if (!viewer) return;
    m_awaitingPick = true;
    viewer->createCustomStampAnnotationWithImageByTakePhoto(camera, position, save);
}

void QYLStampEditor::createStampAnnotationWithName(const QString &name)
{
    if (name.isEmpty()) return;
    // The empty rectangle is a placeholder that placeAt replaces. The null image marks the pick as
    // a named stamp in placeNewStamp.
    placeNewStamp(QYLAnnotationBuilder::stampAnnotationWithRect(QRectF(), QYLColor::rgb(1, 1, 0), name), QImage());
}

void QYLStampEditor::createCustomStampAnnotationWithImage(const QImage &image)
{
    if (image.isNull()) return;
    placeNewStamp(QYLAnnotationBuilder::customStampAnnotationWithRect(QRectF()), image);
}

void QYLStampEditor::placeNewStamp(const std::shared_ptr<QYLPDFAnnotation> &next, const QImage &image)
{
    m_awaitingPick = false;
    AnalyticsHelper::trackEvent(QStringLiteral("MakeStamp"));
    if (QYLPDFDocumentController *viewer = documentController(); viewer && DeviceProfile::current().isTablet())
        viewer->dismissViewerPopover(true);
    const std::shared_ptr<QYLPDFAnnotation> present = annotation();
    if (!next || !present) return;
    next->setIsNew(true);
    // The page's rotation is the default for a new stamp. When the pick replaces the empty stamp,
    // a "Rotate" entry on that one overrides it below.
    if (const std::shared_ptr<QYLPDFPage> pg = page(); pg && pg->pageRotate() != 0)
        next->setObject(QYLNumberValue(pg->pageRotate()), QStringLiteral("Rotate"));
    const QRectF presentRect = QYLRectFromNumberArray(QYLPDFValue::resolved(present->objectForKey(QStringLiteral("Rect"))));
    if (m_editorState == 0 || presentRect.isEmpty()) {
        // The empty stamp the editor was opened with: the pick takes its place.
        if (const QVariant rotate = present->objectForKey(QStringLiteral("Rotate")); rotate.isValid())
            next->setObject(rotate, QStringLiteral("Rotate"));
        takeNextAnnotWithoutCommit(next);
    } else {
        // The stamp placed before is committed (added to the page with its add record).
        changeAnnot(next);
    }
    // The tool stays what it was made for: a picture picked in the Stamp tool's chooser does
    // not turn its next tap into the Image tool's source sheet.
    m_isCustomStamp = !image.isNull();
    // Both fields must be current before placeAt: placementRect chooses between picture and text
    // by m_isCustomStamp, and placeAt stores m_stampImage. A named pick passes a null image, which
    // clears the previous picture.
    m_stampImage = image;
    placeAt(m_startPoint);
    // A drag that opened the picker had switched this off.
    m_dragAndResizeEnable = true;
    showMenu();
}

void QYLStampEditor::onTap(const QPointF &location)
{
    // The order matters: asking comes first, so the state 0 branch below is reached with something
    // to place or with an editor that no longer asks.
    if (asksAtTap()) {
        startConfigAnnotationAtPoint(location);
        return;
    }
    if (m_editorState == 0) {
        // A stamp already chosen is placed at the tap.
        placeAt(location);
        return;
    }
    QYLEightControlPointAnnotationEditor::onTap(location);
}

void QYLStampEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (phase == PanPhase::Began) {
        const bool outside = !annotRectOnView().contains(location);
        // asksAtTap is true for a new stamp even once it is placed, so the outside test is what
        // lets a drag starting on the stamp move it instead of opening the picker.
        if (m_isNew && (m_editorState == 0 || outside) && asksAtTap()) {
            // The drag asks what to place; the rest of it moves nothing.
            m_dragAndResizeEnable = false;
            startConfigAnnotationAtPoint(location);
            return;
        }
        // Decided once at the start and kept for the later phases of the same drag.
        m_dragAndResizeEnable = m_editorState == 1;
    }
    // A stamp is placed by a tap; a drag before that does nothing.
    if (m_editorState != 1 || !m_dragAndResizeEnable) return;
    QYLEightControlPointAnnotationEditor::dragging(phase, location, translation);
}
