/*
 * Turns an AcroForm dictionary into a list of fields with their widgets, and reads the XFA
 * datasets packet from it. The constructor walks the Fields entries, and collectWidgets descends
 * through Kids, making a widget object at each Widget dictionary. Later lookups and additions work
 * on that list under m_fieldsMutex, while each widget guards its current annotation, rectangle and
 * font name with its own mutex. The document is held weakly, so each use locks it first and copes
 * with its being gone.
 */
#include "model/QYLForm.h"

#include "foundation/QYLStringAdditions.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/parser/QYLPDFOSPDFSyntax.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QRegularExpression>

namespace {

std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}

QYLForm::Factory &installedFactory()
{
    static QYLForm::Factory f;
    return f;
}

// Field trees deeper than this are damaged files.
constexpr int kMaxFieldDepth = 32;

QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

bool isWidgetDictionary(const QVariant &dict)
{
    return text(QYLPDFValue::entry(dict, QStringLiteral("Subtype"))) == QLatin1String("Widget");
}

// Objects not yet in the file have no distinguishing number, so they are compared by object ID,
// and empty IDs never match. A new object never equals a numbered one. Numbered objects need both
// parts equal: 12 0 and 12 1 differ.
bool sameObject(const QYLIndirectObject &a, const QYLIndirectObject &b)
{
    const bool aNew = a.num() == QYLNewObjectNumber || a.num() <= 0;
    const bool bNew = b.num() == QYLNewObjectNumber || b.num() <= 0;
    if (aNew || bNew) return aNew && bNew && !a.objectID().isEmpty() && a.objectID() == b.objectID();
    return a.num() == b.num() && a.gen() == b.gen();
}

} // namespace

// Widgets --------------------------------------------------------------------------------------

QYLFormWidget::QYLFormWidget(const QYLPDFAnnotationPtr &annotation, std::shared_ptr<std::atomic<bool>> modified)
    : m_modified(std::move(modified))
{
    takeAnnotation(annotation);
}

// Replaces the annotation together with the values derived from it. The caller must hold m_mutex,
// except in the constructor, where no other thread can see the widget yet. A null annotation
// leaves an empty rectangle and font name.
void QYLFormWidget::takeAnnotation(const QYLPDFAnnotationPtr &annotation)
{
    m_annot = annotation;
    m_rect = annotation ? QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect"))).normalized() : QRectF();
    m_fontName.clear();
    if (!annotation) return;
    // Takes the font resource name from the default appearance: "/Helv 12 Tf 0 g" captures "Helv".
    // Without a match the name stays empty, since it was cleared above.
    static const QRegularExpression font(QStringLiteral("/([^\\s/]+)\\s+[-+0-9.]+\\s+Tf"));
    const QRegularExpressionMatch m = font.match(text(annotation->objectForKey(QStringLiteral("DA"))));
    if (m.hasMatch()) m_fontName = QYLPDFOSPDFSyntax::qylpdf_nameText(m.captured(1));
}

QYLPDFAnnotationPtr QYLFormWidget::annot() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_annot;
}

QRectF QYLFormWidget::rect() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_rect;
}

QString QYLFormWidget::fontName() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_fontName;
}

void QYLFormWidget::mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    if (annotation == m_annot) return;
    // The outgoing annotation takes over the page entry if it lacks one, so code still holding it
    // can find its page. An existing P is left as it is, and the incoming annotation is not
    // changed.
    if (m_annot && !m_annot->objectForKey(QStringLiteral("P")).isValid()) {
        const QVariant page = annotation->objectForKey(QStringLiteral("P"));
        if (page.isValid()) m_annot->setObject(page, QStringLiteral("P"));
    }
    takeAnnotation(annotation);
}

void QYLFormWidget::drawInContext(QYLDrawingContext *context, bool, bool)
{
    // A local reference keeps the annotation alive while it draws, even if mergeDataWithAnnot
    // replaces it meanwhile, and drawing does not hold the widget's mutex.
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation || !context) return;
    // Bit 2 of /F: hidden.
    const qint64 flags = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("F"))).toLongLong();
    // For example, F = 6 has the bit set and draws nothing, while F = 4 draws.
    if (flags & 2) return;
    annotation->drawInContext(context);
}

bool QYLFormWidgetButton::isIconButton() const
{
    const QYLPDFAnnotationPtr annotation = annot();
    if (!annotation) return false;
    const QVariant mk = annotation->objectForKey(QStringLiteral("MK"));
    return QYLPDFValue::entry(mk, QStringLiteral("I")).isValid();
}

// Form ------------------------------------------------------------------------------------------

QYLFormPtr QYLForm::create(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(factoryMutex());
        factory = installedFactory();
    }
    // Runs outside the lock, so the factory may call back into create or setFactory. Its result is
    // returned as is, even when null; the plain form is built only when no factory is installed.
    if (factory) return factory(acroForm, document);
    return std::make_shared<QYLForm>(acroForm, document);
}

void QYLForm::setFactory(Factory factory)
{
    std::lock_guard<std::mutex> guard(factoryMutex());
    installedFactory() = std::move(factory);
}

QYLForm::QYLForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document), m_acroForm(QYLPDFValue::isDictionary(acroForm) ? acroForm : QVariant(QVariantMap()))
{
    const QVariant fields = QYLPDFValue::resolved(QYLPDFValue::entry(m_acroForm, QStringLiteral("Fields")));
    for (const QVariant &element : fields.toList()) {
        const auto object = QYLPDFValue::indirectObject(element);
        // Entries of Fields that give no indirect object, or one that holds no dictionary, are
        // skipped and do not appear in the field list.
        if (!object || !QYLPDFValue::isDictionary(object->objectData())) continue;
        Field field;
        field.object = object;
        field.identifier = text(QYLPDFValue::entry(element, QStringLiteral("T")));
        field.displayValue = QYLForm::displayText(QYLPDFValue::entry(element, QStringLiteral("V")));
        // One flag is shared by the field and all widgets collected for it, and copies of the
        // Field keep pointing to it. Setting it through one widget therefore marks the whole
        // field.
        field.modified = std::make_shared<std::atomic<bool>>(false);
        collectWidgets(element, QString(), field, 0);
        m_fields << field;
    }
    if (document) m_documentJavaScript = document->namedJavaScript();
}

// Takes the dictionary and document without walking Fields or asking the document for its scripts.
QYLForm::QYLForm(const QVariant &acroForm, const std::shared_ptr<QYLPDFDocument> &document, NoFieldWalk)
    : m_document(document), m_acroForm(QYLPDFValue::isDictionary(acroForm) ? acroForm : QVariant(QVariantMap()))
{
}

QYLFormWidgetPtr QYLForm::makeWidget(const QYLIndirectObjectPtr &object, const QString &fieldType,
                                     const std::shared_ptr<std::atomic<bool>> &modified) const
{
    const QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(object);
    if (!annotation) return nullptr;
    // When the document has already gone, the widget is still made, but its annotation is given no
    // document.
    if (const auto document = m_document.lock()) annotation->setDocument(document);
    if (fieldType == QLatin1String("Btn")) return std::make_shared<QYLFormWidgetButton>(annotation, modified);
    return std::make_shared<QYLFormWidget>(annotation, modified);
}

// Adds the widgets below one node to the field, depth first. The root has depth 0, so levels 0 to
// 32 are read; the limit also ends a chain of Kids that leads back to an ancestor.
void QYLForm::collectWidgets(const QVariant &node, const QString &inheritedType, Field &field, int depth) const
{
    if (depth > kMaxFieldDepth) return;
    const auto object = QYLPDFValue::indirectObject(node);
    if (!object) return;
    const QVariant dict = object->objectData();
    QString type = text(QYLPDFValue::entry(dict, QStringLiteral("FT")));
    // The field type is inherited: kids without FT under a parent with FT Btn become button
    // widgets, while a kid with its own FT keeps that one for itself and its descendants.
    if (type.isEmpty()) type = inheritedType;
    if (isWidgetDictionary(dict)) {
        if (auto widget = makeWidget(object, type, field.modified)) field.widgets << widget;
        // A widget is a leaf here: a dictionary that is both field and widget yields one widget,
        // and its Kids are not visited.
        return;
    }
    const QVariant kids = QYLPDFValue::resolved(QYLPDFValue::entry(dict, QStringLiteral("Kids")));
    for (const QVariant &kid : kids.toList()) collectWidgets(kid, type, field, depth + 1);
}

QVariant QYLForm::acroFormObject() const
{
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    return m_acroForm;
}

QList<QYLForm::Field> QYLForm::fields() const
{
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    return m_fields;
}

bool QYLForm::isXFAForm() const
{
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    return QYLPDFValue::entry(m_acroForm, QStringLiteral("XFA")).isValid();
}

// Returns the packet and its object number from one locked read, so the two belong together. Both
// are empty when XFA is not an array, has no datasets packet, or the packet is not an indirect
// object.
std::pair<QVariant, QYLObjectRef> QYLForm::datasetsPacket() const
{
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    const QVariantList parts = QYLPDFValue::resolved(QYLPDFValue::entry(m_acroForm, QStringLiteral("XFA"))).toList();
    // The array alternates names and packets. With [template, 10 0 R, datasets, 11 0 R] the match
    // comes at i = 2 and gives 11 0. The bound i + 1 ignores a trailing name without a packet.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (text(parts[i]) != QLatin1String("datasets")) continue;
        const auto object = QYLPDFValue::indirectObject(parts[i + 1]);
        if (!object) return {};
        return { parts[i + 1], QYLObjectRef { int(object->num()), int(object->gen()) } };
    }
    return {};
}

QByteArray QYLForm::xfaDatasets() const
{
    const auto [packet, ref] = datasetsPacket();
    QYLStreamObjectPtr stream = QYLPDFValue::streamObject(packet);
    // The packet may yield its stream directly or only once resolved, so both are tried.
    if (!stream) stream = QYLPDFValue::streamObject(QYLPDFValue::resolved(packet));
    if (!stream) return {};
    // Bytes already held by the stream win over the file. The test is for null, not empty, so data
    // set to zero length is returned as it is.
    if (!stream->streamData().isNull()) return stream->streamData();
    const auto document = m_document.lock();
    if (!document) return {};
    // The document is asked through a fresh stream object carrying only the packet's number,
    // generation and ID, such as "OBJ-11" for 11 0, so the form's own stream object is not passed
    // on. The fields mutex is no longer held at this point.
    auto request = QYLStreamObject::create(ref.num, ref.gen);
    request->setObjectID(QStringLiteral("OBJ-%1").arg(ref.num));
    return document->extractStreamData(request);
}

QYLObjectRef QYLForm::xfaDatasetsIndirect() const
{
    return datasetsPacket().second;
}

QYLFormWidgetPtr QYLForm::findWidgetByIndirectObject(const QYLIndirectObjectPtr &object) const
{
    if (!object) return nullptr;
    // Held while annot() takes each widget's mutex. Code that needs both must lock in this order,
    // fields first, or it can deadlock.
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    for (const Field &field : m_fields)
        for (const QYLFormWidgetPtr &widget : field.widgets)
            if (const auto annotation = widget->annot(); annotation && sameObject(*annotation->annotRef(), *object))
                return widget;
    return nullptr;
}

// Adds a field for the annotation to both the field list and the form dictionary, under one lock.
// A null result does not mean that nothing was added: an annotation whose dictionary is not a
// Widget still becomes a field, only without a widget.
QYLFormWidgetPtr QYLForm::appendFieldWidget(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation) return nullptr;
    std::lock_guard<std::mutex> guard(m_fieldsMutex);
    Field field;
    field.object = annotation->annotRef();
    // A generated identifier is used here, whereas fields read by the constructor take theirs from
    // T.
    field.identifier = QYLExtension::stringWithNewUUID();
    field.displayValue = QYLForm::displayText(annotation->objectForKey(QStringLiteral("V")));
    field.modified = std::make_shared<std::atomic<bool>>(false);
    if (isWidgetDictionary(annotation->annotRef()->objectData())) {
        const QString type = text(annotation->objectForKey(QStringLiteral("FT")));
        auto widget = type == QLatin1String("Btn") ? std::make_shared<QYLFormWidgetButton>(annotation, field.modified)
                                                   : std::make_shared<QYLFormWidget>(annotation, field.modified);
        field.widgets << widget;
    }
    QVariantMap form = m_acroForm.toMap();
    // Resolved before appending, so existing entries are kept when Fields is a reference; the
    // entry written back is then a direct list.
    QVariantList list = QYLPDFValue::resolved(form.value(QStringLiteral("Fields"))).toList();
    list << QYLPDFValue::fromObject(annotation->annotRef());
    form.insert(QStringLiteral("Fields"), list);
    m_acroForm = form;
    m_fields << field;
    return field.widgets.isEmpty() ? nullptr : field.widgets.first();
}

QString QYLForm::displayText(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (QYLPDFValue::isNumber(v)) return QString::number(v.toDouble());
    if (QYLPDFValue::isArray(v)) {
        QStringList parts;
        for (const QVariant &e : v.toList()) parts << text(e);
        return parts.join(QLatin1Char(','));
    }
    return QYLPDFValue::content(v);
}
