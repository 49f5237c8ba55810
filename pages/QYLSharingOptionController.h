#pragma once
// The export options screen: the user picks an annotated copy (annotations and form fields
// stay editable) or a flattened one (drawn into the page content) of the files to share,
// with two switches that shape the flattened copy. For e-mail, open-in and print it makes
// the copies itself, one file at a time off the main thread behind a progress overlay that
// a double tap cancels, asking before flattening a protected PDF and for a password when a
// copy needs one; then it hands the copies to its delegate. For uploads (and saving into the
// documents folder) it hands the entities and the choice on at once.
//
// Each preparation writes into a fresh private sub-folder of "ExportingTmp" in the
// application's temporary folder: the mail client or the other application may read a copy
// long after the hand-off, so building the screen removes only sub-folders older than a day.
#include "cloudscreens/QYLFileDU.h"
#include "store/QYLEntityFile.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <atomic>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QYLFileManager;
#include "frame/QYLProgressOverlay.h"
class QYLSwitch;

class QYLSharingOptionControllerDelegate {
public:
    virtual ~QYLSharingOptionControllerDelegate() = default;
    // `files`: the prepared copies (their filePath is the copy), or for uploads the selected
    // files themselves; `option` 0 annotated, 1 flattened.
    virtual void QYLSharingOptionControllerDoExportPDF(const QList<QYLFileDU> &files, int option, int service,
                                                       const QString &mailto) = 0;
};

class QYLSharingOptionController : public QWidget, public QYLAlertPromptDelegate {
    Q_OBJECT
public:
    static constexpr int kPasswordPromptTag = 2000;

    explicit QYLSharingOptionController(qint64 documentType, QWidget *parent = nullptr);
    ~QYLSharingOptionController() override;

    void setDelegate(QYLSharingOptionControllerDelegate *delegate) { m_delegate = delegate; }
    void setSharingService(int service);
    int sharingService() const { return m_sharingService; }
    void setSelectedFiles(const QList<QYLEntityFilePtr> &files) { m_selectedFiles = files; }
    const QList<QYLEntityFilePtr> &selectedFiles() const { return m_selectedFiles; }
    void setMailToURI(const QString &uri) { m_mailToURI = uri; }
    QString mailToURI() const { return m_mailToURI; }
    qint64 documentType() const { return m_documentType; }

    // "ExportingTmp" in the application's temporary folder.
    static QString tempFolderPath();
    // The sub-folder of the preparation under way or last made (empty before the first).
    QString shareFolderPath() const { return m_shareFolder; }
    // A file name safe to join to a folder: "/" and NUL become "_"; "", "." and ".." become
    // "Untitled" with `extension` (when given).
    static QString safeFileName(const QString &name, const QString &extension);

    // Controls, for the tests and the screen's owner.
    QPushButton *annotatedFormatButton() const { return m_annotatedButton; }
    QPushButton *flattenedFormatButton() const { return m_flattenedButton; }
    QYLSwitch *switchBookmark() const { return m_switchBookmark; }
    QYLSwitch *switchNote() const { return m_switchNote; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QYLProgressOverlay *hudProgressView() const { return m_hud; }
    bool isPreparing() const { return m_preparing; }
    // Dismissed (going away): it takes no more choices.
    bool isDismissed() const { return m_dismissed; }
    bool isCancelled() const { return m_cancelled->load(); }
    int processingIndex() const { return m_processingIndex; }
    QString filePassword() const { return m_filePassword; }

    void annotatedChoose();
    void flattenedChoose();
    void doCancel();
    // The double tap on the overlay: the overlay goes and nothing is shared.
    void cancelGesture();
    void dismissViewControllerWithAnnimated(bool animated);

    void alertViewClickedButtonAtIndex(QYLAlertPrompt *prompt, int index) override;

signals:
    // A preparation ended (shared or not).
    void preparationFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The outcome of a file step.
    enum class StepResult { Stop, AskProtection, AskPassword, Made, NotAllowed, NotExported, DownloadFailed };

    void buildControls();
    void layoutControls();
    void choose(int option);
    void prepareForExportingFiles();
    void performUploadData();
    void fileStepEnded(quint64 generation, StepResult result);
    void skipFile();
    void showSkipAlert(const QString &message);
    void completeDoingAction();
    void showPasswordPrompt();
    void askProtection();
    // The target of the item being prepared inside this preparation's folder, unique in it.
    QString targetForCurrentItem();
    static void removeOldShareFolders();

    qint64 m_documentType;
    std::shared_ptr<QYLFileManager> m_fileManager;
    QYLSharingOptionControllerDelegate *m_delegate = nullptr;
    int m_sharingService = 0;
    QList<QYLEntityFilePtr> m_selectedFiles;
    QString m_mailToURI;
    int m_sharingOption = 0;
    QString m_shareFolder;
    QList<QYLFileDU> m_processingArray;
    QList<QString> m_targets;        // per item, once chosen
    QSet<QString> m_usedNames;       // in the preparation's folder
    QList<bool> m_downloaded;        // per item
    int m_processingIndex = 0;
    QList<QYLFileDU> m_sharingFiles;
    QString m_filePassword;          // null until the first copy
    // Read by the background step and its progress reports.
    std::shared_ptr<std::atomic<bool>> m_cancelled = std::make_shared<std::atomic<bool>>(false);
    // A preparation's steps report under its number; a newer preparation drops older reports.
    quint64 m_generation = 0;
    bool m_preparing = false;
    bool m_dismissed = false;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_heading = nullptr;
    QWidget *m_box = nullptr;
    QPushButton *m_annotatedButton = nullptr;
    QLabel *m_annotatedLabel = nullptr;
    QPushButton *m_flattenedButton = nullptr;
    QLabel *m_flattenedLabel = nullptr;
    QLabel *m_description = nullptr;
    QLabel *m_noteLabel = nullptr;
    QYLSwitch *m_switchNote = nullptr;
    QLabel *m_outlineLabel = nullptr;
    QYLSwitch *m_switchBookmark = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPointer<QYLProgressOverlay> m_hud;
    QPointer<QWidget> m_hudHost;
    QSizeF m_imageSize;
};
