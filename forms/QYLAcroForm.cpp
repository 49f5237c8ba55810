/*
 * Turns the AcroForm dictionary into a tree of live fields and connects it with scripts and XFA
 * data. create() makes the font map, the datasets document, the script engine and then the fields,
 * and queues the start-up scripts on the main loop. Lookups walk the tree or use the ID and name
 * maps. A changed value leads to a queued calculation run, while field edits reach the datasets
 * through updateXFADatasetsWithName; updateXFAChangeIntoAcroDict then copies the datasets into the
 * dictionary.
 */
#include "forms/QYLAcroForm.h"

#include "forms/QYLFormWidgets.h"
#include "foundation/QYLStringAdditions.h"
#include "model/QYLPDFDocument.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QThread>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace {

QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Runs `block` on a later turn of the main loop.
void onMainLoop(std::function<void()> block)
{
    // Queued even when called on the main thread, so the caller finishes first. Without an
    // application the block is dropped.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

// A reference keeps its own object, while a dictionary written in place is wrapped in an object
// numbered 0 0. Streams and other values cannot be fields and give nullptr.
QYLIndirectObjectPtr fieldObject(const QVariant &entry)
{
    if (const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(entry)) {
        if (QYLPDFValue::isStream(entry)) return nullptr;
        return QYLPDFValue::isDictionary(QYLPDFValue::resolved(entry)) ? object : nullptr;
    }
    if (QYLPDFValue::isDictionary(entry)) return QYLIndirectObject::create(0, 0, entry);
    return nullptr;
}

void collectFieldWidgets(const QYLFormField &field, QList<QYLFormWidgetPtr> &out)
{
    out << field.widgets();
    for (const QYLFormFieldPtr &child : field.children()) collectFieldWidgets(*child, out);
}

// Without a dot, the name is compared with the whole given level before the search goes deeper, so
// a field wins over its siblings' kids. For "a.b.c", "a" is found first and "b.c" is searched
// among its kids; if that fails the search ends, and no other "a" is tried.
QYLFormField *findByName(const QString &name, const QList<QYLFormFieldPtr> &fields)
{
    if (fields.isEmpty()) return nullptr;
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot < 0) {
        for (const QYLFormFieldPtr &f : fields)
            if (!f->partialName().isEmpty() && f->partialName() == name) return f.get();
        for (const QYLFormFieldPtr &f : fields)
            if (!f->children().isEmpty())
                if (QYLFormField *hit = findByName(name, f->children())) return hit;
        return nullptr;
    }
    QYLFormField *head = findByName(name.left(dot), fields);
    return head ? findByName(name.mid(dot + 1), head->children()) : nullptr;
}

} // namespace

void QYLAcroForm::install()
{
    QYLForm::setFactory([](const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document) -> QYLFormPtr {
        return QYLAcroForm::create(acroForm, document);
    });
}

std::shared_ptr<QYLAcroForm> QYLAcroForm::create(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document)
{
    auto form = std::make_shared<QYLAcroForm>(acroForm, document);
    // Must be set before build, which copies it into the queued block and the observer; an empty
    // weak pointer would never lock.
    form->m_self = form;
    form->build();
    return form;
}

QYLAcroForm::QYLAcroForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document)
    : QYLForm(acroForm, document, NoFieldWalk {}), m_document(document),
      m_acroForm(QYLPDFValue::isDictionary(acroForm) ? QYLPDFValue::resolved(acroForm).toMap() : QVariantMap())
{
}

QYLAcroForm::~QYLAcroForm()
{
    // Order matters: first the observer, so that no notification arrives during teardown, then the
    // engine, which is unloaded while the fields still exist.
    m_valueObserver.reset();
    if (m_jsEngine) m_jsEngine->unloadEngine();
    std::lock_guard<std::mutex> guard(m_xfaMutex);
    if (m_datasets) xmlFreeDoc(m_datasets);
    m_datasets = nullptr;
}

void QYLAcroForm::build()
{
    parserDRFontMapping();
    initXFADocumentIfNeeded();
    m_jsEngine = std::make_unique<QYLFormJavaScriptEngine>(this);
    {
        // The mutex is not recursive: code that runs while fields are made must not call a form
        // method that locks it, such as rootFields.
        std::lock_guard<std::mutex> guard(m_rootMutex);
        const QVariant fields = QYLPDFValue::resolved(m_acroForm.value(QStringLiteral("Fields")));
        for (const QVariant &entry : QYLPDFValue::arrayOf(fields)) {
            const QYLIndirectObjectPtr object = fieldObject(entry);
            if (!object) continue;
            QYLFieldVisitedList visited;
            if (QYLFormFieldPtr field = QYLFormField::newFieldFromDict(object, nullptr, this, visited)) m_rootFields << field;
        }
    }
    generateFieldIDForFields(m_rootFields);
    // Scripts run on the main thread, once the form exists.
    const std::weak_ptr<QYLAcroForm> weak = m_self;
    // The weak pointer keeps the queued block from holding a closed form alive; if the form is
    // gone by then, nothing runs.
    onMainLoop([weak] {
        if (const auto form = weak.lock()) form->runStartupScriptsIfNeeded();
    });
    // /CO gives the order in which calculation scripts run. This stays outside the locked block,
    // because findFieldByIndirectObject takes the mutex itself. Entries that match no field are
    // dropped.
    for (const QVariant &entry : QYLPDFValue::arrayOf(m_acroForm.value(QStringLiteral("CO")))) {
        const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(entry);
        if (!object) continue;
        if (QYLFormField *field = findFieldByIndirectObject(object)) m_calcOrderFields << field->shared_from_this();
    }
    m_valueObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("QYLFormFieldValueChanged"), QVariant(), [weak](const QYLNotification &) {
            if (const auto form = weak.lock()) form->fieldValueDidChanged();
        }));
}

// Takes no lock itself: build calls it before the form is handed out, appendFieldWidget with the
// mutex held. The map holds plain pointers to fields that the tree owns. IDs are new for each
// build, so they cannot identify a field across loads.
void QYLAcroForm::generateFieldIDForFields(const QList<QYLFormFieldPtr> &fields)
{
    for (const QYLFormFieldPtr &field : fields) {
        field->setJsEngine(m_jsEngine.get());
        field->setFieldID(QYLExtension::stringWithNewUUID());
        m_mappingIDToField.insert(field->fieldID(), field.get());
        if (!field->children().isEmpty()) generateFieldIDForFields(field->children());
    }
}

// Follows a reference: loaded data is used as it is, otherwise the document fetches the object.
// The result is invalid if the document is gone or the number is not positive. A value that is no
// reference comes back unchanged.
QVariant QYLAcroForm::fetched(const QVariant &value) const
{
    const QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(value);
    if (!object) return value;
    if (object->objectData().isValid()) return QYLPDFValue::resolved(value);
    const auto doc = document();
    if (!doc || object->num() <= 0) return {};
    return doc->fetchObjectWithNum(int(object->num()), int(object->gen()), false);
}

// A /Font entry Helv whose dictionary has /BaseFont Helvetica maps Helv to Helvetica. Any level
// may be a reference, hence the fetched() calls. A missing level leaves the map empty; a font
// without a base name is passed over.
void QYLAcroForm::parserDRFontMapping()
{
    m_fontMapping.clear();
    const QVariant dr = fetched(m_acroForm.value(QStringLiteral("DR")));
    if (!QYLPDFValue::isDictionary(dr)) return;
    const QVariant fonts = fetched(QYLPDFValue::entry(dr, QStringLiteral("Font")));
    if (!QYLPDFValue::isDictionary(fonts)) return;
    const QVariantMap map = QYLPDFValue::resolved(fonts).toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const QVariant font = fetched(it.value());
        if (!QYLPDFValue::isDictionary(font)) continue;
        const QString base = text(QYLPDFValue::entry(font, QStringLiteral("BaseFont")));
        if (!it.key().isEmpty() && !base.isEmpty()) m_fontMapping.insert(it.key(), base);
    }
}

QVariant QYLAcroForm::acroFormObject() const
{
    std::lock_guard<std::mutex> guard(m_rootMutex);
    return m_acroForm;
}

// The list is copied under the lock, so callers walk it without holding the mutex while the shared
// pointers keep the fields alive.
QList<QYLFormFieldPtr> QYLAcroForm::rootFields() const
{
    std::lock_guard<std::mutex> guard(m_rootMutex);
    return m_rootFields;
}

// Counts the top level, not the kids.
int QYLAcroForm::numberOfFields() const
{
    std::lock_guard<std::mutex> guard(m_rootMutex);
    return int(m_rootFields.size());
}

QYLFormWidgetPtr QYLAcroForm::findWidgetByIndirectObject(const QYLIndirectObjectPtr &object) const
{
    if (!object) return nullptr;
    for (const QYLFormFieldPtr &field : rootFields())
        if (QYLFormWidgetPtr widget = field->findWidgetByIndirectObject(*object)) return widget;
    return nullptr;
}

QYLFormField *QYLAcroForm::findFieldByIndirectObject(const QYLIndirectObjectPtr &object) const
{
    if (!object) return nullptr;
    for (const QYLFormFieldPtr &field : rootFields())
        if (QYLFormField *hit = field->findFieldByIndirectObject(*object)) return hit;
    return nullptr;
}

QYLFormField *QYLAcroForm::findFieldByName(const QString &name) const
{
    // Scripts look fields up by name on every run: answers are kept until the tree grows.
    std::lock_guard<std::mutex> guard(m_rootMutex);
    const auto hit = m_fieldsByName.constFind(name);
    if (hit != m_fieldsByName.constEnd()) return *hit;
    QYLFormField *field = findByName(name, m_rootFields);
    // A miss is not stored, so such a name is searched again at the next call.
    if (field) m_fieldsByName.insert(name, field);
    return field;
}

QYLFormField *QYLAcroForm::fieldWithID(const QString &id) const
{
    std::lock_guard<std::mutex> guard(m_rootMutex);
    return m_mappingIDToField.value(id);
}

// Does for one added annotation what build does for the whole form. The annotation needs an
// annotRef, since the field is built on that object and /Fields refers to it. Returns the first
// widget of the new field.
QYLFormWidgetPtr QYLAcroForm::appendFieldWidget(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation || !annotation->annotRef()) return nullptr;
    QYLFormFieldPtr field;
    {
        std::lock_guard<std::mutex> guard(m_rootMutex);
        QYLFieldVisitedList visited;
        field = QYLFormField::newFieldFromDict(annotation->annotRef(), nullptr, this, visited);
        if (!field) return nullptr;
        m_rootFields << field;
        // A new root can win over a nested field of the same name, so the stored answers are
        // dropped.
        m_fieldsByName.clear();
        field->setJsEngine(m_jsEngine.get());
        field->setFieldID(QYLExtension::stringWithNewUUID());
        m_mappingIDToField.insert(field->fieldID(), field.get());
        if (!field->children().isEmpty()) generateFieldIDForFields(field->children());
        // Saving writes the fields /Fields lists.
        QVariantList list = QYLPDFValue::arrayOf(m_acroForm.value(QStringLiteral("Fields")));
        list << QYLPDFValue::fromObject(annotation->annotRef());
        m_acroForm.insert(QStringLiteral("Fields"), list);
    }
    const std::weak_ptr<QYLAcroForm> weak = m_self;
    const std::weak_ptr<QYLFormField> weakField = field;
    onMainLoop([weak, weakField] {
        const auto form = weak.lock();
        const auto f = weakField.lock();
        if (!form || !f) return;
        // Start-up scripts come first, as the format script may use what they define. The field is
        // still formatted by itself, because they may have run before it existed.
        form->runStartupScriptsIfNeeded();
        f->formatDisplayedValue();
    });
    const QYLFormWidgetPtr widget = field->getWidgetAtIndex(0);
    // The page's own annotation object serves the widget from now on.
    if (widget) widget->mergeDataWithAnnot(annotation);
    return widget;
}

// Gives one entry per root field; the widgets of its whole subtree are gathered into that entry.
QList<QYLForm::Field> QYLAcroForm::fields() const
{
    QList<Field> list;
    for (const QYLFormFieldPtr &root : rootFields()) {
        Field field;
        field.identifier = root->fieldID();
        field.displayValue = root->displayText();
        field.object = root->objectDict();
        field.modified = root->modifiedFlag();
        collectFieldWidgets(*root, field.widgets);
        list << field;
    }
    return list;
}

// Walks the tree with a stack of its own. A read-only field keeps its value, yet its kids are
// still visited and judged by their own flag.
void QYLAcroForm::resetAllFields()
{
    QList<QYLFormField *> work;
    for (const QYLFormFieldPtr &f : rootFields()) work << f.get();
    while (!work.isEmpty()) {
        QYLFormField *field = work.takeLast();
        if (!field->isReadOnly()) field->resetValue();
        for (const QYLFormFieldPtr &child : field->children()) work << child.get();
    }
}

void QYLAcroForm::runStartupScriptsIfNeeded()
{
    // The thread test comes first, so a call from another thread does not use up the one run. The
    // flag is set before the scripts start, so a call made while they run returns at once.
    if (!onMainThread() || m_startupDone.exchange(true)) return;
    if (const auto doc = document()) {
        const QString scripts = doc->namedJavaScript();
        m_jsEngine->runJS(scripts, QYLFormJavaScriptEngine::Budget::DocumentScripts);
    }
    // The fields are copied out and the mutex released before formatting, since a format script
    // may look up a field by name, which locks it.
    QList<QYLFormField *> all;
    {
        std::lock_guard<std::mutex> guard(m_rootMutex);
        all = m_mappingIDToField.values();
    }
    for (QYLFormField *field : all) field->formatDisplayedValue();
}

void QYLAcroForm::fieldValueDidChanged()
{
    if (m_calcOrderFields.isEmpty()) return;
    const std::weak_ptr<QYLAcroForm> weak = m_self;
    // Deferred, so that no calculation runs in the middle of the change that caused the
    // notification.
    onMainLoop([weak] {
        if (const auto form = weak.lock()) form->runCalculation();
    });
}

void QYLAcroForm::runCalculation()
{
    runStartupScriptsIfNeeded();
    // Other field types in the list are passed over. A later script sees earlier results: a total
    // listed after its subtotal uses the new subtotal.
    for (const QYLFormFieldPtr &field : m_calcOrderFields)
        if (auto *t = dynamic_cast<QYLFormFieldText *>(field.get())) t->runCalculateScript();
    NotificationCenter::defaultCenter().post(QStringLiteral("FieldsDidFinishCalculate"),
                                             NotificationCenter::objectFor(static_cast<const QYLForm *>(this)));
}

// XFA datasets ----------------------------------------------------------------------------------

void QYLAcroForm::initXFADocumentIfNeeded()
{
    if (!m_acroForm.contains(QStringLiteral("XFA"))) return;
    QByteArray data;
    // Datasets already stored in the dictionary win over the packet, since
    // updateXFAChangeIntoAcroDict writes edits there.
    const QVariant cached = m_acroForm.value(QStringLiteral("XFADatasets"));
    if (cached.typeId() == QMetaType::QByteArray) data = cached.toByteArray();
    m_datasetsIndirect = QYLPDFValue::indirectObject(m_acroForm.value(QStringLiteral("XFADatasetsRef")));
    if (data.isEmpty()) {
        const QVariantList parts = QYLPDFValue::arrayOf(m_acroForm.value(QStringLiteral("XFA")));
        // /XFA alternates names and packets. With template, t, datasets, d the loop looks at 0,
        // then at 2, and takes parts[3]. A last name without a packet is left out.
        for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
            if (text(parts[i]) != QLatin1String("datasets")) continue;
            const QVariant packet = parts[i + 1];
            m_datasetsIndirect = QYLPDFValue::indirectObject(packet);
            QYLStreamObjectPtr stream = QYLPDFValue::streamObject(packet);
            if (!stream) stream = QYLPDFValue::streamObject(QYLPDFValue::resolved(packet));
            // Null data is taken as not loaded yet, unlike an empty stream; the document is then
            // asked by object number.
            if (stream && !stream->streamData().isNull()) {
                data = stream->streamData();
            } else if (const auto doc = document(); doc && m_datasetsIndirect && m_datasetsIndirect->num() > 0) {
                auto request = QYLStreamObject::create(m_datasetsIndirect->num(), m_datasetsIndirect->gen());
                request->setObjectID(QYLIndirectObject::referenceObjectID(m_datasetsIndirect->num()));
                data = doc->extractStreamData(request);
            }
            break;
        }
        if (!data.isEmpty()) {
            m_acroForm.insert(QStringLiteral("XFADatasets"), data);
            if (m_datasetsIndirect) m_acroForm.insert(QStringLiteral("XFADatasetsRef"), QYLPDFValue::fromObject(m_datasetsIndirect->copy()));
        }
    }
    if (data.isEmpty()) return;
    // No network, no entity substitution, no external DTD, no huge documents: nothing in
    // the packet expands or is fetched.
    std::lock_guard<std::mutex> guard(m_xfaMutex);
    // If libxml returns no document, the form counts as having no XFA. The size is capped because
    // libxml takes it as an int.
    m_datasets = xmlReadMemory(data.constData(), int(qMin<qsizetype>(data.size(), INT_MAX)), nullptr, nullptr, XML_PARSE_NONET);
}

bool QYLAcroForm::isXFAForm() const
{
    std::lock_guard<std::mutex> guard(m_xfaMutex);
    return m_datasets != nullptr;
}

// "Row[2]" gives Row and 2, "Row[x]" gives Row and 0. Without a closed pair of brackets the name
// comes back whole and index keeps its old value, so callers set a default first. The first pair
// counts: "A[1].B[2]" gives A and 1.
QString QYLAcroForm::extractTagNameFromFieldName(const QString &name, int *index)
{
    const qsizetype open = name.indexOf(QLatin1Char('['));
    if (open < 0) return name;
    const qsizetype close = name.indexOf(QLatin1Char(']'), open + 1);
    if (close < 0) return name;
    static const QRegularExpression digits(QStringLiteral("^\\s*[-+]?\\d+"));
    const QRegularExpressionMatch m = digits.match(name.mid(open + 1, close - open - 1));
    if (index) *index = m.hasMatch() ? m.captured(0).trimmed().toInt() : 0;
    return name.left(open);
}

// Replaces the content of one element by plain text. The index counts from 0, so "Row[2]" changes
// the third Row element, and a name without an index means the first. If there are too few
// elements, nothing changes.
void QYLAcroForm::updateXFADatasetsWithName(const QString &name, const QString &value)
{
    std::lock_guard<std::mutex> guard(m_xfaMutex);
    if (!m_datasets) return;
    int index = 0;
    const QByteArray tag = extractTagNameFromFieldName(name, &index).toUtf8();
    // Only an XML name names elements; any other text finds nothing.
    if (tag.isEmpty() || xmlValidateNCName(reinterpret_cast<const xmlChar *>(tag.constData()), 0) != 0) return;
    if (index < 0) return;
    // The elements of that name in no namespace, in document order, as "//tag" finds them.
    xmlNodePtr node = xmlDocGetRootElement(m_datasets);
    int seen = 0;
    while (node) {
        if (node->type == XML_ELEMENT_NODE && !node->ns && xmlStrEqual(node->name, reinterpret_cast<const xmlChar *>(tag.constData()))) {
            if (seen == index) break;
            ++seen;
        }
        // Next element in document order; entity references are not entered.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until an ancestor has a next sibling; reaching the document node ends the walk
        // without a match.
        while (node && !node->next) {
            node = node->parent;
            if (node && node->type == XML_DOCUMENT_NODE) node = nullptr;
        }
        if (node) node = node->next;
    }
    if (!node) return;
    for (xmlNodePtr child = node->children; child;) {
        // Read first, because the child is freed below.
        xmlNodePtr next = child->next;
        xmlUnlinkNode(child);
        xmlFreeNode(child);
        child = next;
    }
    // Text, escaped when written: never parsed as markup.
    const QByteArray utf8 = value.toUtf8();
    xmlAddChild(node, xmlNewDocText(m_datasets, reinterpret_cast<const xmlChar *>(utf8.constData())));
}

QByteArray QYLAcroForm::serializedDatasets() const
{
    if (!m_datasets) return {};
    xmlChar *memory = nullptr;
    int size = 0;
    xmlDocDumpMemoryEnc(m_datasets, &memory, &size, "UTF-8");
    QByteArray data;
    // The bytes are copied, since the buffer belongs to libxml and is freed next.
    if (memory && size > 0) data = QByteArray(reinterpret_cast<const char *>(memory), size);
    xmlFree(memory);
    return data;
}

void QYLAcroForm::updateXFAChangeIntoAcroDict()
{
    // The datasets lock is released before the dictionary lock is taken, so the two are not held
    // together here.
    QByteArray data;
    {
        std::lock_guard<std::mutex> guard(m_xfaMutex);
        data = serializedDatasets();
    }
    if (data.isEmpty()) return;
    std::lock_guard<std::mutex> guard(m_rootMutex);
    m_acroForm.insert(QStringLiteral("XFADatasets"), data);
}

QByteArray QYLAcroForm::xfaDatasets() const
{
    std::lock_guard<std::mutex> guard(m_xfaMutex);
    return serializedDatasets();
}

QYLObjectRef QYLAcroForm::xfaDatasetsIndirect() const
{
    if (!m_datasetsIndirect) return {};
    return QYLObjectRef { int(m_datasetsIndirect->num()), int(m_datasetsIndirect->gen()) };
}
