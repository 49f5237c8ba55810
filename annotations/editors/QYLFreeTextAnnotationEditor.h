#pragma once
// The editor of FreeText annotations: plain free texts (a box with text) and callouts (a box
// with a line of tip, knee and end, "IT" /FreeTextCallout).
//
// Text is typed inline in a text view laid over the text rectangle (it writes "Contents",
// "DA" and "Q"), with a format bar at the bottom of the viewer (font, size, colour,
// alignment), or in the rich-text screen (it writes "Contents" and "RC"). A tap with the tool
// makes a box at the tap and opens the inline editor; a drag makes the box (for a callout
// also its line) and opens the rich-text screen; an annotation with "RC" always opens the
// rich-text screen.
//
// Geometry: eight box handles numbered from the top left anticlockwise on screen (0 top
// left, 1 left, 2 bottom left, 3 bottom, 4 bottom right, 5 right, 6 top right, 7 top; 0 and 4
// span the box) and, for a callout, the tip and knee handles. While the user creates, moves
// or resizes, the handles are the truth and updateAnnotationData writes "Rect" and, for a
// callout, "CL", "RD" and "LE" from them; every layout places them back from the dictionary.
//
// The last font, size, colour and alignment chosen for a new annotation are kept in the user
// defaults, apart for free texts and callouts. "DA" is written in the C locale with the font
// name as an escaped PDF name. "RC" is always well-formed XML: the rich-text content is
// parsed and written again with libxml2, and a previous body start tag that is not
// well-formed gives way to the default one.
//
// A new free text left empty when the user taps or drags elsewhere is not added at all:
// the editor goes on with the next one without adding the empty one or recording an undo
// step.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLColorPickerViewController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/RichTextEditorViewController.h"
#include "widgets/QYLMenuViewController.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/QYLTextView.h"

#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QToolBar>
#include <QToolButton>
#include <array>
#include <memory>

class QYLFreeTextDrawer;

class QYLFreeTextAnnotationEditor : public QYLAnnotationEditor,
                                    public QYLControlPointDelegate,
                                    public QYLTextViewDelegate,
                                    public QYLColorPickerDelegate,
                                    public QYLMenuControllerDelegate,
                                    public QYLPopoverControllerDelegate,
                                    public QYLTextContentEditing {
    Q_OBJECT
public:
    // Who opened a text editor: a tap, the end of a creating drag, or a button (no sender).
    enum class EditSender { None, Tap, Pan };

    QYLFreeTextAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                QYLPDFPageView *pageView, bool isNew, QWidget *parent = nullptr);
    ~QYLFreeTextAnnotationEditor() override;

    // ---- the kind
    bool isCallOut() const { return m_isCallOut; }
    void setCallOut(bool callOut);
    double borderPadding() const override { return m_isCallOut ? 0.0 : QYLAnnotationEditor::borderPadding(); }

    // ---- fields
    QPointF startPoint() const { return m_startPoint; }
    QPointF endPoint() const { return m_endPoint; }
    const QList<QYLControlPoint *> &controlPoints() const { return m_controlPoints; }
    const QList<QYLControlPoint *> &arrowControlPoints() const { return m_arrowControlPoints; }
    QYLTextView *textView() const { return m_textView; }
    QToolBar *toolbar() const { return m_toolbar; }
    QYLSegmentedControl *fontSizeSegmented() const { return m_fontSizeSegmented; }
    QYLSegmentedControl *textAlignmentSegmented() const { return m_textAlignmentSegmented; }
    QToolButton *fontButton() const { return m_fontButton; }
    QToolButton *colorButton() const { return m_colorButton; }
    bool isResize() const { return m_isResize; }
    double fontSize() const { return m_fontSize; }
    // The PDF font name the text view shows (the "DA" name, decoded).
    QString fontName() const { return m_fontName; }
    bool isCancel() const { return m_isCancel; }
    float textEditorWidth() const { return m_textEditorWidth; }
    float textEditorHeight() const { return m_textEditorHeight; }
    QRectF keyboardFrame() const { return m_keyboarFrame; }
    QYLPopoverController *popoverController() const { return m_popoverController; }
    void setPopoverController(QYLPopoverController *popover) { m_popoverController = popover; }
    // The rich-text screen while it is open.
    RichTextEditorViewController *richTextEditor() const { return m_richTextEditor; }

    // ---- text editors
    void doEditText(EditSender sender, const QPointF &location = QPointF());
    void didUpdateAnnotationProperties();
    void menuToolbarWillShow();
    // Ends the inline typing (writes its text unless cancelled), as the text view's end of
    // editing does; keeps the text view.
    void endTextEditing();

    // ---- the text screens' editor
    QString getCurrentText() const override;
    QString getCurrentHTMLText() const override;
    void updateTextContentForAnnotation(const QString &text, const QString &html) override;
    void updateTextContentForAnnotation(const QString &text, const QString &html, bool keepEditing);
    void finishEditing() override {}
    // The text without its XML declarations, body start tags and body end tags.
    static QString flattenHTML(const QString &html);
    // The body start tag "RC" gets when there is no previous one.
    static QString defaultBodyTag();
    // The XML declaration "RC" starts with.
    static QString xmlDeclaration();

    // ---- styles
    void restoreSavedValue();
    void updateDAWithFont(const QString &fontName, float size, const QColor &color);
    void displayFontPicker(QWidget *button);
    void menuControllerDidSelectMenuAtIndex(QYLMenuViewController *menu, int index) override;
    void fontSizeChanged(QYLSegmentedControl *control);
    void doChangeTextAlignment(QYLSegmentedControl *control);
    void openColorPicker(QWidget *button);
    void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) override;
    bool popoverControllerShouldDismissPopover(QYLPopoverController *) override { return true; }
    void popoverControllerDidDismissPopover(QYLPopoverController *popover) override;
    // The 24 names of the font menu, in order.
    static QStringList fontNames();
    // The last-used style keys of the current kind.
    QString sizeKey() const;
    QString nameKey() const;
    QString alignmentKey() const;
    QString colorKey() const;

    // ---- keyboard
    void registerKeyboardNotification();
    void unregisterKeyboardNotification();
    void keyboardWillShow(const QRectF &keyboardInView, double duration);
    void keyboardWillHide(double duration);
    void correctScrollViewContentSize();
    void scrollPageViewToTextView();
    void scrollPageViewToVisibleRect(const QRectF &rect);

    // ---- text view delegate
    void textViewDidChange(QYLTextView *textView) override;
    float getTextHeight(QYLTextView *textView) const;

    // ---- geometry
    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void createControlPoint() override;
    void updateControlPointLocation() override;
    void showControlPoint() override;
    void hideControlPoint() override;
    void updateAnnotationData() override;
    void layoutSubviews();
    void updateFrame() override;
    QList<QYLControlPoint *> createTextBoxControlPointsFromBoundRect(const QRectF &rect);
    static std::array<int, 4> swapPosition(const std::array<int, 4> &values, int rotate);
    QRectF getTextBoxBoundRectOnView() const;
    void updateTextBoxControlPointPosition();
    void updateCalloutPosition();
    // The annotation's drawer: text contents are skipped while the text view shows them.
    std::shared_ptr<QYLFreeTextDrawer> freeTextDrawer() const;
    // The page view's editing overlay draws the same drawer, so the typed text is not drawn twice.
    QYLAnnotationDrawablePtr editingDrawer() const override;

    QWidget *controlPointView() override { return this; }
    void controlPointBegan(QYLControlPoint *point) override;
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *point) override;

    // ---- ending
    void changePageView(QYLPDFPageView *pageView) override;
    void dismissEditor() override;
    void doDone(QObject *sender) override;
    void doCancel(QObject *sender) override;
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;

protected:
    void changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void createAtTap(const QPointF &tap);
    void openInlineEditor();
    void closeTextView();
    void removeTextView();
    void buildFormatBar();
    void dismissPopover(bool animated);
    // Goes on with an empty copy of the annotation (without its geometry when asked); the
    // old one is committed only when it has text.
    void continueWithEmptyCopy(bool oldHasText, bool dropGeometry);
    QRectF mediaBoxOnView() const;
    void placeBoxHandles(const QRectF &box);
    QRectF boxOfHandles() const;
    // The handle (1, 3, 5 or 7) of the side of `box` that `point` lies on; 7 inside.
    static int sideHandle(const QPointF &point, const QRectF &box);
    // Places the knee by the tip's side against `box`, at the knee's distance from the handle
    // of its own side; a tip inside the box sends it above or below the top middle.
    void placeKnee(const QRectF &box, bool insideGoesUp);
    QString bodyTagForRC() const;
    QFont textViewFont(double size) const;
    QColor textViewColor() const;
    QWidget *viewerView() const;

    QPointF m_startPoint;
    QPointF m_endPoint;
    QList<QYLControlPoint *> m_controlPoints;
    QList<QYLControlPoint *> m_arrowControlPoints;
    bool m_isCallOut = false;
    QPointer<QYLTextView> m_textView;
    QSizeF m_pageViewOriginalContentSize;
    QRectF m_keyboarFrame;
    bool m_isResize = false;
    double m_oldHeight = 0;
    QPointer<QYLSegmentedControl> m_textAlignmentSegmented;
    QPointer<QYLSegmentedControl> m_fontSizeSegmented;
    QPointer<QToolButton> m_fontButton;
    QPointer<QToolButton> m_colorButton;
    double m_fontSize = 12;
    QString m_fontName;
    QColor m_textColor;
    QPointer<QToolBar> m_toolbar;
    bool m_isCancel = false;
    float m_textEditorWidth = 50;
    float m_textEditorHeight = 20;
    QPointer<QYLPopoverController> m_popoverController;
    QPointer<RichTextEditorViewController> m_richTextEditor;
    QList<QMetaObject::Connection> m_keyboardConnections;
    bool m_endingText = false;
    // The canvas's scrolling, held while the keyboard shows in the paging layouts.
    bool m_canvasScrollHeld = false;
    bool m_canvasScrollWasEnabled = true;
};
