#pragma once
// One node of a form's field tree: its dictionary, flags, names, value, scripts and widgets.
// Text, choice, button and signature fields add what their kind needs. Values change in
// the field's own dictionary object and mark the field modified; the form mirrors each
// new value into its XFA datasets.
//
// After the form is built, values change on the main thread only; the one lock guards the
// texts widgets read while they draw on other threads.
#include "model/QYLForm.h"
#include "platform/graphics/QYLColor.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <atomic>
#include <memory>
#include <mutex>

class QYLAcroForm;
class QYLFormField;
class QYLFormJavaScriptEngine;
class QYLPDFDocument;
using QYLFormFieldPtr = std::shared_ptr<QYLFormField>;

// The kids met while one root field builds its subtree, by object number and generation.
using QYLFieldVisitedList = QSet<std::pair<qint64, qint64>>;

class QYLFormField : public std::enable_shared_from_this<QYLFormField> {
public:
    enum Type : int { Button = 0, Text = 1, Choice = 2, Sign = 3, Unknown = 4 };
    // Field trees deeper than this are damaged files.
    static constexpr int kMaxDepth = 32;

    QYLFormField(Type type, const QYLIndirectObjectPtr &dictionary, QYLAcroForm *form, QYLFormField *parent);
    virtual ~QYLFormField() = default;

    // A field of the class the inherited /FT names, with its subtree built.
    static QYLFormFieldPtr newFieldFromDict(const QYLIndirectObjectPtr &dictionary, QYLFormField *parent,
                                            QYLAcroForm *form, QYLFieldVisitedList &visited, int depth = 0);
    // The key's own value, else the value up the chain of parent links.
    static QVariant fieldLookup(const QYLIndirectObjectPtr &dictionary, const QString &key);
    static QString stringFromFieldType(int type);

    Type type() const { return m_type; }
    QYLAcroForm *form() const { return m_form; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    QYLFormField *parent() const { return m_parent; }
    const QList<QYLFormFieldPtr> &children() const { return m_children; }
    const QYLIndirectObjectPtr &objectDict() const { return m_object; }
    bool isTerminal() const { return m_terminal; }

    const QList<QYLFormWidgetPtr> &widgets() const { return m_widgets; }
    int widgetCount() const { return int(m_widgets.size()); }
    QYLFormWidgetPtr getWidgetAtIndex(int i) const { return i >= 0 && i < m_widgets.size() ? m_widgets[i] : nullptr; }
    QYLFormWidgetPtr findWidgetByIndirectObject(const QYLIndirectObject &object) const;
    QYLFormField *findFieldByIndirectObject(const QYLIndirectObject &object);

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }
    bool isRequired() const { return m_required; }
    bool isNotAllowExport() const { return m_noExport; }
    bool isHidden() const { return m_hidden; }
    bool isModified() const { return m_modified->load(); }
    void setModified(bool v) { m_modified->store(v); }
    const std::shared_ptr<std::atomic<bool>> &modifiedFlag() const { return m_modified; }

    QString fieldID() const { return m_fieldID; }
    void setFieldID(const QString &id) { m_fieldID = id; }
    QYLFormJavaScriptEngine *jsEngine() const { return m_jsEngine; }
    void setJsEngine(QYLFormJavaScriptEngine *e) { m_jsEngine = e; }

    QString partialName() const { return m_partialName; }
    QString alternateUiName() const { return m_alternateUiName; }
    QString mappingName() const { return m_mappingName; }
    QString fullName() const;
    QList<QYLFormField *> getArray();
    bool isNumberField() const { return m_keyStrokeJS.startsWith(QLatin1String("AFNumber_Keystroke")); }

    virtual QVariant getFieldValue() const { return m_fieldValue; }
    QVariant defaultValue() const { return m_defaultValue; }
    QString formattedValue() const
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        return m_formattedValue;
    }
    QString formatJS() const { return m_formatJS; }
    QString calcJS() const { return m_calcJS; }
    QString validateJS() const { return m_validateJS; }
    QString keyStrokeJS() const { return m_keyStrokeJS; }
    QYLColor borderColor() const { return m_borderColor; }
    QYLColor backgroundColor() const { return m_backgroundColor; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    virtual void resetValue();
    virtual void formatDisplayedValue();
    // Renews the drawing snapshot of every widget of the field's whole tree (a radio kid's
    // selection follows its group's value), after a change of a value or an appearance.
    void refreshWidgetDrawStates();
    // The value as text for the model's field list: the formatted value when there is one.
    virtual QString displayText() const;

protected:
    // Builds the subtree, the widget and the properties.
    virtual void build(QYLFieldVisitedList &visited, int depth);
    virtual void setupWithDictionary();
    void createWidget(const QYLIndirectObjectPtr &widget);
    // Own key access of the field's dictionary.
    QVariant own(const QString &key) const;
    void setOwn(const QString &key, const QVariant &value);
    QVariant inherited(const QString &key) const { return fieldLookup(m_object, key); }
    // Mirrors `value` into the XFA node of the partial name.
    void updateXFA(const QString &value);
    // The drawing snapshots of this field's subtree.
    void refreshSubtreeDrawStates();
    QString readScript(const QVariant &action) const;

    Type m_type;
    QYLAcroForm *m_form;
    std::weak_ptr<QYLPDFDocument> m_document;
    QYLFormField *m_parent;
    QYLIndirectObjectPtr m_object;
    QList<QYLFormFieldPtr> m_children;
    QList<QYLFormWidgetPtr> m_widgets;
    bool m_terminal = false;
    bool m_readOnly = false, m_required = false, m_noExport = false, m_hidden = false;
    std::shared_ptr<std::atomic<bool>> m_modified = std::make_shared<std::atomic<bool>>(false);
    QString m_partialName, m_alternateUiName, m_mappingName;
    QVariant m_fieldValue, m_defaultValue;
    QString m_formatJS, m_calcJS, m_validateJS, m_keyStrokeJS;
    QYLColor m_borderColor, m_backgroundColor;
    QString m_title;
    QString m_fieldID;
    // Guards the texts widgets draw from other threads: the formatted value and a text
    // field's content.
    mutable std::mutex m_textMutex;
    QString m_formattedValue;
    bool m_hasFormattedValue = false;
    QYLFormJavaScriptEngine *m_jsEngine = nullptr;
};

class QYLFormFieldText : public QYLFormField {
public:
    QYLFormFieldText(const QYLIndirectObjectPtr &d, QYLAcroForm *f, QYLFormField *p) : QYLFormField(Text, d, f, p) { }

    QString content() const
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        return m_content;
    }
    QString richTextContent() const { return m_richTextContent; }
    // The formatted text: on the main thread the format script runs first when the value
    // changed; on other threads the last formatted value, else the content.
    QString formattedContent();
    bool needReformat() const { return m_needReformat.load(); }
    bool multiline() const { return m_multiline; }
    bool password() const { return m_password; }
    bool fileSelect() const { return m_fileSelect; }
    bool doNotSpellCheck() const { return m_doNotSpellCheck; }
    bool doNotScroll() const { return m_doNotScroll; }
    bool comb() const { return m_comb; }
    bool isRichText() const { return m_richText; }
    int maxLen() const { return m_maxLen; }
    int textAlignment() const { return m_textAlignment; }
    bool dividedTextField() const { return m_comb && m_maxLen > 0 && !m_multiline && !m_password && !m_fileSelect; }

    // Mirrors a value its parent holds: writes nothing, marks nothing.
    void setFieldValue(const QVariant &value);
    void setRichText(const QString &value);
    // The text value (a null string removes it).
    void setContent(const QString &value);
    void setRichTextContent(const QString &value);
    void resetValue() override;
    void runCalculateScript();
    void formatDisplayedValue() override;
    QString displayText() const override;

protected:
    void setupWithDictionary() override;

private:
    QString m_content, m_richTextContent;
    std::atomic<bool> m_needReformat { true };
    bool m_comb = false, m_password = false, m_richText = false, m_multiline = false, m_fileSelect = false,
         m_doNotScroll = false, m_doNotSpellCheck = false;
    int m_maxLen = 0;
    int m_textAlignment = 0;
};

struct QYLChoiceOption {
    bool selected = false;
    QString exportValue;
    QString optionName;
};

class QYLFormFieldChoice : public QYLFormField {
public:
    QYLFormFieldChoice(const QYLIndirectObjectPtr &d, QYLAcroForm *f, QYLFormField *p) : QYLFormField(Choice, d, f, p) { }

    int numberOfChoices() const { return int(m_choices.size()); }
    QString choiceAtIndex(int i) const { return m_choices.value(i).optionName; }
    QString exportValueAtIndex(int i) const { return m_choices.value(i).exportValue; }
    bool isSelectedChoiceAtIndex(int i) const { return m_choices.value(i).selected; }
    int numberOfSelectedChoice() const;
    // The custom text of an editable field, else the first selected option's name; null when none.
    QString selectedChoice() const;
    QString editedChoice() const { return m_editedChoice; }
    int topIndex() const { return m_topIndex; }
    bool combo() const { return m_combo; }
    bool edit() const { return m_edit; }
    bool multiselect() const { return m_multiselect; }
    bool doNotSpellCheck() const { return m_doNotSpellCheck; }
    bool doCommitOnSelChange() const { return m_doCommitOnSelChange; }

    void updateSelection();
    void unselectAll();
    void deselectAll();
    void setEditedChoice(const QString &text);
    void selectChoiceAtIndex(int i);
    void toggleSelectionChoiceAtIndex(int i);
    void resetValue() override;
    QString displayText() const override;

protected:
    void setupWithDictionary() override;

private:
    QList<QYLChoiceOption> m_choices;
    bool m_edit = false, m_combo = false, m_multiselect = false, m_doNotSpellCheck = false, m_doCommitOnSelChange = false;
    int m_topIndex = 0;
    QString m_editedChoice;
};

class QYLFormFieldButton : public QYLFormField {
public:
    enum ButtonType : int { CheckBox = 0, PushButton = 1, Radio = 2 };
    QYLFormFieldButton(const QYLIndirectObjectPtr &d, QYLAcroForm *f, QYLFormField *p) : QYLFormField(Button, d, f, p) { }
    static QString stringFromButtonType(int type);

    int btnType() const { return m_btnType; }
    bool noAllOff() const { return m_noAllOff; }
    QVariant getFieldValue() const override;
    QVariant getState() const { return getFieldValue(); }
    // Switches the button to the state `state` (a name, a string or an object holding a
    // name); whether it was applied.
    bool setState(const QVariant &state);
    void updateState(const QString &name);
    void resetValue() override;
    QVariant getAppearanceState() const { return own(QStringLiteral("AS")); }
    void setAppearanceState(const QString &state);
    void clearButtonIcons();
    QString displayText() const override;

protected:
    void build(QYLFieldVisitedList &visited, int depth) override;
    void setupWithDictionary() override;

private:
    int m_btnType = CheckBox;
    bool m_noAllOff = false;
};

class QYLFormFieldSign : public QYLFormField {
public:
    QYLFormFieldSign(const QYLIndirectObjectPtr &d, QYLAcroForm *f, QYLFormField *p) : QYLFormField(Sign, d, f, p) { }
    // The signature value dictionary, or an invalid value when the signature is removed.
    void setContent(const QVariant &value);
};
