/*
 * Lists the versions of a file in conflict, lets the user mark one and reports the decision to a
 * delegate. The constructor builds the two sections, fetches the versions from the current
 * container provider and fills the rows, whose detail text and checkmark are stored as item data
 * for the cell delegate to draw. Clicks and key activation change one selected index path, which
 * drives both the checkmark and whether Resolve is enabled. A row's index in the second section is
 * also its index in the list of other versions, so the two must keep the same order. Nothing here
 * changes the file itself.
 */
#include "library/QYLConflictResolverViewController.h"
#include "frame/NavigationController.h"
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
constexpr int DetailRole = Qt::UserRole + 1;
constexpr int CheckmarkRole = Qt::UserRole + 2;
// indexPathOf() uses this type to tell version rows from section headers.
constexpr int VersionRow = 1;   // item type of a version's row (section headers keep the default)

// A row as a subtitle cell: the main text over a smaller grey detail line, and a checkmark at
// the right end of the chosen row. Section headers draw as plain items.
class SubtitleCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only section headers have no parent index.
        if (!index.parent().isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : nullptr;
        // Draws the row's background alone, since the text is painted by hand below.
        if (style) style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

        const QRect area = opt.rect.adjusted(12, 4, -12, -4);
        // In a row 48 high the area is 40 high, the checkmark 20 wide, and the text gives up 28
        // with the gap. The space is kept free on rows without a checkmark too, so choosing a row
        // does not change where its text is cut.
        const int checkWidth = area.height() / 2;
        const QRect text = area.adjusted(0, 0, -(checkWidth + 8), 0);
        const QFontMetrics main(opt.font);
        QFont small = opt.font;
        small.setPointSizeF(opt.font.pointSizeF() * 0.85);
        const QFontMetrics detail(small);

        painter->save();
        painter->setPen(opt.palette.color(QPalette::Text));
        painter->setFont(opt.font);
        painter->drawText(QRect(text.left(), text.top(), text.width(), main.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          main.elidedText(opt.text, Qt::ElideRight, text.width()));
        painter->setFont(small);
        painter->setPen(opt.palette.color(QPalette::PlaceholderText));
        const QString detailText = index.data(DetailRole).toString();
        painter->drawText(QRect(text.left(), text.top() + main.height(), text.width(), detail.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, detail.elidedText(detailText, Qt::ElideRight, text.width()));
        if (index.data(CheckmarkRole).toBool()) {
            const QRectF box(area.right() - checkWidth, area.center().y() - checkWidth / 2.0, checkWidth, checkWidth);
            QPainterPath check;
            // In a box of 20 the stroke runs from (0, 11) down to (7.6, 20) and up to (20, 0).
            check.moveTo(box.left(), box.top() + box.height() * 0.55);
            check.lineTo(box.left() + box.width() * 0.38, box.bottom());
            check.lineTo(box.right(), box.top());
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QPen(opt.palette.color(QPalette::Highlight), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(check);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (!index.parent().isValid()) return size;
        QFont small = option.font;
        small.setPointSizeF(option.font.pointSizeF() * 0.85);
        // The two line heights plus the 4 above and below that paint() takes off the row. The 0.85
        // font factor must match the one in paint(), or the detail line no longer fits.
        size.setHeight(QFontMetrics(option.font).height() + QFontMetrics(small).height() + 8);
        return size;
    }
};

// The platform's medium date style (abbreviated month, no weekday) and short time style, in the
// user's locale.
QString mediumDateShortTimeFormat()
{
    const QLocale locale;
    // The long format is the starting point as it keeps the locale's own order of day, month and
    // year. For US English, "dddd, MMMM d, yyyy" loses "dddd, " and becomes "MMM d, yyyy". The
    // first pattern needs at least three d's, so the day number, "d" or "dd", survives.
    QString date = locale.dateFormat(QLocale::LongFormat);
    date.remove(QRegularExpression(QStringLiteral("d{3,4}[,.]?\\s*")));   // the weekday
    date.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QRegularExpression(QStringLiteral("[:.]ss?")));   // hours and minutes only
    // The trim removes the space left behind where a locale puts the weekday last.
    return date.trimmed() + QLatin1Char(' ') + time;
}
}

QYLConflictResolverViewController::QYLConflictResolverViewController(const QUrl &fileURL,
                                                                     QYLConflictResolverViewControllerDelegate *delegate,
                                                                     QWidget *parent)
    : QDialog(parent), m_fileURL(fileURL), m_delegate(delegate), m_tableView(new QTreeWidget(this)),
      m_laterButton(new QPushButton(QStringLiteral("Later"), this)),
      m_resolveButton(new QPushButton(QStringLiteral("Resolve"), this))
{
    setObjectName(QStringLiteral("QYLConflictResolverViewController"));
    setWindowTitle(QStringLiteral("Conflict Resolver"));
    // Blocks input to the parent window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    resize(540, 620);

    auto *bar = new NavigationBar(this);
    bar->setTitle(windowTitle());
    m_laterButton->setObjectName(QStringLiteral("ConflictResolverLater"));
    m_resolveButton->setObjectName(QStringLiteral("ConflictResolverResolve"));
    // Return chooses a row in the list; it must not resolve as well.
    for (QPushButton *button : {m_laterButton, m_resolveButton}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    QFont done = m_resolveButton->font();
    done.setBold(true);
    m_resolveButton->setFont(done);
    bar->setLeftWidget(m_laterButton);
    bar->setRightWidget(m_resolveButton);

    m_tableView->setHeaderHidden(true);
    m_tableView->setColumnCount(1);
    m_tableView->setRootIsDecorated(false);
    m_tableView->setIndentation(0);
    // The user cannot fold the sections; loadTable() opens them from code instead.
    m_tableView->setItemsExpandable(false);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);   // the checkmark shows the choice
    m_tableView->setUniformRowHeights(false);
    // The view does not take ownership of its item delegate, so the delegate is made a child of
    // it.
    m_tableView->setItemDelegate(new SubtitleCellDelegate(m_tableView));
    const char *const headers[] = {"Current Version", "Other Versions"};
    for (int section = 0; section < 2; ++section) {
        m_sections[section] = new QTreeWidgetItem(m_tableView, {QString::fromLatin1(headers[section])});
        // Without the selectable flag a header is shown at full strength but cannot be selected.
        m_sections[section]->setFlags(Qt::ItemIsEnabled);
        QFont font = m_tableView->font();
        font.setBold(true);
        m_sections[section]->setFont(0, font);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_tableView, 1);

    connect(m_laterButton, &QPushButton::clicked, this, &QYLConflictResolverViewController::doCancel);
    connect(m_resolveButton, &QPushButton::clicked, this, &QYLConflictResolverViewController::doResolve);
    connect(m_tableView, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { tableViewDidClick(item); });
    // One gesture can send both signals, a double click for example. The second call finds the row
    // already chosen and does nothing.
    connect(m_tableView, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { tableViewDidClick(item); });

    // Starts with no choice, which leaves Resolve disabled. It needs the buttons and both
    // sections, so it must come after they are made.
    updateSelectedIndexPath(IndexPath());
    // Held in a local so that the same provider answers both questions and stays alive in between.
    const std::shared_ptr<QYLContainerProvider> provider = QYLContainerProvider::current();
    if (!m_currentVersion.isValid()) m_currentVersion = provider->currentVersion(m_fileURL);
    if (m_otherVersions.isEmpty()) m_otherVersions = provider->unresolvedConflictVersions(m_fileURL);
    // Must be set before loadTable(), because makeRow() formats the dates with it.
    if (m_dateFormat.isEmpty()) m_dateFormat = mediumDateShortTimeFormat();
    loadTable();
}

QString QYLConflictResolverViewController::transformedValue(double bytes)
{
    static const char *const units[] = {"bytes", "KB", "MB", "GB", "TB"};
    constexpr int last = int(sizeof(units) / sizeof(units[0])) - 1;
    double value = bytes;
    int step = 0;
    // 1536 becomes "1.50 KB". The comparison is strict, so exactly 1024 stays "1024.00 bytes", and
    // beyond the last unit the number simply grows. Two decimals are shown for plain bytes as
    // well: 0 gives "0.00 bytes".
    while (value > 1024 && step < last) {
        value /= 1024;
        ++step;
    }
    return QString::asprintf("%4.2f %s", value, units[step]);
}

QTreeWidgetItem *QYLConflictResolverViewController::makeRow(const QYLFileVersion &version) const
{
    // The row has no owner until the caller adds it to a section.
    auto *item = new QTreeWidgetItem(VersionRow);
    item->setFlags(Qt::ItemIsEnabled);
    // Passing both names in one arg() call fills the two places together, so a "%2" inside the
    // first name is left as it is.
    item->setText(0, QStringLiteral("%1 on %2").arg(version.localizedName, version.localizedNameOfSavingComputer));
    // A version whose URL is not a local file is listed with size 0; QFileInfo also gives 0 when
    // the file does not exist.
    const qint64 size = version.URL.isLocalFile() ? QFileInfo(version.URL.toLocalFile()).size() : 0;
    const QString date = QLocale().toString(version.modificationDate.toLocalTime(), m_dateFormat);
    item->setData(0, DetailRole, QStringLiteral("%1, %2").arg(transformedValue(double(size)), date));
    item->setData(0, CheckmarkRole, false);
    return item;
}

void QYLConflictResolverViewController::loadTable()
{
    // takeChildren() detaches the old rows before they are deleted, so any item pointer a caller
    // got earlier is dead after a reload.
    for (QTreeWidgetItem *section : m_sections) qDeleteAll(section->takeChildren());
    if (m_currentVersion.isValid()) m_sections[0]->addChild(makeRow(m_currentVersion));
    // Rows are added in list order; doResolve() relies on this to find the version from the row.
    for (const QYLFileVersion &version : std::as_const(m_otherVersions)) m_sections[1]->addChild(makeRow(version));
    m_tableView->expandAll();
    // New rows start without a checkmark, so the one for the current choice is put back.
    updateAccessory(m_selectedIndexPath);
}

QTreeWidgetItem *QYLConflictResolverViewController::itemAt(const IndexPath &indexPath) const
{
    // An index path outside the listed rows gives null, which the callers treat as nothing to mark
    // or choose.
    if (indexPath.section < 0 || indexPath.section > 1) return nullptr;
    QTreeWidgetItem *section = m_sections[indexPath.section];
    return indexPath.row >= 0 && indexPath.row < section->childCount() ? section->child(indexPath.row) : nullptr;
}

QYLConflictResolverViewController::IndexPath QYLConflictResolverViewController::indexPathOf(const QTreeWidgetItem *item) const
{
    if (!item || item->type() != VersionRow) return IndexPath();
    for (int section = 0; section < 2; ++section)
        if (item->parent() == m_sections[section]) return IndexPath{section, m_sections[section]->indexOfChild(const_cast<QTreeWidgetItem *>(item))};
    return IndexPath();
}

QString QYLConflictResolverViewController::mainText(const QTreeWidgetItem *item) { return item ? item->text(0) : QString(); }

QString QYLConflictResolverViewController::detailText(const QTreeWidgetItem *item)
{
    return item ? item->data(0, DetailRole).toString() : QString();
}

bool QYLConflictResolverViewController::hasCheckmark(const QTreeWidgetItem *item)
{
    return item && item->data(0, CheckmarkRole).toBool();
}

void QYLConflictResolverViewController::tableViewDidClick(QTreeWidgetItem *item)
{
    const IndexPath indexPath = indexPathOf(item);
    // Section headers cannot be chosen, and choosing the chosen row again changes nothing.
    if (!indexPath.isValid() || indexPath == m_selectedIndexPath) return;
    updateSelectedIndexPath(indexPath);
}

void QYLConflictResolverViewController::updateAccessory(const IndexPath &indexPath)
{
    // The value comes from comparing with the current choice, so the same call sets the mark on
    // the chosen row and clears it on any other.
    if (QTreeWidgetItem *item = itemAt(indexPath)) item->setData(0, CheckmarkRole, indexPath == m_selectedIndexPath);
}

void QYLConflictResolverViewController::updateSelectedIndexPath(const IndexPath &indexPath)
{
    const IndexPath previous = m_selectedIndexPath;
    const IndexPath chosen = itemAt(indexPath) ? indexPath : IndexPath();   // only a row that is listed
    // Stored before the two updates below, which compare against it. Going from section 0, row 0
    // to section 1, row 2 clears the first mark, sets the second and keeps Resolve enabled. A path
    // that is not listed clears the choice and disables Resolve.
    if (!(chosen == m_selectedIndexPath)) m_selectedIndexPath = chosen;
    updateAccessory(previous);
    updateAccessory(m_selectedIndexPath);
    m_resolveButton->setEnabled(m_selectedIndexPath.isValid());
}

void QYLConflictResolverViewController::doCancel()
{
    // The dialog is not closed here; the delegate receives it as the argument and can call
    // dismiss().
    if (m_delegate) m_delegate->conflictResolverDidCancel(this);
}

void QYLConflictResolverViewController::doResolve()
{
    if (!m_selectedIndexPath.isValid() || !m_delegate) return;
    // Section 0 holds the current version alone, so its row number is not needed. In section 1 the
    // row picks the version, after a check against the length of the list.
    if (m_selectedIndexPath.section == 0) {
        m_delegate->conflictResolverDidResolveWithCurrentVersion(this);
    } else if (m_selectedIndexPath.row < m_otherVersions.size()) {
        m_delegate->conflictResolver(this, m_otherVersions.at(m_selectedIndexPath.row));
    }
}

void QYLConflictResolverViewController::reject()
{
    // QDialog sends Escape and the window's close button here. With a delegate they count as
    // Later, and the dialog stays open until it is dismissed; with none it closes directly.
    if (m_delegate) doCancel();
    else dismiss();
}

// Goes straight to QDialog::done(), because reject() is overridden above and would report a cancel
// to the delegate again.
void QYLConflictResolverViewController::dismiss() { QDialog::done(QDialog::Rejected); }
