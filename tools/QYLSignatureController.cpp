/*
 * Lets the user draw an ink signature on a white pad and stores it in the user defaults. The
 * constructor builds one ink annotation, fills the stroke and width lists from it and then builds
 * the widgets from those values. Pans and taps collect one stroke at a time in pad coordinates;
 * updateAnnotationData copies that stroke into the lists and the lists into the annotation, while
 * the live layer is fed the pan's points directly. Colour and thickness come back through popover
 * delegates and change both annotation and layer. Saving first computes the box with finish, then
 * serialises, stores the bytes and only after that tells the delegate.
 */
#include "tools/QYLSignatureController.h"

#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "widgets/QYLActionSheet.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "frame/QYLFormSheet.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "widgets/GestureRecognizer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <algorithm>
#include <cmath>

namespace {
constexpr int kBarHeight = 44;

// The recogniser as the pen's width reads it.
class RecognizerPan : public QYLSignatureController::PanInput {
public:
    // The recogniser is borrowed, not owned; onDragging makes this adapter on the stack for a
    // single event.
    explicit RecognizerPan(PanGestureRecognizer *pan) : m_pan(pan) {}
    QPointF velocityInView(const QObject *view) const override { return m_pan->velocityInView(view); }
    QPointF translationInView(const QObject *view) const override { return m_pan->translationInView(view); }
    void setTranslation(const QPointF &translation, const QObject *view) override { m_pan->setTranslation(translation, view); }

private:
    PanGestureRecognizer *m_pan;
};

// A number as the lists store it: single precision; anything that is no number reads as 0.
QVariant storedNumber(const QVariant &value)
{
    // Rounding through float gives loaded numbers the same precision as the points that dragging
    // and tapAt add: 0.1 becomes 0.10000000149. Infinite and NaN values become 0, so they cannot
    // spread into the bounding box.
    const QVariant v = QYLPDFValue::resolved(value);
    const double d = QYLPDFValue::isNumber(v) ? v.toDouble() : 0;
    return QVariant(double(float(std::isfinite(d) ? d : 0)));
}

QVariantList numberList(const QVariant &value)
{
    QVariantList out;
    const QVariant v = QYLPDFValue::resolved(value);
    // A value that is no array gives an empty list, which callers treat as having no points.
    if (!QYLPDFValue::isArray(v)) return out;
    for (const QVariant &e : v.toList()) out.append(storedNumber(e));
    return out;
}

QVariantList listOfLists(const QVariant &value)
{
    QVariantList out;
    const QVariant v = QYLPDFValue::resolved(value);
    if (!QYLPDFValue::isArray(v)) return out;
    // An entry that is no array still adds an empty list. Dropping it would shift the later
    // strokes against their widths, since the two lists are matched by index.
    for (const QVariant &e : v.toList()) out.append(QVariant(numberList(e)));
    return out;
}

// The one-pixel grey border drawn over the surface and its live layer.
class SurfaceBorder : public QWidget {
public:
    explicit SurfaceBorder(QWidget *parent) : QWidget(parent)
    {
        // The border covers the whole pad, so without this attribute it would take the mouse
        // events meant for the pad's recognisers.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("SignatureSurfaceBorder"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // One device pixel in logical units: 0.5 at a ratio of 2. The rectangle is inset by half
        // of that, 0.25, so that the line covers 0 to 0.5 and is not cut at the widget's edge.
        const double px = 1.0 / std::max(1.0, devicePixelRatioF());
        p.setPen(QPen(QColor(128, 128, 128), px));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(px / 2, px / 2, -px / 2, -px / 2));
    }
};
} // namespace

QYLSignatureController::QYLSignatureController(int mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("SignatureScreen"));
    m_lineWidth = 2;
    m_strokeColor = QYLColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3, 1);
    // The point (-1, -1) means that no place on a page was given; doSave compares against exactly
    // this value to choose which delegate call to make.
    m_touchPoint = QPointF(-1, -1);

    // Mode 0 starts from the stored signature, mode 1 from an empty ink.
    QByteArray current;
    if (mode == 0) {
        const QVariant stored = UserDefaults::standard().objectForKey(QString::fromLatin1(kSignatureKey));
        // A stored value of another type is ignored, and the builder then gets the same empty
        // bytes as in mode 1.
        if (stored.typeId() == QMetaType::QByteArray) current = stored.toByteArray();
    }
    m_signatureAnnotation = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(QPointF(0, 0), m_strokeColor, m_lineWidth,
                                                                                    current, nullptr);
    m_isRealistic = true;
    // The width and colour are read back because the annotation made from stored bytes may carry
    // its own; the defaults set above only go into the builder.
    m_lineWidth = m_signatureAnnotation->borderWidth();
    m_strokeColor = m_signatureAnnotation->borderColor();

    // Copies of the stored lists, every entry a number. A width list shorter than the strokes
    // gets factor 1 for every point of the strokes it misses, so that each new stroke's widths
    // stay at its own index.
    m_inkList = listOfLists(m_signatureAnnotation->objectForKey(QStringLiteral("InkList")));
    m_inkWidthList = listOfLists(m_signatureAnnotation->objectForKey(QStringLiteral("InkWidthList")));
    while (m_inkWidthList.size() < m_inkList.size()) {
        // The list holds x and y in turn, so half its size is the point count. With two strokes
        // and one width list, a second stroke of 6 numbers gets three factors of 1.
        const qsizetype points = m_inkList.at(m_inkWidthList.size()).toList().size() / 2;
        m_inkWidthList.append(QVariant(QVariantList(points, QVariant(1.0))));
    }
    if (!m_inkList.isEmpty()) {
        m_signatureAnnotation->setObject(m_inkList, QStringLiteral("InkList"));
        m_signatureAnnotation->setObject(m_inkWidthList, QStringLiteral("InkWidthList"));
    }
    // No stroke is being drawn yet, so there is nothing to append. loadView comes last because it
    // reads the lists, the width, the colour and the annotation.
    m_isAddedDrawingArray = true;
    loadView();
}

QYLSignatureController::~QYLSignatureController()
{
    // The popover has this object as its delegate, so it is dismissed at once, without animation,
    // while the object still exists.
    if (m_popoverController) m_popoverController->dismissPopoverAnimated(false);
}

QYLPDFPageView *QYLSignatureController::pageView() const { return qobject_cast<QYLPDFPageView *>(m_pageView.data()); }

void QYLSignatureController::setPageView(QYLPDFPageView *pageView) { m_pageView = pageView; }

void QYLSignatureController::setDelegate(QYLSignatureControllerDelegate *delegate) { m_delegate.set(delegate); }

QYLSignatureControllerDelegate *QYLSignatureController::delegate() const { return m_delegate.get(); }

QWidget *QYLSignatureController::pad() const { return m_pageOverlayView; }

// ---- the screen ---------------------------------------------------------------------------------

void QYLSignatureController::loadView()
{
    setWindowTitle(m_mode == 1 ? QYLLocalized("Custom Signature") : QYLLocalized("My Signature"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    setPalette(palette);
    // The bar and the pad do not exist yet at this point; layoutSurface returns early while either
    // is missing.
    resize(768, 1004);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("SignatureBar"));
    m_bar->setAutoFillBackground(true);
    QPalette barPalette = m_bar->palette();
    barPalette.setColor(QPalette::Window, QColor(43, 43, 43));
    barPalette.setColor(QPalette::WindowText, Qt::white);
    barPalette.setColor(QPalette::ButtonText, Qt::white);
    m_bar->setPalette(barPalette);
    auto *layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(6);
    auto flatButton = [this](const QString &title, const char *name) {
        auto *button = new QPushButton(title, m_bar);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QPushButton { color: white; padding: 4px 8px; border: none; }"
                                             "QPushButton:pressed { color: rgb(255, 133, 0); }"));
        return button;
    };
    m_cancelButton = flatButton(QYLLocalized("Cancel"), "SignatureCancel");
    m_clearButton = flatButton(QYLLocalized("Clear"), "SignatureClear");
    m_saveButton = flatButton(QYLLocalized("Save"), "SignatureSave");
    m_titleLabel = new QLabel(windowTitle(), m_bar);
    m_titleLabel->setObjectName(QStringLiteral("SignatureTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);

    m_lineWidthButton = new QToolButton(m_bar);
    m_lineWidthButton->setObjectName(QStringLiteral("SignatureLineWidth"));
    m_lineWidthButton->setAutoRaise(true);
    m_lineWidthButton->setFocusPolicy(Qt::NoFocus);
    const QImage widthImage = QYLAnnotToolbarController::templateImage(QStringLiteral("btnLineWidth"));
    m_lineWidthButton->setIcon(QIcon(QPixmap::fromImage(widthImage)));
    m_lineWidthButton->setIconSize(QSize(24, 24));
    m_lineWidthButton->setFixedSize(40, 36);

    m_appearanceButton = new QToolButton(m_bar);
    m_appearanceButton->setObjectName(QStringLiteral("SignatureColor"));
    m_appearanceButton->setAutoRaise(true);
    m_appearanceButton->setFocusPolicy(Qt::NoFocus);
    m_appearanceButton->setFixedSize(36, 36);

    layout->addWidget(m_cancelButton);
    layout->addWidget(m_clearButton);
    layout->addStretch(1);
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
    layout->addWidget(m_appearanceButton);
    layout->addWidget(m_lineWidthButton);
    layout->addWidget(m_saveButton);

    connect(m_cancelButton, &QPushButton::clicked, this, [this] { doCancel(); });
    connect(m_clearButton, &QPushButton::clicked, this, [this] { doClear(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { doSave(); });
    connect(m_lineWidthButton, &QToolButton::clicked, this, [this] { changeLineWidth(); });
    connect(m_appearanceButton, &QToolButton::clicked, this, [this] { openColorPicker(); });
    // Needs m_appearanceButton to exist, since it draws the colour disc and sets it as that
    // button's icon.
    createAnnotPropertiesButton(m_signatureAnnotation->borderColor());

    // The drawing surface: a plain white page overlay.
    m_pageOverlayView = new QYLPageOverlayView(QRectF(0, 0, kPadSurfaceWidth, kPadSurfaceHeight), this);
    m_pageOverlayView->setObjectName(QStringLiteral("SignaturePad"));
    QImage white(1, 1, QImage::Format_ARGB32_Premultiplied);
    white.fill(Qt::white);
    m_pageOverlayView->setOverlayImage(white);
    const double scale = std::max(1.0, DeviceProfile::current().screenScale);
    m_pageOverlayView->setScaleFactor(scale);

    // The live ink layer with the stored strokes.
    m_paintingLayer = new QYLInkEditingOverlayLayer(m_pageOverlayView);
    m_paintingLayer->setObjectName(QStringLiteral("SignatureInkLayer"));
    m_paintingLayer->setUseCache(false);
    // The layer is given six times the annotation's width, so the default 2 becomes 12.
    // updatePageOverlayContinuous and adjustViewControllerDidChangeValue use the same factor;
    // changing one alone would make the strokes jump in thickness.
    m_paintingLayer->setLineWidth(6 * m_lineWidth);
    m_paintingLayer->setStrokeColor(m_strokeColor);
    // The two lists must already be padded to equal length here, as the constructor does, so that
    // each loaded stroke finds its widths at its own index.
    m_paintingLayer->setPredefinePointWithPDFPoint(m_inkList, m_inkWidthList);
    m_paintingLayer->show();

    // Only a tablet has grey area around the pad. On a phone the pad fills everything below the
    // bar and m_surfaceBorder stays null, which layoutSurface checks.
    if (DeviceProfile::current().isTablet()) m_surfaceBorder = new SurfaceBorder(m_pageOverlayView);

    m_panGesture = new PanGestureRecognizer(m_pageOverlayView);
    // A stroke is one finger's path; points from a second finger would otherwise mix into it.
    m_panGesture->setMaximumNumberOfTouches(1);
    connect(m_panGesture, &GestureRecognizer::action, this, [this] { onDragging(); });
    m_tapGesture = new TapGestureRecognizer(m_pageOverlayView);
    connect(m_tapGesture, &GestureRecognizer::action, this, [this] { onTap(); });

    layoutSurface();
}

// Places the bar, the pad and the border, then passes the new size on to the live layer. It runs
// from loadView and again on every resize and show, so it must give the same result when repeated.
void QYLSignatureController::layoutSurface()
{
    if (!m_bar || !m_pageOverlayView) return;
    m_bar->setGeometry(0, 0, width(), kBarHeight);
    // The height is held at 0 when the window is shorter than the bar, as a phone's pad takes this
    // rectangle as it is.
    const QRect area(0, kBarHeight, width(), std::max(0, height() - kBarHeight));
    QRect surface;
    if (DeviceProfile::current().isTablet()) {
        // Centred in the area, cut to whole points.
        surface = QRect(area.x() + int(std::floor((area.width() - kPadSurfaceWidth) / 2.0)),
                        area.y() + int(std::floor((area.height() - kPadSurfaceHeight) / 2.0)), kPadSurfaceWidth,
                        kPadSurfaceHeight);
    } else {
        surface = area;
    }
    if (m_pageOverlayView->geometry() != surface) {
        // The widget geometry and the overlay's own frame are set together, so the two never
        // describe different rectangles.
        m_pageOverlayView->setGeometry(surface);
        m_pageOverlayView->setFrame(QRectF(surface));
    }
    if (m_surfaceBorder) {
        m_surfaceBorder->setGeometry(m_pageOverlayView->rect());
        // The live layer is a sibling inside the pad, so the border is raised to stay above it.
        m_surfaceBorder->raise();
    }
    updatePageOverlayContinuous();
}

void QYLSignatureController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A tablet closes the open popover before the screen turns; the window's new shape is its counterpart.
    if (DeviceProfile::current().isTablet() && event->oldSize().isValid() && event->oldSize() != event->size())
        closePopover(false);
    // The event's first delivery has an invalid old size and closes no popover, but the layout is
    // still needed then.
    layoutSurface();
}

void QYLSignatureController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    layoutSurface();
    m_pageOverlayView->setNeedsDisplay();
}

// Fits the live layer to the pad and, when it has no paint surface of its own, redraws it from the
// annotation. Callers that changed strokes must run updateAnnotationData first, or this second
// path shows the old ones.
void QYLSignatureController::updatePageOverlayContinuous()
{
    if (!m_paintingLayer || !m_pageOverlayView) return;
    const QRectF bounds(QPointF(0, 0), QSizeF(m_pageOverlayView->size()));
    m_paintingLayer->setGeometry(m_pageOverlayView->rect());
    // The layer is a child of the pad, so its frame starts at (0, 0). The identity transform means
    // that stroke coordinates are pad coordinates, with no page conversion.
    m_paintingLayer->setFrame(bounds, m_pageOverlayView->contentScaleFactor(), QTransform());
    if (!m_paintingLayer->paintLayer()) {
        // Without a live surface the layer shows the annotation's strokes, which change with every point.
        m_paintingLayer->setDrawable(QYLAnnotationDrawable::forAnnotation(m_signatureAnnotation));
        m_paintingLayer->setLineWidth(6 * m_lineWidth);
        m_paintingLayer->setStrokeColor(m_strokeColor);
        m_paintingLayer->redisplay();
        m_paintingLayer->update();
    }
}

void QYLSignatureController::redrawLayer()
{
    if (m_paintingLayer) m_paintingLayer->redrawPaintingLayer();
}

void QYLSignatureController::createAnnotPropertiesButton(const QYLColor &color)
{
    const QImage reference = QYLAnnotToolbarController::namedImage(QStringLiteral("btn_color"));
    // The disc takes the size of the reference image in points: 48 pixels at a ratio of 2 give 24
    // points, and the new image again gets 48 pixels. Without a reference it is 24 by 24 at a
    // ratio of 1.
    const double scale = reference.isNull() ? 1.0 : reference.devicePixelRatio();
    const QSizeF points = reference.isNull() ? QSizeF(24, 24) : QSizeF(reference.size()) / scale;
    QImage image(QSize(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter is made, so that the drawing below works in points and not in pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished before the image is copied to
        // the member and the icon.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(QPointF(0, 0), points);
        p.setPen(Qt::NoPen);
        p.setBrush(color.toQColor());
        p.drawEllipse(disc);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.0));
        // Half the pen's width is taken off each side: on a 24 point disc the ring runs from 0.5
        // to 23.5 and its 1 point line ends exactly at the edge.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    m_appearanceImage = image;
    if (m_appearanceButton) {
        m_appearanceButton->setIcon(QIcon(QPixmap::fromImage(image)));
        m_appearanceButton->setIconSize(points.toSize());
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void QYLSignatureController::onDragging()
{
    // Translates the recogniser's state to a phase, so that dragging depends only on the phase,
    // the location and PanInput. Cancelled and failed pans are treated alike, and states without a
    // phase are ignored.
    PanPhase phase;
    switch (m_panGesture->state()) {
    case GestureRecognizer::Began: phase = PanPhase::Began; break;
    case GestureRecognizer::Changed: phase = PanPhase::Changed; break;
    case GestureRecognizer::Ended: phase = PanPhase::Ended; break;
    case GestureRecognizer::Cancelled:
    case GestureRecognizer::Failed: phase = PanPhase::Cancelled; break;
    default: return;
    }
    RecognizerPan pan(m_panGesture);
    dragging(phase, m_panGesture->locationInView(m_pageOverlayView), pan);
}

void QYLSignatureController::onTap()
{
    if (m_tapGesture->state() != GestureRecognizer::Recognized) return;
    tapAt(m_tapGesture->locationInView(m_pageOverlayView));
}

void QYLSignatureController::dragging(PanPhase phase, const QPointF &location, PanInput &pan)
{
    // Points are kept in single precision, as storedNumber does for loaded ones.
    const QVariant x(double(float(location.x()))), y(double(float(location.y())));
    switch (phase) {
    case PanPhase::Began: {
        m_drawingArray.clear();
        // Must be emptied before extractSize runs: with fewer than two widths it starts from 0.55
        // and not from the end of the previous stroke.
        m_inkWidthArray.clear();
        m_isAddedDrawingArray = false;
        // Together with the cleared flag this makes the next updateAnnotationData append a new
        // entry, so an earlier stroke is not overwritten.
        m_drawingIndex = -1;
        m_prevPoint = location;
        const float w = extractSize(pan);
        // The first point is stored twice, with two widths, so a stroke has at least two points
        // from its first event on. The live layer gets the same pair through its began and moved
        // calls.
        m_drawingArray << x << y << x << y;
        m_inkWidthArray << double(w) << double(w);
        if (m_paintingLayer) {
            m_paintingLayer->beganWithPoint(location, w);
            m_paintingLayer->movedWithPoint(location, w);
        }
        break;
    }
    case PanPhase::Changed: {
        // The distance is measured from the last accepted point, so slow movement adds up until it
        // is long enough. extractSize is not called for a skipped event, which leaves its
        // translation to build up as well.
        if (!m_drawingArray.isEmpty() && QLineF(m_prevPoint, location).length() < kMinimumPointDistance) return;
        m_prevPoint = location;
        const float w = extractSize(pan);
        m_drawingArray << x << y;
        m_inkWidthArray << double(w);
        if (m_paintingLayer) m_paintingLayer->movedWithPoint(location, w);
        break;
    }
    case PanPhase::Ended: {
        // The last point is added without the distance test, so the stroke ends where the finger
        // was lifted.
        const float w = extractSize(pan);
        m_drawingArray << x << y;
        m_inkWidthArray << double(w);
        if (m_paintingLayer) m_paintingLayer->endedWithPoint(location, w);
        break;
    }
    case PanPhase::Cancelled:
        // Adds no point and leaves the lists alone; points that earlier phases stored stay in the
        // signature.
        updatePageOverlayContinuous();
        return;
    }
    // Runs after each accepted point and not just at the end, so the annotation already holds the
    // unfinished stroke when it is redrawn or saved.
    updateAnnotationData();
    updatePageOverlayContinuous();
}

void QYLSignatureController::tapAt(const QPointF &location)
{
    // A dot: the point twice at full width. The live layer is not given it; it shows in the
    // saved signature.
    const QVariant x(double(float(location.x()))), y(double(float(location.y())));
    m_drawingArray = QVariantList { x, y, x, y };
    m_inkWidthArray = QVariantList { 1.0, 1.0 };
    // Each tap becomes a stroke of its own; with the flag still set, the dot would replace the
    // stroke at m_drawingIndex or be dropped.
    m_isAddedDrawingArray = false;
    m_drawingIndex = -1;
    updateAnnotationData();
    updatePageOverlayContinuous();
}

// Returns the width factor of the next point: fast movement thins the line and slow movement
// thickens it, smoothed against the previous factor. It resets the pan's translation, so it must
// be called exactly once per stored point.
float QYLSignatureController::extractSize(PanInput &pan)
{
    const QPointF velocity = pan.velocityInView(m_pageOverlayView);
    const float vx = float(velocity.x()), vy = float(velocity.y());
    float s = std::sqrt(vx * vx + vy * vy) / 20.0f;
    // The test is written negated because a comparison with NaN is false; s then becomes 1 like
    // any slow speed.
    if (!(s >= 1.0f)) s = 1.0f;   // also a speed that is no number
    s = std::min(s, 45.0f);
    // Maps s from 1 to 45 onto a target from 1.0 down to 0.1. A speed of 460 gives s = 23 and f =
    // 0.1 + 0.9 × 0.5 = 0.55.
    const float f = 0.1f + 0.9f * (1.0f - (s - 1.0f) / 44.0f);
    const float c = m_inkWidthArray.size() < 2 ? 0.55f : float(m_inkWidthArray.last().toDouble());
    const QPointF translation = pan.translationInView(m_pageOverlayView);
    // Zeroed so that the next call reads only the movement since this one.
    pan.setTranslation(QPointF(0, 0), m_pageOverlayView);
    const float tx = float(translation.x()), ty = float(translation.y());
    const float d = std::sqrt(tx * tx + ty * ty);
    // k is the share kept of the previous factor. From c = 0.55 with f = 0.1 and a movement of 10,
    // k is 0.68 and the result 0.374 + 0.032 = 0.406; without movement k is 0.85 and the width
    // changes more slowly, to 0.4825.
    const float k = d > std::fabs(c - f) ? 0.68f : 0.85f;
    return c * k + f * (1.0f - k);
}

// The first call for a stroke appends it and remembers its index; later calls replace that entry
// with the longer version. With two strokes stored, the new one goes to index 2 and every further
// point rewrites entry 2.
void QYLSignatureController::updateAnnotationData()
{
    if (!m_drawingArray.isEmpty()) {
        if (!m_isAddedDrawingArray) {
            // Factor 1 for strokes that have no widths, so that this stroke's stay at its index.
            while (m_inkWidthList.size() < m_inkList.size()) {
                const qsizetype points = m_inkList.at(m_inkWidthList.size()).toList().size() / 2;
                m_inkWidthList.append(QVariant(QVariantList(points, QVariant(1.0))));
            }
            m_drawingIndex = m_inkList.size();
            m_inkList.append(QVariant(m_drawingArray));
            m_inkWidthList.append(QVariant(m_inkWidthArray));
            m_isAddedDrawingArray = true;
        } else if (m_drawingIndex >= 0 && m_drawingIndex < m_inkList.size()) {
            // The list holds a copy of the stroke, so it is replaced as a whole. After doClear the
            // index is -1 and this branch is skipped.
            m_inkList[m_drawingIndex] = QVariant(m_drawingArray);
            if (m_drawingIndex < m_inkWidthList.size()) m_inkWidthList[m_drawingIndex] = QVariant(m_inkWidthArray);
        }
    }
    // Written back even when no stroke was added, because doClear relies on this to empty the
    // annotation's lists.
    m_signatureAnnotation->setObject(m_inkList, QStringLiteral("InkList"));
    m_signatureAnnotation->setObject(m_inkWidthList, QStringLiteral("InkWidthList"));
}

// ---- bar actions --------------------------------------------------------------------------------

void QYLSignatureController::doClear()
{
    if (m_inkList.isEmpty()) return;
    m_inkList.clear();
    m_inkWidthList.clear();
    // The stroke drawn last is no longer in the lists; a pan still going on adds nothing back.
    m_drawingIndex = -1;
    m_isAddedDrawingArray = true;
    updateAnnotationData();
    updatePageOverlayContinuous();
    // The lists only feed the annotation; the live layer keeps its own points and has to be
    // emptied separately.
    if (m_paintingLayer) m_paintingLayer->clearPoints();
}

void QYLSignatureController::doCancel() { dismissAnimated(true); }

// Sets the annotation's rectangle and signature mark from the final strokes, so it has to run
// after the last change and before signatureData. The drawer's box is preferred; the points are
// measured when it is null or not finite.
void QYLSignatureController::finish()
{
    QRectF box;
    if (const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(m_signatureAnnotation))
        box = drawer->drawBoundingBox();
    if (box.isNull() || !std::isfinite(box.width()) || !std::isfinite(box.height())) {
        // Without a drawer: the points' box grown by the line width.
        bool first = true;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        for (const QVariant &stroke : m_inkList) {
            const QVariantList values = stroke.toList();
            // Testing i + 1 skips a lone number at the end of a stroke.
            for (qsizetype i = 0; i + 1 < values.size(); i += 2) {
                const double x = values[i].toDouble(), y = values[i + 1].toDouble();
                // The first point sets all four edges; starting from zero would pull the origin
                // into the box. A single dot at (10, 20) with width 2 ends as (8, 18) to (12, 22).
                x0 = first ? x : std::min(x0, x);
                y0 = first ? y : std::min(y0, y);
                x1 = first ? x : std::max(x1, x);
                y1 = first ? y : std::max(y1, y);
                first = false;
            }
        }
        box = QRectF(QPointF(x0, y0), QPointF(x1, y1)).adjusted(-m_lineWidth, -m_lineWidth, m_lineWidth, m_lineWidth);
    }
    m_signatureAnnotation->setObject(QYLRectToNumberArray(box), QStringLiteral("Rect"));
    m_signatureAnnotation->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
}

QByteArray QYLSignatureController::signatureData() const { return m_signatureAnnotation->saveAnnotation(); }

void QYLSignatureController::doSave()
{
    closePopover(false);
    UserDefaults &defaults = UserDefaults::standard();
    const bool empty = m_inkList.isEmpty();
    // The delegate may delete this controller during its call, so the pointer is checked again
    // before dismissing.
    QPointer<QYLSignatureController> self(this);
    if (m_mode == 1) {
        // Saving an empty pad in mode 1 only closes the screen; the custom signature stored
        // earlier is kept.
        if (empty) {
            dismissAnimated(true);
            return;
        }
        finish();
        const QByteArray data = signatureData();
        defaults.setObject(QString::fromLatin1(kCustomSignatureKey), data);
        // The bytes are stored before the delegate hears of them, so a delegate that reads the
        // defaults finds the new signature. The screen is not dismissed on this path.
        defaults.synchronize();
        if (QYLSignatureControllerDelegate *d = delegate())
            d->signatureControllerCreateACustomSignatureAnnotationWithData(this, data, m_touchPoint);
        return;
    }
    if (empty) {
        // Outside mode 1 an empty pad overwrites the stored signature with an invalid value, which
        // is how the user removes it.
        defaults.setObject(QString::fromLatin1(kSignatureKey), QVariant());
        defaults.synchronize();
        dismissAnimated(true);
        return;
    }
    finish();
    const QByteArray data = signatureData();
    defaults.setObject(QString::fromLatin1(kSignatureKey), data);
    defaults.synchronize();
    if (m_touchPoint == QPointF(-1, -1)) {
        // Only delegates that also implement this second interface are told; for others, and for
        // none at all, the cast gives null and the screen just closes.
        if (auto *done = dynamic_cast<QYLSignatureControllerMySignatureDelegate *>(delegate()))
            done->signatureControllerCreateMySignatureDoneWithData(this, data);
        if (self) dismissAnimated(true);
        return;
    }
    if (QYLSignatureControllerDelegate *d = delegate())
        d->signatureControllerCreateACustomSignatureAnnotationWithData(this, data, m_touchPoint);
}

void QYLSignatureController::dismissAnimated(bool animated)
{
    closePopover(false);
    if (m_dismissHandler) {
        // A copy is called because the handler may delete this controller, and the member with it,
        // while it is still running.
        const std::function<void(bool)> handler = m_dismissHandler;
        handler(animated);
        return;
    }
    if (QYLFormSheet::dismiss(this, animated)) return;
    hide();
    // Deletion waits for the event loop, since this can be reached from a click of a button that
    // belongs to this widget.
    deleteLater();
}

// ---- popovers -----------------------------------------------------------------------------------

void QYLSignatureController::closePopover(bool animated)
{
    // The member is cleared before the dismissal, so a dismissal notice that arrives during the
    // call finds nothing left to reset.
    QPointer<QYLPopoverController> popover = m_popoverController;
    m_popoverController = nullptr;
    if (popover) popover->dismissPopoverAnimated(animated);
}

void QYLSignatureController::present(QYLPopoverController *popover, const QRect &from)
{
    m_popoverController = popover;
    popover->setDelegate(this);
    popover->presentPopoverFromRect(from, this, QYLPopoverController::ArrowUp, true);
}

void QYLSignatureController::openColorPicker()
{
    UserDefaults::standard().setObject(QStringLiteral("Color_Key"), QStringLiteral("Border-Color"));
    UserDefaults::standard().synchronize();
    // Only one popover is tracked, so the open one has to go before present overwrites the
    // pointer.
    closePopover(true);
    auto *picker = new QYLColorPickerViewController(m_signatureAnnotation->borderColor().toQColor());
    QSize size(200, 360);
    if (!DeviceProfile::current().isTablet()) {
        const QWidget *w = window();
        // A phone gets a lower picker than the tablet's 360: 240 when the window is wider than
        // high, otherwise 280.
        size = w && w->width() > w->height() ? QSize(200, 240) : QSize(200, 280);
    }
    picker->setContentSizeForViewInPopover(size);
    picker->setDelegate(this);
    m_borderColorPicker = picker;
    auto *popover = new QYLPopoverController(picker);
    popover->setPopoverContentSize(size);
    const QPoint at = m_appearanceButton->mapTo(this, QPoint(0, 0));
    present(popover, QRect(at.x(), 0, 40, 40));
}

void QYLSignatureController::colorPickerDidChangeColor(QYLColorPickerViewController *, const QColor &color)
{
    const QYLColor c = QYLColor::fromQColor(color);
    m_signatureAnnotation->applyBorderColor(c);
    // Read back from the annotation, so that the layer and the button show the colour it really
    // holds.
    m_strokeColor = m_signatureAnnotation->borderColor();
    if (m_paintingLayer) m_paintingLayer->setStrokeColor(m_strokeColor);
    updatePageOverlayContinuous();
    redrawLayer();
    createAnnotPropertiesButton(m_signatureAnnotation->borderColor());
}

void QYLSignatureController::changeLineWidth()
{
    closePopover(true);
    auto *adjust = new QYLAdjustViewController;
    m_thicknessController = adjust;
    auto *popover = new QYLPopoverController(adjust->view());
    popover->setPopoverContentSize(adjust->contentSizeForViewInPopover());
    const QPoint at = m_appearanceButton->mapTo(this, QPoint(0, 0));
    // The anchor is counted from the colour button: its 36 points and the 6 of spacing put the
    // width button at +42, and +46 lies 4 points inside it.
    present(popover, QRect(at.x() + 46, 0, 40, 40));
    adjust->setDelegate(this);
    const double width = m_signatureAnnotation->borderWidth();
    // The range grows to take in a thick stored line: width 2 gives a maximum of 8, width 12 one
    // of 12. The limits are set before the value.
    adjust->setMaxValue(std::max(width, 8.0));
    adjust->setMinValue(m_signatureAnnotation->allowZeroBorder() ? 0 : 1);
    adjust->setValue(width);
}

// The thickness belongs to the annotation as a whole, so strokes already drawn change too; the
// width lists hold only relative factors and stay as they are.
void QYLSignatureController::adjustViewControllerDidChangeValue(QYLAdjustViewController *, double value)
{
    m_lineWidth = value;
    if (m_paintingLayer) m_paintingLayer->setLineWidth(6 * value);
    m_signatureAnnotation->applyBorderThickness(value);
    updatePageOverlayContinuous();
    redrawLayer();
}

void QYLSignatureController::popoverControllerDidDismissPopover(QYLPopoverController *popover)
{
    // An animated dismissal can report after the next popover has opened; the comparison keeps
    // that late notice from clearing the newer pointer.
    if (popover == m_popoverController) m_popoverController = nullptr;
}
