/*
 * Keeps a process-wide table of replaceable classes and supplies string, regular expression, queue
 * and device-limit helpers. Object creation resolves a class name through the overrides, then
 * fetches that name's factory from the table. A read-write lock guards the table and a mutex
 * guards the cache of compiled patterns, so several threads can use both. Queues are tagged with
 * their own address when created, and synchronous dispatch compares that tag with its target to
 * choose between running inline and waiting. Device limits are computed once and then stay fixed
 * for the process.
 */
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMutex>
#include <QReadWriteLock>
#include <QUrl>
#include <mutex>

// ---- class overrides

namespace {
struct ClassEntry {
    QString superclassName;
    // Holds the exact std::function type it was registered with. QYLPDFOSCreateObject casts to
    // that type, so a different Base or argument list yields nullptr, as does an empty factory.
    std::any factory;
};
QReadWriteLock &registryLock()
{
    // A local static is built on first use, so a static initializer in another source file can
    // register a class whatever the initialization order.
    static QReadWriteLock lock;
    return lock;
}
QHash<QString, ClassEntry> &registry()
{
    static QHash<QString, ClassEntry> r;
    return r;
}
}

void QYLPDFOSRegisterClass(const QString &className, const QString &superclassName, std::any factory)
{
    QWriteLocker locker(&registryLock());
    registry().insert(className, ClassEntry{superclassName, std::move(factory)});
}

bool QYLPDFOSIsClassRegistered(const QString &className)
{
    QReadLocker locker(&registryLock());
    return registry().contains(className);
}

QString QYLPDFOSSuperclassName(const QString &className)
{
    QReadLocker locker(&registryLock());
    auto it = registry().constFind(className);
    return it == registry().constEnd() ? QString() : it->superclassName;
}

// Returns a copy, so the lock is released before the factory runs and a factory may itself
// register or look up classes.
std::any QYLPDFOSClassFactory(const QString &className)
{
    QReadLocker locker(&registryLock());
    auto it = registry().constFind(className);
    return it == registry().constEnd() ? std::any() : it->factory;
}

bool QYLPDFOSIsSubclassOf(const QString &className, const QString &ancestor)
{
    if (className.isEmpty() || ancestor.isEmpty()) return false;
    // One read lock covers the whole walk. Calling QYLPDFOSSuperclassName in the loop would take
    // the non-recursive lock again and could deadlock with a waiting writer.
    QReadLocker locker(&registryLock());
    // A name is compared before it is looked up, so an unregistered ancestor at the end of a chain
    // still matches. With A -> B and B -> C registered, the two entries allow three steps, just
    // enough to reach C.
    QString cur = className;
    // The chain is bounded by the number of classes, so a registered loop cannot hang.
    for (qsizetype steps = 0; steps <= registry().size() && !cur.isEmpty(); ++steps) {
        if (cur == ancestor) return true;
        auto it = registry().constFind(cur);
        if (it == registry().constEnd()) return false;
        cur = it->superclassName;
    }
    return false;
}

QString QYLPDFOSOverrideClass(const QString &className, const QYLPDFOSClassOverrides &overrides)
{
    if (className.isEmpty()) return {};
    auto it = overrides.constFind(className);
    // One step only: the result is not looked up in the overrides again. Entries are never removed
    // from the registry, so the class is still registered after the check has released the lock.
    if (it != overrides.constEnd() && QYLPDFOSIsClassRegistered(*it)) return *it;
    return className;
}

void QYLPDFOSValidateClassOverrides(const QYLPDFOSClassOverrides &overrides)
{
    for (auto it = overrides.constBegin(); it != overrides.constEnd(); ++it) {
        // An empty key or value fails this test too. QHash has no defined order, so which of
        // several bad entries is reported can vary.
        if (QYLPDFOSIsSubclassOf(it.value(), it.key())) continue;
        const QString reason =
            QStringLiteral("%1 isn't a subclass of %2. (The QYLPDFOS* class comes first, e.g. "
                           "@{(id)[QYLPDFOSCloseBarButtonItem class] : [MyCustomButtonSubclass class]})")
                .arg(it.value(), it.key());
        throw std::invalid_argument(reason.toStdString());
    }
}

// ---- strings and objects

bool QYLPDFOSIsLocalhostFileURLString(const QString &s)
{
    return s.startsWith(QLatin1String("file://localhost"));
}

QString QYLPDFOSPathFromFileURLString(const QString &s)
{
    if (!QYLPDFOSIsLocalhostFileURLString(s)) return s;
    // path() decodes percent escapes, so a file written as "a%20b.pdf" in the URL comes back as "a
    // b.pdf".
    return QUrl(s).path();
}

QString QYLPDFOSStringByRemovingPDFExtension(const QString &s)
{
    if (s.isNull()) return s;
    QString out = s;
    out.remove(QLatin1String(".pdf"), Qt::CaseInsensitive);
    return out;
}

QString QYLPDFOSApplicationName()
{
    const QString display = QGuiApplication::applicationDisplayName();
    if (!display.isEmpty()) return display;
    return QCoreApplication::applicationName();
}

bool QYLPDFOSEqualObjects(const QVariant &a, const QVariant &b)
{
    return QYLPDFValue::equals(a, b);
}

// ---- regular expressions

namespace {
constexpr qsizetype kRegexCacheLimit = 512;
QMutex &regexMutex()
{
    static QMutex m;
    return m;
}
QHash<QString, QRegularExpression> &regexCache()
{
    static QHash<QString, QRegularExpression> c;
    return c;
}
}

std::optional<QRegularExpression> QYLPDFOSCachedRegex(const QString &pattern)
{
    if (pattern.isEmpty()) return std::nullopt;
    {
        QMutexLocker locker(&regexMutex());
        auto it = regexCache().constFind(pattern);
        if (it != regexCache().constEnd()) return *it;
    }
    // Compiling happens outside the lock, so a slow pattern does not hold up other lookups. Two
    // threads may compile the same pattern; the later insert just replaces an equal entry. Invalid
    // patterns are not cached and are compiled again on each call.
    QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    if (!re.isValid()) return std::nullopt;
    QMutexLocker locker(&regexMutex());
    // Stands in for a discardable cache: dropped whole when it grows past the limit.
    if (regexCache().size() >= kRegexCacheLimit) regexCache().clear();
    regexCache().insert(pattern, re);
    return re;
}

QList<QRegularExpressionMatch> QYLPDFOSRegexMatches(const QString &pattern, const QString &string,
                                                    QRegularExpression::MatchOptions options)
{
    QList<QRegularExpressionMatch> matches;
    if (string.isEmpty()) return matches;
    const auto re = QYLPDFOSCachedRegex(pattern);
    if (!re) return matches;
    auto it = re->globalMatch(string, 0, QRegularExpression::NormalMatch, options);
    while (it.hasNext()) matches << it.next();
    return matches;
}

namespace {
// The first match when group 1 took part in it.
std::optional<QRegularExpressionMatch> firstCaptureMatch(const QString &pattern, const QString &string)
{
    if (string.isEmpty()) return std::nullopt;
    const auto re = QYLPDFOSCachedRegex(pattern);
    if (!re || re->captureCount() < 1) return std::nullopt;
    const QRegularExpressionMatch m = re->match(string);
    // A match need not include group 1: "a|(b)" on "a" matches, but capturedStart(1) is -1, which
    // is no position to replace at.
    if (!m.hasMatch() || m.capturedStart(1) < 0) return std::nullopt;
    return m;
}
}

QString QYLPDFOSRegexFirstCapture(const QString &pattern, const QString &string)
{
    const auto m = firstCaptureMatch(pattern, string);
    if (!m) return {};
    QString text = m->captured(1);
    // Null means "no capture" to the caller, so a group that matched an empty text has to come
    // back as empty but not null.
    if (text.isNull()) text = QLatin1String("");
    return text;
}

QString QYLPDFOSRegexReplaceFirstCapture(const QString &pattern, const QString &string, const QString &replacement)
{
    const auto m = firstCaptureMatch(pattern, string);
    if (!m) return string;
    QString out = string;
    // Only the span of group 1 changes: "v([0-9]+)" on "v12 v3" with "7" gives "v7 v3".
    out.replace(m->capturedStart(1), m->capturedLength(1), replacement.isNull() ? QString(QLatin1String("")) : replacement);
    return out;
}

// ---- queues

const char QYLPDFOSQueueSpecificKey = 0;

DispatchQueuePtr QYLPDFOSCreateTaggedQueue(const char *label, QYLPDFOSQueueAttribute attribute)
{
    const QString name = QString::fromUtf8(label ? label : "");
    DispatchQueuePtr queue = attribute == QYLPDFOSQueueAttribute::Concurrent ? DispatchQueue::createConcurrent(name)
                                                                             : DispatchQueue::createSerial(name);
    // The queue itself, held as a plain address: a strong pointer would keep it alive forever.
    queue->setSpecific(&QYLPDFOSQueueSpecificKey, QVariant::fromValue(quintptr(queue.get())));
    return queue;
}

DispatchQueue *QYLPDFOSCurrentQueue()
{
    // The tag is an unowned address, so the returned pointer is good only while someone else keeps
    // the queue alive.
    const QVariant tagged = DispatchQueue::currentSpecific(&QYLPDFOSQueueSpecificKey);
    if (tagged.isValid()) return reinterpret_cast<DispatchQueue *>(tagged.value<quintptr>());
    return DispatchQueue::current();
}

void QYLPDFOSDispatchSyncReentrant(const DispatchQueuePtr &queue, const std::function<void()> &block)
{
    if (!block) return;
    // A serial queue waiting on itself would never finish, so a block already on its target runs
    // inline. A null queue also means running on the calling thread.
    if (!queue || QYLPDFOSCurrentQueue() == queue.get()) {
        block();
        return;
    }
    // The platform's sync also runs inline further down a chain (A -> B -> A).
    queue->sync(block);
}

void QYLPDFOSDispatchOnQueue(const DispatchQueuePtr &queue, bool async, std::function<void()> block)
{
    if (!block) return;
    // An async block is queued even when the caller already runs on that queue. Without a queue,
    // async is ignored and the block has finished by the time this returns.
    if (async && queue) queue->async(std::move(block));
    else QYLPDFOSDispatchSyncReentrant(queue, block);
}

// ---- device limits

bool QYLPDFOSProfileIsCapable(const DeviceProfile &profile)
{
    const bool cameraTablet = profile.isTablet() && profile.cameraAvailable;
    const quint64 memory = profile.physicalMemory;
    // The limit is 200 * 1024 * 1024 bytes and is exclusive, so exactly 200 MiB fails. With 512
    // MiB and scale 1, a tablet with a camera passes and a phone does not.
    return memory > 209715200ull && (profile.screenScale > 1.0 || cameraTablet);
}

namespace {
struct DeviceLimits {
    bool capable = false;
    unsigned openDocumentRefLimit = 1;
};
const DeviceLimits &deviceLimits()
{
    // Initialization of a local static is thread-safe and runs once, so both limits come from the
    // same profile and later profile changes have no effect.
    static const DeviceLimits limits = [] {
        DeviceLimits l;
        l.capable = QYLPDFOSProfileIsCapable(DeviceProfile::current());
        l.openDocumentRefLimit = l.capable ? 3 : 1;
        return l;
    }();
    return limits;
}
}

bool QYLPDFOSDeviceIsCapable()
{
    return deviceLimits().capable;
}

unsigned QYLPDFOSOpenDocumentRefLimit()
{
    return deviceLimits().openDocumentRefLimit;
}
