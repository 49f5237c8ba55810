#pragma once
// Submission of a form's values to a web server: the target check, the URL-encoded pairs of
// a GET query or a POST body, and the HTTP client that sends them.
//
// The client is one process-wide QNetworkAccessManager, made on the main thread at first
// use: its cookie jar keeps nothing, an authentication challenge is never answered (nor are
// credentials written into the target sent), a transfer with no traffic for the timeout
// (30 s) fails, and redirects follow Qt's default policy, which never goes from https to
// http. A request counts as sent only when its final reply has an HTTP status 200 to 299.
//
// A running request does not depend on the document or the filler that started it: its end
// closes the shared "Sending data..." panel and shows the result, whatever else is gone.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QYLAcroForm;
class QYLLinkActionSubmitForm;

class QYLFormSubmission {
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    // The shared client (main thread).
    static QNetworkAccessManager *sharedNetworkManager();
    // The transfer timeout of the requests started from now on; tests shorten it.
    static int timeoutMs();
    static void setTimeoutMs(int ms);

    // The target of an action's URL text: the text as a URL, with "http://" in front when
    // it has no scheme. Only an http or https URL with a host is a target; anything else
    // gives an empty URL.
    static QUrl targetURL(const QString &text);

    // A field's value as it is submitted: a name's text, an array's elements joined with
    // ",", a number as it is shown, nothing as "".
    static QString valueText(const QVariant &value);

    // The pairs a submission sends, from the partial names of the fields the action
    // selects (a later field of the same name replaces an earlier one). Fields marked
    // NoExport are passed over; an empty value of a Required field sets `incomplete`;
    // `anySelected` tells whether the action selected any field at all.
    static QMap<QString, QString> collectValues(QYLAcroForm *form, const QYLLinkActionSubmitForm &action, bool *incomplete,
                                                bool *anySelected);

    // "name=value" pairs joined with "&". A query escapes ";/?:@&=$+{}<>," and "#[]" as
    // well as what a URL never holds; a body escapes every character but letters, digits
    // and "-._".
    static QByteArray queryString(const QMap<QString, QString> &pairs);
    static QByteArray postBody(const QMap<QString, QString> &pairs);
    // The GET request's URL: the target with the pairs after its own query ("&") or a "?".
    static QUrl getURL(const QUrl &target, const QMap<QString, QString> &pairs);

    // Sends the pairs to `target` and calls `done` on the main thread with whether the
    // server answered with a 2xx status.
    static void send(const QUrl &target, const QMap<QString, QString> &pairs, bool useGet, std::function<void(bool sent)> done);
    // The whole road after the confirmation: the sending panel, the request, the panel
    // closed and the result alert.
    static void sendWithPanel(const QUrl &target, const QMap<QString, QString> &pairs, bool useGet);
};
