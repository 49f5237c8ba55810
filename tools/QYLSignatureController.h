#pragma once
// The signature pad: a full screen on which the user writes a signature with a pen whose
// width follows its speed. Mode 0 ("My Signature") edits the user's own signature, kept
// under "QYLCurrentSignature" and shown when the pad opens; mode 1 ("Custom Signature") makes
// a one-off signature, always from an empty pad, stored under "QYLCurrentCustomSignature"
// for the next placement.
//
// The result is an ink annotation marked "InkSignature" "Y" whose strokes are in the drawing
// surface's points (origin at its top-left corner, y down), handed on as the keyed archive of
// its dictionary. Stored data is read only through the PDF values' archive classes; data
// that does not decode, or is not an annotation's dictionary, opens an empty pad (and the
// next Save replaces it).
//
// The screen: a bar with Cancel and "Clear" on the left, the title in the middle, and the
// colour button (36 x 36), the width item and Save on the right; under it the drawing
// surface, 744 x 460 with a one-pixel grey border centred on a tablet, the whole area on a
// phone. The live ink layer covers the surface (without OpenGL it shows the annotation's
// strokes instead, each once it has ended). Pan and tap come from the gesture layer.
//
// Save, by mode and strokes: mode 1 without strokes closes the pad; mode 1 stores the
// signature and sends it with the touch point to the delegate, which closes the pad; mode 0
// without strokes removes the stored signature and closes the pad; mode 0 stores it, then
// with the touch point (-1, -1) tells a delegate that implements
// QYLSignatureControllerMySignatureDelegate and closes the pad, and with another point sends
// it with the point to the delegate, which closes the pad. Cancel closes the pad and stores
// nothing. The pad closes through its dismiss handler when it has one, else its form sheet,
// else it hides and deletes itself.
#include "platform/graphics/QYLColor.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLWidgetSupport.h"
#include "tools/QYLAdjustViewController.h"
#include "annotations/editors/QYLColorPickerViewController.h"

#include <QByteArray>
#include <QPointF>
#include <QPointer>
#include <QVariantList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QToolButton;
class PanGestureRecognizer;
class TapGestureRecognizer;
class QYLInkEditingOverlayLayer;
class QYLPageOverlayView;
class QYLPDFAnnotation;
class QYLPDFPageView;
class QYLSignatureController;

class QYLSignatureControllerDelegate {
public:
    virtual ~QYLSignatureControllerDelegate() = default;
    // The pad, the archived signature and the touch point it was given. The delegate closes the pad.
    virtual void signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller,
                                                                            const QByteArray &data, const QPointF &point) = 0;
};

// What a delegate implements, besides, to hear of an own signature saved without a touch point.
class QYLSignatureControllerMySignatureDelegate {
public:
    virtual ~QYLSignatureControllerMySignatureDelegate() = default;
    virtual void signatureControllerCreateMySignatureDoneWithData(QYLSignatureController *controller, const QByteArray &data) = 0;
};

class QYLSignatureController : public QWidget,
                               public QYLPopoverControllerDelegate,
                               public QYLAdjustDelegate,
                               public QYLColorPickerDelegate {
    Q_OBJECT
public:
    static constexpr const char *kSignatureKey = "QYLCurrentSignature";
    static constexpr const char *kCustomSignatureKey = "QYLCurrentCustomSignature";
    static constexpr int kPadSurfaceWidth = 744;
    static constexpr int kPadSurfaceHeight = 460;
    // Moves closer than this to the last kept point are dropped.
    static constexpr double kMinimumPointDistance = 1.5;

    // What the pen's width reads of a pan: the recogniser, or a stand-in in tests.
    class PanInput {
    public:
        virtual ~PanInput() = default;
        virtual QPointF velocityInView(const QObject *view) const = 0;
        virtual QPointF translationInView(const QObject *view) const = 0;
        virtual void setTranslation(const QPointF &translation, const QObject *view) = 0;
    };
    enum class PanPhase { Began, Changed, Ended, Cancelled };

    // initWithMode:
    explicit QYLSignatureController(int mode, QWidget *parent = nullptr);
    ~QYLSignatureController() override;

    int mode() const { return m_mode; }
    // Where the result is to go on the page; (-1, -1) means nowhere in particular.
    QPointF customSignatureTouchPoint() const { return m_touchPoint; }
    void setCustomSignatureTouchPoint(const QPointF &point) { m_touchPoint = point; }
    // Set by the caller for its own use; the pad never reads it.
    QYLPDFPageView *pageView() const;
    void setPageView(QYLPDFPageView *pageView);
    // Held weakly when the delegate is a QObject.
    void setDelegate(QYLSignatureControllerDelegate *delegate);
    QYLSignatureControllerDelegate *delegate() const;
    // How the pad closes itself (the presenter's dismissal); `animated` as the pad asks.
    void setDismissHandler(std::function<void(bool animated)> handler) { m_dismissHandler = std::move(handler); }

    const std::shared_ptr<QYLPDFAnnotation> &signatureAnnotation() const { return m_signatureAnnotation; }
    double lineWidth() const { return m_lineWidth; }
    QYLColor strokeColor() const { return m_strokeColor; }
    bool isRealistic() const { return m_isRealistic; }
    // Copies of the strokes (and their width factors), as written to the annotation.
    const QVariantList &inkList() const { return m_inkList; }
    const QVariantList &inkWidthList() const { return m_inkWidthList; }
    const QVariantList &drawingArray() const { return m_drawingArray; }
    const QVariantList &inkWidthArray() const { return m_inkWidthArray; }

    // The drawing surface (the pad the user writes on) and the live ink layer over it.
    QYLPageOverlayView *pageOverlayView() const { return m_pageOverlayView; }
    QWidget *pad() const;
    QYLInkEditingOverlayLayer *paintingLayer() const { return m_paintingLayer; }
    PanGestureRecognizer *panGesture() const { return m_panGesture; }
    TapGestureRecognizer *tapGesture() const { return m_tapGesture; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QToolButton *lineWidthButton() const { return m_lineWidthButton; }
    QToolButton *appearanceButton() const { return m_appearanceButton; }
    QLabel *titleLabel() const { return m_titleLabel; }

    // Bar actions.
    void doCancel();
    void doClear();
    void doSave();
    void changeLineWidth();
    void openColorPicker();

    // The recognisers' actions, and the drawing they drive (locations in the surface's points).
    void onDragging();
    void onTap();
    void dragging(PanPhase phase, const QPointF &location, PanInput &pan);
    void tapAt(const QPointF &location);
    // The width factor of the next point from the pan's speed; resets the pan's translation.
    float extractSize(PanInput &pan);

    // Writes the stroke lists back to the annotation, the current stroke included.
    void updateAnnotationData();
    // Frames the live layer on the surface.
    void updatePageOverlayContinuous();
    // The colour button's image: a disc of the colour in a white ring.
    void createAnnotPropertiesButton(const QYLColor &color);
    QImage appearanceImage() const { return m_appearanceImage; }

    // The popover open now (colour picker or width slider), and what it holds.
    QYLPopoverController *popoverController() const { return m_popoverController; }
    QYLAdjustViewController *thicknessController() const { return m_thicknessController; }
    QYLColorPickerViewController *borderColorPicker() const { return m_borderColorPicker; }

    // Callbacks.
    void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) override;
    void adjustViewControllerDidChangeValue(QYLAdjustViewController *controller, double value) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *) override;
    bool popoverControllerShouldDismissPopover(QYLPopoverController *) override { return true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void loadView();
    void layoutSurface();
    void closePopover(bool animated);
    void present(QYLPopoverController *popover, const QRect &from);
    void finish();
    QByteArray signatureData() const;
    void dismissAnimated(bool animated);
    void redrawLayer();

    int m_mode = 0;
    std::shared_ptr<QYLPDFAnnotation> m_signatureAnnotation;
    double m_lineWidth = 2;
    QYLColor m_strokeColor;
    QPointF m_touchPoint = QPointF(-1, -1);
    bool m_isRealistic = true;
    QVariantList m_inkList;
    QVariantList m_inkWidthList;
    QVariantList m_drawingArray;
    QVariantList m_inkWidthArray;
    bool m_isAddedDrawingArray = false;
    // Where the current stroke sits in m_inkList (-1: not in it).
    qsizetype m_drawingIndex = -1;
    QPointF m_prevPoint;

    QWidget *m_bar = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_lineWidthButton = nullptr;
    QToolButton *m_appearanceButton = nullptr;
    QLabel *m_titleLabel = nullptr;
    QYLPageOverlayView *m_pageOverlayView = nullptr;
    QWidget *m_surfaceBorder = nullptr;
    QYLInkEditingOverlayLayer *m_paintingLayer = nullptr;
    PanGestureRecognizer *m_panGesture = nullptr;
    TapGestureRecognizer *m_tapGesture = nullptr;
    QImage m_appearanceImage;

    QPointer<QYLPopoverController> m_popoverController;
    QPointer<QYLAdjustViewController> m_thicknessController;
    QPointer<QYLColorPickerViewController> m_borderColorPicker;

    QPointer<QWidget> m_pageView;
    QYLWeakDelegate<QYLSignatureControllerDelegate> m_delegate;
    std::function<void(bool)> m_dismissHandler;
};
