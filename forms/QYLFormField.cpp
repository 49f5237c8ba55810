/*
 * Models the fields of the form tree and the way a new value spreads through it. newFieldFromDict
 * picks the class from the field type, and build() makes kids and widgets before the attributes
 * are read. A text, button or signature kid can hand a change to its parent, which writes the
 * value and the XFA datasets; afterwards the draw states of the whole tree are refreshed. Format
 * scripts fill a separate display text, guarded by m_textMutex so that other threads can read it.
 */
#include "forms/QYLFormField.h"

#include "forms/QYLAcroForm.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLFormWidgets.h"
#include "foundation/QYLStringAdditions.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFDocument.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>

namespace {

QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

// A value shown as text, as the model's form shows it.
QString valueText(const QVariant &value) { return QYLForm::displayText(value); }

bool numbered(const QYLIndirectObject &o)
{
    return o.num() > 0 && o.num() != QYLNewObjectNumber;
}

// Numbered objects match on number and generation, so 12 0 and 12 1 differ. Dictionaries written
// in place are made with number 0, which tells nothing apart, so between unnumbered objects the
// IDs decide, and an empty ID matches nothing. A numbered object does not match an unnumbered one.
bool sameObject(const QYLIndirectObject &a, const QYLIndirectObject &b)
{
    if (!numbered(a) || !numbered(b))
        return !numbered(a) && !numbered(b) && !a.objectID().isEmpty() && a.objectID() == b.objectID();
    return a.num() == b.num() && a.gen() == b.gen();
}

// The dictionary object an entry of /Kids or /Fields names: a reference to a dictionary, or
// a dictionary written in place (kept in an object of its own); nullptr for anything else.
QYLIndirectObjectPtr dictionaryObject(const QVariant &entry)
{
    if (const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(entry)) {
        if (QYLPDFValue::isStream(entry)) return nullptr;
        return QYLPDFValue::isDictionary(QYLPDFValue::resolved(entry)) ? object : nullptr;
    }
    if (QYLPDFValue::isDictionary(entry)) return QYLIndirectObject::create(0, 0, entry);
    return nullptr;
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

// Base field ------------------------------------------------------------------------------------

QYLFormField::QYLFormField(Type type, const QYLIndirectObjectPtr &dictionary, QYLAcroForm *form, QYLFormField *parent)
    : m_type(type), m_form(form), m_parent(parent), m_object(dictionary)
{
    if (form) m_document = form->document();
}

// The type is looked up through the parents, so a kid without /FT takes its parent's. A node of
// unknown type still becomes a field, because it can group kids that have a type. build runs here
// and not in the constructor: createWidget calls shared_from_this, which needs a shared_ptr that
// already owns the field.
QYLFormFieldPtr QYLFormField::newFieldFromDict(const QYLIndirectObjectPtr &dictionary, QYLFormField *parent,
                                               QYLAcroForm *form, QYLFieldVisitedList &visited, int depth)
{
    if (!dictionary) return nullptr;
    const QString type = text(fieldLookup(dictionary, QStringLiteral("FT")));
    QYLFormFieldPtr field;
    if (type == QLatin1String("Btn")) field = std::make_shared<QYLFormFieldButton>(dictionary, form, parent);
    else if (type == QLatin1String("Tx")) field = std::make_shared<QYLFormFieldText>(dictionary, form, parent);
    else if (type == QLatin1String("Ch")) field = std::make_shared<QYLFormFieldChoice>(dictionary, form, parent);
    else if (type == QLatin1String("Sig")) field = std::make_shared<QYLFormFieldSign>(dictionary, form, parent);
    else field = std::make_shared<QYLFormField>(Unknown, dictionary, form, parent);
    field->build(visited, depth);
    return field;
}

// Returns the nearest value, starting at the dictionary itself: with /Q 1 on the parent, a kid
// without /Q gets 1 and a kid with /Q 2 gets 2. The result may still be a reference, and is
// invalid if no level has the key. The level limit also ends a loop of parent links.
QVariant QYLFormField::fieldLookup(const QYLIndirectObjectPtr &dictionary, const QString &key)
{
    QYLIndirectObjectPtr object = dictionary;
    // The parent links form a tree of at most kMaxDepth levels.
    for (int level = 0; object && level <= kMaxDepth; ++level) {
        const QVariant value = object->objectForKey(key);
        if (value.isValid()) return value;
        object = object->parent();
    }
    return {};
}

QString QYLFormField::stringFromFieldType(int type)
{
    switch (type) {
    case Button: return QStringLiteral("Button");
    case Text: return QStringLiteral("Text");
    case Choice: return QStringLiteral("Choise");
    default: return QStringLiteral("Unknow");
    }
}

// Walks /Kids depth first or, without such an array, turns a widget dictionary into this field's
// own widget. The attributes are read last, so a kid cannot rely on its parent's members while it
// is built; it looks values up in the dictionaries.
void QYLFormField::build(QYLFieldVisitedList &visited, int depth)
{
    const QVariant kids = QYLPDFValue::resolved(own(QStringLiteral("Kids")));
    if (QYLPDFValue::isArray(kids)) {
        for (const QVariant &entry : kids.toList()) {
            const QYLIndirectObjectPtr kid = dictionaryObject(entry);
            if (!kid) continue;
            const std::pair<qint64, qint64> key { kid->num(), kid->gen() };
            if (numbered(*kid) && visited.contains(key)) {
                // A loop in the tree: the kid is not made again.
                if (text(kid->objectForKey(QStringLiteral("Subtype"))) == QLatin1String("Widget")) createWidget(m_object);
                continue;
            }
            // Ends chains that the visited list cannot catch, such as kids written in place, which
            // have no number.
            if (depth + 1 >= kMaxDepth) continue;
            // Must come before newFieldFromDict, because the kid finds /FT and other inherited
            // keys through this link.
            kid->setParent(m_object);
            if (numbered(*kid)) visited.insert(key);
            if (QYLFormFieldPtr child = newFieldFromDict(kid, this, m_form, visited, depth + 1)) m_children << child;
        }
    } else if (text(own(QStringLiteral("Subtype"))) == QLatin1String("Widget")) {
        createWidget(m_object);
    }
    setupWithDictionary();
    // The widgets were made before the attributes were read, so their draw states are refreshed
    // now.
    refreshSubtreeDrawStates();
}

void QYLFormField::refreshSubtreeDrawStates()
{
    for (const QYLFormWidgetPtr &widget : m_widgets)
        if (auto *owner = dynamic_cast<QYLWidgetDrawStateOwner *>(widget.get())) owner->refreshDrawState();
    for (const QYLFormFieldPtr &child : m_children)
        if (child) child->refreshSubtreeDrawStates();
}

// Starts at the root, because parents and siblings may show the same value. The step limit bounds
// the climb.
void QYLFormField::refreshWidgetDrawStates()
{
    QYLFormField *root = this;
    for (int depth = 0; root->m_parent && depth < kMaxDepth; ++depth) root = root->m_parent;
    root->refreshSubtreeDrawStates();
}

void QYLFormField::createWidget(const QYLIndirectObjectPtr &widget)
{
    // Set before the checks below, so a field of unknown type counts as terminal although it gets
    // no widget.
    m_terminal = true;
    if (m_type == Unknown) return;
    const QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(widget);
    if (!annotation) return;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    if (doc) annotation->setDocument(doc);
    const QYLFormFieldPtr self = shared_from_this();
    QYLFormWidgetPtr made;
    switch (m_type) {
    case Button: made = std::make_shared<QYLFormButtonWidget>(self, annotation, doc); break;
    case Text: made = std::make_shared<QYLFormWidgetText>(self, annotation, doc); break;
    case Choice: made = std::make_shared<QYLFormWidgetChoice>(self, annotation, doc); break;
    case Sign: made = std::make_shared<QYLFormWidgetSign>(self, annotation, doc); break;
    default: break;
    }
    if (made) m_widgets << made;
}

QVariant QYLFormField::own(const QString &key) const
{
    return m_object ? m_object->objectForKey(key) : QVariant();
}

void QYLFormField::setOwn(const QString &key, const QVariant &value)
{
    if (m_object) m_object->setValueForKey(key, value);
}

// Passes the partial name, not the full one; "Row[1]" reaches the second Row element of the
// datasets.
void QYLFormField::updateXFA(const QString &value)
{
    if (m_form) m_form->updateXFADatasetsWithName(m_partialName, value);
}

// /JS may be text or a stream. Null stream data is taken as not loaded and is asked of the
// document; stream bytes are read as UTF-8.
QString QYLFormField::readScript(const QVariant &action) const
{
    const QVariant js = QYLPDFValue::entry(action, QStringLiteral("JS"));
    QYLStreamObjectPtr stream = QYLPDFValue::streamObject(js);
    if (!stream) stream = QYLPDFValue::streamObject(QYLPDFValue::resolved(js));
    if (stream) {
        QByteArray data = stream->streamData();
        if (data.isNull())
            if (const auto doc = document()) data = doc->extractStreamData(stream);
        return QString::fromUtf8(data);
    }
    return text(js);
}

// Reads the attributes that the field classes share; the subclasses call this first and then add
// their own. /Ff is a set of bits, so 3 means read-only and required. The value is kept as found
// and may be a reference, which must be resolved before its type is tested.
void QYLFormField::setupWithDictionary()
{
    const qint64 ff = QYLPDFValue::resolved(inherited(QStringLiteral("Ff"))).toLongLong();
    if (ff & 0x1) m_readOnly = true;
    if (ff & 0x2) m_required = true;
    if (ff & 0x4) m_noExport = true;
    const qint64 f = QYLPDFValue::resolved(own(QStringLiteral("F"))).toLongLong();
    // Either of the two lowest annotation flags hides the field: 2 gives hidden, 4 does not. The
    // flags are read from this dictionary and not from a parent.
    m_hidden = (f & 3) != 0;
    const QVariant mk = QYLPDFValue::resolved(own(QStringLiteral("MK")));
    const QVariant bc = QYLPDFValue::resolved(QYLPDFValue::entry(mk, QStringLiteral("BC")));
    const QVariant bg = QYLPDFValue::resolved(QYLPDFValue::entry(mk, QStringLiteral("BG")));
    m_borderColor = bc.isValid() ? QYLColorFromComponentArray(bc) : QYLClearColor();
    m_backgroundColor = bg.isValid() ? QYLColorFromComponentArray(bg) : QYLClearColor();
    m_title = text(QYLPDFValue::entry(mk, QStringLiteral("CA")));
    m_partialName = text(inherited(QStringLiteral("T")));
    m_alternateUiName = text(inherited(QStringLiteral("TU")));
    m_mappingName = text(inherited(QStringLiteral("TM")));
    m_fieldValue = inherited(QStringLiteral("V"));
    m_defaultValue = inherited(QStringLiteral("DV"));
    const QVariant aa = QYLPDFValue::resolved(inherited(QStringLiteral("AA")));
    m_formatJS = readScript(QYLPDFValue::entry(aa, QStringLiteral("F")));
    m_calcJS = readScript(QYLPDFValue::entry(aa, QStringLiteral("C")));
    m_validateJS = readScript(QYLPDFValue::entry(aa, QStringLiteral("V")));
    m_keyStrokeJS = readScript(QYLPDFValue::entry(aa, QStringLiteral("K")));
}

QYLFormWidgetPtr QYLFormField::findWidgetByIndirectObject(const QYLIndirectObject &object) const
{
    if (m_terminal) {
        for (const QYLFormWidgetPtr &widget : m_widgets)
            if (const auto annotation = widget->annot(); annotation && annotation->annotRef()
                                                         && sameObject(*annotation->annotRef(), object))
                return widget;
        return nullptr;
    }
    for (const QYLFormFieldPtr &child : m_children)
        if (QYLFormWidgetPtr w = child->findWidgetByIndirectObject(object)) return w;
    return nullptr;
}

QYLFormField *QYLFormField::findFieldByIndirectObject(const QYLIndirectObject &object)
{
    if (m_object && sameObject(*m_object, object)) return this;
    for (const QYLFormFieldPtr &child : m_children)
        if (QYLFormField *f = child->findFieldByIndirectObject(object)) return f;
    return nullptr;
}

// Joins the partial names from the root down: Name under Person gives Person.Name. If the parents
// have no name, the partial name stands alone without a leading dot.
QString QYLFormField::fullName() const
{
    if (m_parent) {
        const QString parentName = m_parent->fullName();
        if (!parentName.isEmpty()) return parentName + QLatin1Char('.') + m_partialName;
    }
    return m_partialName;
}

// Gives the field itself if it has no kids, otherwise its direct kids. The hash keeps one kid per
// full name, the last of equal ones, and returns them in no fixed order. A nameless kid gets a
// random key so that it does not replace another.
QList<QYLFormField *> QYLFormField::getArray()
{
    if (m_children.isEmpty()) return { this };
    QHash<QString, QYLFormField *> byName;
    for (const QYLFormFieldPtr &child : m_children) {
        QString name = child->fullName();
        if (name.isEmpty()) name = QYLExtension::stringWithNewUUID();
        byName.insert(name, child.get());
    }
    return byName.values();
}

// Runs the format script with this field as the event's target and keeps the resulting value as
// display text; /V is not written. Without a script or an engine nothing changes.
void QYLFormField::formatDisplayedValue()
{
    if (m_formatJS.isEmpty() || !m_jsEngine) return;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        // Until the script is done, displayText gives the unformatted value. The mutex is let go
        // before the script runs, since it is not recursive and displayText takes it.
        m_hasFormattedValue = false;
    }
    QYLJSEvent *event = m_jsEngine->currentEvent();
    event->beginEventWithTarget(this);
    m_jsEngine->runJS(m_formatJS);
    const QString formatted = valueText(event->value());
    event->commitEvent();
    std::lock_guard<std::mutex> guard(m_textMutex);
    m_formattedValue = formatted;
    m_hasFormattedValue = true;
}

QString QYLFormField::displayText() const
{
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        if (m_hasFormattedValue) return m_formattedValue;
    }
    return valueText(getFieldValue());
}

// Puts the default into /V, or clears /V and empties the XFA element if there is none. The value
// is then read back, so that the member agrees with the dictionary.
void QYLFormField::resetValue()
{
    m_fieldValue = QVariant();
    if (m_defaultValue.isValid()) {
        setOwn(QStringLiteral("V"), m_defaultValue);
        updateXFA(valueText(m_defaultValue));
    } else {
        setOwn(QStringLiteral("V"), QVariant());
        updateXFA(QString(""));
    }
    m_fieldValue = own(QStringLiteral("V"));
    setModified(true);
}

// Text ------------------------------------------------------------------------------------------

void QYLFormFieldText::setupWithDictionary()
{
    QYLFormField::setupWithDictionary();
    m_comb = m_password = m_richText = m_multiline = m_fileSelect = m_doNotScroll = m_doNotSpellCheck = false;
    const qint64 ff = QYLPDFValue::resolved(inherited(QStringLiteral("Ff"))).toLongLong();
    // Each flag is one bit of /Ff; 0x3000, for example, sets multiline and password together.
    m_multiline = ff & 0x1000;
    m_password = ff & 0x2000;
    m_fileSelect = ff & 0x100000;
    m_doNotSpellCheck = ff & 0x400000;
    m_doNotScroll = ff & 0x800000;
    m_comb = ff & 0x1000000;
    m_richText = ff & 0x2000000;
    m_maxLen = int(QYLPDFValue::resolved(inherited(QStringLiteral("MaxLen"))).toLongLong());
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        m_content = m_fieldValue.isValid() ? valueText(m_fieldValue) : QString("");
    }
    const QVariant rv = inherited(QStringLiteral("RV"));
    m_richTextContent = rv.isValid() ? text(rv) : m_content;
    const qint64 q = QYLPDFValue::resolved(inherited(QStringLiteral("Q"))).toLongLong();
    // 1 is centred and 2 right-aligned; any other number falls back to 0, left-aligned.
    m_textAlignment = (q == 1 || q == 2) ? int(q) : 0;
    // No script runs here, as the form may be built off the main thread. The flag makes the next
    // formattedContent call on the main thread do the formatting.
    m_needReformat = true;
}

// Takes over a value decided by another field: /V and the datasets are not written and the field
// is not marked modified. Validity is compared too, so going from no value to an empty one counts
// as a change.
void QYLFormFieldText::setFieldValue(const QVariant &value)
{
    if (QYLPDFValue::equals(value, m_fieldValue) && value.isValid() == m_fieldValue.isValid()) return;
    m_fieldValue = value;
    {
        std::lock_guard<std::mutex> guard(m_textMutex);
        m_content = valueText(value);
    }
    m_needReformat = true;
}

void QYLFormFieldText::setRichText(const QString &value)
{
    m_richTextContent = value;
}

// A kid of a text field hands the text to its parent, which writes /V and the datasets. With two
// kids, setting "x" on the first makes the parent store it and copy it to both; the loop here then
// finds them up to date and changes nothing more.
void QYLFormFieldText::setContent(const QString &value)
{
    if (auto *parent = dynamic_cast<QYLFormFieldText *>(m_parent)) {
        parent->setContent(value);
        for (const QYLFormFieldPtr &child : parent->children())
            if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setFieldValue(value);
    } else {
        // Null and empty strings compare equal in Qt, so clearing an empty field writes nothing
        // and does not mark it modified.
        if (value == content()) return;
        // Null text clears the value, while an empty string is stored as a value.
        setOwn(QStringLiteral("V"), value.isNull() ? QVariant() : QVariant(value));
        updateXFA(value.isNull() ? QString("") : value);
        m_fieldValue = value.isNull() ? QVariant() : QVariant(value);
        {
            std::lock_guard<std::mutex> guard(m_textMutex);
            m_content = value;
        }
        for (const QYLFormFieldPtr &child : m_children)
            if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setFieldValue(value);
    }
    setModified(true);
    m_needReformat = true;
    refreshWidgetDrawStates();
}

// Takes the same path as setContent, but for /RV. There is no test for equal text, so a repeated
// call writes again and marks the field modified.
void QYLFormFieldText::setRichTextContent(const QString &value)
{
    if (auto *parent = dynamic_cast<QYLFormFieldText *>(m_parent)) {
        parent->setRichTextContent(value);
        for (const QYLFormFieldPtr &child : parent->children())
            if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setRichText(value);
        setModified(true);
        return;
    }
    setOwn(QStringLiteral("RV"), value.isNull() ? QVariant() : QVariant(value));
    updateXFA(value.isNull() ? QString("") : value);
    m_richTextContent = value;
    for (const QYLFormFieldPtr &child : m_children)
        if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setRichText(value);
    setModified(true);
    refreshWidgetDrawStates();
}

// Resets either the rich or the plain text. The kids are set again here, because setContent
// returns early when the text is already the default, and on a kid field it does not reach that
// field's own kids.
void QYLFormFieldText::resetValue()
{
    const QString value = m_defaultValue.isValid() ? valueText(m_defaultValue) : QString();
    if (m_richText) {
        setRichTextContent(value);
        for (const QYLFormFieldPtr &child : m_children)
            if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setRichText(value);
    } else {
        setContent(value);
        for (const QYLFormFieldPtr &child : m_children)
            if (auto *t = dynamic_cast<QYLFormFieldText *>(child.get())) t->setFieldValue(value);
    }
}

void QYLFormFieldText::runCalculateScript()
{
    if (m_calcJS.isEmpty() || !m_jsEngine) return;
    QYLJSEvent *event = m_jsEngine->currentEvent();
    event->beginEventWithTarget(this);
    m_jsEngine->runJS(m_calcJS);
    // Both answers are taken before the event is committed. If it reports no change, the content
    // and the modified mark stay as they are.
    const bool changed = event->valueChanged();
    const QVariant value = event->value();
    event->commitEvent();
    if (changed) setContent(valueText(value));
}

void QYLFormFieldText::formatDisplayedValue()
{
    QYLFormField::formatDisplayedValue();
    // Cleared even without a format script, or formattedContent would try again at each call.
    m_needReformat = false;
    refreshWidgetDrawStates();
}

QString QYLFormFieldText::formattedContent()
{
    // Scripts run on the main thread only; elsewhere the last formatted value serves.
    if (m_needReformat && onMainThread()) {
        // Document scripts come first, because a format script may call functions they define.
        if (m_form) m_form->runStartupScriptsIfNeeded();
        formatDisplayedValue();
    }
    return displayText();
}

// Reads m_content and not the field value, because m_content is the copy written under this mutex.
// After a change the former formatted text is returned until the field is formatted again.
QString QYLFormFieldText::displayText() const
{
    std::lock_guard<std::mutex> guard(m_textMutex);
    return m_hasFormattedValue ? m_formattedValue : m_content;
}

// Choice ----------------------------------------------------------------------------------------

void QYLFormFieldChoice::setupWithDictionary()
{
    QYLFormField::setupWithDictionary();
    m_choices.clear();
    m_topIndex = 0;
    m_edit = m_combo = m_multiselect = m_doNotSpellCheck = m_doCommitOnSelChange = false;
    const qint64 ff = QYLPDFValue::resolved(inherited(QStringLiteral("Ff"))).toLongLong();
    m_combo = ff & 0x20000;
    m_edit = ff & 0x40000;
    m_multiselect = ff & 0x200000;
    m_doNotSpellCheck = ff & 0x400000;
    m_doCommitOnSelChange = ff & 0x4000000;
    m_topIndex = int(QYLPDFValue::resolved(own(QStringLiteral("TI"))).toLongLong());
    // A plain text serves as both value and name; the pair us, United States exports us and shows
    // United States. Other entries are skipped, so option indexes count m_choices and not /Opt.
    for (const QVariant &element : QYLPDFValue::arrayOf(inherited(QStringLiteral("Opt")))) {
        const QVariant e = QYLPDFValue::resolved(element);
        QYLChoiceOption option;
        if (QYLPDFValue::isString(e) || QYLPDFValue::isName(e)) {
            option.exportValue = option.optionName = QYLPDFValue::content(e);
        } else if (QYLPDFValue::isArray(e) && e.toList().size() >= 2) {
            option.exportValue = text(e.toList()[0]);
            option.optionName = text(e.toList()[1]);
        } else {
            continue;
        }
        m_choices << option;
    }
    // A single value selects the options with that export value; if there is none, it is kept as
    // typed text. A list selects the options it names, and values without an option are passed
    // over.
    const QVariant v = QYLPDFValue::resolved(m_fieldValue);
    if (QYLPDFValue::isString(v) || QYLPDFValue::isName(v)) {
        const QString s = QYLPDFValue::content(v);
        bool matched = false;
        for (QYLChoiceOption &option : m_choices)
            if (option.exportValue == s) option.selected = matched = true;
        if (!matched) m_editedChoice = s;
    } else if (QYLPDFValue::isArray(v)) {
        QStringList values;
        for (const QVariant &e : v.toList()) values << text(e);
        for (QYLChoiceOption &option : m_choices)
            if (values.contains(option.exportValue)) option.selected = true;
    }
}

int QYLFormFieldChoice::numberOfSelectedChoice() const
{
    int n = 0;
    for (const QYLChoiceOption &option : m_choices) n += option.selected ? 1 : 0;
    return n;
}

// In an editable field typed text wins over options, even when it is empty; null is what means
// nothing typed. For an option the shown name is returned, not the export value.
QString QYLFormFieldChoice::selectedChoice() const
{
    if (m_edit && !m_editedChoice.isNull()) return m_editedChoice;
    for (const QYLChoiceOption &option : m_choices)
        if (option.selected) return option.optionName;
    return {};
}

// Derives the value from the typed text or the flags, so callers change those first. No selected
// option gives an empty string, one gives its export value, and us and de together give a list of
// both.
void QYLFormFieldChoice::updateSelection()
{
    QVariant value;
    if (m_edit && !m_editedChoice.isNull()) {
        value = m_editedChoice;
    } else {
        QVariantList selected;
        for (const QYLChoiceOption &option : m_choices)
            if (option.selected) selected << option.exportValue;
        if (selected.size() == 1) value = selected.first();
        else if (selected.size() > 1) value = selected;
        else value = QString("");
    }
    m_fieldValue = value;
    setOwn(QStringLiteral("V"), value);
    // The datasets receive text values; a list of several options is left as it is there.
    if (!QYLPDFValue::isArray(value)) updateXFA(value.toString());
    setModified(true);
    refreshWidgetDrawStates();
}

// Changes the flags alone; the value follows when updateSelection runs.
void QYLFormFieldChoice::unselectAll()
{
    for (QYLChoiceOption &option : m_choices) option.selected = false;
}

void QYLFormFieldChoice::deselectAll()
{
    unselectAll();
    updateSelection();
}

// Typed text and selected options exclude each other. Null text removes both and leaves an empty
// value.
void QYLFormFieldChoice::setEditedChoice(const QString &text)
{
    m_editedChoice = QString();
    unselectAll();
    if (!text.isNull()) m_editedChoice = text;
    updateSelection();
}

// An index out of range is ignored. In a multi-select field the option joins those already
// selected; otherwise it replaces them.
void QYLFormFieldChoice::selectChoiceAtIndex(int i)
{
    if (i < 0 || i >= m_choices.size()) return;
    if (!m_multiselect) unselectAll();
    if (m_edit) m_editedChoice = QString();
    m_choices[i].selected = true;
    updateSelection();
}

void QYLFormFieldChoice::toggleSelectionChoiceAtIndex(int i)
{
    if (i < 0 || i >= m_choices.size()) return;
    // Typed text has to go, or updateSelection would write it and pass over the flags.
    if (m_edit) m_editedChoice = QString();
    m_choices[i].selected = !m_choices[i].selected;
    updateSelection();
}

void QYLFormFieldChoice::resetValue()
{
    if (m_edit) return;
    QVariant dv = QYLPDFValue::resolved(m_defaultValue);
    // Of a list of defaults the first entry counts. If no option exports it, the loop below ends
    // without a change.
    if (QYLPDFValue::isArray(dv)) dv = dv.toList().isEmpty() ? QVariant() : QYLPDFValue::resolved(dv.toList().first());
    const QString wanted = QYLPDFValue::content(dv);
    if (wanted.isNull()) return;
    for (int i = 0; i < m_choices.size(); ++i) {
        if (m_choices[i].exportValue != wanted) continue;
        // Needed for multi-select fields, where selectChoiceAtIndex keeps the other options
        // selected.
        unselectAll();
        selectChoiceAtIndex(i);
        return;
    }
}

QString QYLFormFieldChoice::displayText() const
{
    const QString s = selectedChoice();
    return s.isNull() ? valueText(m_fieldValue) : s;
}

// Button ----------------------------------------------------------------------------------------

QString QYLFormFieldButton::stringFromButtonType(int type)
{
    switch (type) {
    case CheckBox: return QStringLiteral("Check");
    case PushButton: return QStringLiteral("Push");
    case Radio: return QStringLiteral("Radio");
    default: return QStringLiteral("Unknow");
    }
}

// Gives a name to widgets without an on state, since setState finds its widget by that name. Radio
// kids are named by their place among the kids, so the second gets Choice2; check boxes get On.
// The base build comes first, because it makes the widgets and reads the button types.
void QYLFormFieldButton::build(QYLFieldVisitedList &visited, int depth)
{
    QYLFormField::build(visited, depth);
    if (m_children.isEmpty()) {
        if (!m_widgets.isEmpty() && m_terminal && m_btnType == CheckBox)
            if (auto *w = dynamic_cast<QYLFormButtonWidget *>(m_widgets.first().get()); w && w->onStr().isEmpty())
                w->setOnStr(QStringLiteral("On"));
        return;
    }
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        auto *child = dynamic_cast<QYLFormFieldButton *>(m_children[i].get());
        if (!child || child->widgets().isEmpty()) continue;
        auto *w = dynamic_cast<QYLFormButtonWidget *>(child->widgets().first().get());
        if (!w || !w->onStr().isEmpty()) continue;
        if (child->btnType() == Radio) w->setOnStr(QStringLiteral("Choice%1").arg(i + 1));
        else if (child->btnType() == CheckBox) w->setOnStr(QStringLiteral("On"));
    }
}

void QYLFormFieldButton::setupWithDictionary()
{
    QYLFormField::setupWithDictionary();
    m_noAllOff = false;
    const qint64 ff = QYLPDFValue::resolved(inherited(QStringLiteral("Ff"))).toLongLong();
    // The push button bit is tested first and wins over the radio bit. 0xC000 gives a radio group
    // that refuses to be switched off.
    if (ff & 0x10000) {
        m_btnType = PushButton;
    } else if (ff & 0x8000) {
        m_btnType = Radio;
        if (ff & 0x4000) m_noAllOff = true;
    } else {
        m_btnType = CheckBox;
    }
    // Read from this dictionary alone: a kid without /V keeps an invalid value, which is the sign
    // for getFieldValue and setState to turn to the parent.
    m_fieldValue = m_btnType == PushButton ? QVariant() : own(QStringLiteral("V"));
}

QVariant QYLFormFieldButton::getFieldValue() const
{
    if (m_fieldValue.isValid()) return m_fieldValue;
    if (auto *parent = dynamic_cast<QYLFormFieldButton *>(m_parent)) return parent->getFieldValue();
    return {};
}

// Returns whether the state was accepted. A terminal kid without a value of its own passes the
// state to its parent button, which can reach the siblings too. Off is refused while m_noAllOff is
// set.
bool QYLFormFieldButton::setState(const QVariant &state)
{
    if (m_readOnly || m_btnType == PushButton) return false;
    auto *parent = dynamic_cast<QYLFormFieldButton *>(m_parent);
    if (m_terminal && !m_fieldValue.isValid() && parent) {
        if (!parent->setState(state)) return false;
        setModified(true);
        return true;
    }
    QString name;
    if (const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(state)) {
        const QYLNameObjectPtr n = object->makeAsName();
        name = n ? n->content() : QString();
    } else {
        name = QYLPDFValue::content(state);
    }
    if (name == QLatin1String("Off") && m_noAllOff) return false;
    const QString current = text(getState());
    if (!m_children.isEmpty()) {
        bool offDone = false, onDone = false;
        // Going from Choice1 to Choice2 sets the first widget to Off and the second to Choice2.
        // Choosing the current state again turns its widget off and on within one pass, so it ends
        // up on.
        for (qsizetype i = 0; i < m_children.size(); ++i) {
            const QYLFormWidgetPtr any = m_terminal ? getWidgetAtIndex(int(i)) : m_children[i]->getWidgetAtIndex(0);
            auto *w = dynamic_cast<QYLFormButtonWidget *>(any.get());
            if (!w) continue;
            if (!offDone && w->onStr() == current) {
                w->setAppearanceState(QStringLiteral("Off"));
                offDone = true;
                if (name == QLatin1String("Off")) break;
            }
            if (!onDone && w->onStr() == name) {
                w->setAppearanceState(name);
                onDone = true;
            }
            if (offDone && onDone) break;
        }
    }
    setModified(true);
    updateState(name);
    return true;
}

void QYLFormFieldButton::updateState(const QString &name)
{
    // /AS is written here even when the value belongs to the parent.
    setOwn(QStringLiteral("AS"), QYLPDFValue::name(name));
    // The field that owns the value writes it, also when it had none yet, so that other
    // readers see the choice; a kid of a button field keeps handing it to its parent.
    if (m_fieldValue.isValid() || !dynamic_cast<QYLFormFieldButton *>(m_parent)) {
        m_fieldValue = QYLPDFValue::name(name);
        setOwn(QStringLiteral("V"), m_fieldValue);
    }
    updateXFA(name);
    refreshWidgetDrawStates();
}

void QYLFormFieldButton::resetValue()
{
    if (m_btnType == PushButton) {
        clearButtonIcons();
        return;
    }
    // The flag would make setState refuse Off, which is the state used when there is no default,
    // so it is lifted for this call and put back.
    const bool saved = m_noAllOff;
    m_noAllOff = false;
    setState(m_defaultValue.isValid() ? m_defaultValue : QYLPDFValue::name(QStringLiteral("Off")));
    m_noAllOff = saved;
}

// Changes the appearance entry alone: /V, the datasets and the modified mark stay as they are.
void QYLFormFieldButton::setAppearanceState(const QString &state)
{
    setOwn(QStringLiteral("AS"), QYLPDFValue::name(state));
    refreshWidgetDrawStates();
}

void QYLFormFieldButton::clearButtonIcons()
{
    // toMap gives a copy, so the map without /I has to be written back.
    QVariantMap mk = QYLPDFValue::resolved(own(QStringLiteral("MK"))).toMap();
    mk.remove(QStringLiteral("I"));
    setOwn(QStringLiteral("MK"), mk);
    refreshWidgetDrawStates();
}

QString QYLFormFieldButton::displayText() const
{
    return valueText(getState());
}

// Signature -------------------------------------------------------------------------------------

void QYLFormFieldSign::setContent(const QVariant &value)
{
    // The topmost signature field holds the value; a kid hands it up and then marks itself
    // modified.
    if (auto *parent = dynamic_cast<QYLFormFieldSign *>(m_parent)) {
        parent->setContent(value);
        setModified(true);
        return;
    }
    setOwn(QStringLiteral("V"), value);
    // The local name hides the helper function valueText. A value without text content empties the
    // datasets element.
    const QString valueText = QYLPDFValue::content(value);
    updateXFA(valueText.isNull() ? QString("") : valueText);
    m_fieldValue = value;
    setModified(true);
    refreshWidgetDrawStates();
}
