#pragma once
// QYLExportFileController: hands documents to a sharing service, presented over a host
// screen. Two services so far: e-mail of the open document (2), given to the desktop mail
// client with the file attached, and printing (6), the pages rendered at the printer's
// resolution off the main thread behind a progress overlay.
//
// The mail goes to `xdg-email` as an argument list (never through a shell); a mailto text
// gives only its recipients, cc, bcc, subject and body. When xdg-email is missing or fails,
// the mailto address alone goes to the desktop's mail handler and an alert says the
// document was not attached.
#include "frame/UtilUI.h"
#include "store/QYLEntityFile.h"
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;
class QYLPDFDocument;

class QYLExportFileController : public QObject {
    Q_OBJECT
public:
    enum SharingService { EmailDocument = 2, Print = 6 };

    QYLExportFileController(QWidget *host, qint64 documentType, QObject *parent = nullptr);

    QWidget *hostController() const { return m_host; }
    qint64 documentType() const { return m_documentType; }
    // Told how a mail hand-off ended.
    void setMailDelegate(QYLMailComposeDelegate *delegate) { m_mailDelegate = delegate; }
    // The open document of the files shared, if any: printing renders its pages (otherwise
    // each file is opened for the print).
    void setOpenDocument(const std::shared_ptr<QYLPDFDocument> &document) { m_openDocument = document; }

    void presentShareWithFile(const QList<QYLEntityFilePtr> &files, int service, const QString &mailto = QString());
    // One e-mail takes files whose sizes, each rounded to whole MB, stay below 11 MB.
    static bool canSendEmailWithAttachedFiles(const QList<QYLEntityFilePtr> &files);

    // The mail fields of a mailto text (to, cc and bcc addresses, subject, body); addresses
    // that are not plain (empty, beginning with "-", holding ":", "?", "&", "=" or spaces)
    // are left out.
    struct MailFields {
        QStringList to, cc, bcc;
        QString subject, body;
    };
    static MailFields mailFieldsFromMailto(const QString &mailto);
    // The xdg-email arguments of a draft with the files attached.
    static QStringList xdgEmailArguments(const MailFields &fields, const QStringList &attachments);

    // Test hooks. The print dialog: configures the printer and answers whether to print
    // (none: a QPrintDialog). The fallback mail opener (none: QDesktopServices).
    using PrintDialogHook = std::function<bool(QPrinter *printer)>;
    static void setPrintDialogHook(PrintDialogHook hook);
    using UrlOpener = std::function<bool(const QUrl &url)>;
    static void setFallbackMailOpener(UrlOpener opener);

signals:
    // A print ended (after the alert on failure); `printed` is false for a failure.
    void printFinished(bool printed);
    // A mail hand-off ended: `attached` when xdg-email took the draft with the files.
    void mailFinished(bool attached);

private:
    void printFiles(const QList<QYLEntityFilePtr> &files);
    void sendEmail(const QList<QYLEntityFilePtr> &files, const QString &mailto);
    void mailFallback(const QString &mailto, const QString &fileName);

    QPointer<QWidget> m_host;
    qint64 m_documentType;
    QYLMailComposeDelegate *m_mailDelegate = nullptr;
    std::shared_ptr<QYLPDFDocument> m_openDocument;
};
