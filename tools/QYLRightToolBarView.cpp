/*
 * Runs a tool bar that slides in at the right edge of its parent, with a pin button, a scrolling
 * column of favourite tools and an edit button. It also makes the grouped tool buttons, which wait
 * in a hidden holder until a caller places them; a long press on a placed active button opens a
 * strip of the group's other members, and a release over one of them swaps the two. Chosen tools
 * reach the delegate as a tag. The pin state, the recent tools and the active member of a group
 * are kept in the user defaults.
 */
#include "tools/QYLRightToolBarView.h"
#include "frame/UtilUI.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarExtendView.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLToolbarBackgroundView.h"
#include "widgets/QYLWidgetSupport.h"
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

namespace {
// The named image of the application's resources: an SVG drawn by the project, or a PNG.
QIcon namedImage(const QString &name)
{
    // A name without a resource gives a null icon, so the button stays usable but empty.
    const QString path = QYLNamedImage::pathForName(name);
    QIcon icon;
    if (!path.isEmpty()) icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

// The button has no parent, so the caller owns it until it gets one. The toolTag property is what
// the click handler and the tutorial hint read later to tell which tool the button stands for.
QToolButton *makeToolButton(int tag, const char *imageName)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The touch glow: a soft light behind the image while the button is held down.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 170); border-radius: 6px; }"));
    button->setIcon(namedImage(QString::fromLatin1(imageName)));
    button->setProperty("toolTag", tag);
    button->setProperty("imageName", QString::fromLatin1(imageName));
    return button;
}
}

QToolButton *QYLRightToolBarView::highlightButton() { return makeToolButton(-4, "Highlight"); }
QToolButton *QYLRightToolBarView::underlineButton() { return makeToolButton(-3, "Underline"); }
QToolButton *QYLRightToolBarView::strikeoutButton() { return makeToolButton(-2, "Strikeout"); }
QToolButton *QYLRightToolBarView::squigglyButton() { return makeToolButton(-1, "Squiggly"); }
QToolButton *QYLRightToolBarView::lineButton() { return makeToolButton(0, "Line"); }
QToolButton *QYLRightToolBarView::squareButton() { return makeToolButton(1, "Rectangle"); }
QToolButton *QYLRightToolBarView::ovalButton() { return makeToolButton(2, "Oval"); }
QToolButton *QYLRightToolBarView::inkButton() { return makeToolButton(3, "Pen"); }
QToolButton *QYLRightToolBarView::freetextButton() { return makeToolButton(4, "Freetext"); }
QToolButton *QYLRightToolBarView::noteButton() { return makeToolButton(5, "Sticky Notes"); }
QToolButton *QYLRightToolBarView::soundButton() { return makeToolButton(6, "Record"); }
QToolButton *QYLRightToolBarView::polygonButton() { return makeToolButton(7, "Polygon"); }
QToolButton *QYLRightToolBarView::polylineButton() { return makeToolButton(8, "Polyline"); }
QToolButton *QYLRightToolBarView::linkButton() { return makeToolButton(9, "Link"); }
QToolButton *QYLRightToolBarView::signatureButton() { return makeToolButton(12, "Signature"); }
QToolButton *QYLRightToolBarView::eraseButton() { return makeToolButton(13, "Eraser"); }
QToolButton *QYLRightToolBarView::lassoButton() { return makeToolButton(14, "Lasso"); }
QToolButton *QYLRightToolBarView::calloutButton() { return makeToolButton(15, "Call-out"); }
QToolButton *QYLRightToolBarView::stampButton() { return makeToolButton(16, "Stamp"); }
QToolButton *QYLRightToolBarView::imageStampButton() { return makeToolButton(17, "Image"); }
QToolButton *QYLRightToolBarView::customSignatureButton() { return makeToolButton(19, "Customer-Signature"); }
QToolButton *QYLRightToolBarView::highlighterButton() { return makeToolButton(20, "Highlighter"); }

// Makes a new button on each call, so the result is never shared and the caller must give it a
// parent or delete it. Tags without a case, such as 10, 11 and 18, give nullptr.
QToolButton *QYLRightToolBarView::buttonWithTag(int tag)
{
    switch (tag) {
    case -4: return highlightButton();
    case -3: return underlineButton();
    case -2: return strikeoutButton();
    case -1: return squigglyButton();
    case 0: return lineButton();
    case 1: return squareButton();
    case 2: return ovalButton();
    case 3: return inkButton();
    case 4: return freetextButton();
    case 5: return noteButton();
    case 6: return soundButton();
    case 7: return polygonButton();
    case 8: return polylineButton();
    case 9: return linkButton();
    case 12: return signatureButton();
    case 13: return eraseButton();
    case 14: return lassoButton();
    case 15: return calloutButton();
    case 16: return stampButton();
    case 17: return imageStampButton();
    case 19: return customSignatureButton();
    case 20: return highlighterButton();
    default: return nullptr;
    }
}

// ---- the bar ------------------------------------------------------------------------------------

namespace {
const char *const kRecentButtonKey = "RecentButtonKey";
const char *const kTutorialKey = "TutorialLongPressToolbarGroup";
constexpr int kFlashMs = 1000;

bool isPad() { return DeviceProfile::current().isTablet(); }
int margin() { return isPad() ? 8 : 4; }

QFrame *hairline(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor::fromRgbF(0.702f, 0.702f, 0.702f));
    line->setPalette(p);
    return line;
}

// Rounded up and kept to at least 1, because a frame of height 0 would not be drawn: a border
// width of 0.5 gives 1, and 1.5 gives 2.
int hairlineHeight() { return qMax(1, int(std::ceil(QYLWidgetSupport::onePixelBorderWidth()))); }

QToolButton *plainButton(QWidget *parent, const QString &image)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                    "QToolButton:pressed { background: rgba(255, 255, 255, 170); border-radius: 6px; }"));
    b->setIcon(namedImage(image));
    b->setIconSize(QSize(32, 32));
    return b;
}

// One favourite row: a click anywhere on it selects it (its button takes no mouse input).
class FavoriteRow : public QWidget {
public:
    FavoriteRow(int index, std::function<void(int)> select, QWidget *parent)
        : QWidget(parent), m_index(index), m_select(std::move(select))
    {
        setObjectName(QStringLiteral("RightToolBarFavoriteRow%1").arg(index));
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // Noted here so that a release counts as a click only when the press began on this same
        // row.
        if (e->button() == Qt::LeftButton) m_pressed = true;
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const bool click = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
        m_pressed = false;
        e->accept();
        // The callback comes last, after the row's own state is reset, so nothing of the row is
        // used once the bar has reacted.
        if (click && m_select) m_select(m_index);
    }

private:
    int m_index;
    bool m_pressed = false;
    std::function<void(int)> m_select;
};

// Gives the tool tags of a group, with the Group value as the row index. The order inside a row
// matters beyond layout: the active member is saved as its position here, so reordering a row
// would make a saved position point at another tool. On a tablet the sticky note (5) is in no
// group and the last three groups are empty.
const QList<int> &groupTags(QYLRightToolBarView::Group group)
{
    static const QList<int> phone[] = { { -4, -3, -2, -1, 5 }, { 0, 1, 2, 8, 7 }, { 3, 20, 13, 14 }, { 4, 15 }, { 16, 6, 9, 12, 17 } };
    static const QList<int> pad[] = { { -4, -3, -2, -1 }, { 0, 1, 2, 8, 7 }, {}, {}, {} };
    return isPad() ? pad[group] : phone[group];
}

// Guards the toInt in recentTags. A text entry would otherwise turn into 0, which is the tag of
// the line tool.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}
}

// Builds the children from top to bottom, since their positions build on one another: pin button,
// line, edit button, line, then the table in the space left. The frame passed in is not used; the
// bar works out its own size and stays at (0, 0) until updateLayout places it.
QYLRightToolBarView::QYLRightToolBarView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    (void)frame;
    setObjectName(QStringLiteral("QYLRightToolBarView"));
    UserDefaults &defaults = UserDefaults::standard();
    m_pinned = defaults.integerForKey(QString::fromLatin1(kPinnedKey)) > 0;
    m_forceVisibility = false;
    m_displayOn = QYLAnnotButtonFavoritesController::isShowFavoriteToolbar();

    m_groupHolder = new QWidget(this);
    // Hidden, so the group buttons inside it stay invisible until they are moved to another
    // parent.
    m_groupHolder->setObjectName(QStringLiteral("RightToolBarGroupHolder"));
    m_groupHolder->hide();
    buildGroups();

    const int w = isPad() ? 44 : 40;
    // A tablet bar has a fixed height, while a phone bar follows the window and is measured again
    // in updateLayout.
    const int h = isPad() ? 640 : int(float(toolbarHeight()));
    setGeometry(0, 0, w, qMax(0, h));

    m_background = new QYLToolbarBackgroundView(QRect(0, 0, w + 1, height()), Qt::white, false, this);
    m_background->setObjectName(QStringLiteral("RightToolBarBackground"));

    const int m = margin();
    // The image shows what a tap will do, not the present state: a pinned bar shows "unpin".
    m_pinButton = plainButton(this, m_pinned ? QStringLiteral("unpin") : QStringLiteral("pin"));
    m_pinButton->setObjectName(QStringLiteral("RightToolBarPin"));
    m_pinButton->setProperty("imageName", m_pinned ? QStringLiteral("unpin") : QStringLiteral("pin"));
    m_pinButton->setToolTip(QYLLocalized("Pin"));
    m_pinButton->setGeometry(m, m, 32, 32);
    m_pinOpacity = new QGraphicsOpacityEffect(m_pinButton);
    m_pinOpacity->setOpacity(1.0);
    m_pinButton->setGraphicsEffect(m_pinOpacity);
    connect(m_pinButton, &QToolButton::clicked, this, [this] { pinAction(); });

    m_pinSeparator = hairline(this);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1. On a phone the button
    // covers 4 to 35, so the line lies at 36 + 2 = 38.
    m_pinSeparator->setGeometry(0, m_pinButton->geometry().bottom() + 1 + 2, w, hairlineHeight());

    m_editButton = plainButton(this, QStringLiteral("btn_edit_favorites"));
    m_editButton->setObjectName(QStringLiteral("RightToolBarEdit"));
    m_editButton->setToolTip(QYLLocalized("Edit Favorites"));
    m_editButton->setGeometry(m, height() - 32 - m, 32, 32);
    connect(m_editButton, &QToolButton::clicked, this, [this] { editAction(); });

    m_editSeparator = hairline(this);
    m_editSeparator->setObjectName(QStringLiteral("RightToolBarEditSeparator"));
    m_editSeparator->setGeometry(0, m_editButton->y() - 3, w, hairlineHeight());

    m_table = new QScrollArea(this);
    m_table->setObjectName(QStringLiteral("RightToolBarFavorites"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setWidgetResizable(true);
    m_table->viewport()->setAutoFillBackground(false);
    m_table->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    const int y1 = m_pinSeparator->geometry().bottom() + 1 + 2;
    m_table->setGeometry(0, y1, w, qMax(0, height() - y1 - m_editButton->height() - 12));
    QYLWidgetSupport::enableTouchScrolling(m_table);
    m_flashTimer = new ClockTimer(this);
    m_flashTimer->setSingleShot(true);
    // Ends the flash begun by flashScrollIndicators by taking the scroll bar away again.
    connect(m_flashTimer, &ClockTimer::timeout, this, [this] { m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); });

    m_opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_opacity);
    setAlpha(0.5);

    // Needs the table and the flash timer, so it has to come after both are made.
    refreshContent();
    m_isShow = false;
    QWidget::setVisible(false);
}

QYLRightToolBarView::~QYLRightToolBarView()
{
    // Must run first: it moves the buttons of an open strip back to the holder, so that the loop
    // below does not meet them and Qt deletes them with the holder.
    hideExtraButton();
    // Group buttons a caller took and let go of are still the groups'.
    for (ToolGroup &g : m_groups)
        for (QToolButton *b : std::as_const(g.members))
            if (b && !b->parent()) delete b;
}

// Makes the buttons of each group, parks them in the holder and restores the active member. The
// result of buttonWithTag is used unchecked, so any tag added to groupTags needs a case there as
// well.
void QYLRightToolBarView::buildGroups()
{
    UserDefaults &defaults = UserDefaults::standard();
    for (int g = 0; g < GroupCount; ++g) {
        ToolGroup &group = m_groups[g];
        for (int tag : groupTags(Group(g))) {
            QToolButton *b = buttonWithTag(tag);
            b->setParent(m_groupHolder);
            b->setObjectName(QStringLiteral("RightToolBarGroupTool%1").arg(tag));
            connect(b, &QToolButton::clicked, this, [this, b] {
                if (m_longPressing) return;   // the press that opened the strip is no click
                doButtonClick(b);
            });
            auto *press = new LongPressGestureRecognizer(b);
            press->setObjectName(QStringLiteral("GroupLongPress"));
            // The recognizer sits on the button itself, so it goes on working wherever a caller
            // places the button. The group number is captured by value because the loop variable
            // changes.
            connect(press, &GestureRecognizer::action, this, [this, g](GestureRecognizer *r) { groupLongPress(Group(g), r); });
            group.members << b;
            if (!isPad() && tag == 16) m_stampButton = b;
            if (!isPad() && tag == 17) m_imageStampButton = b;
        }
        // An empty group keeps no active button, and groupLongPress returns early for it.
        if (group.members.isEmpty()) continue;
        const QVariant stored = defaults.objectForKey(QString::fromLatin1(activeIndexKey(Group(g))));
        const qint64 index = stored.isValid() ? defaults.integerForKey(QString::fromLatin1(activeIndexKey(Group(g)))) : -1;
        // A missing or unfitting index falls back to the first member. A 4 saved for the markup
        // group means the sticky note on a phone, but a tablet has only four markup tools there (0
        // to 3), so it starts with the highlight.
        const bool ok = index >= 0 && index < group.members.size();
        group.active = group.members[ok ? int(index) : 0];
    }
}

const char *QYLRightToolBarView::activeIndexKey(Group group)
{
    switch (group) {
    case Markup: return "ActiveMarkupButtonIndex";
    case Shape: return "ActiveShapeButtonIndex";
    case Ink: return "ActiveInkButtonIndex";
    case Freetext: return "ActiveFreetextButtonIndex";
    default: return "ActiveOtherButtonIndex";
    }
}

// Gives a size at origin (0, 0), not a place on the screen. The window's size is preferred; a bar
// that is its own window uses the primary screen, and without a screen the result is an empty
// rectangle.
QRect QYLRightToolBarView::currentScreenBoundsDependOnOrientation() const
{
    const QWidget *w = window();
    if (w && w != this) return QRect(QPoint(), w->size());
    if (QScreen *screen = QGuiApplication::primaryScreen()) return QRect(QPoint(), screen->geometry().size());
    return QRect();
}

// Leaves 150 free, or 88 on a phone in landscape. A phone window of 390 x 844 gives 694; turned to
// 844 x 390 it gives 302. A very small window can make the result negative, so callers clamp it to
// 0.
double QYLRightToolBarView::toolbarHeight() const
{
    const QRect screen = currentScreenBoundsDependOnOrientation();
    if (isPad()) return screen.height() - 150.0;
    const bool landscape = screen.width() > screen.height();
    return screen.height() - (landscape ? 88.0 : 150.0);
}

// Fits a 32-point button with the same space above and below: 8 on a tablet and 3 on a phone, as
// placed in rebuildRows.
int QYLRightToolBarView::rowHeight() { return isPad() ? 48 : 38; }

// Places the bar from m_isShow and m_slideOffset, centred vertically and moved down by half of
// m_topPadding. In a parent of 1000 x 800, a tablet bar of 44 x 640 without padding rests at x 956
// when shown and x 1000 when hidden, both at y 80. It can be called at any time, also in the
// middle of a slide.
void QYLRightToolBarView::updateLayout()
{
    QWidget *p = parentWidget();
    if (!p) return;
    const int W = p->width();
    const int H = p->height();
    int w = width();
    int h = height();
    if (!isPad()) {
        h = qMax(0, int(float(toolbarHeight())));
    }
    const double y0 = (H - h) / 2.0;
    // While a slide runs, the animation sets the opacity; setting it here would make the fade
    // jump.
    if (!m_slide) setAlpha(m_isShow ? 1.0 : 0.5);
    const double x = (m_isShow ? W - w : W) + m_slideOffset;
    setGeometry(int(std::lround(x)), int(std::floor(y0 + m_topPadding / 2.0)), w, h);
    m_background->setGeometry(0, 0, w + 1, h);
    const int editY = h - 32 - (isPad() ? 6 : 4);
    m_editButton->move(m_editButton->x(), editY);
    m_editSeparator->move(m_editSeparator->x(), editY - 5);
    // The 44 is the space kept for the pin button and its line. With a height of 694 on a phone,
    // the edit button is at 658, its line at 653, and the table becomes 609 high.
    m_table->resize(m_table->width(), qMax(0, m_editSeparator->y() - 44));
    raise();
}

double QYLRightToolBarView::alpha() const { return m_opacity ? m_opacity->opacity() : 1.0; }

void QYLRightToolBarView::setAlpha(double alpha)
{
    if (!m_opacity) return;
    m_opacity->setOpacity(alpha);
    // Fully opaque needs no off-screen pass.
    m_opacity->setEnabled(alpha < 1.0);
}

// Animates the bar to the resting place that m_isShow names, so the caller must change m_isShow
// first. The offset shrinks to 0 while updateLayout adds it to that place.
void QYLRightToolBarView::slide(bool in)
{
    // A slide stopped midway does not emit finished, so its end handler cannot hide a bar that is
    // now sliding in.
    if (m_slide) m_slide->stop();
    // With a bar 40 wide, sliding in rests at W - 40 and starts 40 to the right, at the edge;
    // sliding out rests at W and starts 40 to the left, where the bar stood.
    const double from = in ? width() : -width();   // the offset from the new resting place
    // The fade goes on from the present opacity, so a slide that replaces a running one does not
    // flash.
    const double alphaFrom = alpha();
    const double alphaTo = in ? 1.0 : 0.5;
    m_slideOffset = from;
    // Needed for both directions: a bar sliding out has to stay visible until the finished handler
    // hides it.
    QWidget::setVisible(true);
    auto *animation = new QVariantAnimation(this);
    animation->setObjectName(QStringLiteral("Slide"));
    animation->setDuration(kSlideMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    // Set before the updateLayout call below, which would otherwise reset the opacity to its final
    // value.
    m_slide = animation;
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, alphaFrom, alphaTo](const QVariant &v) {
        const double f = v.toDouble();
        // A quarter of the way in, an offset of 40 has become 40 * 0.75 = 30.
        m_slideOffset = from * (1.0 - f);
        setAlpha(alphaFrom + (alphaTo - alphaFrom) * f);
        updateLayout();
    });
    connect(animation, &QAbstractAnimation::finished, this, [this, alphaTo] {
        m_slideOffset = 0;
        setAlpha(alphaTo);
        updateLayout();
        // Slid out, the bar is beyond the right edge: off screen.
        if (!m_isShow) QWidget::setVisible(false);
    });
    updateLayout();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Slides the bar in unless favourites are switched off or the bar is pinned. The setting is read
// again on each call, so a change takes effect at the next show or hide.
void QYLRightToolBarView::showToolBar()
{
    m_displayOn = QYLAnnotButtonFavoritesController::isShowFavoriteToolbar();
    if (!m_displayOn) return;
    if (m_pinned && !m_forceVisibility) return;
    m_visible = true;
    updateLayout();
    // The layout above is refreshed even for a bar already shown; only the slide is skipped, so
    // repeated calls do not restart it.
    if (m_isShow) return;
    m_isShow = true;
    slide(true);
}

void QYLRightToolBarView::hideToolBar()
{
    m_displayOn = QYLAnnotButtonFavoritesController::isShowFavoriteToolbar();
    // Pinning holds the bar in its present state, shown or hidden. Unlike showToolBar, the
    // favourites setting does not stop the call here, so a visible bar can still leave after
    // favourites are switched off.
    if (m_pinned && !m_forceVisibility) return;
    m_visible = false;
    updateLayout();
    if (!m_isShow) return;
    m_isShow = false;
    slide(false);
}

// Gets past the pin for this one call by raising the flag around showToolBar. The favourites
// setting still applies: when it is off, nothing is shown.
void QYLRightToolBarView::forceShowToolBar()
{
    m_forceVisibility = true;
    showToolBar();
    m_forceVisibility = false;
}

void QYLRightToolBarView::forceHideToolBar()
{
    m_forceVisibility = true;
    hideToolBar();
    m_forceVisibility = false;
}

// Follows the favourites setting, not the visible state: a bar that has slid out still reports its
// width. The setting is the one read by the last show or hide.
int QYLRightToolBarView::barWidth() const { return m_displayOn ? width() : 0; }

// One serial queue for all bars, made at first use. Tasks run one after another, which keeps quick
// taps in order.
DispatchQueue &QYLRightToolBarView::pinWriteQueue()
{
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("RightToolBarPinned"));
    return *queue;
}

void QYLRightToolBarView::pinAction()
{
    m_pinned = !m_pinned;
    const QString image = m_pinned ? QStringLiteral("unpin") : QStringLiteral("pin");
    if (m_pinFade) m_pinFade->stop();
    auto *group = new QSequentialAnimationGroup(this);
    // Has no start value, so it begins at the current opacity; a second tap during a fade goes on
    // from there instead of jumping to full.
    auto *out = new QPropertyAnimation(m_pinOpacity, "opacity", group);
    out->setObjectName(QStringLiteral("FadeOut"));
    out->setDuration(kPinFadeOutMs);
    out->setEndValue(0.0);
    auto *in = new QPropertyAnimation(m_pinOpacity, "opacity", group);
    in->setObjectName(QStringLiteral("FadeIn"));
    in->setDuration(kPinFadeInMs);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    group->addAnimation(out);
    group->addAnimation(in);
    m_pinButton->setIcon(namedImage(image));
    m_pinButton->setProperty("imageName", image);
    m_pinFade = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // The value of this tap, written in tap order: the last tap is the one stored.
    const qint64 value = m_pinned ? 1 : 0;
    // The task captures the number and not the bar, so it does not depend on the bar still being
    // there when it runs.
    pinWriteQueue().async([value] {
        UserDefaults::standard().setInteger(QString::fromLatin1(kPinnedKey), value);
        UserDefaults::standard().synchronize();
    });
}

// ---- favourites ---------------------------------------------------------------------------------

void QYLRightToolBarView::addButtons()
{
    // Deletes the old buttons, so they must no longer be children of a row. rebuildRows sees to
    // that before it calls this.
    qDeleteAll(m_toolbarButtons);
    m_toolbarButtons = QYLAnnotButtonFavoritesController::getFavAnnotButtons();
    // The mouse passes through the button to its row, which handles the click.
    for (QToolButton *b : std::as_const(m_toolbarButtons)) b->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void QYLRightToolBarView::rebuildRows()
{
    // The buttons are the rows' children: take them back before the rows go.
    for (QToolButton *b : std::as_const(m_toolbarButtons)) b->setParent(nullptr);
    // The rows are children of the column, so they go first and their list is cleared. Deleting
    // the column first would delete them too and leave m_rows full of dead pointers.
    qDeleteAll(m_rows);
    m_rows.clear();
    delete m_column;
    addButtons();
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("RightToolBarFavoriteColumn"));
    m_column->setAttribute(Qt::WA_TranslucentBackground, true);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    const int tableWidth = m_table->width();
    const int buttonY = isPad() ? 8 : 3;
    for (int i = 0; i < m_toolbarButtons.size(); ++i) {
        auto *row = new FavoriteRow(i, [this](int index) { selectRowAtIndex(index); }, m_column);
        row->setFixedHeight(rowHeight());
        QToolButton *button = m_toolbarButtons[i];
        button->setParent(row);
        // Centred across the table: x is (44 - 32) / 2 = 6 on a tablet and 4 on a phone.
        button->setGeometry(int((tableWidth - 32) / 2.0), buttonY, 32, 32);
        button->setIconSize(QSize(32, 32));
        const int tag = QYLAnnotButtonFavoritesController::tagOfButton(button);
        if (tag != QYLAnnotButtonFavoritesController::kNoTag) {
            // The colour is looked up by position, so the buttons must be in the same order as the
            // stored favourites. selectRowAtIndex relies on the same match for the tool's data.
            const QImage styled = QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(
                tag, QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(i));
            if (!styled.isNull()) {
                // The favourite's colour, 2 points in from every side.
                button->setIcon(QIcon(QPixmap::fromImage(styled)));
                button->setIconSize(QSize(28, 28));
                button->setProperty("styledImage", styled);
            }
        }
        button->show();
        m_columnLayout->addWidget(row);
        m_rows << row;
    }
    // Takes up the spare height, so a short list stays at the top with its rows close together.
    m_columnLayout->addStretch(1);
    m_table->setWidget(m_column);
}

void QYLRightToolBarView::refreshContent()
{
    rebuildRows();
    flashScrollIndicators();
}

void QYLRightToolBarView::flashScrollIndicators()
{
    // Shown as needed, so nothing appears when all rows fit. A new call during a flash restarts
    // the timer and extends it.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_flashTimer->start(kFlashMs);
}

bool QYLRightToolBarView::isFlashingScrollIndicators() const { return m_flashTimer->isActive(); }

QWidget *QYLRightToolBarView::favoriteRow(int index) const { return index >= 0 && index < m_rows.size() ? m_rows[index] : nullptr; }

// Turns a row click into a tool choice: the tool is noted as recent if its kind is recorded, and
// then the delegate gets the tag with the favourite's own data. An index outside the list is
// ignored.
void QYLRightToolBarView::selectRowAtIndex(int index)
{
    if (index < 0 || index >= m_toolbarButtons.size()) return;
    const int tag = QYLAnnotButtonFavoritesController::tagOfButton(m_toolbarButtons[index]);
    if (tag == QYLAnnotButtonFavoritesController::kNoTag) return;   // an entry without a tool
    if (isRecordedTool(tag)) updateRecentButtonWithTag(tag);
    if (m_delegate) m_delegate->toolBarDidCallFavoritesActionAtIndex(tag, QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(index));
}

void QYLRightToolBarView::editAction()
{
    if (m_delegate) m_delegate->toolBarDidShowEditFavorite(this, rectInBar(m_editButton));
}

// ---- recent tools -------------------------------------------------------------------------------

bool QYLRightToolBarView::isRecordedTool(int tag) { return tag != 3 && tag != 12 && tag != 18 && tag != 19; }

// Reads the list with the newest tool first. A stored value that is not a list gives an empty
// result, and entries that are not numbers are skipped.
QList<int> QYLRightToolBarView::recentTags()
{
    const QVariant stored = UserDefaults::standard().objectForKey(QString::fromLatin1(kRecentButtonKey));
    QList<int> tags;
    if (stored.typeId() != QMetaType::QVariantList) return tags;
    for (const QVariant &v : stored.toList())
        if (isNumber(v)) tags << v.toInt();
    return tags;
}

// Moves the tag to the front, without duplicates and with at most four entries for a list that had
// no more. From 1, 2, 4, 5, choosing 4 gives 4, 1, 2, 5, while choosing 7 drops the 5 and gives 7,
// 1, 2, 4.
void QYLRightToolBarView::updateRecentButtonWithTag(int tag)
{
    QList<int> tags = recentTags();
    int found = -1;
    for (int i = 0; i < tags.size(); ++i)
        if (tags[i] == tag) found = i;
    if (found >= 0) tags.removeAt(found);
    else if (tags.size() >= 4) tags.removeLast();
    tags.prepend(tag);
    QVariantList stored;
    for (int t : std::as_const(tags)) stored << t;
    UserDefaults::standard().setObject(QString::fromLatin1(kRecentButtonKey), stored);
    UserDefaults::standard().synchronize();
}

// ---- tool groups --------------------------------------------------------------------------------

void QYLRightToolBarView::doButtonClick(QToolButton *sender)
{
    if (!sender) return;
    const int tag = sender->property("toolTag").toInt();
    if (isRecordedTool(tag)) updateRecentButtonWithTag(tag);
    if (m_delegate) m_delegate->toolBarDidCallActionAtIndex(tag);
}

// Puts a button out of sight but keeps it alive: the holder becomes its parent and deletes it
// together with the bar.
void QYLRightToolBarView::parkButton(QToolButton *button)
{
    if (!button) return;
    button->hide();
    button->setParent(m_groupHolder);
}

void QYLRightToolBarView::showExtraButton(const QList<QToolButton *> &buttons, const QPoint &position)
{
    // An open strip goes first, so its buttons are back in the holder before the new strip takes
    // any of them.
    hideExtraButton();
    // The size starts at 0 because the strip subtracts its old width when it works out its place.
    auto *strip = new QYLRightToolBarExtendView(QRect(position, QSize(0, 0)), this);
    strip->addButtons(buttons);
    strip->show();
    strip->raise();
    m_extendView = strip;
}

void QYLRightToolBarView::hideExtraButton()
{
    if (!m_extendView) return;
    // Has to be a copy: extraButtons returns a reference to the list that the next line empties.
    QList<QToolButton *> buttons = m_extendView->extraButtons();
    m_extendView->removeAllButtons();
    for (QToolButton *b : buttons) {
        QYLRightToolBarExtendView::setBorderOfButton(b, 0);
        parkButton(b);
    }
    delete m_extendView.data();
    m_extendView = nullptr;
}

// Follows one long press: it opens the strip when the press begins, marks the button under the
// finger while it moves, and otherwise ends the press, swapping in the marked button if there is
// one. The strip closes either way.
void QYLRightToolBarView::groupLongPress(Group g, GestureRecognizer *recognizer)
{
    ToolGroup &group = m_groups[g];
    QToolButton *active = group.active;
    // Only an active button that a caller has put on the bar opens the chooser.
    if (!active || !isAncestorOf(active) || m_groupHolder->isAncestorOf(active)) return;
    const GestureRecognizer::State state = recognizer->state();
    if (state == GestureRecognizer::Began) {
        // Stays set until after the release, so that the click handler in buildGroups ignores it.
        m_longPressing = true;
        QList<QToolButton *> others;
        for (QToolButton *b : std::as_const(group.members))
            if (b != active) others << b;
        const QPoint origin = active->mapTo(this, QPoint(0, 0));
        showExtraButton(others, origin);
        return;
    }
    if (!m_extendView) return;
    QToolButton *hit = m_extendView->activeButtonAtPosition(recognizer->locationInView(m_extendView).toPoint());
    if (state == GestureRecognizer::Changed) return;
    if (hit) {
        // Read before parkButton gives the active button another parent; the chosen button takes
        // over this place and frame.
        QWidget *place = active->parentWidget();
        const QRect frame = active->geometry();
        // Taken off the strip first, because hideExtraButton below parks whatever is still on it
        // and would hide the chosen button again.
        m_extendView->removeButton(hit);
        parkButton(active);
        hit->setParent(place);
        hit->setGeometry(frame);
        hit->show();
        group.active = hit;
        // Saved as the position in the group, which buildGroups reads at the next start.
        UserDefaults::standard().setObject(QString::fromLatin1(activeIndexKey(g)), int(group.members.indexOf(hit)));
        UserDefaults::standard().synchronize();
        QYLRightToolBarExtendView::setBorderOfButton(hit, 0);
        // The finger went down on the old button, so the chosen one gets no click of its own.
        doButtonClick(hit);
    }
    hideExtraButton();
    // The release that ends the press reaches the old button after this: it is no click.
    dispatchMainAsync([self = QPointer<QYLRightToolBarView>(this)] { if (self) self->m_longPressing = false; });
}

// Numbers the groups for the tutorial keys. This is not the row order of groupTags: ink tools are
// 2 and shapes 3. The numbers are part of stored keys, so changing them would mix up which hints
// have been seen.
int QYLRightToolBarView::groupNumberOfTag(int tag)
{
    switch (tag) {
    case -4: case -3: case -2: case -1: case 5: return 1;
    case 3: case 13: case 14: case 20: return 2;
    case 0: case 1: case 2: case 7: case 8: return 3;
    case 4: case 15: return 4;
    default: return 5;
    }
}

// Shows the long-press hint and returns true if it did. The stored number is how many showings are
// left for the button's group; without one it is 1, so the first call shows the hint and stores 0,
// and the next returns false.
bool QYLRightToolBarView::showTutorialAlert(QToolButton *button)
{
    if (!button) return false;
    const QString key = QString::fromLatin1(kTutorialKey) + QString::number(groupNumberOfTag(button->property("toolTag").toInt()));
    UserDefaults &defaults = UserDefaults::standard();
    const qint64 count = defaults.contains(key) ? defaults.integerForKey(key) : 1;
    if (count <= 0) return false;
    UtilUI::displayAlertWithMessage(QYLLocalized("Tip: Long press on this button then drag to the left to expand other buttons.") +
                                        QStringLiteral("\n") +
                                        QYLLocalized("P/S: This approach works with all buttons with Three dots Indicator on the left."),
                                    0);
    defaults.setInteger(key, count - 1);
    defaults.synchronize();
    return true;
}

// Gives a view's rectangle in the bar's coordinates. A view inside the bar is mapped directly and
// one elsewhere goes through global coordinates. A view without a parent keeps its own geometry
// unchanged, and null gives an empty rectangle.
QRect QYLRightToolBarView::rectInBar(const QWidget *view) const
{
    if (!view) return {};
    if (isAncestorOf(view)) return QRect(view->mapTo(this, QPoint(0, 0)), view->size());
    if (!view->parentWidget()) return view->geometry();
    return QRect(mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->size());
}

// ---- forwarders ---------------------------------------------------------------------------------

void QYLRightToolBarView::showStampOptions(QToolButton *button)
{
    // Without a button there is no rectangle to hand over, so the delegate is not called.
    if (!button || !m_delegate) return;
    m_delegate->toolBarDidShowStampOption(this, rectInBar(button));
}

void QYLRightToolBarView::addImageStamp(QToolButton *button)
{
    if (!button || !m_delegate) return;
    m_delegate->toolBarDidShowImageStampPicker(this, rectInBar(button));
}

void QYLRightToolBarView::undoAction() { if (m_delegate) m_delegate->rightToolBarDidTapUndoButton(); }
void QYLRightToolBarView::redoAction() { if (m_delegate) m_delegate->rightToolBarDidTapRedoButton(); }
void QYLRightToolBarView::showMenuIfNeed() { if (m_delegate) m_delegate->rightToolBarViewMenuControllerIfNeed(); }

// Toggles the bar and, 300 ms later, lets the delegate deal with its menu. A pinned bar stays as
// it is, but the delegate is still called.
void QYLRightToolBarView::doShowIndicator()
{
    if (m_isShow) hideToolBar();
    else showToolBar();
    ClockTimer::singleShot(300, this, [this] { showMenuIfNeed(); });
}
