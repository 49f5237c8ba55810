#pragma once
// The screen on which the user picks the version of a container file to keep when it was
// changed on two computers: the file's current version and its unresolved conflict versions,
// as the container provider reports them, each with its name, the computer that saved it, its
// size and date. The screen changes no file: it hands the choice to its delegate, which applies
// it and dismisses the screen.
//
// The versions are read once, when the screen is made; later changes are not followed.
// Closing the window (Escape, the window's close button) counts as "Later".
#include "platform/QYLContainerProvider.h"
#include <QDialog>
#include <QList>
#include <QUrl>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QYLConflictResolverViewController;

class QYLConflictResolverViewControllerDelegate {
public:
    virtual ~QYLConflictResolverViewControllerDelegate() = default;
    // "Later": nothing is decided.
    virtual void conflictResolverDidCancel(QYLConflictResolverViewController *resolver) = 0;
    // Keep the current version.
    virtual void conflictResolverDidResolveWithCurrentVersion(QYLConflictResolverViewController *resolver) = 0;
    // Replace the file by `version`.
    virtual void conflictResolver(QYLConflictResolverViewController *resolver, const QYLFileVersion &version) = 0;
};

class QYLConflictResolverViewController : public QDialog {
    Q_OBJECT
public:
    // A row of the list: section 0 is the current version, section 1 the other versions.
    struct IndexPath {
        int section = -1;
        int row = -1;
        bool isValid() const { return section >= 0 && row >= 0; }
        bool operator==(const IndexPath &other) const { return section == other.section && row == other.row; }
    };

    // The delegate is not owned; it must outlive the screen or be cleared first.
    QYLConflictResolverViewController(const QUrl &fileURL, QYLConflictResolverViewControllerDelegate *delegate,
                                      QWidget *parent = nullptr);

    QUrl fileURL() const { return m_fileURL; }
    QYLConflictResolverViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLConflictResolverViewControllerDelegate *delegate) { m_delegate = delegate; }
    IndexPath selectedIndexPath() const { return m_selectedIndexPath; }

    QYLFileVersion currentVersion() const { return m_currentVersion; }
    QList<QYLFileVersion> otherVersions() const { return m_otherVersions; }

    // Tells the delegate "Later".
    void doCancel();
    // Tells the delegate the chosen version; nothing when no row is chosen.
    void doResolve();
    // Chooses a row (one that names no listed row clears the choice), moves the checkmark and enables
    // "Resolve" exactly when a row is chosen.
    void updateSelectedIndexPath(const IndexPath &indexPath);

    // A number of bytes as text: "%4.2f" in bytes, KB, MB, GB or TB, stepping up while the value
    // is above 1024 (so 1024 bytes stay bytes); from 1024 TB on the value stays in TB.
    static QString transformedValue(double bytes);

    // The widgets, for the tests and the presenting screen.
    QTreeWidget *tableView() const { return m_tableView; }
    QPushButton *laterButton() const { return m_laterButton; }
    QPushButton *resolveButton() const { return m_resolveButton; }
    // The list's row item at `indexPath`, or none.
    QTreeWidgetItem *itemAt(const IndexPath &indexPath) const;
    // The main and detail texts of a row, and whether it shows the checkmark.
    static QString mainText(const QTreeWidgetItem *item);
    static QString detailText(const QTreeWidgetItem *item);
    static bool hasCheckmark(const QTreeWidgetItem *item);

    // Escape and the window's close button: "Later" when there is a delegate (which dismisses
    // the screen), otherwise the screen just closes.
    void reject() override;
    // Takes the screen away; what a delegate calls once it has the decision.
    void dismiss();

private:
    void loadTable();
    QTreeWidgetItem *makeRow(const QYLFileVersion &version) const;
    void tableViewDidClick(QTreeWidgetItem *item);
    IndexPath indexPathOf(const QTreeWidgetItem *item) const;
    void updateAccessory(const IndexPath &indexPath);

    const QUrl m_fileURL;
    QYLConflictResolverViewControllerDelegate *m_delegate;
    QYLFileVersion m_currentVersion;
    QList<QYLFileVersion> m_otherVersions;
    IndexPath m_selectedIndexPath;
    QString m_dateFormat;
    QTreeWidget *m_tableView;
    QTreeWidgetItem *m_sections[2];
    QPushButton *m_laterButton;
    QPushButton *m_resolveButton;
};
