#pragma once
// The AcroForm model of a document as the document model sees it: QYLForm (the form built
// from the AcroForm dictionary), QYLFormWidget (a field's widget annotation) and
// QYLFormWidgetButton. The forms subsystem, which sits above the model, installs its own
// classes through setFactory at start-up. Until then the built-in form serves: it keeps
// the AcroForm dictionary, finds the widgets under /Fields and /Kids by reference, reads
// the document's scripts while it builds, and draws a widget's /AP /N appearance through
// the kit; it runs no script and formats nothing.
#include "PDFEngines/QYLPDFEngine.h"
#include "model/QYLPDFAnnotation.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QYLDrawingContext;
class QYLPDFDocument;
class QYLForm;
class QYLFormWidget;
using QYLFormPtr = std::shared_ptr<QYLForm>;
using QYLFormWidgetPtr = std::shared_ptr<QYLFormWidget>;

class QYLFormWidget {
public:
    // A widget of the field whose modified flag is `modified`.
    QYLFormWidget(const QYLPDFAnnotationPtr &annotation, std::shared_ptr<std::atomic<bool>> modified);
    virtual ~QYLFormWidget() = default;

    QYLPDFAnnotationPtr annot() const;
    // Takes `annotation` as the widget's own unless it already is: the old annotation gets
    // the new one's "P" when it has none; the widget's rectangle becomes its Rect and its
    // font the one its "DA" names.
    virtual void mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation);
    QRectF rect() const;
    // The font name the default appearance ("DA") selects, or an empty string.
    QString fontName() const;
    // The modified flag of the widget's field.
    bool isModified() const { return m_modified && m_modified->load(); }
    void setModified(bool v)
    {
        if (m_modified) m_modified->store(v);
    }
    // YES while the widget draws into an appearance stream.
    bool renderInAPContext() const { return m_renderInAPContext.load(); }
    void setRenderInAPContext(bool v) { m_renderInAPContext.store(v); }
    // Draws the widget's appearance in page space unless it is hidden.
    virtual void drawInContext(QYLDrawingContext *context, bool hightlight, bool flatterning);
    // Drawn not flattened, with the field highlight when the widget shows it.
    void drawInContext(QYLDrawingContext *context) { drawInContext(context, hilightFormFields(), false); }
    // Whether the widget shows form-field highlighting on screen (none here).
    virtual bool hilightFormFields() const { return false; }

protected:
    mutable std::mutex m_mutex;   // guards the annotation, rectangle and font
    QYLPDFAnnotationPtr m_annot;
    QRectF m_rect;
    QString m_fontName;
    std::shared_ptr<std::atomic<bool>> m_modified;
    std::atomic<bool> m_renderInAPContext { false };

private:
    void takeAnnotation(const QYLPDFAnnotationPtr &annotation);
};

class QYLFormWidgetButton : public QYLFormWidget {
public:
    using QYLFormWidget::QYLFormWidget;
    // YES when the push button shows an icon (its /MK has /I).
    virtual bool isIconButton() const;
};

class QYLForm {
public:
    using Factory = std::function<QYLFormPtr(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document)>;

    // initWithAcroFormObject:document: through the installed factory, else the built-in
    // form. Building calls the document's namedJavaScript.
    static QYLFormPtr create(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document);
    // Installs the forms subsystem's factory (an empty one restores the built-in form).
    static void setFactory(Factory factory);
    // A field's value shown as text: names and strings as they are, numbers in their shortest
    // form, an array of choices joined by commas.
    static QString displayText(const QVariant &value);

    QYLForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document);
    virtual ~QYLForm() = default;

    // The AcroForm dictionary, with the root fields appended since.
    virtual QVariant acroFormObject() const;
    // The document-level scripts read while the form was built.
    QString documentJavaScript() const { return m_documentJavaScript; }
    // Writes edited XFA datasets back into the AcroForm dictionary: nothing to write here.
    virtual void updateXFAChangeIntoAcroDict() { }
    virtual bool isXFAForm() const;
    // The XFA "datasets" packet's bytes (empty when there is none).
    virtual QByteArray xfaDatasets() const;
    // The datasets stream's object number and generation ({0, 0} when there is none).
    virtual QYLObjectRef xfaDatasetsIndirect() const;
    // The widget of that object (by object number and generation, or by object id for one
    // not yet in the file), searching the root fields in order; nullptr when none.
    virtual QYLFormWidgetPtr findWidgetByIndirectObject(const QYLIndirectObjectPtr &object) const;
    // A new root field made of a widget annotation (field and widget in one dictionary),
    // with a new UUID as identifier and its /V shown as text; its widget, or nullptr when
    // the annotation is no widget.
    virtual QYLFormWidgetPtr appendFieldWidget(const QYLPDFAnnotationPtr &annotation);

    // A root field: its identifier, its value as text and its widgets in /Kids order.
    struct Field {
        QString identifier;
        QString displayValue;
        QYLIndirectObjectPtr object;
        QList<QYLFormWidgetPtr> widgets;
        std::shared_ptr<std::atomic<bool>> modified;
    };
    virtual QList<Field> fields() const;

protected:
    // For a subclass that builds its own field tree: keeps the dictionary and the document
    // and walks nothing.
    struct NoFieldWalk { };
    QYLForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document, NoFieldWalk);

private:
    QYLFormWidgetPtr makeWidget(const QYLIndirectObjectPtr &object, const QString &fieldType,
                                const std::shared_ptr<std::atomic<bool>> &modified) const;
    void collectWidgets(const QVariant &node, const QString &inheritedType, Field &field, int depth) const;
    std::pair<QVariant, QYLObjectRef> datasetsPacket() const;

    std::weak_ptr<QYLPDFDocument> m_document;
    mutable std::mutex m_fieldsMutex;   // guards the dictionary and the field list
    QVariant m_acroForm;
    QList<Field> m_fields;
    QString m_documentJavaScript;
};
