#pragma once
// QYLExportFileController: the one place where documents leave the application, presented
// over a host screen. The caller passes the entities and a sharing service:
//   0 save into the documents folder, 1 e-mail (browser), 2 e-mail (viewer, with an optional
//   mailto text), 3 and 4 open in another application, 6 print, 7 to 10 upload to Dropbox,
//   Google Drive, OneDrive or Box; every other value does nothing.
// A share holding a PDF goes through the export options screen, which makes annotated or
// flattened copies (or, for uploads, passes the choice on); other files go straight on.
//
// The mail goes to `xdg-email` as an argument list (never through a shell), each file with
// its own --attach; a mailto text gives only its recipients, cc, bcc, subject and body. When
// xdg-email is missing or fails, the mailto address alone goes to the desktop's mail handler,
// the folder of the copies is shown in the file manager, and an alert names the files.
// Open-in is the desktop's "open with": a menu of the applications registered for the
// file's MIME type (the XDG folders' mimeinfo.cache, the mimeapps.list default first); the
// chosen one gets the file through `gio launch` when present, else its Exec line expanded,
// as an argument list. Printing renders each file's pages off the main thread, each on a
// sheet turned to the page's own orientation, one file after the other.
#include "cloudscreens/QYLFileDU.h"
#include "cloudscreens/QYLUploadVC.h"
#include "frame/UtilUI.h"
#include "pages/QYLSharingOptionController.h"
#include "store/QYLEntityFile.h"
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>


class QPrinter;
class QWidget;
class QYLPDFDocument;

class QYLExportFileController : public QObject, public QYLSharingOptionControllerDelegate, public QYLUploadDelegate {
    Q_OBJECT
public:
    enum SharingService {
        SaveToDocuments = 0,
        EmailFiles = 1,
        EmailDocument = 2,
        OpenInFromBrowser = 3,
        OpenInFromViewer = 4,
        NoService = 5,
        Print = 6,
        UploadDropbox = 7,
        UploadGoogleDrive = 8,
        UploadOneDrive = 9,
        UploadBox = 10,
    };

    QYLExportFileController(QWidget *host, qint64 documentType, QObject *parent = nullptr);
    ~QYLExportFileController() override;

    QWidget *hostedController() const { return m_host; }
    QWidget *hostController() const { return m_host; }
    qint64 documentType() const { return m_documentType; }
    void setDocumentType(qint64 type) { m_documentType = type; }
    // Told how a mail hand-off ended.
    void setMailDelegate(QYLMailComposeDelegate *delegate) { m_mailDelegate = delegate; }
    // The open document of the files shared, if any: printing its own file renders its pages
    // (otherwise each file is opened for the print).
    void setOpenDocument(const std::shared_ptr<QYLPDFDocument> &document) { m_openDocument = document; }
    // The view the next open-in menu points at (used once, then cleared).
    void setOpenInTempView(QWidget *view) { m_openInTempView = view; }
    QWidget *openInTempView() const { return m_openInTempView; }

    virtual void presentShareWithFile(const QList<QYLEntityFilePtr> &files, int service, const QString &mailto = QString());
    // One e-mail takes files whose sizes (of their readingPath), each rounded to whole MB,
    // stay below 11 MB.
    static bool canSendEmailWithAttachedFiles(const QList<QYLEntityFilePtr> &files);
    // The MIME type of a file name's extension; empty when there is none.
    static QString mimetypeFromFile(const QString &fileName);

    // Performs the service on files that are ready (the options screen's call-back).
    void QYLSharingOptionControllerDoExportPDF(const QList<QYLFileDU> &files, int option, int service,
                                               const QString &mailto) override;
    void uploadVCDidFinish(QYLUploadVC *controller) override { (void)controller; }

    // The options screen of the share under way (none when not shown).
    QYLSharingOptionController *sharingOptionController() const
    {
        return m_optionController && !m_optionController->isDismissed() ? m_optionController.data() : nullptr;
    }
    // The upload screen last shown (none when gone).
    QYLUploadVC *uploadController() const { return m_uploadController; }
    // The open-in menu being shown (none when gone).
    QMenu *openInMenu() const { return m_openInMenu; }
    const QList<QYLFileDU> &preparedExportingFiles() const { return m_preparedExportingFiles; }
    int exportingFileOption() const { return m_exportingFileOption; }

    // The mail fields of a mailto text (to, cc and bcc addresses, subject, body). "MAILTO:"
    // counts; recipients are split at commas, and addresses that are not plain (empty,
    // beginning with "-", holding ":", "?", "&", "=" or spaces) are left out.
    struct MailFields {
        QStringList to, cc, bcc;
        QString subject, body;
    };
    static MailFields mailFieldsFromMailto(const QString &mailto);
    // The xdg-email arguments of a draft with the files attached.
    static QStringList xdgEmailArguments(const MailFields &fields, const QStringList &attachments);

    // An application that opens a MIME type, from its desktop entry.
    struct Application {
        QString desktopId;     // e.g. "org.example.Viewer.desktop"
        QString desktopFile;   // its path
        QString name;
        QString exec;
        QString icon;
    };
    // The applications registered for the type: the defaults of mimeapps.list first, then
    // those of the mimeinfo.cache files, each once.
    static QList<Application> applicationsForMimeType(const QString &mimeType);
    // The program and arguments of an Exec line for `file` (Desktop Entry quoting and field
    // codes); empty when the line cannot be read.
    static QStringList expandExec(const Application &application, const QString &file);

    // Test hooks. The print dialog: configures the printer and answers whether to print
    // (none: a QPrintDialog). The fallback opener of the mailto address and of the copies'
    // folder (none: QDesktopServices).
    using PrintDialogHook = std::function<bool(QPrinter *printer)>;
    static void setPrintDialogHook(PrintDialogHook hook);
    using UrlOpener = std::function<bool(const QUrl &url)>;
    static void setFallbackMailOpener(UrlOpener opener);

signals:
    // A print ended (after the alert on failure); `printed` is false for a failure.
    void printFinished(bool printed);
    // A mail hand-off ended: `attached` when xdg-email took the draft with the files.
    void mailFinished(bool attached);
    // An application was started for an open-in (`started` false when it could not be).
    void openInFinished(bool started);

private:
    void doSendEmailTo(const QString &mailto);
    void mailFallback(const QString &mailto, const QStringList &names, const QString &folder);
    void doOpenInFileWithPath(const QString &path, const QString &fileName);
    void launchApplication(const Application &application, const QString &path, const QString &fileName);
    void printFiles(const QList<QYLFileDU> &files);
    void printNext();
    void presentModal(QWidget *screen);

    QPointer<QWidget> m_host;
    qint64 m_documentType;
    int m_service = NoService;
    QList<QYLFileDU> m_preparedExportingFiles;
    int m_exportingFileOption = 0;
    QPointer<QWidget> m_openInTempView;
    QPointer<QMenu> m_openInMenu;
    QPointer<QYLSharingOptionController> m_optionController;
    QPointer<QYLUploadVC> m_uploadController;
    QList<QYLFileDU> m_printQueue;
    bool m_printing = false;
    QYLMailComposeDelegate *m_mailDelegate = nullptr;
    std::shared_ptr<QYLPDFDocument> m_openDocument;
};
