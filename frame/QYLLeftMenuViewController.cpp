/*
 * Shows a fixed list of menu rows and passes each choice on to the home screen. A click on a row
 * reaches doSearch(), doSetting() or doInfo(), which call the home screen if one is set and then
 * ask the enclosing side panel to bring its centre forward. The rows are list items covered by
 * QYLLeftMenuCell widgets, which draw the icon and title and leave clicks to the list. When shown
 * inside a navigation controller, the menu also recolours that controller's bar to match itself.
 */
#include "frame/QYLLeftMenuViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLSidePanelController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>

namespace {
const QColor kMenuBackground(33, 45, 60);
const QColor kSeparator(179, 179, 179);
const QColor kSelectedRow(20, 33, 47);
const QColor kRowText(247, 247, 247);

// A row icon of the resources' images folder: a drawing (.svg, through Qt's SVG icon
// engine) or a picture (.png).
QIcon menuIcon(const QString &name)
{
    // The drawing is preferred to the picture. A file that exists but yields no pixmap, such as an
    // .svg without the SVG icon engine, is passed over for the next extension. If neither works
    // the icon is null and the row is laid out without one.
    for (const char *extension : {"svg", "png"}) {
        const QString path = AppPaths::resource(QStringLiteral("images/%1.%2").arg(name, QLatin1String(extension)));
        if (!QFile::exists(path)) continue;
        const QIcon icon(path);
        if (!icon.pixmap(24, 24).isNull()) return icon;
    }
    return QIcon();
}
}

QYLLeftMenuCell::QYLLeftMenuCell(const QIcon &icon, const QString &text, QWidget *parent)
    : QWidget(parent), m_image(new QLabel(this)), m_text(new QLabel(text, this))
{
    // Lets clicks fall through to the list underneath. Without this the cell would take them and
    // itemClicked would not fire.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_text->setTextFormat(Qt::PlainText);
    if (!icon.isNull()) m_image->setPixmap(icon.pixmap(24, 24));
    QFont f = m_text->font();
    f.setBold(true);
    f.setPixelSize(16);
    m_text->setFont(f);
    // A colour rule rather than the palette: the table's style sheet styles its row widgets.
    m_text->setStyleSheet(QStringLiteral("color: rgb(%1,%2,%3);").arg(kRowText.red()).arg(kRowText.green()).arg(kRowText.blue()));
}

void QYLLeftMenuCell::resizeEvent(QResizeEvent *) { layoutSubviews(); }

void QYLLeftMenuCell::layoutSubviews()
{
    // The standard layout: image at the leading edge, text after it; then both moved right.
    const int h = height();
    const int imageSide = m_image->pixmap().isNull() ? 0 : 24;
    // With an icon, textX is 15 + 24 + 15 = 54: the image covers 25 to 49 and the text starts at
    // 59. Without one, textX is 15 and the text starts at 20. The width is clamped so that a very
    // narrow cell does not get a negative one.
    const int textX = 15 + (imageSide ? imageSide + 15 : 0);
    m_image->setGeometry(15 + 10, (h - imageSide) / 2, imageSide, imageSide);
    m_text->setGeometry(textX + 5, 0, qMax(0, width() - textX - 5), h);
}

QYLLeftMenuViewController::QYLLeftMenuViewController(QWidget *parent)
    : QWidget(parent), m_tableview(new QListWidget(this))
{
    setObjectName(QStringLiteral("QYLLeftMenuViewController"));
    // Fills the whole menu with the Window colour set below. The table is transparent, so this
    // colour shows behind its rows as well as in the strip under it.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kMenuBackground);
    setPalette(pal);

    m_tableview->setObjectName(QStringLiteral("LeftMenuTable"));
    m_tableview->setFrameShape(QFrame::NoFrame);
    m_tableview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableview->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"
                                              "QListWidget::item { border-bottom: 0px; }"
                                              "QListWidget::item:selected { background: rgb(%1,%2,%3); }")
                                   .arg(kSelectedRow.red()).arg(kSelectedRow.green()).arg(kSelectedRow.blue()));
    struct Row { const char *title; const char *image; };
    // The order matters: the click handler below chooses its action by row number, so a row added
    // or moved here needs the same change in the switch.
    const Row rows[] = {{"Search", "home-search"}, {"Settings", "home-setting"}, {"Info", "home-info"}};
    for (const Row &r : rows) {
        auto *item = new QListWidgetItem(m_tableview);
        item->setSizeHint(QSize(0, kRowHeight));
        // The item has no text of its own, as the cell draws the title, so the title is given to
        // accessibility tools separately.
        item->setData(Qt::AccessibleTextRole, QYLLocalized(r.title));
        m_tableview->setItemWidget(item, new QYLLeftMenuCell(menuIcon(QString::fromLatin1(r.image)),
                                                             QYLLocalized(r.title), m_tableview));
    }
    connect(m_tableview, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_tableview->row(item);
        m_tableview->clearSelection();   // deselect, then act
        switch (row) {
        case 0: doSearch(); break;
        case 1: doSetting(); break;
        case 2: doInfo(); break;
        default: break;
        }
    });
}

void QYLLeftMenuViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on showing rather than in the constructor, when the menu may not yet have been placed
    // in a navigation controller.
    styleNavigationBar();
}

void QYLLeftMenuViewController::resizeEvent(QResizeEvent *)
{
    // The table leaves 35 points free at the bottom.
    m_tableview->setGeometry(0, 0, width(), qMax(0, height() - 35));
}

void QYLLeftMenuViewController::styleNavigationBar()
{
    NavigationController *nav = NavigationController::of(this);
    if (!nav) return;
    // One opaque pixel in the menu's colour is enough for a plain background. It has to be a real
    // image, because a null one makes the bar use its tint.
    QImage image(1, 1, QImage::Format_RGB32);
    image.fill(kMenuBackground);
    nav->navigationBar()->setBackgroundImage(image);
    nav->navigationBar()->setShadowHidden(true);
}

QYLHomeViewController *QYLLeftMenuViewController::homeViewController() const
{
    // The cast gives null when no home screen is set or the object is of another type, so callers
    // test the result before using it.
    return qobject_cast<QYLHomeViewController *>(m_home.data());
}

void QYLLeftMenuViewController::setHomeViewController(QYLHomeViewController *home) { m_home = home; }

void QYLLeftMenuViewController::showCenterPanel()
{
    // Does nothing when the menu is not inside a side panel.
    if (QYLSidePanelController *panel = QYLSidePanelController::of(this)) panel->showCenterPanel(true);
}

void QYLLeftMenuViewController::doSearch(QObject *)
{
    if (QYLHomeViewController *home = homeViewController()) home->startSearch();
    // Runs even when there is no home screen, so a click still leaves the menu.
    showCenterPanel();
}

void QYLLeftMenuViewController::doSetting(QObject *sender)
{
    if (QYLHomeViewController *home = homeViewController()) home->doSetting(sender);
    showCenterPanel();
}

void QYLLeftMenuViewController::doInfo(QObject *sender)
{
    if (QYLHomeViewController *home = homeViewController()) home->doInfo(sender);
    showCenterPanel();
}

void QYLLeftMenuViewController::doFeedback(QObject *sender)
{
    // Unlike the other actions this one does not call showCenterPanel(), and no row of the table
    // leads to it.
    if (QYLHomeViewController *home = homeViewController()) home->doSendFeedback(sender);
}

void QYLLeftMenuViewController::settingsViewControllerDidEnd(QYLSettingsViewController *controller)
{
    // Finds the sheet by walking up from the settings screen. Closing it also deletes that screen,
    // so `controller` must not be kept for later use. If no sheet holds the screen, nothing
    // happens.
    QYLFormSheet::dismiss(controller, true);
}
