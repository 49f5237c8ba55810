#pragma once
// The small form that asks for a file name and a destination folder before a new PDF is
// written: the name field, the destination row (a tap pushes the folder picker, titled
// "Choose Directory"), Cancel and Done. It only collects the answers; the opener reads
// fileName(), folder() and saveAsFlattened() in the done call-back, closes it and writes.
//
// The field shows the name without its extension; Done puts the extension back after the
// trimmed text. Done is enabled only while the trimmed text is not empty, and a name that
// cannot name a file ("/" or NUL, ".", "..", a leading ".", more than 255 bytes with its
// extension) is refused with an alert, the form kept open.
#include "frame/QYLBaseViewController.h"
#include "library/QYLFolderTreeVC.h"
#include "store/QYLEntityFile.h"
#include <QPointer>
#include <QString>

class AlertView;
class QLabel;
class QPushButton;
class QYLSavePageAsViewController;
class QYLTextField;

class QYLSavePageAsViewControllerDelegate {
public:
    virtual ~QYLSavePageAsViewControllerDelegate() = default;
    virtual void savePageAsViewControllerDidCancel(QYLSavePageAsViewController *controller) = 0;
    virtual void savePageAsViewControllerDidDone(QYLSavePageAsViewController *controller) = 0;
};

class QYLSavePageAsViewController : public QYLBaseViewController, public QYLFolderTreeVCDelegate {
    Q_OBJECT
public:
    explicit QYLSavePageAsViewController(QWidget *parent = nullptr);

    QString fileName() const { return m_fileName; }
    void setFileName(const QString &name);
    QYLEntityFilePtr folder() const { return m_folder; }
    void setFolder(const QYLEntityFilePtr &folder);
    bool saveAsFlattened() const { return m_saveAsFlattened; }
    void setSaveAsFlattened(bool flattened) { m_saveAsFlattened = flattened; }
    void setDelegate(QYLSavePageAsViewControllerDelegate *delegate) { m_delegate = delegate; }

    QYLTextField *fileNameTextField() const { return m_field; }
    QWidget *destinationRow() const { return m_destination; }
    QString destinationText() const;
    QLabel *sectionHeader() const { return m_header; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *doneButton() const { return m_done; }
    AlertView *currentAlert() const { return m_alert; }
    static constexpr int kPopoverWidth = 320;
    static constexpr int kPopoverHeight = 200;

    // The destination text: the store's name ("Library", "iCloud", "Dropbox", "Google Drive")
    // then the folder's path below the store's root.
    static QString displayStringFromFolder(const QYLEntityFilePtr &folder);
    // Why `name` (with its extension) cannot name a file; empty when it can.
    static QString invalidNameMessage(const QString &name);

    void doCancel();
    void doDone();
    // Pushes the folder picker.
    void chooseDestination();
    void QYLFolderTreeVCOnFinishMovingAndCopyFiles(QYLFolderTreeVC *picker, int actionType,
                                                    const QYLEntityFilePtr &folder) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void textChanged(const QString &text);
    void installBarItems();

    QString m_fileName;
    QYLEntityFilePtr m_folder;
    bool m_saveAsFlattened = false;
    QYLSavePageAsViewControllerDelegate *m_delegate = nullptr;
    QLabel *m_header = nullptr;
    QYLTextField *m_field = nullptr;
    QWidget *m_destination = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_done = nullptr;
    QPointer<AlertView> m_alert;
    bool m_barInstalled = false;
};
