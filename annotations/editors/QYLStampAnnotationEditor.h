#pragma once
// The editor of stamps: standard (named) stamps and custom picture stamps ("Name"
// "CustomStamp"). A new stamp is placed by a tap on a page: it is centred on the tap at a
// default size (a picture keeps its aspect), then moved and resized like any rectangle.
//
// An editor opened on a new stamp asks what to place: a tap (or a drag off the placed stamp)
// on an empty stamp without a name, and every later tap while it places stamps, opens the
// stamp chooser (a picture stamp: the picture source sheet) at that point. The pick is placed
// centred there; a stamp placed before by the same editor is committed first.
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"
#include "tools/QYLStampStyleController.h"

#include <QImage>

class QYLStampEditor : public QYLEightControlPointAnnotationEditor, public QYLStampStyleControllerDelegate {
    Q_OBJECT
public:
    // The size of a placed named stamp, and the longest side of a placed picture, in points.
    static constexpr double kDefaultStampWidth = 150;
    static constexpr double kDefaultStampHeight = 50;
    static constexpr double kDefaultPictureSide = 200;

    QYLStampEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                   bool isNew, QWidget *parent = nullptr);

    bool isCustomStamp() const { return m_isCustomStamp; }
    // State 1 also marks the stamp created, not new, movable and resizable.
    void setEditorState(int state) override;
    // The picture a custom stamp places.
    void setStampImage(const QImage &image);
    QImage stampImage() const { return m_stampImage; }
    bool isMovable() const { return m_movable; }
    bool isResizable() const { return m_resizable; }

    // The page-space rectangle of a stamp placed at a page point on a page of `pageBox`: a
    // picture keeps its aspect at the default side; a named stamp takes the size of its text
    // (createNewStamp's measure), fitted into 75 % of the box's width and turned by "Rotate".
    QRectF placementRect(const QPointF &pagePoint, const QRectF &pageBox) const;
    // Sizes and centres the new stamp on `startPoint` and stores its "Rect".
    void createNewStamp();

    // The size a named stamp's text needs with the style's padding, as the stamp drawer lays
    // it out: the prefix "SB", "SH" or "#D" is dropped (with `onlySB`, only "SB"), a name
    // without a style record falls back on "Subj" without spaces, "#D" adds the line with
    // "T" and "CreationDate", and Witness / InitialHere / SignHere are 25 % wider. A stamp
    // without a style record (a picture stamp among them) measures zero by zero.
    static QSizeF measuredStampSize(const QYLPDFAnnotation &stamp, bool onlySB);
    // The stored "Rect" brought to the proportions of the stamp's text around its centre;
    // pictures, stamps without a style and rectangles without a finite area are left alone.
    void correctStampProportions();

    void onTap(const QPointF &location) override;
    // A new picture stamp's picture becomes a PNG stream of its page before the commit adds it.
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;

    // 2 for a picture stamp ("CustomStamp"), else 1.
    int initStampType() const { return m_initStampType; }
    void setInitStampType(int type) { m_initStampType = type; }
    // Only the four corner handles show.
    void showControlPoint() override;
    // A corner drag keeps the stamp's proportions: the new size fits the box spanned by the
    // finger and the opposite corner, one of its sides a whole number of points. The edge
    // handles are never shown and move nothing.
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    // Keeps the stored proportions: the new origin and height, the width following. A resize
    // to a height of 15 points or less, or of a stored "Rect" without a finite area, leaves
    // "Rect" as it is; a move keeps the size, whatever it is.
    void updateAnnotationRect(const QRectF &rect) override;

    // Asks what to place at `location` (editor coordinates): the chooser, or for a picture
    // stamp the picture source sheet.
    void startConfigAnnotationAtPoint(const QPointF &location);
    void doShowStempSelectorFrom(const QPointF &location);
    void doShowActionsheetSelectImageSourceFrom(const QPointF &location);
    // Whether a tap asks what to place instead of finishing or placing the present stamp.
    bool asksAtTap() const;
    // Whether the editor waits for the answer of the chooser or the picture sheet it opened.
    bool isAwaitingPick() const { return m_awaitingPick; }
    bool dragAndResizeEnable() const { return m_dragAndResizeEnable; }

    // The chooser's answers: a new stamp centred on the asking point.
    void createStampAnnotationWithName(const QString &name) override;
    void createCustomStampAnnotationWithImage(const QImage &image) override;
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save) override;

private:
    void placeNewStamp(const std::shared_ptr<QYLPDFAnnotation> &next, const QImage &image);
    void placeAt(const QPointF &location);
    bool m_isCustomStamp = false;
    int m_initStampType = 1;
    bool m_movable = false;
    bool m_resizable = false;
    bool m_dragAndResizeEnable = true;
    bool m_awaitingPick = false;
    QImage m_stampImage;
};
