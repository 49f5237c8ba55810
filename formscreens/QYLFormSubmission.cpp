/*
 * Turns a form's fields into name and value pairs and sends them to a web server by GET or POST.
 * Control starts in doSubmitForm, which checks the export format and the target, collects the
 * pairs and asks the user; only a YES leads to sendWithPanel, which wraps send with a progress
 * panel and a result alert. The target, pairs and method are copied into the closures, so the
 * request needs neither the action nor the document afterwards. The requests share one network
 * manager and one timeout setting.
 */
#include "formscreens/QYLFormSubmission.h"

#include "PDFEngines/QYLLinkAction.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "formscreens/QYLFormInteractive.h"
#include "frame/UtilUI.h"
#include "model/QYLForm.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/VUQLoadingView.h"

#include <QToolBar>
#include <QNetworkAccessManager>
#include <QAuthenticator>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <atomic>

namespace {

// A jar that keeps no cookie: nothing a server sets goes back to it, or to another one.
class EmptyCookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
    bool insertCookie(const QNetworkCookie &) override { return false; }
    bool updateCookie(const QNetworkCookie &) override { return false; }
};

// Atomic, so the timeout can be set on one thread while another reads it.
std::atomic<int> g_timeoutMs { QYLFormSubmission::kDefaultTimeoutMs };

// `keep` lists characters left as they are and `escape` lists ones encoded although they are
// normally unreserved. The map gives the pairs in order of name, not of field. For a = "x y" and b
// = "1&2" the result is "a=x%20y&b=1%262", a space being %20 and not "+".
QByteArray encodePairs(const QMap<QString, QString> &pairs, const QByteArray &keep, const QByteArray &escape)
{
    QByteArray out;
    for (auto it = pairs.cbegin(); it != pairs.cend(); ++it) {
        // Testing the output is enough to place separators: even a pair with empty name and value
        // has written "=".
        if (!out.isEmpty()) out += '&';
        out += it.key().toUtf8().toPercentEncoding(keep, escape);
        out += '=';
        out += it.value().toUtf8().toPercentEncoding(keep, escape);
    }
    return out;
}

} // namespace

QNetworkAccessManager *QYLFormSubmission::sharedNetworkManager()
{
    // A QPointer turns null if the manager is destroyed, and the next call then builds a new one.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        manager->setCookieJar(new EmptyCookieJar(manager));
        // Challenges stay unanswered: the request ends with the server's refusal.
        QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager, [](QNetworkReply *, QAuthenticator *) {});
        QObject::connect(manager, &QNetworkAccessManager::proxyAuthenticationRequired, manager,
                         [](const QNetworkProxy &, QAuthenticator *) {});
    }
    return manager;
}

int QYLFormSubmission::timeoutMs() { return g_timeoutMs.load(); }
// Zero would switch Qt's transfer timeout off, so zero and negative values restore the default: 0
// gives 30000.
void QYLFormSubmission::setTimeoutMs(int ms) { g_timeoutMs.store(ms > 0 ? ms : kDefaultTimeoutMs); }

QUrl QYLFormSubmission::targetURL(const QString &text)
{
    if (text.isEmpty()) return {};
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) url = QUrl(QStringLiteral("http://") + text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {};
    return url;
}

QString QYLFormSubmission::valueText(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (!v.isValid() || QYLPDFValue::isNull(v)) return QString("");
    if (QYLPDFValue::isArray(v)) {
        QStringList parts;
        // Nested arrays are flattened by the recursion, and a null element leaves its place empty:
        // a, null, b gives "a,,b".
        for (const QVariant &element : QYLPDFValue::arrayOf(v)) parts << valueText(element);
        return parts.join(QLatin1Char(','));
    }
    if (QYLPDFValue::isNumber(v)) return QYLForm::displayText(v);
    const QString text = QYLPDFValue::content(v);
    // Null means that the value has no text content, while an empty string is a real value and is
    // returned as it is.
    if (!text.isNull()) return text;
    if (QYLPDFValue::isBinaryString(v)) return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QMap<QString, QString> QYLFormSubmission::collectValues(QYLAcroForm *form, const QYLLinkActionSubmitForm &action, bool *incomplete,
                                                        bool *anySelected)
{
    QMap<QString, QString> pairs;
    // Both flags are set before the early return, so the caller gets defined values even without a
    // form.
    if (incomplete) *incomplete = false;
    if (anySelected) *anySelected = false;
    if (!form) return pairs;
    QList<QYLFormField *> selected;
    QYLFormInteractive::collectFormFieldRecursive(form->rootFields(), QYLPDFValue::arrayOf(action.fields()), action.isExclude(),
                                                  selected);
    // Taken before the export filter below, so a selection made up only of NoExport fields still
    // counts as selected.
    if (anySelected) *anySelected = !selected.isEmpty();
    for (QYLFormField *field : selected) {
        if (!field || field->isNotAllowExport()) continue;
        const QString text = valueText(field->getFieldValue());
        // The loop goes on after an empty required field; the caller decides what to do with the
        // flag. A NoExport field never gets here, so it cannot set it.
        if (text.isEmpty() && field->isRequired() && incomplete) *incomplete = true;
        // Empty values are sent only when the action asks for fields without a value.
        if (!text.isEmpty() || action.isIncludeNoValueFields()) pairs.insert(field->partialName(), text);
    }
    return pairs;
}

QByteArray QYLFormSubmission::queryString(const QMap<QString, QString> &pairs)
{
    // Besides letters, digits and "-._~", only what carries no meaning in a query stays.
    return encodePairs(pairs, QByteArrayLiteral("!'()*"), QByteArray());
}

// For the value "a(b)~" the body holds "a%28b%29%7E", while queryString leaves it unchanged.
QByteArray QYLFormSubmission::postBody(const QMap<QString, QString> &pairs)
{
    return encodePairs(pairs, QByteArray(), QByteArrayLiteral("~"));
}

QUrl QYLFormSubmission::getURL(const QUrl &target, const QMap<QString, QString> &pairs)
{
    QUrl url = target;
    const QByteArray query = queryString(pairs);
    if (query.isEmpty()) return url;
    // The target's own query is taken in encoded form so that its escapes survive. With "x=1" in
    // the target and a = 2 the query becomes "x=1&a=2"; one that already ends in "&" gets no
    // second one.
    QString own = url.hasQuery() ? url.query(QUrl::FullyEncoded) : QString();
    if (!own.isEmpty() && !own.endsWith(QLatin1Char('&'))) own += QLatin1Char('&');
    url.setQuery(own + QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

void QYLFormSubmission::send(const QUrl &target, const QMap<QString, QString> &pairs, bool useGet,
                             std::function<void(bool sent)> done)
{
    QUrl url = useGet ? getURL(target, pairs) : target;
    // Credentials written into the target are not offered to the server.
    url.setUserInfo(QString());
    QNetworkRequest request(url);
    // The timeout is read here, so a later change does not touch a request already started.
    request.setTransferTimeout(timeoutMs());
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // Each submission must reach the server, so the cache is neither read nor, by the next line,
    // written.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkAccessManager *manager = sharedNetworkManager();
    QNetworkReply *reply = nullptr;
    if (useGet) {
        reply = manager->get(request);
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=utf-8"));
        reply = manager->post(request, postBody(pairs));
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // Without an HTTP answer the attribute is missing and the status reads 0, which fails the
        // range test below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool sent = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
        // The reply is still emitting its signal here, so it is deleted later rather than at once.
        reply->deleteLater();
        if (done) done(sent);
    });
}

void QYLFormSubmission::sendWithPanel(const QUrl &target, const QMap<QString, QString> &pairs, bool useGet)
{
    VUQLoadingView *panel = VUQLoadingView::defaultLoadingView()->loadingTitle(QYLLocalized("Sending data..."));
    panel->show();
    // Nothing of the document or the filler is held: the answer comes whatever is gone.
    send(target, pairs, useGet, [](bool sent) {
        VUQLoadingView::defaultLoadingView()->close();
        UtilUI::displayAlertWithMessage(sent ? QYLLocalized("Your data has been sent")
                                             : QYLLocalized("Error when sending your data. Please try again"),
                                        0);
    });
}

// ---- the filler's submit action --------------------------------------------------------------------

void QYLFormInteractive::doSubmitForm(const std::shared_ptr<QYLLinkActionSubmitForm> &action)
{
    if (!action) return;
    // A PDF submission is handed to the controller's e-mail handling and takes no part in the web
    // request below.
    if (action->exportFormat() == QYLLinkActionSubmitForm::PDF) {
        if (QYLPDFDocumentController *controller = documentController()) controller->openEmailURILink(action->URL());
        return;
    }
    if (action->exportFormat() != QYLLinkActionSubmitForm::HTML) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Sorry, currently we only support submit form in HTML format"), 0);
        return;
    }
    const QUrl target = QYLFormSubmission::targetURL(action->URL());
    if (!target.isValid()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Error when sending your data. Please try again"), 0);
        return;
    }
    const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
    // Without a document or form this is null; collectValues then gives no pairs and clears both
    // flags, and the question is still asked.
    const auto form = doc ? std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm()) : nullptr;
    bool incomplete = false, anySelected = false;
    const QMap<QString, QString> pairs = QYLFormSubmission::collectValues(form.get(), *action, &incomplete, &anySelected);
    if (anySelected && incomplete) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Please fill out all of the fields before perform submitting"), 0);
        return;
    }
    // A confirmation left from an earlier submit is removed, so only the newest one can be
    // answered.
    delete m_submitAlert.data();
    // Only a click on "YES" sends: "NO", Escape and closing the alert (index -1) send nothing.
    auto *alert = new AlertView(QStringLiteral("Folivex 4"),
                                QYLLocalized("The document is trying to submit form to: %@. Do you want to continue?")
                                    .replace(QLatin1String("%@"), target.toDisplayString()),
                                nullptr, QString(), { QYLLocalized("YES"), QYLLocalized("NO") }, UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("FormSubmitConfirmation"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const bool useGet = action->isUseGetMethod();
    // The pairs are copies from before the question, so what is sent is the values as they were
    // then, even if fields change while the alert is open.
    alert->setButtonHandler([target, pairs, useGet](AlertView *, int index) {
        if (index == 0) QYLFormSubmission::sendWithPanel(target, pairs, useGet);
    });
    m_submitAlert = alert;
    alert->show();
}
