#pragma once
// The name screen: an icon, one text field and a hint, in which the user names a file or
// folder to rename, a new folder or a new blank PDF document. The typed name is trimmed and
// cleaned of the nine characters a name may not hold; an empty result, a hidden name (".",
// "..", a leading ".") or a name longer than the file system allows is refused with an alert
// and the screen stays open. A rename is made here, through the store of the document type
// the screen was made for; a new item is only named (made unique in the folder by a store on
// the device, kept as typed by a cloud account, which resolves clashes itself) and handed to
// the delegate, which makes it. The delegate hears of a result after the screen has closed.
//
// The browser shows it inside a navigation controller in a form sheet. Portrait or landscape
// layout follows the window's aspect; where an input method shows an on-screen keyboard the
// screen moves up out of its way (a desktop has none).
#include "frame/QYLBaseViewController.h"
#include "store/QYLDocumentType.h"
#include "store/QYLEntityFile.h"
#include "widgets/QYLWidgetSupport.h"
#include <QPointer>
#include <memory>

class QLabel;
class QToolButton;
class QYLCloudFileManager;
class QYLFileManager;
class QYLRenameVC;
class QYLTextField;

class QYLRenameVCDelegate {
public:
    virtual ~QYLRenameVCDelegate() = default;
    // The entity was renamed; `path` is its path after the rename.
    virtual void QYLRenameVCOnFinishRenaming(QYLRenameVC *, const QString &path) { (void)path; }
    // The name chosen for a new folder (unique in the folder for a store on the device).
    virtual void QYLRenameVCOnFinishAddNewFolder(QYLRenameVC *, const QString &folderName) { (void)folderName; }
    // The name chosen for a new document, ending in ".pdf".
    virtual void QYLRenameVCOnFinishAddNewBlankPDF(QYLRenameVC *, const QString &fileName) { (void)fileName; }
};

class QYLRenameVC : public QYLBaseViewController {
    Q_OBJECT
public:
    // The longest name the file system takes, in bytes of its encoding.
    static constexpr int kMaxNameBytes = 255;

    // Takes the store of that type; rename mode until told otherwise.
    explicit QYLRenameVC(QYLDocumentType documentType, QWidget *parent = nullptr);
    // With the store itself (a browser hands its own).
    explicit QYLRenameVC(const std::shared_ptr<QYLFileManager> &fileManager, QWidget *parent = nullptr);
    ~QYLRenameVC() override;

    // Rename mode: the entity to rename; new modes: the folder to create in.
    QYLEntityFilePtr fileObj() const { return m_fileObj; }
    void setFileObj(const QYLEntityFilePtr &file) { m_fileObj = file; }
    bool isRenameMode() const { return m_isRenameMode; }
    void setIsRenameMode(bool rename) { m_isRenameMode = rename; }
    // In a new mode: a folder (true) or a PDF document (false).
    bool isNewFolder() const { return m_isNewFolder; }
    void setIsNewFolder(bool folder) { m_isNewFolder = folder; }
    QYLRenameVCDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(QYLRenameVCDelegate *delegate) { m_delegate.set(delegate); }

    std::shared_ptr<QYLFileManager> fileManager() const { return m_fileManager; }
    // Whether the store is a cloud account's, which answers through completions.
    bool useAsyncCall() const;
    QYLCloudFileManager *asyncFileManager() const;
    // The extension put back on the typed name ("" for folders).
    QString extension() const { return m_extension; }

    // The string without any of the characters < > | / : * ? " and backslash.
    static QString escapeSpecialCharacter(const QString &string);
    // Why a whole name (with its extension) cannot name an item, or an empty string.
    static QString refusalForName(const QString &name);

    // Builds the mode's title, icon and first text (once; also when first shown).
    void loadViewIfNeeded();
    void doCancelRenaming();
    void doDoneRenaming();

    QYLTextField *txtFileName() const { return m_txtFileName; }
    QLabel *txtLable() const { return m_txtLable; }
    QLabel *imgFileThumb() const { return m_imgFileThumb; }
    QToolButton *cancelButton() const { return m_cancel; }
    QToolButton *doneButton() const { return m_done; }
    QString iconName() const { return m_iconName; }
    bool isLandscapeLayout() const { return m_landscape; }

    // The layout for the current aspect of the window.
    void applyLayout();
    // An on-screen keyboard with that frame (screen coordinates) shows, or goes.
    void keyboardWillShow(const QRectF &keyboardFrame);
    void keyboardWillHide();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void close(const std::function<void(QYLRenameVC *)> &then);
    void alert(const QString &key);
    void inputMethodKeyboardChanged();

    std::shared_ptr<QYLFileManager> m_fileManager;
    QYLEntityFilePtr m_fileObj;
    bool m_isRenameMode = true;
    bool m_isNewFolder = false;
    bool m_loaded = false;
    bool m_landscape = false;
    bool m_closing = false;
    bool m_barItemsPlaced = false;
    QYLWeakDelegate<QYLRenameVCDelegate> m_delegate;
    QString m_extension;
    QString m_iconName;
    QLabel *m_imgFileThumb = nullptr;
    QYLTextField *m_txtFileName = nullptr;
    QLabel *m_txtLable = nullptr;
    QPointer<QToolButton> m_cancel;
    QPointer<QToolButton> m_done;
    int m_keyboardShift = 0;
};
