#pragma once
// The information screen of one document: four rows (name, location, last modification,
// size), each with its title on the left and its value on the right. A tap on a row shows a
// "Copy" item of the shared edit menu at the row; choosing it puts the value (name,
// location) or "<title>: <value>" (date, size) on the clipboard. Done closes the screen.
#include "frame/QYLBaseViewController.h"
#include "store/QYLEntityFile.h"
#include <QString>

class QPushButton;
class QTableWidget;

class QYLFileInfoViewController : public QYLBaseViewController {
    Q_OBJECT
public:
    enum Row { NameRow = 0, LocationRow = 1, ModifiedRow = 2, SizeRow = 3, RowCount = 4 };

    explicit QYLFileInfoViewController(const QYLEntityFilePtr &file, QWidget *parent = nullptr);

    QYLEntityFilePtr file() const { return m_file; }
    QTableWidget *tableView() const { return m_table; }
    QPushButton *doneButton() const { return m_done; }

    QString titleForRow(int row) const;
    QString valueForRow(int row) const;
    // What "Copy" puts on the clipboard for the row.
    QString copyTextForRow(int row) const;
    // The store's name ("Library", "iCloud", "Dropbox", "Google Drive") and the path of the
    // file's folder below the store's root.
    static QString displayStringFromFolderOfFile(const QYLEntityFilePtr &file);

    // A tap on a row: the edit menu with "Copy" over it.
    void showCopyMenuForRow(int row);
    void doCancel();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QYLEntityFilePtr m_file;
    QTableWidget *m_table = nullptr;
    QPushButton *m_done = nullptr;
    bool m_barInstalled = false;
};
