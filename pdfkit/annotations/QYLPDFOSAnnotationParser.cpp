/*
 * Gives one document provider access to annotations held in a chain of member stores. Page reads
 * join the answers of all members, adding stops at the first member that accepts, and saving
 * visits each member that can save. Change notifications reach the members only if the annotation
 * belongs to the parser's own document. Parsers have to be made through create(), because set-up
 * needs a shared owner that does not exist inside the constructor. The member list and the
 * provider pointer are copied under m_lock, and members are called after it is released.
 */
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"

#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"

#include <mutex>

namespace {

// The factory default-constructs the class and returns it as a base pointer, so a class registered
// here needs a constructor without arguments. The superclass is given as text and has to be kept
// in step with the C++ base by hand.
template <class A> void registerAnnotationClass(const char *name, const char *superclass)
{
    A::staticModelClass();   // the archiver's decoder
    QYLPDFOSRegisterFactory<QYLPDFOSAnnotation>(QString::fromLatin1(name), QString::fromLatin1(superclass),
                                                [] { return QYLPDFOSAnnotationPtr(std::make_shared<A>()); });
}

// The provider's hooks live in a variable of the provider's module, which may not be
// initialised yet while this module's start-up code runs: they are put in place at run time,
// by the first call into this module (every parser is made through it), and again whenever
// they are found missing.
void ensureHooks()
{
    // Being local, the mutex is ready whenever the function is first called, whatever the order of
    // start-up code. It keeps two threads from both finding the hooks missing.
    static std::mutex lock;
    std::lock_guard guard(lock);
    // One hook can stand for the whole set, because all five are installed together by the single
    // call at the end.
    if (QYLPDFOSDocumentProvider::annotationParserHooks().saveAnnotations) return;
    QYLPDFOSAnnotationParserHooks hooks;
    // The lambdas capture nothing and receive the parser as an argument, so one set of hooks
    // serves every parser in the process.
    hooks.saveAnnotations = [](QYLPDFOSAnnotationParser &parser, QYLError *error) {
        return parser.saveAnnotationsWithError(error);
    };
    hooks.setDefaultAnnotationUsername = [](QYLPDFOSAnnotationParser &parser, const QString &name) {
        // A parser whose document provider had already gone at set-up has no file provider; the
        // name is then dropped.
        if (const auto file = parser.fileAnnotationProvider()) file->setDefaultAnnotationUsername(name);
    };
    hooks.loadAnnotationsOfPage = [](QYLPDFOSAnnotationParser &parser, quint64 page) {
        // The returned list is not used; the call is made so that the members produce the page's
        // annotations.
        parser.annotationsForPage(page, QYLPDFOSAnnotationTypeAll);
    };
    hooks.addAnnotations = [](QYLPDFOSAnnotationParser &parser, const QYLPDFOSAnnotationPtrList &annotations,
                              quint64 page) { return parser.addAnnotations(annotations, page); };
    // With an empty weak pointer documentProvider() returns null, so allAnnotationsOfType() then
    // yields an empty map and didChangeAnnotation() forwards nothing.
    hooks.detachFromProvider = [](QYLPDFOSAnnotationParser &parser) { parser.setDocumentProvider({}); };
    QYLPDFOSDocumentProvider::setAnnotationParserHooks(hooks);
}

void registerClassesOnce();

// Runs before main(), so that the kit's class registry knows the annotation classes and this
// parser before the first document provider asks for one.
const bool g_registered = [] {
    registerClassesOnce();
    return true;
}();

} // namespace

// Both steps can be repeated at little cost. The hooks stay outside the once flag, otherwise a
// later call could not put them back.
void QYLPDFOSAnnotationParser::registerClasses()
{
    registerClassesOnce();
    ensureHooks();
}

namespace {

void registerClassesOnce()
{
    // A second thread arriving during registration waits in call_once, so every caller returns
    // with all factories in place.
    static std::once_flag once;
    std::call_once(once, [] {
        registerAnnotationClass<QYLPDFOSAnnotation>("QYLPDFOSAnnotation", "");
        registerAnnotationClass<QYLPDFOSStampAnnotation>("QYLPDFOSStampAnnotation", "QYLPDFOSAnnotation");
        registerAnnotationClass<QYLPDFOSFreeTextAnnotation>("QYLPDFOSFreeTextAnnotation", "QYLPDFOSAnnotation");
        registerAnnotationClass<QYLPDFOSWidgetAnnotation>("QYLPDFOSWidgetAnnotation", "QYLPDFOSAnnotation");

        // Unlike the annotation factories above, this one takes an argument, the weak document
        // provider; spelling out std::function states that signature.
        QYLPDFOSRegisterFactory<QYLPDFOSFileAnnotationProvider>(
            QString::fromLatin1(QYLPDFOSFileAnnotationProvider::ClassName), QString(),
            std::function<std::shared_ptr<QYLPDFOSFileAnnotationProvider>(std::weak_ptr<QYLPDFOSDocumentProvider>)>(
                [](std::weak_ptr<QYLPDFOSDocumentProvider> provider) {
                    return std::make_shared<QYLPDFOSFileAnnotationProvider>(provider);
                }));
        // Uses create() and not make_shared alone, so that a parser obtained from the registry
        // already has its member and its observer.
        QYLPDFOSRegisterFactory<QYLPDFOSAnnotationParser>(
            QString::fromLatin1(QYLPDFOSAnnotationParser::ClassName), QString(),
            std::function<std::shared_ptr<QYLPDFOSAnnotationParser>(std::weak_ptr<QYLPDFOSDocumentProvider>)>(
                [](std::weak_ptr<QYLPDFOSDocumentProvider> provider) { return QYLPDFOSAnnotationParser::create(provider); }));
        // Embedding needs the provider's document parser; the kit's own one is the default.
        if (!QYLPDFOSIsClassRegistered(QStringLiteral("QYLPDFOSDocumentParser"))) {
            // Reached only while the name is free, so a document parser class entered earlier is
            // kept.
            QYLPDFOSRegisterFactory<QYLPDFOSDocumentParser>(
                QStringLiteral("QYLPDFOSDocumentParser"), QString(),
                std::function<std::shared_ptr<QYLPDFOSDocumentParser>(std::weak_ptr<QYLPDFOSDocumentParserSource>)>(
                    [](std::weak_ptr<QYLPDFOSDocumentParserSource> source) {
                        return std::make_shared<QYLPDFOSDocumentParser>(source);
                    }));
        }

    });
}

} // namespace

// ---------------------------------------------------------------- life cycle

std::shared_ptr<QYLPDFOSAnnotationParser> QYLPDFOSAnnotationParser::create(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider)
{
    // The order matters: weak_from_this() is empty until a shared_ptr owns the object. Set-up run
    // from the constructor would hand the members an empty delegate, and the observer could never
    // reach the parser.
    auto parser = std::make_shared<QYLPDFOSAnnotationParser>(provider);
    parser->initWithDocumentProvider();
    return parser;
}

// Leaves the parser without members or observer; those come from initWithDocumentProvider(). The
// hooks are in place once any parser exists.
QYLPDFOSAnnotationParser::QYLPDFOSAnnotationParser(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider)
    : m_documentProvider(provider)
{
    registerClasses();
}

// If the document provider is already gone, no file provider is made and the member list stays
// empty: reads then return nothing and a save reports success. The observer is added either way.
void QYLPDFOSAnnotationParser::initWithDocumentProvider()
{
    if (const auto provider = documentProvider()) m_fileAnnotationProvider = QYLPDFOSFileAnnotationProvider::create(provider);
    if (m_fileAnnotationProvider) setAnnotationProviders({m_fileAnnotationProvider});
    // The handler holds the parser weakly, so the subscription does not keep it alive. The pointer
    // locked inside the handler keeps it alive for the length of one notification.
    const std::weak_ptr<QYLPDFOSAnnotationParser> weak = weak_from_this();
    m_changeObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QYLPDFOSAnnotationChangedNotification, QVariant(), [weak](const QYLNotification &note) {
            if (const auto self = weak.lock()) self->annotationsChanged(note);
        }));
}

QYLPDFOSAnnotationParser::~QYLPDFOSAnnotationParser()
{
    // Notifications are stopped before the members are released. weak_from_this() has expired by
    // now, so the delegate is cleared with an explicit empty pointer.
    m_changeObserver.reset();
    setProviderDelegate({}, annotationProviders());
}

// ---------------------------------------------------------------- members

QList<QYLPDFOSAnnotationProviderPtr> QYLPDFOSAnnotationParser::annotationProviders() const
{
    // Callers loop over this copy without holding the lock. The mutex is not recursive, so a
    // member calling parentDocumentProvider() from inside such a loop would otherwise deadlock.
    std::lock_guard lock(m_lock);
    return m_annotationProviders;
}

void QYLPDFOSAnnotationParser::setAnnotationProviders(const QList<QYLPDFOSAnnotationProviderPtr> &providers)
{
    // New members get their delegate before they appear in the list, so no reader meets one
    // without it. Members in both lists keep theirs: going from {first, second} to {second, third}
    // clears only the first.
    setProviderDelegate(std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier>(weak_from_this()), providers);
    QList<QYLPDFOSAnnotationProviderPtr> old;
    {
        std::lock_guard lock(m_lock);
        old = m_annotationProviders;
        m_annotationProviders = providers;
    }
    QList<QYLPDFOSAnnotationProviderPtr> removed;
    for (const auto &p : old)
        if (!providers.contains(p)) removed << p;
    setProviderDelegate({}, removed);
}

void QYLPDFOSAnnotationParser::setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &delegate,
                                                   const QList<QYLPDFOSAnnotationProviderPtr> &providers)
{
    // Null members and members without delegate support are skipped. Members receive a weak
    // pointer, so they and the parser do not own each other in a cycle.
    for (const auto &p : providers)
        if (p && p->respondsTo(QYLPDFOSAnnotationProvider::Operation::ProviderDelegate)) p->setProviderDelegate(delegate);
}

std::shared_ptr<QYLPDFOSDocumentProvider> QYLPDFOSAnnotationParser::documentProvider() const
{
    std::lock_guard lock(m_lock);
    // Null once the provider is destroyed or detached; callers hold the returned pointer for as
    // long as they use the provider.
    return m_documentProvider.lock();
}

void QYLPDFOSAnnotationParser::setDocumentProvider(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider)
{
    std::lock_guard lock(m_lock);
    // Changes only the parser's own link. Annotations handed out earlier keep their provider until
    // they are read or added again.
    m_documentProvider = provider;
}

QString QYLPDFOSAnnotationParser::description() const
{
    QStringList members;
    for (const auto &p : annotationProviders()) {
        const auto file = std::dynamic_pointer_cast<QYLPDFOSFileAnnotationProvider>(p);
        // A file provider describes itself; any other member is shown by its address.
        members << (file ? file->description() : QString::asprintf("%p", static_cast<const void *>(p.get())));
    }
    return QStringLiteral("<%1: %2 (%3)>")
        .arg(QString::fromLatin1(ClassName), QString::asprintf("%p", static_cast<const void *>(this)),
             members.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------- reading

QYLPDFOSAnnotationPtrList QYLPDFOSAnnotationParser::annotationsForPage(quint64 page, quint64 type,
                                                                      const PDFReaderPage &pageRef)
{
    // Answers are appended in member order and duplicates between members are kept.
    QYLPDFOSAnnotationPtrList result;
    for (const auto &member : annotationProviders()) {
        if (!member) continue;
        // The page-taking form is used only with a valid page and a member that supports it;
        // otherwise the index alone is enough.
        const QYLPDFOSAnnotationPtrList answer =
            pageRef.isValid() && member->respondsTo(QYLPDFOSAnnotationProvider::Operation::AnnotationsForPageWithPageRef)
                ? member->annotationsForPage(page, pageRef)
                : member->annotationsForPage(page);
        result += answer;
    }
    // Null entries are removed only along with this filter. With the all-kinds mask they stay in
    // the result, which is why the loop below tests each pointer.
    if (type != QYLPDFOSAnnotationTypeAll)
        result.removeIf([type](const QYLPDFOSAnnotationPtr &a) { return !a || !QYLPDFOSAnnotationTypeMatchesMask(a->type(), type); });
    // Copies the weak pointer in a short locked scope, so the lock is free before any annotation
    // is called.
    const std::weak_ptr<QYLPDFOSDocumentProvider> provider = [this] {
        std::lock_guard lock(m_lock);
        return m_documentProvider;
    }();
    for (const auto &a : result)
        if (a) a->setDocumentProvider(provider);
    return result;
}

QYLPDFOSAnnotationPageMap QYLPDFOSAnnotationParser::allAnnotationsOfType(quint64 type)
{
    QYLPDFOSAnnotationPageMap out;
    const auto provider = documentProvider();
    if (!provider) return out;
    const quint64 count = provider->pageCount();
    // The upper bound is exclusive: a first index of 0 and a count of 3 read pages 0, 1 and 2. A
    // first index at or past the count reads nothing.
    for (quint64 page = provider->firstPageIndex(); page < count; ++page) {
        const QYLPDFOSAnnotationPtrList list = annotationsForPage(page, type);
        if (!list.isEmpty()) out.insert(page, list);
    }
    return out;
}

bool QYLPDFOSAnnotationParser::hasLoadedAnnotationsForPage(quint64 page) const
{
    // One member that has not loaded the page decides the answer. Members that cannot tell count
    // as loaded, so an empty chain gives true.
    for (const auto &member : annotationProviders())
        if (member && member->respondsTo(QYLPDFOSAnnotationProvider::Operation::HasLoadedAnnotationsForPage)
            && !member->hasLoadedAnnotationsForPage(page))
            return false;
    return true;
}

QYLPDFOSAnnotationPageMap QYLPDFOSAnnotationParser::dirtyAnnotations() const
{
    QYLPDFOSAnnotationPageMap out;
    for (const auto &member : annotationProviders()) {
        if (!member || !member->respondsTo(QYLPDFOSAnnotationProvider::Operation::DirtyAnnotations)) continue;
        const QYLPDFOSAnnotationPageMap dirty = member->dirtyAnnotations();
        // operator[] starts a page with an empty list, so members add up: one changed annotation
        // on page 2 from the first and two from the second give three under key 2.
        for (auto it = dirty.cbegin(); it != dirty.cend(); ++it) out[it.key()] += it.value();
    }
    return out;
}

QString QYLPDFOSAnnotationParser::annotationViewClassForAnnotation(const QYLPDFOSAnnotation &annotation) const
{
    QString cls;
    for (const auto &member : annotationProviders()) {
        if (!member || !member->respondsTo(QYLPDFOSAnnotationProvider::Operation::AnnotationViewClassForAnnotation)) continue;
        cls = member->annotationViewClassForAnnotation(annotation);
        // The first non-empty name wins, so member order is priority order.
        if (!cls.isEmpty()) break;
    }
    if (cls.isEmpty()) cls = defaultAnnotationViewClassForAnnotation(annotation);
    // Without a name there is nothing to override, so the document is not asked. Without a
    // document the name is returned unmapped.
    if (cls.isEmpty()) return cls;
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    return doc ? doc->classForClass(cls) : cls;
}

QString QYLPDFOSAnnotationParser::defaultAnnotationViewClassForAnnotation(const QYLPDFOSAnnotation &) const
{
    // Subclasses override this to supply a class when no member names one.
    return QString();
}

// ---------------------------------------------------------------- writing

bool QYLPDFOSAnnotationParser::addAnnotations(const QYLPDFOSAnnotationPtrList &annotations, quint64 page)
{
    // Page and provider are set before any member sees the annotations, so a store receives them
    // complete. They remain set even if no member accepts and the result is false.
    const std::weak_ptr<QYLPDFOSDocumentProvider> provider = [this] {
        std::lock_guard lock(m_lock);
        return m_documentProvider;
    }();
    for (const auto &a : annotations) {
        if (!a) continue;
        a->setPage(page);
        a->setDocumentProvider(provider);
    }
    // The first member to accept ends the search, so the annotations are not stored twice.
    for (const auto &member : annotationProviders())
        if (member && member->respondsTo(QYLPDFOSAnnotationProvider::Operation::AddAnnotations)
            && member->addAnnotations(annotations, page))
            return true;
    return false;
}

bool QYLPDFOSAnnotationParser::saveAnnotationsWithError(QYLError *error)
{
    // Cleared first, so that an error left from an earlier call is not taken for this one.
    if (error) *error = QYLError();
    bool result = true;
    for (const auto &member : annotationProviders()) {
        if (!member || !member->respondsTo(QYLPDFOSAnnotationProvider::Operation::SaveAnnotations)) continue;
        QYLError memberError;
        // The member call stands left of && on purpose: with the operands swapped, one failure
        // would keep later members from saving. Results true, false, true give false, with all
        // three called.
        result = member->saveAnnotationsWithError(&memberError) && result;
        // A later non-null error replaces an earlier one. A member may fail without filling in an
        // error, so callers should test the return value.
        if (!result && !memberError.isNull() && error) *error = memberError;
    }
    return result;
}

void QYLPDFOSAnnotationParser::setAnnotations(const std::optional<QYLPDFOSAnnotationPtrList> &annotations, quint64 page)
{
    // Goes straight to the file provider; other members are not consulted. The optional is passed
    // on as it is, so an absent list stays distinct from an empty one.
    if (m_fileAnnotationProvider) m_fileAnnotationProvider->setAnnotations(annotations, page);
}

void QYLPDFOSAnnotationParser::clearCache()
{
    if (m_fileAnnotationProvider) m_fileAnnotationProvider->clearCache();
}

QString QYLPDFOSAnnotationParser::protocolString() const
{
    return m_fileAnnotationProvider ? m_fileAnnotationProvider->protocolString() : QString();
}

void QYLPDFOSAnnotationParser::setProtocolString(const QString &protocolString)
{
    if (m_fileAnnotationProvider) m_fileAnnotationProvider->setProtocolString(protocolString);
}

QString QYLPDFOSAnnotationParser::annotationsPath() const
{
    return m_fileAnnotationProvider ? m_fileAnnotationProvider->annotationsPath() : QString();
}

void QYLPDFOSAnnotationParser::setAnnotationsPath(const QString &path)
{
    if (m_fileAnnotationProvider) m_fileAnnotationProvider->setAnnotationsPath(path);
}

// ---------------------------------------------------------------- changes

void QYLPDFOSAnnotationParser::annotationsChanged(const QYLNotification &notification)
{
    // value() yields null if the object is of another type, and didChangeAnnotation() then returns
    // at once. A missing original also arrives as null and is replaced there.
    const QYLPDFOSAnnotationPtr annotation = notification.object.value<QYLPDFOSAnnotationPtr>();
    const QStringList keyPaths = notification.userInfo.value(QYLPDFOSAnnotationChangedNotificationKeyPathKey).toStringList();
    const QYLPDFOSAnnotationPtr original =
        notification.userInfo.value(QYLPDFOSAnnotationChangedNotificationOriginalAnnotationKey).value<QYLPDFOSAnnotationPtr>();
    didChangeAnnotation(annotation, original, keyPaths, notification.userInfo);
}

void QYLPDFOSAnnotationParser::didChangeAnnotation(const QYLPDFOSAnnotationPtr &annotation,
                                                   const QYLPDFOSAnnotationPtr &original, const QStringList &keyPaths,
                                                   const QVariantMap &options)
{
    if (!annotation) return;
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    // The observer is not tied to one annotation, so changes from other documents arrive here too.
    // The test compares documents, not document providers: parsers of several providers in one
    // document all forward the change.
    const auto annotationDocument = annotation->document();
    if (!doc || !annotationDocument
        || annotationDocument.get() != static_cast<QYLPDFOSAnnotationDocument *>(doc.get()))
        return;
    // Members always get a non-null original; without a separate one it is the changed annotation
    // itself.
    const QYLPDFOSAnnotationPtr before = original ? original : annotation;
    for (const auto &member : annotationProviders())
        if (member && member->respondsTo(QYLPDFOSAnnotationProvider::Operation::DidChangeAnnotation))
            member->didChangeAnnotation(annotation, before, keyPaths, options);
}

void QYLPDFOSAnnotationParser::updateAnnotations(const QYLPDFOSAnnotationPtrList &, const QYLPDFOSAnnotationPtrList &, bool)
{
}
