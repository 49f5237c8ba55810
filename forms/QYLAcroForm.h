#pragma once
// The live form of a document: the field tree built from the AcroForm dictionary, the
// fields by ID, the calculation order, the XFA datasets document and the font map of the
// default resources. It replaces the model's built-in form once installed:
//
//     QYLAcroForm::install();   // at start-up
//
// Threads: the form is built on the document's access queue. Scripts run on the main
// thread only: the document scripts and the first formatting of every field are queued
// there once (runStartupScriptsIfNeeded), and each "QYLFormFieldValueChanged" queues one
// calculation run on the main loop, which ends by posting "FieldsDidFinishCalculate" with
// the form as object. One mutex guards the datasets document.
#include "forms/QYLFormField.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "model/QYLForm.h"
#include "platform/NotificationCenter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

typedef struct _xmlDoc xmlDoc;

class QYLAcroForm : public QYLForm {
public:
    // Makes QYLForm::create build this form.
    static void install();
    // The form of `acroForm` with its field tree built (the document may be null).
    static std::shared_ptr<QYLAcroForm> create(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document);

    // Keeps the dictionary only; create() builds the form.
    QYLAcroForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document);
    ~QYLAcroForm() override;

    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    QVariant acroFormObject() const override;
    QList<QYLFormFieldPtr> rootFields() const;
    int numberOfFields() const;
    QList<QYLFormFieldPtr> calcOrderFields() const { return m_calcOrderFields; }
    QHash<QString, QString> fontMapping() const { return m_fontMapping; }
    QYLFormJavaScriptEngine *jsEngine() const { return m_jsEngine.get(); }

    QYLFormWidgetPtr findWidgetByIndirectObject(const QYLIndirectObjectPtr &object) const override;
    QYLFormField *findFieldByIndirectObject(const QYLIndirectObjectPtr &object) const;
    QYLFormField *findFieldByName(const QString &name) const;
    QYLFormField *fieldWithID(const QString &id) const;
    QYLFormWidgetPtr appendFieldWidget(const QYLPDFAnnotationPtr &annotation) override;
    QList<Field> fields() const override;
    void resetAllFields();

    // The document scripts and every field's first formatting, once; on the main thread.
    void runStartupScriptsIfNeeded();

    bool isXFAForm() const override;
    // The tag of a name "tag[k]" with k in `index`; the name itself otherwise.
    static QString extractTagNameFromFieldName(const QString &name, int *index);
    void updateXFADatasetsWithName(const QString &name, const QString &value);
    void updateXFAChangeIntoAcroDict() override;
    QByteArray xfaDatasets() const override;
    QYLObjectRef xfaDatasetsIndirect() const override;

private:
    void build();
    void parserDRFontMapping();
    void initXFADocumentIfNeeded();
    void generateFieldIDForFields(const QList<QYLFormFieldPtr> &fields);
    void fieldValueDidChanged();
    void runCalculation();
    QByteArray serializedDatasets() const;   // with m_xfaMutex held
    QVariant fetched(const QVariant &value) const;

    std::weak_ptr<QYLAcroForm> m_self;
    std::weak_ptr<QYLPDFDocument> m_document;
    mutable std::mutex m_rootMutex;   // guards the dictionary, the root fields, the ID and name maps
    QVariantMap m_acroForm;
    QList<QYLFormFieldPtr> m_rootFields;
    QHash<QString, QYLFormField *> m_mappingIDToField;
    mutable QHash<QString, QYLFormField *> m_fieldsByName;   // found by findFieldByName
    QList<QYLFormFieldPtr> m_calcOrderFields;
    QHash<QString, QString> m_fontMapping;
    std::unique_ptr<QYLFormJavaScriptEngine> m_jsEngine;
    mutable std::mutex m_xfaMutex;    // guards the datasets document
    xmlDoc *m_datasets = nullptr;
    QYLIndirectObjectPtr m_datasetsIndirect;
    std::atomic<bool> m_startupDone { false };
    QYLObserverToken m_valueObserver;
};
