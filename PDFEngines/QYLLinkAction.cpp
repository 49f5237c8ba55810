/*
 * Turns PDF action dictionaries and destination values into action objects, and moves those
 * objects in and out of keyed archives. Parsing starts from the text of /S, which picks the class;
 * go-to targets, file names and flags are then read through the small helpers at the top.
 * Archiving has two halves that must agree: the encodeWithCoder methods write keys, and the
 * readers set up in ensureRegistered look for the same keys. An unset field is mostly left out of
 * the archive and so comes back at its initial value. The registration runs once per process and
 * is triggered by constructing an action.
 */
#include "PDFEngines/QYLLinkAction.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <mutex>

namespace {

// The text of a value as found: a name's text, a string itself (a string that is not text
// read as Latin-1); nothing for any other value.
QString textOf(const QVariant &value)
{
    // Latin-1 maps each byte to one character, so bytes that form no valid text still come through
    // without loss.
    if (QYLPDFValue::isBinaryString(value)) return QString::fromLatin1(value.toByteArray());
    if (QYLPDFValue::isName(value) || QYLPDFValue::isString(value)) return QYLPDFValue::content(value);
    // The null string means "no text", which the encoders below tell apart from an empty one: a
    // null string gets no key.
    return QString();
}

// Accepts the same three kinds of value that textOf can read. Callers test it before a setter so
// that a missing entry leaves the field null.
bool hasText(const QVariant &value)
{
    return QYLPDFValue::isName(value) || QYLPDFValue::isString(value) || QYLPDFValue::isBinaryString(value);
}

// The integer value of a number (a real is cut); 0 for anything else.
qint64 integerValue(const QVariant &value)
{
    // Numbers may be stored as objects of their own, so a reference is followed before the type is
    // tested.
    const QVariant v = QYLPDFValue::resolved(value);
    if (QYLPDFValue::isInteger(v)) return v.toLongLong();
    if (QYLPDFValue::isReal(v)) {
        const double d = v.toDouble();
        // Converting a double outside the 64-bit range is undefined, so the bounds stay just
        // inside 2^63 (about 9.22e18). NaN fails both comparisons and falls through to 0. Within
        // range the fraction is dropped toward zero: 3.7 gives 3 and -3.7 gives -3.
        if (d > -9.0e18 && d < 9.0e18) return qint64(d);
    }
    return 0;
}

// The destination of a /D array as the factory keeps it: its page alone (the first
// element), every other field at its initial value. An index in place of a page
// reference (a remote go-to's form) is kept as the page index.
QYLLinkDestPtr pageOnlyDest(const QVariant &d)
{
    if (!QYLPDFValue::isArray(d)) return nullptr;
    const QVariantList items = d.toList();
    // An empty array names no page, so it gives no destination at all; a first element of an
    // unexpected type still gives one, with its page left at the initial value.
    if (items.isEmpty()) return nullptr;
    auto dest = QYLLinkDest::create();
    const QVariant first = items.at(0);
    // The reference itself is stored, not the page it leads to, so the first element must not be
    // resolved before this test.
    if (QYLPDFValue::isIndirectObject(first)) dest->setPageRef(QYLPDFValue::indirectObject(first));
    else if (QYLPDFValue::isInteger(first)) dest->setPageNo(first.toLongLong());
    return dest;
}

// Where a go-to leads: an array names the page, a string the named destination. Real files also
// write the array as an indirect object of its own, and older ones a named destination as a name
// (looked up in the catalog's /Dests, which the engine's name lookup reads first): both are taken
// for what they stand for, so such links still reach their page.
void setGoToTarget(QYLLinkActionGoTo &action, const QVariant &d)
{
    const QVariant value = QYLPDFValue::isIndirectObject(d) ? QYLPDFValue::resolved(d) : d;
    // When the value is neither an array nor text, the action keeps no target but is still a
    // go-to; callers have to check both linkDest and namedDest.
    if (QYLPDFValue::isArray(value)) action.setLinkDest(pageOnlyDest(value));
    else if (hasText(value)) action.setNamedDest(textOf(value));
}

// Whitelists the class name and registers a factory that builds a default T, then lets `read` fill
// it. The name must equal what T's archiveClassName returns, or archived objects will not find
// their factory. `read` is captured by value because the factory outlives this call. Without a
// reader only the class survives archiving.
template <class T> void registerClass(const QString &className, std::function<void(T &, KeyedUnarchiver &)> read = {})
{
    QYLPDFValue::addArchiveClass(className);
    KeyedArchiver::registerClass(className, [read](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
        auto action = std::make_shared<T>();
        if (read) read(*action, coder);
        return action;
    });
}

// One reader serves both the URI and the named action, because textKey is virtual and gives each
// its own key. An absent key leaves the text null, matching what the encoder skipped.
void readText(QYLLinkActionWithText &action, KeyedUnarchiver &coder)
{
    if (coder.containsValue(action.textKey())) action.setText(coder.decodeString(action.textKey()));
}

} // namespace

// Constructing any action is enough to make the whole family decodable.
QYLLinkAction::QYLLinkAction() { ensureRegistered(); }

// Subclass encoders call this first, so a key added to the base later would reach those archives
// too.
void QYLLinkAction::encodeWithCoder(KeyedArchiver &) const { }

void QYLLinkAction::ensureRegistered()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the registration is complete. No action may be
    // constructed while this body runs: its constructor would enter ensureRegistered again and
    // block on the same flag. The factories construct actions, but only when they are invoked for
    // decoding.
    std::call_once(once, [] {
        // Go-to actions hold a nested QYLLinkDest, which needs its own registration before such an
        // archive can be read.
        QYLLinkDest::ensureRegistered();
        registerClass<QYLLinkAction>(QStringLiteral("QYLLinkAction"));
        registerClass<QYLLinkActionGoTo>(QStringLiteral("QYLLinkActionGoTo"), [](QYLLinkActionGoTo &a, KeyedUnarchiver &coder) {
            if (coder.containsValue(QStringLiteral("linkDest")))
                a.setLinkDest(coder.decodeObjectOfClass<QYLLinkDest>(QStringLiteral("linkDest")));
            if (coder.containsValue(QStringLiteral("namedDest"))) a.setNamedDest(coder.decodeString(QStringLiteral("namedDest")));
        });
        KeyedArchiver::registerVariantType<QYLLinkActionGoTo>(QStringLiteral("QYLLinkActionGoTo"));
        registerClass<QYLLinkActionURI>(QStringLiteral("QYLLinkActionURI"), readText);
        registerClass<QYLLinkActionNamed>(QStringLiteral("QYLLinkActionNamed"), readText);
        registerClass<QYLLinkActionGoToR>(QStringLiteral("QYLLinkActionGoToR"), [](QYLLinkActionGoToR &a, KeyedUnarchiver &coder) {
            if (coder.containsValue(QStringLiteral("linkDest")))
                a.setLinkDest(coder.decodeObjectOfClass<QYLLinkDest>(QStringLiteral("linkDest")));
            if (coder.containsValue(QStringLiteral("file"))) a.setFile(coder.decodeString(QStringLiteral("file")));
        });
        registerClass<QYLLinkActionLaunch>(QStringLiteral("QYLLinkActionLaunch"), [](QYLLinkActionLaunch &a, KeyedUnarchiver &coder) {
            if (coder.containsValue(QStringLiteral("file"))) a.setFile(coder.decodeString(QStringLiteral("file")));
            // Read without a containsValue test because the launch encoder writes this key
            // unconditionally.
            a.setNewWindow(coder.decodeBool(QStringLiteral("newwindow")));
        });
        registerClass<QYLLinkActionJavaScript>(QStringLiteral("QYLLinkActionJavaScript"), [](QYLLinkActionJavaScript &a, KeyedUnarchiver &coder) {
            // The current key wins; the older one is consulted only when "javaScript" is absent.
            if (coder.containsValue(QStringLiteral("javaScript"))) {
                const QVariant script = coder.decodeValue(QStringLiteral("javaScript"));
                // Only a text or a stream is a script.
                if (QYLPDFValue::isString(script) || QYLPDFValue::isStream(script)) a.setJavaScript(script);
            } else if (coder.containsValue(QStringLiteral("JS"))) {
                // Rows written before the script was kept as found hold its text under "JS".
                a.setJavaScript(coder.decodeString(QStringLiteral("JS")));
            }
        });
        // These three have no reader, so a decoded object is a default-constructed one: no fields,
        // no URL and flags off.
        registerClass<QYLLinkActionResetForm>(QStringLiteral("QYLLinkActionResetForm"));
        registerClass<QYLLinkActionSubmitForm>(QStringLiteral("QYLLinkActionSubmitForm"));
        registerClass<QYLLinkActionUnknown>(QStringLiteral("QYLLinkActionUnknown"));
        // Rows written when reset, submit and unknown actions shared one class that kept
        // only the kind: each decodes into the class of its kind.
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLLinkActionPlain"));
        // Kind 2 becomes a reset action, 3 a submit action and any other number an unknown one.
        // The result reports its own class name, so archiving it again uses the newer form.
        KeyedArchiver::registerClass(QStringLiteral("QYLLinkActionPlain"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            switch (coder.decodeInt(QStringLiteral("kind"))) {
            case ResetForm: return std::make_shared<QYLLinkActionResetForm>();
            case SubmitForm: return std::make_shared<QYLLinkActionSubmitForm>();
            default: return std::make_shared<QYLLinkActionUnknown>();
            }
        });
    });
}

// Reads the page from element 0, the kind from element 1 and the coordinates from element 2 on.
// Unlike pageOnlyDest, it follows a reference to the array and gives nothing when the first
// element is neither a reference nor an integer.
QYLLinkDestPtr QYLLinkAction::linkDestFromArray(const QVariant &array)
{
    const QVariant value = QYLPDFValue::resolved(array);
    if (!QYLPDFValue::isArray(value)) return nullptr;
    const QVariantList items = value.toList();
    if (items.isEmpty()) return nullptr;
    auto dest = QYLLinkDest::create();
    const QVariant first = items.at(0);
    if (QYLPDFValue::isIndirectObject(first)) {
        dest->setPageRef(QYLPDFValue::indirectObject(first));
    } else if (QYLPDFValue::isInteger(first)) {
        dest->setPageNo(first.toLongLong());
    } else {
        return nullptr;
    }
    // The position in this list is cast straight to the destination kind, so the order must match
    // QYLLinkDest's enumerators: "XYZ" is 0, "FitR" is 4, "FitBV" is 7.
    static const QStringList kinds { QStringLiteral("XYZ"), QStringLiteral("Fit"), QStringLiteral("FitH"), QStringLiteral("FitV"),
                                     QStringLiteral("FitR"), QStringLiteral("FitB"), QStringLiteral("FitBH"), QStringLiteral("FitBV") };
    // A missing or unrecognised kind gives -1 and falls back to Fit, so the link still reaches its
    // page.
    const qsizetype kind = items.size() > 1 ? kinds.indexOf(QYLPDFValue::content(items.at(1))) : -1;
    dest->setDestKind(kind >= 0 ? qint32(kind) : qint32(QYLLinkDest::Fit));
    // Elements past the end and non-numbers such as null give 0 with `present` false. That flag is
    // what separates a coordinate of 0 from one that was left out.
    const auto number = [&items](int i, bool *present) {
        const QVariant v = i < items.size() ? items.at(i) : QVariant();
        *present = QYLPDFValue::isNumber(v);
        return *present ? v.toDouble() : 0.0;
    };
    QYLLinkDest::EdgeInsets edges;
    bool has = false;
    switch (dest->destKind()) {
    case QYLLinkDest::XYZ: {
        // For [page /XYZ 0 null 0] the left edge is 0 and marked as a change, the top is 0 but not
        // marked, and the zoom is not marked either.
        edges.left = number(2, &has);
        dest->setChangeLeft(has);
        edges.top = number(3, &has);
        dest->setChangeTop(has);
        const double zoom = number(4, &has);
        // In PDF a zoom of 0 means the same as null: keep the current magnification.
        dest->setChangeZoom(has && zoom != 0);
        dest->setZoom(float(zoom));
        break;
    }
    case QYLLinkDest::FitH:
    case QYLLinkDest::FitBH:
        edges.top = number(2, &has);
        dest->setChangeTop(has);
        break;
    case QYLLinkDest::FitV:
    case QYLLinkDest::FitBV:
        edges.left = number(2, &has);
        dest->setChangeLeft(has);
        break;
    case QYLLinkDest::FitR:
        // The array lists the rectangle as left, bottom, right, top, so [page /FitR 10 20 300 400]
        // gives bottom 20 and top 400. No change flags are set for this kind, and a missing edge
        // counts as 0.
        edges.left = number(2, &has);
        edges.bottom = number(3, &has);
        edges.right = number(4, &has);
        edges.top = number(5, &has);
        break;
    // Fit and FitB take no coordinates, so the edges stay at their initial values.
    default: break;
    }
    dest->setEdgeInsets(edges);
    return dest;
}

QYLLinkActionGoToPtr QYLLinkAction::linkActionFromDest(const QVariant &dest)
{
    // Only a null value gives no action; any other value gives one, possibly without a target.
    if (QYLPDFValue::isNull(dest)) return nullptr;
    auto action = QYLLinkActionGoTo::create();
    setGoToTarget(*action, dest);
    return action;
}

QString QYLLinkAction::fileFromFileSpec(const QVariant &spec)
{
    const QVariant value = QYLPDFValue::resolved(spec);
    if (QYLPDFValue::isDictionary(value)) {
        const QString uf = textOf(QYLPDFValue::resolved(QYLPDFValue::entry(value, QStringLiteral("UF"))));
        // /UF is the Unicode form of the name and is preferred; when it is missing, not text or
        // empty, /F is used instead.
        if (!uf.isEmpty()) return uf;
        return textOf(QYLPDFValue::resolved(QYLPDFValue::entry(value, QStringLiteral("F"))));
    }
    return textOf(value);
}

QYLLinkActionPtr QYLLinkAction::linkActionFromActionDict(const QVariant &actionDict)
{
    ensureRegistered();
    const QVariant dict = QYLPDFValue::resolved(actionDict);
    if (!QYLPDFValue::isDictionary(dict)) return nullptr;
    const QVariant sValue = QYLPDFValue::resolved(QYLPDFValue::entry(dict, QStringLiteral("S")));
    if (!hasText(sValue)) return nullptr;
    const QString s = textOf(sValue);
    // Does not resolve the entry itself; the branches decide, since setGoToTarget follows
    // references on its own.
    const auto entry = [&dict](const char *key) { return QYLPDFValue::entry(dict, QString::fromLatin1(key)); };

    if (s == QLatin1String("URI")) {
        auto action = std::make_shared<QYLLinkActionURI>();
        const QVariant uri = QYLPDFValue::resolved(entry("URI"));
        // Without a usable /URI the action is still returned, with its text left null.
        if (hasText(uri)) action->setURI(textOf(uri));
        return action;
    }
    if (s == QLatin1String("GoTo")) {
        auto action = QYLLinkActionGoTo::create();
        setGoToTarget(*action, entry("D"));
        return action;
    }
    if (s == QLatin1String("GoToR")) {
        auto action = std::make_shared<QYLLinkActionGoToR>();
        action->setLinkDest(pageOnlyDest(entry("D")));
        const QVariant f = QYLPDFValue::resolved(entry("F"));
        if (hasText(f)) action->setFile(textOf(f));
        else if (QYLPDFValue::isDictionary(f)) action->setFile(textOf(QYLPDFValue::entry(f, QStringLiteral("F"))));
        return action;
    }
    if (s == QLatin1String("Launch")) {
        // A launch always offers a new window, whatever /NewWindow says; only a file
        // specification names its file.
        auto action = std::make_shared<QYLLinkActionLaunch>();
        action->setNewWindow(true);
        const QVariant f = QYLPDFValue::resolved(entry("F"));
        if (QYLPDFValue::isDictionary(f)) action->setFile(textOf(QYLPDFValue::entry(f, QStringLiteral("F"))));
        return action;
    }
    // The already resolved dictionary is passed on, because these constructors read their entries
    // directly from it.
    if (s == QLatin1String("ResetForm")) return std::make_shared<QYLLinkActionResetForm>(dict);
    if (s == QLatin1String("SubmitForm")) return std::make_shared<QYLLinkActionSubmitForm>(dict);
    if (s == QLatin1String("JavaScript")) {
        auto action = std::make_shared<QYLLinkActionJavaScript>();
        action->setJavaScript(entry("JS"));
        return action;
    }
    if (s == QLatin1String("Named")) {
        auto action = std::make_shared<QYLLinkActionNamed>();
        const QVariant n = entry("N");
        if (hasText(n)) action->setNamed(textOf(n));
        return action;
    }
    return std::make_shared<QYLLinkActionUnknown>();
}

QYLLinkActionPtr QYLLinkAction::emptyLinkAction() { return std::make_shared<QYLLinkAction>(); }

void QYLLinkActionGoTo::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLLinkAction::encodeWithCoder(coder);
    if (m_linkDest) coder.encodeObject(QStringLiteral("linkDest"), m_linkDest);
    // Tests for null rather than empty, so a name that is set but empty is still archived.
    if (!m_namedDest.isNull()) coder.encodeString(QStringLiteral("namedDest"), m_namedDest);
}

void QYLLinkActionWithText::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLLinkAction::encodeWithCoder(coder);
    if (!m_text.isNull()) coder.encodeString(textKey(), m_text);
}

void QYLLinkActionGoToR::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLLinkAction::encodeWithCoder(coder);
    if (m_linkDest) coder.encodeObject(QStringLiteral("linkDest"), m_linkDest);
    if (!m_file.isNull()) coder.encodeString(QStringLiteral("file"), m_file);
}

void QYLLinkActionLaunch::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLLinkAction::encodeWithCoder(coder);
    if (!m_file.isNull()) coder.encodeString(QStringLiteral("file"), m_file);
    coder.encodeBool(QStringLiteral("newwindow"), m_newWindow);
}

// A stream gives a null string here, so callers must take a stream's data from javaScript()
// themselves.
QString QYLLinkActionJavaScript::script() const
{
    return QYLPDFValue::isString(m_javaScript) || QYLPDFValue::isBinaryString(m_javaScript) ? textOf(m_javaScript) : QString();
}

void QYLLinkActionJavaScript::encodeWithCoder(KeyedArchiver &coder) const
{
    QYLLinkAction::encodeWithCoder(coder);
    // The reader accepts only a text or a stream, so a binary string is first converted to text
    // through script(). A value of any other type writes no key and decodes as null.
    if (QYLPDFValue::isBinaryString(m_javaScript)) coder.encodeString(QStringLiteral("javaScript"), script());
    else if (QYLPDFValue::isString(m_javaScript) || QYLPDFValue::isStream(m_javaScript))
        coder.encodeValue(QStringLiteral("javaScript"), m_javaScript);
}

QYLLinkActionResetForm::QYLLinkActionResetForm(const QVariant &actionDict)
{
    // The lowest bit of /Flags turns the list into the fields to leave alone. A missing /Flags
    // reads as 0, so the listed fields are the ones to reset.
    m_exclude = (integerValue(QYLPDFValue::entry(actionDict, QStringLiteral("Flags"))) & 1) != 0;
    m_fields = QYLPDFValue::entry(actionDict, QStringLiteral("Fields"));
}

QYLLinkActionSubmitForm::QYLLinkActionSubmitForm(const QVariant &actionDict)
{
    const QVariant f = QYLPDFValue::entry(actionDict, QStringLiteral("F"));
    const QVariant spec = QYLPDFValue::resolved(f);
    // A file specification dictionary carries the address in its own /F; otherwise /F is taken as
    // the address when it is text.
    if (QYLPDFValue::isDictionary(spec)) m_URL = textOf(QYLPDFValue::entry(spec, QStringLiteral("F")));
    else if (hasText(f)) m_URL = textOf(f);
    m_fields = QYLPDFValue::entry(actionDict, QStringLiteral("Fields"));
    // The bits are independent: 0x10A (0x100 + 0x8 + 0x2) asks for fields without a value, the GET
    // method and the PDF format.
    const qint64 flags = integerValue(QYLPDFValue::entry(actionDict, QStringLiteral("Flags")));
    m_exclude = flags & 0x1;
    m_includeNoValueFields = flags & 0x2;
    m_useGetMethod = flags & 0x8;
    m_useStandardDateFormat = flags & 0x200;
    // The HTML bit is tested first, so 0x104 gives HTML although the PDF bit is set too. With
    // neither bit the format is FDF, which differs from a default-constructed action, whose format
    // is HTML.
    if (flags & 0x4) m_exportFormat = HTML;
    else if (flags & 0x100) m_exportFormat = PDF;
    else m_exportFormat = FDF;
}
