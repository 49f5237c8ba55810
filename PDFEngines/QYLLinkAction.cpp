#include "PDFEngines/QYLLinkAction.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <mutex>

namespace {

// A PDF string as text: strings that are not text are read as Latin-1.
QString textOf(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (QYLPDFValue::isBinaryString(v)) return QString::fromLatin1(v.toByteArray());
    return QYLPDFValue::content(v);
}

template <class T> void registerTextAction(const QString &className, const QString &key)
{
    QYLPDFValue::addArchiveClass(className);
    KeyedArchiver::registerClass(className, [key](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
        auto action = std::make_shared<T>();
        if (coder.containsValue(key)) action->setText(coder.decodeString(key));
        return action;
    });
}

} // namespace

void QYLLinkAction::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QYLLinkActionGoTo::ensureRegistered();
        registerTextAction<QYLLinkActionURI>(QStringLiteral("QYLLinkActionURI"), QStringLiteral("URI"));
        registerTextAction<QYLLinkActionNamed>(QStringLiteral("QYLLinkActionNamed"), QStringLiteral("named"));
        registerTextAction<QYLLinkActionGoToR>(QStringLiteral("QYLLinkActionGoToR"), QStringLiteral("file"));
        registerTextAction<QYLLinkActionLaunch>(QStringLiteral("QYLLinkActionLaunch"), QStringLiteral("file"));
        registerTextAction<QYLLinkActionJavaScript>(QStringLiteral("QYLLinkActionJavaScript"), QStringLiteral("JS"));
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLLinkActionPlain"));
        KeyedArchiver::registerClass(QStringLiteral("QYLLinkActionPlain"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            const qint64 kind = coder.decodeInt(QStringLiteral("kind"));
            // Only the kinds this class stands for; anything else reads as "other".
            const bool known = kind == ResetForm || kind == SubmitForm || kind == Other;
            return std::make_shared<QYLLinkActionPlain>(known ? qint32(kind) : qint32(Other));
        });
    });
}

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
    static const QStringList kinds { QStringLiteral("XYZ"), QStringLiteral("Fit"), QStringLiteral("FitH"), QStringLiteral("FitV"),
                                     QStringLiteral("FitR"), QStringLiteral("FitB"), QStringLiteral("FitBH"), QStringLiteral("FitBV") };
    const qsizetype kind = items.size() > 1 ? kinds.indexOf(QYLPDFValue::content(items.at(1))) : -1;
    dest->setDestKind(kind >= 0 ? qint32(kind) : qint32(QYLLinkDest::Fit));
    const auto number = [&items](int i, bool *present) {
        const QVariant v = i < items.size() ? items.at(i) : QVariant();
        *present = QYLPDFValue::isNumber(v);
        return *present ? v.toDouble() : 0.0;
    };
    QYLLinkDest::EdgeInsets edges;
    bool has = false;
    switch (dest->destKind()) {
    case QYLLinkDest::XYZ: {
        edges.left = number(2, &has);
        dest->setChangeLeft(has);
        edges.top = number(3, &has);
        dest->setChangeTop(has);
        const double zoom = number(4, &has);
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
        edges.left = number(2, &has);
        edges.bottom = number(3, &has);
        edges.right = number(4, &has);
        edges.top = number(5, &has);
        break;
    default: break;
    }
    dest->setEdgeInsets(edges);
    return dest;
}

QYLLinkActionGoToPtr QYLLinkAction::linkActionFromDest(const QVariant &dest)
{
    auto action = QYLLinkActionGoTo::create();
    const QVariant value = QYLPDFValue::resolved(dest);
    if (QYLPDFValue::isArray(value)) {
        action->setLinkDest(linkDestFromArray(value));
    } else if (QYLPDFValue::isName(value) || QYLPDFValue::isString(value) || QYLPDFValue::isBinaryString(value)) {
        action->setNamedDest(textOf(value));
    }
    return action;
}

QString QYLLinkAction::fileFromFileSpec(const QVariant &spec)
{
    const QVariant value = QYLPDFValue::resolved(spec);
    if (QYLPDFValue::isDictionary(value)) {
        const QString uf = textOf(QYLPDFValue::entry(value, QStringLiteral("UF")));
        if (!uf.isEmpty()) return uf;
        return textOf(QYLPDFValue::entry(value, QStringLiteral("F")));
    }
    return textOf(value);
}

QYLLinkActionPtr QYLLinkAction::linkActionFromActionDict(const QVariant &actionDict)
{
    ensureRegistered();
    const QVariant dict = QYLPDFValue::resolved(actionDict);
    if (!QYLPDFValue::isDictionary(dict)) return emptyLinkAction();
    const QString s = QYLPDFValue::content(QYLPDFValue::entry(dict, QStringLiteral("S")));
    if (s == QLatin1String("GoTo")) return linkActionFromDest(QYLPDFValue::entry(dict, QStringLiteral("D")));
    if (s == QLatin1String("URI")) {
        auto action = std::make_shared<QYLLinkActionURI>();
        action->setText(textOf(QYLPDFValue::entry(dict, QStringLiteral("URI"))));
        return action;
    }
    if (s == QLatin1String("Named")) {
        auto action = std::make_shared<QYLLinkActionNamed>();
        action->setText(textOf(QYLPDFValue::entry(dict, QStringLiteral("N"))));
        return action;
    }
    if (s == QLatin1String("GoToR") || s == QLatin1String("Launch")) {
        QVariant spec = QYLPDFValue::entry(dict, QStringLiteral("F"));
        // A launch action may name its file only in the Windows parameters.
        if (QYLPDFValue::isNull(spec)) spec = QYLPDFValue::entry(QYLPDFValue::entry(dict, QStringLiteral("Win")), QStringLiteral("F"));
        std::shared_ptr<QYLLinkActionWithText> action;
        if (s == QLatin1String("GoToR")) action = std::make_shared<QYLLinkActionGoToR>();
        else action = std::make_shared<QYLLinkActionLaunch>();
        action->setText(fileFromFileSpec(spec));
        return action;
    }
    if (s == QLatin1String("JavaScript")) {
        auto action = std::make_shared<QYLLinkActionJavaScript>();
        const QVariant js = QYLPDFValue::resolved(QYLPDFValue::entry(dict, QStringLiteral("JS")));
        if (QYLPDFValue::isStream(js)) {
            // A script in a stream is read by whoever runs it; the action keeps no text.
        } else {
            action->setText(textOf(js));
        }
        return action;
    }
    if (s == QLatin1String("ResetForm")) return std::make_shared<QYLLinkActionPlain>(ResetForm);
    if (s == QLatin1String("SubmitForm")) return std::make_shared<QYLLinkActionPlain>(SubmitForm);
    return emptyLinkAction();
}

QYLLinkActionPtr QYLLinkAction::emptyLinkAction() { return std::make_shared<QYLLinkActionPlain>(Other); }

QYLLinkActionGoTo::QYLLinkActionGoTo()
{
    ensureRegistered();
}

void QYLLinkActionGoTo::encodeWithCoder(KeyedArchiver &coder) const
{
    if (m_linkDest) coder.encodeObject(QStringLiteral("linkDest"), m_linkDest);
    if (!m_namedDest.isNull()) coder.encodeString(QStringLiteral("namedDest"), m_namedDest);
}

void QYLLinkActionGoTo::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QYLLinkDest::ensureRegistered();
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLLinkActionGoTo"));
        KeyedArchiver::registerClass(QStringLiteral("QYLLinkActionGoTo"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            auto action = std::make_shared<QYLLinkActionGoTo>();
            if (coder.containsValue(QStringLiteral("linkDest")))
                action->m_linkDest = coder.decodeObjectOfClass<QYLLinkDest>(QStringLiteral("linkDest"));
            if (coder.containsValue(QStringLiteral("namedDest")))
                action->m_namedDest = coder.decodeString(QStringLiteral("namedDest"));
            return action;
        });
        KeyedArchiver::registerVariantType<QYLLinkActionGoTo>(QStringLiteral("QYLLinkActionGoTo"));
    });
}

void QYLLinkActionWithText::encodeWithCoder(KeyedArchiver &coder) const
{
    if (!m_text.isNull()) coder.encodeString(textKey(), m_text);
}

QYLLinkActionURI::QYLLinkActionURI() { QYLLinkAction::ensureRegistered(); }
QYLLinkActionNamed::QYLLinkActionNamed() { QYLLinkAction::ensureRegistered(); }
QYLLinkActionGoToR::QYLLinkActionGoToR() { QYLLinkAction::ensureRegistered(); }
QYLLinkActionLaunch::QYLLinkActionLaunch() { QYLLinkAction::ensureRegistered(); }
QYLLinkActionJavaScript::QYLLinkActionJavaScript() { QYLLinkAction::ensureRegistered(); }

QYLLinkActionPlain::QYLLinkActionPlain(qint32 kind) : m_kind(kind) { QYLLinkAction::ensureRegistered(); }

void QYLLinkActionPlain::encodeWithCoder(KeyedArchiver &coder) const { coder.encodeInt(QStringLiteral("kind"), m_kind); }
