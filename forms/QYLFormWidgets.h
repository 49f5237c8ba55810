#pragma once
// The widgets of the live form: one widget annotation of a terminal field each, of the
// class of the field's kind. They read the annotation's rectangle and default-appearance
// font and colour, forward the field's flags and switch buttons. Buttons and signatures
// draw themselves (box, check mark, radio dot, caption, icon, ink, placeholders) into the
// y-up page-space drawing contexts of the page layer, the tiles and the appearance
// streams; text and choice widgets draw their stored appearance through the kit.
//
// Drawing runs on other threads (tiles, the save's appearance block) while values change
// on the main thread: each widget keeps what it draws in a snapshot (DrawState) that every
// change of the field's value, appearance state, icon or signature renews under the
// widget's mutex. Drawing copies the snapshot under that mutex and runs no script.
#include "forms/QYLFormField.h"
#include "model/QYLForm.h"
#include "platform/graphics/QYLColor.h"

#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <memory>

class QYLDrawingContext;
class QYLPDFDocument;

// What a form widget draws, copied from its field and annotation on the thread that
// changes them.
struct QYLWidgetDrawState {
    bool hidden = false;
    bool readOnly = false;
    bool required = false;
    bool drawable = false;      // /Rect and /MK /R are finite
    QRectF rect;
    int rotation = 0;           // /MK /R in degrees
    QYLColor border, background;
    QString title;              // /MK /CA
    qreal dashPhase = 0;
    QList<qreal> dash;          // /BS /D when /BS /S is /D
    // Buttons.
    int btnType = 0;
    bool selected = false;
    qint64 tp = 0;
    bool hasMKIcon = false;     // /MK /I
    bool pressed = false;       // the form filler's private /isHighlight
    bool imagePicker = false;
    bool hasAP = false;
    QImage icon;                // the imported icon attached to the widget's object
    // Signatures.
    bool hasSign = false;
    bool removedAP = false;
    QVariant signData;
    // Text fields.
    bool hasContent = false;
    QString content, formatted, richTextContent;
    bool multiline = false, password = false, comb = false, richText = false;
    int maxLen = 0;
    int alignment = 0;          // 0 left, 1 centred, 2 right
    QString fontFamily;         // the DA font's family
    double fontSize = 0;        // 0: the automatic size
    QYLColor fontColor;
    // Choice fields.
    bool combo = false;
    QStringList options;
    QList<bool> optionSelected;
    QString selectedChoice;
};

// Where a text or choice widget puts its text, worked out from its snapshot and its
// rectangle in a y-down space (the drawing flips the page's y-up context first).
struct QYLWidgetTextLayout {
    double fontSize = 0;        // the size drawn at, in points
    QRectF textRect;            // the single line's or the multi-line text's rectangle
    QString drawn;              // the text drawn (stars for a password)
    QList<QRectF> cells;        // a comb's cells, one per character drawn
    // List boxes.
    double lineHeight = 0;
    double scrollOffset = 0;
    QList<QRectF> rows;         // one per option
};

// The widgets that keep a drawing snapshot; fields renew it through this.
class QYLWidgetDrawStateOwner {
public:
    virtual ~QYLWidgetDrawStateOwner() = default;
    virtual void refreshDrawState() = 0;
};

namespace QYLFormWidgetDrawing {
// The colours and sizes the widgets draw with.
QYLColor highlightColor();      // (0.4, 0.6, 1.0) at alpha 0.3
QYLColor requiredMarkColor();   // (254, 211, 217) / 255
constexpr qreal kCaptionFontSize = 11;
// The most pixels a picture taken from an appearance stream, or drawn into an icon, has
// along each side.
constexpr int kMaxPictureSide = 4096;
// The caption font (Helvetica Neue, or what fontconfig puts in its place) and the font of
// the check mark (a font that has U+2713), at pixel size 100.
QFont captionFont();
QFont checkMarkFont();
// The height of one caption line in points.
qreal captionLineHeight();
// Fills `text` in `font` at `size` points, centred in `box` and clipped to it; `box` is in
// a y-down space (the caller has flipped a y-up context).
void fillText(QYLDrawingContext *context, const QString &text, const QFont &font, qreal size, const QRectF &box,
              const QYLColor &color);
// One of the placeholder pictures ("image-field", "signature-field") from the resources.
QImage placeholderImage(const QString &name);
} // namespace QYLFormWidgetDrawing

// What every widget kind shares, over either model widget class.
template <class Base>
class QYLFieldWidget : public Base, public QYLWidgetDrawStateOwner {
public:
    QYLFieldWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                   const std::shared_ptr<QYLPDFDocument> &document);

    QYLFormField *field() const { return m_field.lock().get(); }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    void mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation) override;

    bool isReadOnly() const;
    bool isHiden() const;
    QRectF Rect() const { return this->rect(); }
    virtual QRectF hitTestRect() const { return this->rect(); }
    bool hilightFormFields() const override { return m_hilight; }
    bool isEditing() const { return m_editing; }
    void setIsEditing(bool v) { m_editing = v; }
    // The selection border: drawn while the widget is being filled in, along the rectangle.
    bool isDrawBorder() const { return m_editing; }
    virtual QPainterPath newDrawBorderPathRef() const;

    // Renews the drawing snapshot from the field and the annotation (main thread).
    void refreshDrawState() override;
    QYLWidgetDrawState drawState() const;

    // The default-appearance font (its size in fontSize(): 0 is the automatic size) and colour.
    QFont font() const;
    double fontSize() const;
    QYLColor fontColor() const;
    void parserFontFromDict(const QYLPDFAnnotationPtr &annotation);
    // The font a DA string names, falling back to the form's font map, the standard font
    // names and the system font.
    QFont fontFromDA(const QString &da, double *size = nullptr) const;

protected:
    // The base drawing: nothing for a hidden widget or one whose rectangle is not finite;
    // the context turned by /MK /R with the rectangle turned back, nothing when that is
    // empty or outside the clip; else drawInSavedContext inside a saved state.
    void drawWidget(QYLDrawingContext *context, bool hightlight, bool flatterning);
    virtual void drawInSavedContext(QYLDrawingContext *, const QYLWidgetDrawState &, const QRectF &, bool, bool) { }
    // Fills the snapshot's kind-specific fields (main thread, without the mutex).
    virtual void fillDrawState(QYLWidgetDrawState &) const { }
    // The box the text, choice and signature widgets share: highlight fill, border (with
    // the /BS dash), required mark.
    static void drawBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight, bool flatterning);
    // An image aspect-fit into `box` (made integral), upright in the y-up context.
    static void drawImageFit(QYLDrawingContext *context, const QImage &image, const QRectF &box);
    // The placeholder picture centred on `r` at its on-screen size (never larger than its
    // own size in page units); nothing while drawing into an appearance stream.
    void drawPlaceholder(QYLDrawingContext *context, const QString &name, const QRectF &r) const;
    // The engine's picture of the widget's appearance stream at zoom 1 (less for a widget
    // so large that it would pass the picture bound).
    QImage appearanceImage() const;

    QYLWidgetDrawState m_drawState;   // guarded by m_mutex
    std::weak_ptr<QYLFormField> m_field;
    std::weak_ptr<QYLPDFDocument> m_document;
    QFont m_font;
    double m_fontSize = 0;
    QYLColor m_fontColor;
    bool m_hilight = true;
    bool m_editing = false;
};

class QYLFormFieldText;
class QYLFormFieldChoice;

// A text field's widget: it draws the field's value (plain, password, comb or rich text)
// and forwards its operations to the field, ignoring changes while the field is read-only.
class QYLFormWidgetText : public QYLFieldWidget<QYLFormWidget> {
public:
    using QYLFieldWidget::QYLFieldWidget;
    // The line-height probe text and the empty rich text.
    static QString lineHeightProbe() { return QStringLiteral("AbcgGZ"); }
    static QString emptyRichText() { return QStringLiteral("<body></body>"); }

    QYLFormFieldText *parent() const;
    QString content() const;
    QString formattedContent() const;
    QString richTextContent() const;
    bool multiline() const;
    bool password() const;
    bool fileSelect() const;
    bool doNotSpellCheck() const;
    bool doNotScroll() const;
    bool comb() const;
    bool richText() const;
    int maxLen() const;
    bool isNumberField() const;
    int textAlignment() const;
    void setContent(const QString &value);
    void setRichTextContent(const QString &value);
    QPainterPath newDrawBorderPathRef() const override;
    void drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning) override;

    // The plain text's layout in `r` (y-down).
    static QYLWidgetTextLayout layoutText(const QYLWidgetDrawState &s, const QRectF &r);
    // The most bytes an image of a rich value may take once decoded.
    static constexpr qint64 kMaxRichImageBytes = 64ll * 1024 * 1024;

protected:
    void drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                            bool flatterning) override;
    void fillDrawState(QYLWidgetDrawState &s) const override;
};

// A choice field's widget: a combo box (its selected text and, on screen, the drop-down
// arrow) or a list box (its rows, scrolled to the first selected one).
class QYLFormWidgetChoice : public QYLFieldWidget<QYLFormWidget> {
public:
    using QYLFieldWidget::QYLFieldWidget;
    static constexpr qreal kComboTextIndent = 3;
    static constexpr qreal kArrowInset = 6, kArrowHalfWidth = 5, kArrowHalfHeight = 3;
    static constexpr qreal kRowGap = 3, kRowTextInset = 2;

    QYLFormFieldChoice *parent() const;
    bool checkRange(int index) const;
    bool combo() const;
    bool edit() const;
    bool multiselect() const;
    bool doNotSpellCheck() const;
    bool listBox() const { return !combo(); }
    bool doCommitOnSelChange() const;
    void selectChoiceAtIndex(int index);
    void toggleSelectionChoiceAtIndex(int index);
    void deselectAll();
    QString editedChoice() const;
    void setEditedChoice(const QString &text);
    bool isSelectedChoiceAtIndex(int index) const;
    int numberOfChoices() const;
    QString choiceAtIndex(int index) const;
    QString exportValueAtIndex(int index) const;
    QString selectedChoice() const;
    int numberOfSelectedChoice() const;
    void drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning) override;

    // A list box's rows in `r` (y-down).
    static QYLWidgetTextLayout layoutListBox(const QYLWidgetDrawState &s, const QRectF &r);
    // A combo box's text line in `r` (y-down).
    static QYLWidgetTextLayout layoutComboBox(const QYLWidgetDrawState &s, const QRectF &r);

protected:
    void drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                            bool flatterning) override;
    void fillDrawState(QYLWidgetDrawState &s) const override;

private:
    void drawComboBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool flatterning) const;
    void drawListBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const;
};

class QYLFormFieldSign;

class QYLFormWidgetSign : public QYLFieldWidget<QYLFormWidget> {
public:
    // The private entry of the widget annotation that marks a field signed in this
    // application: the ink is in the widget's appearance, and no signature value is made.
    static QString signedKey() { return QStringLiteral("QYLSigned"); }

    QYLFormWidgetSign(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                      const std::shared_ptr<QYLPDFDocument> &document);
    QYLFormFieldSign *signField() const;
    // YES for a widget marked signed here, or for a /V (of the widget or its field) that is
    // a signature dictionary.
    bool hasSign() const;
    void deleteSign();
    // Places a signature: `signature` is an Ink annotation's dictionary (/InkList, /Rect,
    // ...) in the signature pad's coordinates. It is turned into page space, as tall as the
    // widget, centred on it and resting on its lower edge (kept as it is without a page, or
    // when the /Rect or the widget has no height, or the page transform cannot be inverted).
    // The widget is marked signed; the field's value does not change.
    void saveSignatureWithData(const QVariantMap &signature);
    QVariant signData() const;
    void setSignData(const QVariant &data);
    bool removedAP() const { return m_removedAP.load(); }
    QPainterPath newDrawBorderPathRef() const override;
    void drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning) override;

protected:
    void drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                            bool flatterning) override;
    void fillDrawState(QYLWidgetDrawState &s) const override;

private:
    void drawInk(QYLDrawingContext *context, const QVariantMap &ink) const;
    void markFieldObject(bool on) const;
    QVariant m_signData;   // main thread; the snapshot carries a copy
    std::atomic<bool> m_removedAP { false };
};

// Check box, radio button and push button widgets.
class QYLFormButtonWidget : public QYLFieldWidget<QYLFormWidgetButton> {
public:
    QYLFormButtonWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                        const std::shared_ptr<QYLPDFDocument> &document);

    void mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation) override;
    QYLFormFieldButton *buttonField() const;
    int btnType() const;
    // Where the caption goes relative to the icon (/MK /TP); 0 when missing.
    qint64 TP() const { return m_tp; }
    QString onStr() const { return m_onStr; }
    void setOnStr(const QString &s)
    {
        m_onStr = s;
        refreshDrawState();
    }
    bool isSelected() const;
    bool isIconButton() const override { return m_tp != 0; }
    // A push button whose action is a script calling buttonImportIcon() (a script stream
    // read through the document).
    bool isImagePicker() const;
    void setAppearanceState(const QString &state);
    void setState(bool on);
    // Removes /MK /I and has the page store the annotation.
    void clearButtonIcon();
    // The picture composed into an icon of the widget's size at the screen's scale, on the
    // background colour, leaving the caption's room by /MK /TP.
    QImage iconImageFromOriginalImage(const QImage &picture) const;
    // Check boxes and radio buttons are hit 8 points around their rectangle.
    QRectF hitTestRect() const override;
    void drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning) override;

protected:
    void drawInSavedContext(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                            bool flatterning) override;
    void fillDrawState(QYLWidgetDrawState &s) const override;

private:
    void readTP();
    void drawCheckBox(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const;
    void drawRadioButton(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r) const;
    void drawPushButton(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &r, bool hightlight,
                        bool flatterning) const;
    void drawCaption(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &box, bool iconByAP) const;
    // Whether the icon came from the annotation's appearance.
    bool drawIcon(QYLDrawingContext *context, const QYLWidgetDrawState &s, const QRectF &box, bool hightlight,
                  bool flatterning) const;
    bool readImagePicker() const;
    qint64 m_tp = 0;
    QString m_onStr;
    bool m_imagePicker = false;
};
