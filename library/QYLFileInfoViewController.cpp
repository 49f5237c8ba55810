/*
 * Shows the details of a document in a table of four fixed rows and lets the text of a row be
 * copied. titleForRow and valueForRow feed both the table, filled once in the constructor, and the
 * clipboard text, which is worked out anew when Copy is chosen. The Done button is created hidden
 * and appears when a show event finds a navigation controller around the screen. Done and Escape
 * both go through doCancel.
 */
#include "library/QYLFileInfoViewController.h"
#include "foundation/Util.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/BBMenuItem.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

QYLFileInfoViewController::QYLFileInfoViewController(const QYLEntityFilePtr &file, QWidget *parent)
    : QYLBaseViewController(parent), m_file(file)
{
    setObjectName(QStringLiteral("QYLFileInfoViewController"));
    setWindowTitle(QYLLocalized("File Info"));
    BBMenuItem::installMenuHandlerForObject(this);
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 10, 0, 0);
    m_table = new QTableWidget(RowCount, 2, this);
    m_table->setObjectName(QStringLiteral("FileInfoTable"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->setDefaultSectionSize(44);
    // The values are read once, so the table does not follow later changes to the file.
    for (int row = 0; row < RowCount; ++row) {
        auto *title = new QTableWidgetItem(titleForRow(row));
        auto *value = new QTableWidgetItem(valueForRow(row));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setForeground(QColor(128, 128, 128));
        // A long name or path can be cut short in the column; the tooltip holds all of it.
        value->setToolTip(value->text());
        m_table->setItem(row, 0, title);
        m_table->setItem(row, 1, value);
    }
    layout->addWidget(m_table);
    connect(m_table, &QTableWidget::cellClicked, this, [this](int row, int) { showCopyMenuForRow(row); });

    m_done = new QPushButton(QYLLocalized("Done"), this);
    m_done->setObjectName(QStringLiteral("FileInfoDone"));
    m_done->setFlat(true);
    m_done->hide();
    connect(m_done, &QPushButton::clicked, this, &QYLFileInfoViewController::doCancel);
    resize(540, 320);
}

QString QYLFileInfoViewController::titleForRow(int row) const
{
    switch (row) {
    case NameRow: return QYLLocalized("File Name");
    case LocationRow: return QYLLocalized("Location");
    case ModifiedRow: return QYLLocalized("Last Modified ");
    case SizeRow: return QYLLocalized("File Size");
    default: return QString();
    }
}

QString QYLFileInfoViewController::valueForRow(int row) const
{
    // Without a file the screen still opens, with titles and empty values.
    if (!m_file) return QString();
    switch (row) {
    case NameRow: return m_file->fileName();
    case LocationRow: return displayStringFromFolderOfFile(m_file);
    case ModifiedRow:
        // The fixed locale keeps month names and AM/PM in English whatever the system language; a
        // local time of 14:07 reads "02:07 PM".
        return QLocale(QLocale::English, QLocale::UnitedStates)
            .toString(m_file->lastModified().toLocalTime(), QStringLiteral("MMM dd, yyyy hh:mm AP"));
    case SizeRow: {
        auto manager = QYLFileManagerProvider::fileManagerWithType(m_file->documentType());
        // Negative stands for a size that cannot be told, which includes a missing manager. Zero
        // is a real size and is formatted as one.
        const double size = manager ? manager->sizeOfFile(*m_file) : -1;
        return size < 0 ? QYLLocalized("Unknown") : Util::transformedSizeValue(size);
    }
    default: return QString();
    }
}

QString QYLFileInfoViewController::copyTextForRow(int row) const
{
    if (row == NameRow || row == LocationRow) return valueForRow(row);
    return QStringLiteral("%1: %2").arg(titleForRow(row), valueForRow(row));
}

QString QYLFileInfoViewController::displayStringFromFolderOfFile(const QYLEntityFilePtr &file)
{
    if (!file) return QString();
    auto manager = QYLFileManagerProvider::fileManagerWithType(file->documentType());
    if (!manager) return QString();
    QString prefix;
    switch (manager->documentType()) {
    case QYLDocumentTypeLocal: prefix = QStringLiteral("Library"); break;
    case QYLDocumentTypeICloud: prefix = QStringLiteral("iCloud"); break;
    case QYLDocumentTypeDropbox: prefix = QStringLiteral("Dropbox"); break;
    case QYLDocumentTypeGoogleDrive: prefix = QStringLiteral("Google Drive"); break;
    default: break;
    }
    // Both paths are cleaned so that a trailing or doubled slash does not spoil the prefix
    // comparison. With the root /data/docs, a local file /data/docs/work/2/a.pdf gives
    // "Library/work/2", and a file directly in the root gives just "Library". A store type without
    // a name in the switch shows the relative folder alone.
    const QString folder = QDir::cleanPath(QFileInfo(file->path()).absolutePath());
    const QString root = QDir::cleanPath(manager->rootPath());
    if (folder.size() > root.size() && folder.startsWith(root)) {
        QString rest = folder.mid(root.size());
        while (rest.startsWith(QLatin1Char('/'))) rest.remove(0, 1);
        if (!rest.isEmpty()) return prefix.isEmpty() ? rest : prefix + QLatin1Char('/') + rest;
    }
    return prefix;
}

void QYLFileInfoViewController::showCopyMenuForRow(int row)
{
    if (row < 0 || row >= RowCount) return;
    // The menu is shared and can outlive this screen, so its action holds a guarded pointer and
    // does nothing once the screen is gone.
    QPointer<QYLFileInfoViewController> self(this);
    auto *item = new BBMenuItem(QYLLocalized("Copy"), [self, row] {
        if (!self) return;
        QGuiApplication::clipboard()->setText(self->copyTextForRow(row));
    });
    setFocus(Qt::OtherFocusReason);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems({item}, QYLEditMenu::ItemOwner::Menu);
    // The target covers both columns of the row. visualRect answers in viewport coordinates, while
    // the menu is given a rectangle relative to this widget, hence the mapping.
    QRect cell = m_table->visualRect(m_table->model()->index(row, 0)).united(
        m_table->visualRect(m_table->model()->index(row, 1)));
    cell.moveTopLeft(m_table->viewport()->mapTo(this, cell.topLeft()));
    // Moves the target down by half a row: a row 44 high whose top is at 98 gives a target that
    // starts at 120.
    cell.translate(0, cell.height() / 2);
    menu.setTargetRect(cell, this);
    menu.setMenuVisible(true, true);
    // The tap has selected the row; clearing this keeps it from staying highlighted.
    m_table->clearSelection();
}

void QYLFileInfoViewController::doCancel()
{
    // Inside a navigation controller it is the controller that has to be dismissed, not this page
    // within it. If dismiss reports that it did nothing, the widget is closed as an ordinary one.
    QWidget *presented = NavigationController::of(this);
    if (!presented) presented = this;
    if (!QYLFormSheet::dismiss(presented, true)) presented->close();
}

void QYLFileInfoViewController::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    // Show events come each time the screen reappears, but the bar is set up once. Without a
    // navigation controller the flag stays false, so a later show tries again.
    if (m_barInstalled) return;
    if (NavigationController *navigation = NavigationController::of(this)) {
        m_barInstalled = true;
        navigation->navigationBar()->setRightWidget(m_done);
        // Needed because the constructor hid the button explicitly, and Qt does not show such a
        // child along with its parent.
        m_done->show();
    }
}

void QYLFileInfoViewController::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        doCancel();
        return;
    }
    QYLBaseViewController::keyPressEvent(event);
}
