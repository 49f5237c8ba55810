#pragma once
// The kit's shared helpers. Kit errors (QYLPDFOSErrorWithCode, QYLPDFOSErrorWithUnderlyingError
// and the error codes) live in "pdfkit/helpers/QYLPDFOSError.h", included here. Array operations
// are in "pdfkit/values/QYLPDFOSCollections.h", zlib in "pdfkit/helpers/QYLPDFOSCompression.h", byte and
// date additions in "pdfkit/helpers/QYLPDFOSDataAdditions.h" and "pdfkit/helpers/QYLPDFOSDateAdditions.h";
// all included here.
//
// Class overrides: replaceable kit classes are made through a registry of factories keyed
// by class name. A class registers its name, its superclass's name and a factory; an
// override map (class name -> subclass name) says which registered class to make instead.
//
// Queues: every kit queue is made by QYLPDFOSCreateTaggedQueue (labels begin
// "com.QYLPDFOSKit.") and entered with QYLPDFOSDispatchSyncReentrant, so kit code that
// already runs on a queue can call operations that dispatch to it without waiting on itself.
#include "pdfkit/values/QYLPDFOSCollections.h"
#include "pdfkit/helpers/QYLPDFOSCompression.h"
#include "pdfkit/helpers/QYLPDFOSDataAdditions.h"
#include "pdfkit/helpers/QYLPDFOSDateAdditions.h"
#include "pdfkit/helpers/QYLPDFOSError.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSizeF>
#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QYLDrawingContext;

// ---- class overrides

// Class name -> name of the class to make instead.
using QYLPDFOSClassOverrides = QHash<QString, QString>;

// Registers `className` (with its superclass's name, empty for a root) and how to make it.
// Registering again replaces the entry.
void QYLPDFOSRegisterClass(const QString &className, const QString &superclassName, std::any factory = {});
bool QYLPDFOSIsClassRegistered(const QString &className);
// The superclass's name of a registered class ("" for a root or an unknown class).
QString QYLPDFOSSuperclassName(const QString &className);
// True when `className` is `ancestor` or one of its registered subclasses.
bool QYLPDFOSIsSubclassOf(const QString &className, const QString &ancestor);

// The class to make for `className`: the override's class when there is an entry naming a
// registered class, else `className` itself; "" for an empty class name.
QString QYLPDFOSOverrideClass(const QString &className, const QYLPDFOSClassOverrides &overrides);

// Throws std::invalid_argument for the first entry whose value is not its key or a
// registered subclass of it, with the message
// "<value> isn't a subclass of <key>. (The QYLPDFOS* class comes first, ...)".
void QYLPDFOSValidateClassOverrides(const QYLPDFOSClassOverrides &overrides);

// Registers a factory of `Base` objects for `className`:
//   QYLPDFOSRegisterFactory<Base>("MyAnnotation", "QYLPDFOSAnnotation", [] { return std::make_shared<MyAnnotation>(); });
template <class Base, class... Args>
void QYLPDFOSRegisterFactory(const QString &className, const QString &superclassName,
                             std::function<std::shared_ptr<Base>(Args...)> factory)
{
    QYLPDFOSRegisterClass(className, superclassName, std::any(std::move(factory)));
}
template <class Base, class F>
void QYLPDFOSRegisterFactory(const QString &className, const QString &superclassName, F factory)
{
    QYLPDFOSRegisterFactory<Base>(className, superclassName, std::function<std::shared_ptr<Base>()>(std::move(factory)));
}
std::any QYLPDFOSClassFactory(const QString &className);

// Makes an object of the class that the overrides pick for `className`, with the factory
// registered for it under the signature std::function<std::shared_ptr<Base>(Args...)>;
// nullptr when there is none.
template <class Base, class... Args>
std::shared_ptr<Base> QYLPDFOSCreateObject(const QString &className, const QYLPDFOSClassOverrides &overrides,
                                           Args &&...args)
{
    const std::any factory = QYLPDFOSClassFactory(QYLPDFOSOverrideClass(className, overrides));
    using Factory = std::function<std::shared_ptr<Base>(std::decay_t<Args>...)>;
    if (const Factory *f = std::any_cast<Factory>(&factory); f && *f) return (*f)(std::forward<Args>(args)...);
    return nullptr;
}

// ---- strings and objects

// True when the string begins with "file://localhost".
bool QYLPDFOSIsLocalhostFileURLString(const QString &s);
// The path of a "file://localhost..." URL; any other string unchanged.
QString QYLPDFOSPathFromFileURLString(const QString &s);
// Every ".pdf", in any letter case, removed; a null string stays null.
QString QYLPDFOSStringByRemovingPDFExtension(const QString &s);
// The application's display name, else its name.
QString QYLPDFOSApplicationName();
// Same object (both null included) or equal PDF values (see QYLPDFValue::equals).
bool QYLPDFOSEqualObjects(const QVariant &a, const QVariant &b);
template <class T> bool QYLPDFOSEqualObjects(const std::shared_ptr<T> &a, const std::shared_ptr<T> &b)
{
    return a == b || (a && b && *a == *b);
}
inline bool QYLPDFOSSizeIsEmpty(const QSizeF &size) { return size.width() == 0 || size.height() == 0; }

// The value rounded to single precision, the precision of the kit's stored geometry. The
// rounding goes through memory so that no optimiser can leave it out: GCC 12's straight-line
// vectoriser drops it for adjacent conversions (double(float(a)), double(float(b))).
inline double QYLPDFOSSinglePrecision(double value)
{
    volatile float rounded = float(value);
    return rounded;
}

// ---- regular expressions (compiled case-insensitively, cached per pattern, thread-safe)

// The cached expression; nullopt for an empty pattern or one that does not compile.
std::optional<QRegularExpression> QYLPDFOSCachedRegex(const QString &pattern);
// All matches over the whole string; empty when either input is empty or the pattern
// does not compile.
QList<QRegularExpressionMatch> QYLPDFOSRegexMatches(const QString &pattern, const QString &string,
                                                    QRegularExpression::MatchOptions options = QRegularExpression::NoMatchOption);
// Group 1 of the first match; a null QString when there is no such text.
QString QYLPDFOSRegexFirstCapture(const QString &pattern, const QString &string);
// The string with group 1 of the first match replaced (a null replacement counts as "");
// the string unchanged when QYLPDFOSRegexFirstCapture would give a null QString.
QString QYLPDFOSRegexReplaceFirstCapture(const QString &pattern, const QString &string, const QString &replacement);

// ---- queues

enum class QYLPDFOSQueueAttribute { Serial, Concurrent };
// The key under which a tagged queue carries itself (as a quintptr of the queue) as its
// queue-specific value.
extern const char QYLPDFOSQueueSpecificKey;
DispatchQueuePtr QYLPDFOSCreateTaggedQueue(const char *label, QYLPDFOSQueueAttribute attribute = QYLPDFOSQueueAttribute::Serial);
// The tagged queue the calling thread runs on (innermost), else the platform's current
// queue; nullptr on a thread outside every queue.
DispatchQueue *QYLPDFOSCurrentQueue();
// Runs `block` at once when the calling thread runs on `queue`, else synchronously on it.
void QYLPDFOSDispatchSyncReentrant(const DispatchQueuePtr &queue, const std::function<void()> &block);
// async: queued on `queue`; otherwise QYLPDFOSDispatchSyncReentrant.
void QYLPDFOSDispatchOnQueue(const DispatchQueuePtr &queue, bool async, std::function<void()> block);

// ---- device limits

// The test of one profile: more than 200 MiB of memory, and a screen scale above 1 or a
// tablet with a camera.
bool QYLPDFOSProfileIsCapable(const DeviceProfile &profile);
// The device test of this process (DeviceProfile::current()), run once on first use.
bool QYLPDFOSDeviceIsCapable();
inline bool QYLPDFOSIsLowEndDevice() { return !QYLPDFOSDeviceIsCapable(); }
// How many platform PDF documents the kit keeps open: 3 on a capable device, else 1.
// Set once, on first use (after the application object exists, so the screen is known).
unsigned QYLPDFOSOpenDocumentRefLimit();

// ---- hooks

// Does nothing; the page renderer calls it while it sets up a page.
inline void QYLPDFOSEmptyContextHook(QYLDrawingContext *, double) {}

class QYLPDFOSHangDetector {
public:
    static void startHangDetector() {}
};
