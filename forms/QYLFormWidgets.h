#pragma once
// The widgets of the live form: one widget annotation of a terminal field each, of the
// class of the field's kind. They read the annotation's rectangle and default-appearance
// font and colour, forward the field's flags and switch buttons. They draw the stored
// appearance through the kit.
#include "forms/QYLFormField.h"
#include "model/QYLForm.h"
#include "platform/graphics/QYLColor.h"

#include <QFont>
#include <QRectF>
#include <QString>
#include <memory>

class QYLPDFDocument;

// What every widget kind shares, over either model widget class.
template <class Base>
class QYLFieldWidget : public Base {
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
    bool hilightFormFields() const { return m_hilight; }
    bool isEditing() const { return m_editing; }
    void setIsEditing(bool v) { m_editing = v; }

    // The default-appearance font (its size in fontSize(): 0 is the automatic size) and colour.
    QFont font() const;
    double fontSize() const;
    QYLColor fontColor() const;
    void parserFontFromDict(const QYLPDFAnnotationPtr &annotation);
    // The font a DA string names, falling back to the form's font map, the standard font
    // names and the system font.
    QFont fontFromDA(const QString &da, double *size = nullptr) const;

protected:
    std::weak_ptr<QYLFormField> m_field;
    std::weak_ptr<QYLPDFDocument> m_document;
    QFont m_font;
    double m_fontSize = 0;
    QYLColor m_fontColor;
    bool m_hilight = true;
    bool m_editing = false;
};

class QYLFormWidgetText : public QYLFieldWidget<QYLFormWidget> {
public:
    using QYLFieldWidget::QYLFieldWidget;
};

class QYLFormWidgetChoice : public QYLFieldWidget<QYLFormWidget> {
public:
    using QYLFieldWidget::QYLFieldWidget;
};

class QYLFormWidgetSign : public QYLFieldWidget<QYLFormWidget> {
public:
    using QYLFieldWidget::QYLFieldWidget;
    // YES when the widget annotation has a /V.
    bool hasSign() const;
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
    void setOnStr(const QString &s) { m_onStr = s; }
    bool isSelected() const;
    bool isIconButton() const override { return m_tp != 0; }
    void setAppearanceState(const QString &state);
    void setState(bool on);
    // Check boxes and radio buttons are hit 8 points around their rectangle.
    QRectF hitTestRect() const override;

private:
    void readTP();
    qint64 m_tp = 0;
    QString m_onStr;
};
