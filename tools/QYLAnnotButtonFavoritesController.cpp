/*
 * Keeps the user's favourite annotation tools in the user defaults and shows them in a grid where
 * they can be started, reordered, deleted or cleared. The static methods read and write the stored
 * list and draw an icon from an entry's tag and colour. Stored entries, m_listAnnotFavorite and
 * the model's rows are paired by position, so a change to one has to reach the others. Deleting
 * and clearing write the store first, then tell the delegate, then call rebuildButtons and
 * reloadGrid. A drag moves the model's rows live and the other two when it ends.
 */
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "frame/NavigationController.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLSwitch.h"
#include <QAbstractListModel>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QImageReader>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

namespace {
// The switch's key before the favourites had their own.
const char *const kOldShowFavoriteToolbarKey = "QYLShowFavoriteToolbar";
const QColor kAccent(255, 133, 0);
const QColor kToolInk(40, 52, 66);
// Stroke width of the coloured bars, in points. getStrikeImage also shifts its line by half of it.
constexpr double kBarWidth = 2.5;

bool isPad() { return DeviceProfile::current().isTablet(); }
double deviceScale() { return qMax(1.0, DeviceProfile::current().screenScale); }

QIcon namedIcon(const QString &name)
{
    // With no file for the name the icon stays null, and painting it draws nothing.
    const QString path = QYLNamedImage::pathForName(name);
    QIcon icon;
    if (!path.isEmpty()) icon.addFile(path);
    return icon;
}

// A named image drawn at `scale`, with its size in points; a null image when there is none.
QImage namedImageAtScale(const QString &name, double scale, QSizeF *points)
{
    const QString path = QYLNamedImage::pathForName(name);
    if (path.isEmpty()) return {};
    QImageReader reader(path);
    // The file's pixel size is taken as its size in points. A 32 x 20 file at scale 2 is decoded
    // to 64 x 40 pixels and, through the device pixel ratio, still draws as 32 x 20. `points` is
    // written only on success.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return {};
    reader.setScaledSize((QSizeF(size) * scale).toSize());
    QImage image = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);
    if (points) *points = QSizeF(size);
    return image;
}

// A transparent canvas of `size` points at `scale`.
QImage canvas(const QSizeF &size, double scale)
{
    QImage image((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels, so it has to be cleared before
    // drawing.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    return image;
}

// The "FavoriteABC" image over an S x S canvas: S the larger, s the smaller side; drawn at
// (0, (S - s) / 2). `painter` is begun on the canvas returned.
QImage markupCanvas(QPainter &painter, double *S, double *s)
{
    const double scale = deviceScale();
    QSizeF size;
    const QImage abc = namedImageAtScale(QStringLiteral("FavoriteABC"), scale, &size);
    // Without the image, `size` keeps QSizeF's default of -1 x -1, so both sides come out negative
    // and the fallbacks 32 and 20 apply.
    const double big = qMax(size.width(), size.height());
    const double small = qMin(size.width(), size.height());
    *S = big > 0 ? big : 32;
    *s = small > 0 ? small : 20;
    QImage image = canvas(QSizeF(*S, *S), scale);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 32 x 20 image the canvas is 32 x 32 and the image lies at (0, 6), centred vertically.
    if (!abc.isNull())
        painter.drawImage(QRectF(0, (*S - *s) / 2, std::floor(size.width()), std::floor(size.height())), abc);
    return image;
}

// Flat caps stop the stroke exactly at its end points, so its length is that of the line.
QPen barPen(const QColor &color) { return QPen(color, kBarWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin); }

QString key(const char *name) { return QString::fromLatin1(name); }

UserDefaults &defaults() { return UserDefaults::standard(); }

// The tag of a stored entry; false when the entry or its "annotType" is not a number.
bool entryTag(const QVariant &entry, int *tag)
{
    // The type is checked before converting because QVariant would also turn text such as "3" into
    // a number. An entry like that counts as having no tag.
    if (entry.typeId() != QMetaType::QVariantMap) return false;
    const QVariant type = entry.toMap().value(QStringLiteral("annotType"));
    bool ok = false;
    switch (type.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::Bool:
        *tag = type.toInt(&ok);
        return ok;
    default:
        return false;
    }
}

void store(const QVariantList &list)
{
    // The list replaces the stored one as a whole, so callers read it, change their copy and hand
    // the complete copy back.
    defaults().setObject(key(QYLAnnotButtonFavoritesController::kListKey), list);
    defaults().synchronize();
}

// Something that is not a number reads as 0, and the bounds keep the result within what QColor's
// float constructors accept.
double component(const QVariant &v) { return qBound(0.0, v.toDouble(), 1.0); }
}

bool QYLAnnotButtonFavoritesController::isShowFavoriteToolbar()
{
    UserDefaults &d = defaults();
    // A value under the new key wins over the old one. With neither key present the answer below
    // is false.
    if (!d.contains(key(kDisplayKey)) && d.contains(key(kOldShowFavoriteToolbarKey))) {
        // The earlier setting, taken over once.
        d.setBool(key(kDisplayKey), d.boolForKey(key(kOldShowFavoriteToolbarKey)));
        d.removeObject(key(kOldShowFavoriteToolbarKey));
        d.synchronize();
    }
    return d.objectForKey(key(kDisplayKey)).isValid() && d.boolForKey(key(kDisplayKey));
}

void QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(bool show)
{
    defaults().setBool(key(kDisplayKey), show);
    // Dropped here too, since a left-over old value would be taken up again if the new key were
    // ever removed.
    defaults().removeObject(key(kOldShowFavoriteToolbarKey));
    defaults().synchronize();
}

QVariantList QYLAnnotButtonFavoritesController::getFavAnnotList(bool *stored)
{
    // `stored` tells a missing list from a saved but empty one, which the returned list alone
    // cannot show.
    if (stored) *stored = defaults().objectForKey(key(kListKey)).isValid();
    return defaults().arrayForKey(key(kListKey));
}

void QYLAnnotButtonFavoritesController::saveFavAnnotList(const QVariantList &list) { store(list); }

// `data` is stored as the complete entry, so it has to carry "annotType" and "annotData" itself.
// Without a numeric "annotType", getFavAnnotButtons makes a placeholder for it. The new entry goes
// to the front, which moves the others down one index, and duplicates are not looked for here.
void QYLAnnotButtonFavoritesController::addFavorites(int tag, const QVariantMap &data)
{
    (void)tag;
    QVariantList list = getFavAnnotList();
    list.prepend(data);
    store(list);
}

// Removes the first entry with this tag and leaves later ones in place: from tags 3, 0, 3 a call
// for 3 leaves 0, 3.
void QYLAnnotButtonFavoritesController::removeFavoritesByType(int tag)
{
    QVariantList list = getFavAnnotList();
    for (int i = 0; i < list.size(); ++i) {
        int t = 0;
        if (entryTag(list.at(i), &t) && t == tag) {
            list.removeAt(i);
            store(list);
            return;
        }
    }
    store(list);
}

// Both the tag and the complete property map have to be equal, so the same tool in another colour
// is a different favourite. An entry without "annotData" does not match, even against an empty
// map.
bool QYLAnnotButtonFavoritesController::isFavoriteAnnot(int tag, const QVariantMap &annotData)
{
    for (const QVariant &entry : getFavAnnotList()) {
        int t = 0;
        if (entryTag(entry, &t) && t == tag && entry.toMap().value(QStringLiteral("annotData")) == QVariant(annotData)) return true;
    }
    return false;
}

// These are the tags whose icon shows a colour: the four markup tools with negative tags and the
// rows with `bar` set in getDrawingImageByAnnotType. The two places have to be changed together to
// keep that so.
bool QYLAnnotButtonFavoritesController::shouldSavePropertiesForAnnot(int tag)
{
    switch (tag) {
    case -4: case -3: case -2: case -1: case 0: case 1: case 2: case 3: case 5: case 7: case 8: case 20: return true;
    default: return false;
    }
}

// Placeholders from getFavAnnotButtons are given no "toolTag", so they answer kNoTag, which the
// grid takes to mean that there is no tool to draw or start.
int QYLAnnotButtonFavoritesController::tagOfButton(const QToolButton *button)
{
    if (!button) return kNoTag;
    const QVariant tag = button->property("toolTag");
    return tag.isValid() ? tag.toInt() : kNoTag;
}

// A placeholder can still carry its entry's tag as "favoriteTag". Looking there first lets the
// grid show a title for a tool that has no button.
int QYLAnnotButtonFavoritesController::storedTagOfButton(const QToolButton *button)
{
    if (!button) return kNoTag;
    const QVariant tag = button->property("favoriteTag");
    return tag.isValid() ? tag.toInt() : tagOfButton(button);
}

// Gives one button for each stored entry, in the same order. The caller takes the buttons over:
// placeholders are created without a parent, and rebuildButtons gives them one and deletes them
// later.
QList<QToolButton *> QYLAnnotButtonFavoritesController::getFavAnnotButtons()
{
    QList<QToolButton *> buttons;
    buttons.reserve(10);
    for (const QVariant &entry : getFavAnnotList()) {
        int tag = 0;
        const bool tagged = entryTag(entry, &tag);
        QToolButton *button = tagged ? QYLRightToolBarView::buttonWithTag(tag) : nullptr;
        if (!button) {
            // No tool for this entry: a placeholder keeps the buttons paired with the entries.
            button = new QToolButton;
            button->setAutoRaise(true);
            button->setEnabled(false);
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
            if (tagged) button->setProperty("favoriteTag", tag);
        }
        buttons << button;
    }
    return buttons;
}

// An index out of range gives an empty map. Otherwise "annotData" is a map in the answer, so
// callers can read from it without a type check; the stored entry itself is not changed.
QVariantMap QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(int index)
{
    const QVariantList list = getFavAnnotList();
    if (index < 0 || index >= list.size()) return {};
    QVariantMap entry = list.at(index).toMap();
    const QVariant data = entry.value(QStringLiteral("annotData"));
    if (data.typeId() != QMetaType::QVariantMap) entry.insert(QStringLiteral("annotData"), QVariantMap());
    return entry;
}

// The number of components picks the colour space: 1 is grey, 3 is RGB, 4 is CMYK. [0.5] gives a
// mid grey and [0, 1, 1, 0] gives red. A missing or empty "C" is transparent and a malformed one
// is an invalid QColor; the drawing methods paint both as transparent.
QColor QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(int index)
{
    const QVariant c = getAnnotDataAtIndex(index).value(QStringLiteral("annotData")).toMap().value(QStringLiteral("C"));
    if (!c.isValid()) return QColor(Qt::transparent);   // no "C": the clear colour
    if (c.typeId() != QMetaType::QVariantList) return QColor();
    const QVariantList v = c.toList();
    switch (v.size()) {
    case 0: return QColor(Qt::transparent);
    case 1: return QColor::fromRgbF(float(component(v[0])), float(component(v[0])), float(component(v[0])));
    case 3: return QColor::fromRgbF(float(component(v[0])), float(component(v[1])), float(component(v[2])));
    case 4: {
        QColor cmyk = QColor::fromCmykF(float(component(v[0])), float(component(v[1])), float(component(v[2])), float(component(v[3])));
        return cmyk.toRgb();
    }
    default: return QColor();
    }
}

// The four negative tags are drawn over the shared "FavoriteABC" image, the others from their own
// image. A tag or image that is not found there gives a null image, so callers have to check for
// it.
QImage QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(int tag, const QColor &color)
{
    switch (tag) {
    case -4: return getHighLightImage(color);
    case -3: return getUnderLineImage(color);
    case -2: return getStrikeImage(color);
    case -1: return getSquigglyImage(color);
    default: return getDrawingImageByAnnotType(tag, color);
    }
}

QImage QYLAnnotButtonFavoritesController::getHighLightImage(const QColor &color)
{
    QPainter painter;
    double S = 0, s = 0;
    QImage image = markupCanvas(painter, &S, &s);
    // Multiply lets the dark parts of the image show through the band. With S = 32 and s = 20 the
    // band starts at y = 5 and is 22 high, one point beyond the image above and below. An invalid
    // QColor would paint black, hence the change to transparent.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.fillRect(QRectF(0, (S - s - 2) / 2, S, s + 2), color.isValid() ? color : QColor(Qt::transparent));
    // Ended before the return, so that the painter has let go of the image when the caller gets
    // it.
    painter.end();
    return image;
}

QImage QYLAnnotButtonFavoritesController::getUnderLineImage(const QColor &color)
{
    QPainter painter;
    double S = 0, s = 0;
    QImage image = markupCanvas(painter, &S, &s);
    painter.setPen(barPen(color.isValid() ? color : QColor(Qt::transparent)));
    // With S = 32 the line runs at 25.5 and its stroke covers 24.25 to 26.75.
    painter.drawLine(QPointF(0, S - 6.5), QPointF(S, S - 6.5));
    painter.end();
    return image;
}

QImage QYLAnnotButtonFavoritesController::getStrikeImage(const QColor &color)
{
    QPainter painter;
    double S = 0, s = 0;
    QImage image = markupCanvas(painter, &S, &s);
    painter.setPen(barPen(color.isValid() ? color : QColor(Qt::transparent)));
    // Half the bar width is added so that the stroke's upper edge, not its middle, lies on the
    // canvas's centre: with S = 32 the line runs at 17.25 and covers 16 to 18.5.
    painter.drawLine(QPointF(0, (S + kBarWidth) / 2), QPointF(S, (S + kBarWidth) / 2));
    painter.end();
    return image;
}

QImage QYLAnnotButtonFavoritesController::getSquigglyImage(const QColor &color)
{
    QPainter painter;
    double S = 0, s = 0;
    QImage image = markupCanvas(painter, &S, &s);
    const double y = S - 6.5;
    double x = 0;
    QPainterPath path(QPointF(x, y));
    // Each turn draws one wave 8 points long, a crest and a trough. The control points lie 2
    // points off the line, which bends a quadratic curve by 1 point.
    for (int i = 0, n = int(std::floor(S / 8)); i < n; ++i) {
        path.quadTo(QPointF(x + 2, y - 2), QPointF(x + 4, y));
        path.quadTo(QPointF(x + 6, y + 2), QPointF(x + 8, y));
        x += 8;
    }
    // Fills the rest of the width with one crest. S = 30 gives three waves up to x = 24 and a last
    // curve from 24 to 30; with S = 32 four waves fill the width and this curve has no length.
    path.quadTo(QPointF(x + (S - x) / 2, y - 2), QPointF(S, y));
    painter.setPen(barPen(color.isValid() ? color : QColor(Qt::transparent)));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.end();
    return image;
}

QImage QYLAnnotButtonFavoritesController::getDrawingImageByAnnotType(int tag, const QColor &color)
{
    // `bar` marks the tools that get a colour bar under their shape; for the others `color` has no
    // effect.
    struct Tool { int tag; const char *image; bool bar; };
    static const Tool tools[] = {
        { 0, "Line", true },        { 1, "Rectangle", true },  { 2, "Oval", true },      { 3, "Pen", true },
        { 4, "Freetext", false },   { 5, "Sticky Notes", true }, { 6, "Record", false }, { 7, "Polygon", true },
        { 8, "Polyline", true },    { 9, "Link", false },      { 12, "Signature", false }, { 13, "Eraser", false },
        { 14, "Lasso", false },     { 15, "Call-out", false }, { 16, "Stamp", false },   { 17, "Image", false },
        { 19, "Customer-Signature", false }, { 20, "Highlighter", true },
    };
    const Tool *tool = nullptr;
    for (const Tool &t : tools)
        if (t.tag == tag) tool = &t;
    // Tags without a row, such as 10, 11 and 18, end here.
    if (!tool) return {};
    const double scale = deviceScale();
    QSizeF size;
    QImage shape = namedImageAtScale(QString::fromLatin1(tool->image), scale, &size);
    if (shape.isNull()) return {};
    {
        // The tool's shape in the tool colour, through its alpha.
        QPainter p(&shape);
        // SourceIn keeps the alpha of the shape and replaces its colours. The block ends this
        // painter before `shape` is drawn onto the canvas.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), size), kToolInk);
    }
    const double w = size.width();
    const double h = size.height();
    // The 4 points below the shape are added for tools without a bar too, so their icons have the
    // same proportions. For h = 24 the bar's middle is at 27 and its upper edge at 25.75, a gap of
    // 1.75 under the shape.
    QImage image = canvas(QSizeF(w, h + 4), scale);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QRectF(0, 0, w, h), shape);
    if (tool->bar) {
        painter.setPen(barPen(color.isValid() ? color : QColor(Qt::transparent)));
        painter.drawLine(QPointF(0, h + 3), QPointF(w, h + 3));
    }
    painter.end();
    return image;
}

void QYLAnnotButtonFavoritesController::removeFavoritesAtIndex(int index)
{
    QVariantList list = getFavAnnotList();
    // An index out of range leaves the list as it is, and it is written back unchanged.
    if (index >= 0 && index < list.size()) list.removeAt(index);
    store(list);
}

// ---- the screen ---------------------------------------------------------------------------------

// The favourites in the grid's order (a drag moves them live).
class FavoritesGridModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // The model keeps bare pointers and does not own the buttons. The screen has to empty it
    // before deleting them, since data() reads their properties.
    void reset(const QList<QToolButton *> &buttons)
    {
        beginResetModel();
        m_buttons = buttons;
        endResetModel();
    }
    QToolButton *buttonAt(int row) const { return row >= 0 && row < m_buttons.size() ? m_buttons[row] : nullptr; }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : int(m_buttons.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        QToolButton *b = buttonAt(index.row());
        if (!b) return {};
        const int tag = QYLAnnotButtonFavoritesController::storedTagOfButton(b);
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return tag == QYLAnnotButtonFavoritesController::kNoTag ? QString() : QYLAnnotButtonManagerControler::titleAnnotByTag(tag);
        if (role == Qt::UserRole) return tag;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void move(int from, int to)
    {
        if (from == to || !buttonAt(from) || !buttonAt(to)) return;
        // beginMoveRows wants the row in front of which the item lands, counted before the move,
        // while QList::move wants the final index. Moving 1 to 3 passes 4 here, and moving 3 to 1
        // passes 1.
        beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        m_buttons.move(from, to);
        endMoveRows();
    }

private:
    QList<QToolButton *> m_buttons;
};

namespace {
// An item: the favourite's icon over (0, 0, w, h - 20), drawn for each paint from the stored
// entry at that place, its title at (0, h - 40, w, 34), and the delete badge while editing.
class FavoriteCellDelegate : public QStyledItemDelegate {
public:
    FavoriteCellDelegate(QYLAnnotButtonFavoritesController *screen, FavoritesGridModel *model)
        : QStyledItemDelegate(screen), m_screen(screen), m_model(model) {}
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const QSizeF s = m_screen->itemSize();
        // Cut down rather than rounded, so that the cells of a row do not outgrow the width
        // planned in itemSize: 101.67 becomes 101.
        return QSize(int(s.width()), int(s.height()));
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        painter->save();
        painter->setClipRect(r);
        if (option.state & QStyle::State_Selected) {
            QColor selected = kAccent;
            selected.setAlphaF(0.6f);
            painter->fillRect(r, selected);
        }
        const int row = index.row();
        QToolButton *button = m_model->buttonAt(row);
        const QRect imageRect(r.x(), r.y(), r.width(), qMax(0, r.height() - 20));
        const int tag = QYLAnnotButtonFavoritesController::tagOfButton(button);
        // A placeholder has no tool tag and is painted with its title but no icon.
        if (tag != QYLAnnotButtonFavoritesController::kNoTag) {
            // The stored entry at this place: the store and the grid move together.
            const int storedTag = QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(row).value(QStringLiteral("annotType")).toInt();
            const QImage image = QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(
                storedTag, QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(row));
            if (!image.isNull()) {
                QSizeF drawn = QSizeF(image.size()) / image.devicePixelRatio();
                // The icon may fill 60 % of the image area and is scaled up as well as down. In a
                // 100 x 120 cell the area is 100 x 100, so a 32 x 32 image is drawn at 60 x 60.
                const QSizeF room(imageRect.width() * 0.6, imageRect.height() * 0.6);
                drawn.scale(room, Qt::KeepAspectRatio);
                // QRect::center() is a whole pixel: for a width of 101 it is 50, and the added 0.5
                // gives the true middle, 50.5.
                const QRectF target(imageRect.center().x() - drawn.width() / 2 + 0.5, imageRect.center().y() - drawn.height() / 2 + 0.5,
                                    drawn.width(), drawn.height());
                painter->setRenderHint(QPainter::SmoothPixmapTransform);
                painter->drawImage(target, image);
            }
        }
        QFont font = painter->font();
        font.setPixelSize(13);
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect titleRect(r.x(), r.y() + r.height() - 40, r.width(), 34);
        painter->drawText(titleRect, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextWordWrap, index.data(Qt::DisplayRole).toString());
        // Has to cover the same 30 x 30 corner as deleteBadgeRect, which decides whether a tap hit
        // the badge.
        if (m_screen->isEditing()) namedIcon(QStringLiteral("page_close")).paint(painter, QRect(r.topLeft(), QSize(30, 30)));
        painter->restore();
    }

private:
    QYLAnnotButtonFavoritesController *m_screen;
    FavoritesGridModel *m_model;
};
}

QYLAnnotButtonFavoritesController::QYLAnnotButtonFavoritesController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLAnnotButtonFavoritesController"));
    setWindowTitle(isPad() ? QString() : QYLLocalized("Favorites"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // A parent that stays hidden: the buttons carry the tags for the grid, which paints the
    // favourites itself.
    m_buttonHolder = new QWidget(this);
    m_buttonHolder->hide();
    // Qt holds back a hidden widget's resize event until it is shown, so resizeEvent does not run
    // here, before m_grid exists. The layoutViews() call at the end makes the first layout.
    if (isPad()) {
        resize(320, 460);
    } else {
        const QScreen *screen = QGuiApplication::primaryScreen();
        resize(screen ? screen->availableGeometry().size() : QSize(320, 480));
    }

    m_grid = new QYLReorderableGridView(this);
    m_grid->setObjectName(QStringLiteral("FavoritesGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setFlow(QListView::LeftToRight);
    m_grid->setWrapping(true);
    m_grid->setResizeMode(QListView::Adjust);
    // Turns off QListView's own item dragging. Reordering goes through the data source and drag
    // delegate set below.
    m_grid->setMovement(QListView::Static);
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(5);
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->viewport()->setAutoFillBackground(false);
    m_grid->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_model = new FavoritesGridModel(this);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(new FavoriteCellDelegate(this, m_model));
    m_grid->setDataSource(this);
    m_grid->setDragDelegate(this);
    connect(m_grid, &QYLReorderableGridView::itemTapped, this, [this](const QModelIndex &index, const QPoint &pos) {
        // deleteBadgeRect is in viewport coordinates, so `pos` has to be too. While editing, a tap
        // beside the badge goes on to didSelectItemAtRow, which then starts nothing.
        if (m_editing && deleteBadgeRect(index.row()).contains(pos)) {
            doDeleteCell(index.row());
            return;
        }
        didSelectItemAtRow(index.row());
    });

    // The tool bar: Edit, the display switch and its label, Clear All.
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("FavoritesToolbar"));
    m_toolbar->setStyleSheet(QStringLiteral("QToolBar { background: white; border: none; } QToolButton { color: #ff8500; }"));
    m_editButton = new QToolButton(m_toolbar);
    m_editButton->setObjectName(QStringLiteral("FavoritesEdit"));
    m_editButton->setText(QYLLocalized("Edit"));
    connect(m_editButton, &QToolButton::clicked, this, [this] { doEditFavorites(); });
    m_toolbar->addWidget(m_editButton);
    // This spacer and space2 share the free width, which keeps the switch and its label between
    // the two buttons.
    auto *space1 = new QWidget(m_toolbar);
    space1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space1);
    m_switch = new QYLSwitch(m_toolbar);
    m_switch->setObjectName(QStringLiteral("FavoritesDisplaySwitch"));
    m_switch->setProperty("onTintColor", QColor(kAccent));
    m_switch->setProperty("tintColor", QColor(0xdd, 0xdd, 0xdd));
    // Set before the connection, so that loading the saved state cannot be taken for a change by
    // the user and written back.
    m_switch->setOn(isShowFavoriteToolbar());
    connect(m_switch, &QYLSwitch::valueChanged, this, [this](bool on) { didChangeFavoriteSwitch(on); });
    m_toolbar->addWidget(m_switch);
    m_switchLabel = new QLabel(QYLLocalized("Display"), m_toolbar);
    m_switchLabel->setObjectName(QStringLiteral("FavoritesDisplayLabel"));
    m_switchLabel->setFixedSize(70, 30);
    m_switchLabel->setStyleSheet(QStringLiteral("color: rgb(255, 133, 0);"));
    m_toolbar->addWidget(m_switchLabel);
    auto *space2 = new QWidget(m_toolbar);
    space2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space2);
    m_clearButton = new QToolButton(m_toolbar);
    m_clearButton->setObjectName(QStringLiteral("FavoritesClearAll"));
    m_clearButton->setText(QYLLocalized("Clear All"));
    connect(m_clearButton, &QToolButton::clicked, this, [this] { doClearFavorites(); });
    m_toolbar->addWidget(m_clearButton);

    if (!isPad()) {
        m_cancel = new QToolButton(this);
        m_cancel->setObjectName(QStringLiteral("FavoritesClose"));
        m_cancel->setFixedSize(32, 32);
        m_cancel->setAutoRaise(true);
        QImage arrow = namedIcon(QStringLiteral("arrowDown")).pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // Tints the arrow: its alpha stays and its colours become the accent colour.
            QPainter p(&arrow);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(arrow.rect(), kAccent);
        }
        m_cancel->setIcon(QIcon(QPixmap::fromImage(arrow)));
        m_cancel->setIconSize(QSize(28, 28));
        m_cancel->setProperty("imageName", QStringLiteral("arrowDown"));
        connect(m_cancel, &QToolButton::clicked, this, [this] { pressOnCancel(); });
    }

    rebuildButtons();
    layoutViews();
    reloadGrid();
}

QYLAnnotButtonFavoritesController::~QYLAnnotButtonFavoritesController()
{
    // The grid is a child widget and is deleted only after this body, by the base class, so its
    // ways back into this object are cut first. The model is emptied before the buttons go because
    // it still points to them.
    m_grid->setDataSource(nullptr);
    m_grid->setDragDelegate(nullptr);
    m_grid->disconnect(this);
    m_model->reset({});
    qDeleteAll(m_listAnnotFavorite);
}

// The drag is cancelled while its rows still exist, and the model lets go of the buttons before
// they are deleted. This leaves the grid empty, so reloadGrid() has to follow.
void QYLAnnotButtonFavoritesController::rebuildButtons()
{
    if (m_grid->isDragging()) m_grid->cancelDragging();
    m_model->reset({});
    qDeleteAll(m_listAnnotFavorite);
    m_listAnnotFavorite = getFavAnnotButtons();
    for (QToolButton *b : m_listAnnotFavorite) b->setParent(m_buttonHolder);
}

int QYLAnnotButtonFavoritesController::gridInset() const { return isPad() ? 15 : 10; }

// The cell follows from the screen's size. A tablet 320 wide has e = 290 and ceil(230 / 3) = 77,
// so 77 x 97. A phone of 375 x 667 has e = 355 and 305 / 3 = 101.67, plus 20 in height. Turned to
// 667 x 375, the ratio 1.78 is above 1.5, so five columns of (647 - 60) / 5 = 117.4, square. At
// 480 x 320 the ratio is just 1.5, which gives four columns.
QSizeF QYLAnnotButtonFavoritesController::itemSize() const
{
    // e: the grid's width less its insets.
    const double e = width() - 2.0 * gridInset();
    if (isPad()) {
        const double w = std::ceil((e - 60) / 3);
        return QSizeF(w, w + 20);
    }
    if (width() > height()) {
        const int n = double(width()) / double(qMax(1, height())) > 1.5 ? 5 : 4;
        const double w = (e - (10.0 * n + 10)) / n;
        return QSizeF(w, w);
    }
    const double w = (e - 50) / 3;
    return QSizeF(w, w + 20);
}

// A row outside the model has no valid cell and gives an empty rectangle, which contains no point.
QRect QYLAnnotButtonFavoritesController::deleteBadgeRect(int row) const
{
    const QRect cell = m_grid->visualRect(m_model->index(row));
    return cell.isValid() ? QRect(cell.topLeft(), QSize(30, 30)) : QRect();
}

void QYLAnnotButtonFavoritesController::layoutViews()
{
    const int w = width();
    const int h = height();
    const int inset = gridInset();
    // The list view puts its spacing around the outer items as well, so it is taken off the
    // margin: 15 - 5 = 10 on tablets and 10 - 5 = 5 on phones.
    const int edge = inset - m_grid->spacing();
    if (isPad()) {
        // The tool bar is the title: on the screen's top when no navigation bar holds it.
        const bool onBar = m_toolbar->parentWidget() != this;
        if (!onBar) m_toolbar->setGeometry(0, 0, w, 44);
        const int top = onBar ? 0 : 44;
        // At a height of 460 with the tool bar on this screen, the grid starts at 54 and is 346
        // high. With the tool bar elsewhere it starts at 10 and is 440 high, as neither the 44
        // above nor the 50 below is kept free.
        m_grid->setGeometry(edge, top + edge, qMax(0, w - 2 * edge), qMax(0, h - top - 50 - 2 * edge + (onBar ? 50 : 0)));
    } else {
        m_toolbar->setGeometry(0, h - 44, w, 44);
        m_grid->setGeometry(edge, edge, qMax(0, w - 2 * edge), qMax(0, h - 50 - 2 * edge));
    }
}

void QYLAnnotButtonFavoritesController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutViews();
    // itemSize() depends on the screen's size, so the cells have to be measured and placed again.
    m_grid->doItemsLayout();
}

// Runs at each show and so has to bear repetition: the close button is handed to the bar only
// while it has another parent. On tablets, or without a navigation controller, nothing is changed.
void QYLAnnotButtonFavoritesController::placeOnNavigationBar()
{
    NavigationController *navigation = NavigationController::of(this);
    if (!navigation || isPad()) return;
    if (m_cancel && m_cancel->parentWidget() != navigation->navigationBar()) {
        m_cancel->show();
        navigation->navigationBar()->setRightWidget(m_cancel);
    }
    navigation->navigationBar()->backButton()->hide();
}

void QYLAnnotButtonFavoritesController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeOnNavigationBar();
    // The tool bar may have got another parent since the last layout, which changes where the grid
    // starts.
    layoutViews();
}

// Shows m_listAnnotFavorite as it stands and does not read the list from the store, so after a
// change there rebuildButtons() has to come first.
void QYLAnnotButtonFavoritesController::reloadGrid()
{
    if (m_grid->isDragging()) m_grid->cancelDragging();
    m_model->reset(m_listAnnotFavorite);
    m_grid->clearSelection();
    m_grid->viewport()->update();
}

void QYLAnnotButtonFavoritesController::pressOnCancel()
{
    if (m_dismiss) m_dismiss();
}

void QYLAnnotButtonFavoritesController::didSelectItemAtRow(int row)
{
    m_grid->clearSelection();
    if (m_editing) return;
    QToolButton *button = m_model->buttonAt(row);
    const int tag = tagOfButton(button);
    if (tag == kNoTag) return;   // a placeholder starts nothing
    // Tag, entry and delegate are held in locals because m_dismiss() may destroy this screen;
    // after that call no member is touched.
    const QVariantMap entry = getAnnotDataAtIndex(row);
    QYLRightToolBarViewDelegate *delegate = m_delegate;
    if (isPad()) {
        // The viewer closes its popover when it starts the tool.
        if (delegate) delegate->toolBarDidCallFavoritesActionAtIndex(tag, entry);
        return;
    }
    // A phone closes the screen first.
    if (m_dismiss) m_dismiss();
    if (delegate) delegate->toolBarDidCallFavoritesActionAtIndex(tag, entry);
}

void QYLAnnotButtonFavoritesController::doEditFavorites()
{
    m_editing = !m_editing;
    m_editButton->setText(m_editing ? QYLLocalized("Done") : QYLLocalized("Edit"));
    m_editButton->setProperty("doneStyle", m_editing);
    QFont f = m_editButton->font();
    f.setBold(m_editing);
    m_editButton->setFont(f);
    // Repaints the cells so that the delete badges appear or go, and ends a drag that is still
    // running.
    reloadGrid();
}

// The store is changed before rebuildButtons(), which builds from it. The delegate is told in
// between, when the store is already new but the grid still has the old rows.
void QYLAnnotButtonFavoritesController::doDeleteCell(int row)
{
    if (row < 0 || row >= m_model->rowCount()) return;
    removeFavoritesAtIndex(row);
    if (m_delegate) m_delegate->toolBarDidChangeFavorite();
    rebuildButtons();
    reloadGrid();
}

void QYLAnnotButtonFavoritesController::doClearFavorites()
{
    // Removes the key instead of saving an empty list, so that getFavAnnotList() can report the
    // list as not stored.
    UserDefaults::standard().removeObject(key(kListKey));
    if (m_delegate) m_delegate->toolBarDidChangeFavorite();
    rebuildButtons();
    reloadGrid();
}

void QYLAnnotButtonFavoritesController::didChangeFavoriteSwitch(bool on)
{
    // Saved before the delegate is told, so that a delegate asking isShowFavoriteToolbar() gets
    // the new state.
    setShowFavoriteToolbar(on);
    if (m_delegate) m_delegate->toolBarDidShowHideFavorite();
}

bool QYLAnnotButtonFavoritesController::canMoveItem(QYLReorderableGridView *, const QModelIndex &index) { return index.isValid(); }

// Moves the model's row and notes where it is now; the store is left for didEndDragging. Steps
// from 0 to 1 and from 1 to 2 end with m_oldIndex 0 and m_newIndex 2, and one move from 0 to 2
// gives the same order.
void QYLAnnotButtonFavoritesController::moveItem(QYLReorderableGridView *, int from, int to)
{
    m_model->move(from, to);
    m_newIndex = to;
}

// Both indexes start at the same row, so a drag without a move is seen as no change when it ends.
void QYLAnnotButtonFavoritesController::didBeginDragging(QYLReorderableGridView *, const QModelIndex &index)
{
    m_oldIndex = index.row();
    m_newIndex = index.row();
}

void QYLAnnotButtonFavoritesController::didEndDragging(QYLReorderableGridView *, const QModelIndex &)
{
    if (m_oldIndex == m_newIndex) return;
    const int from = m_oldIndex;
    const int to = m_newIndex;
    // Makes a second call for the same drag return at the check above instead of moving the entry
    // again.
    m_oldIndex = m_newIndex;
    if (from < 0 || from >= m_listAnnotFavorite.size() || to < 0 || to >= m_listAnnotFavorite.size()) return;
    // The grid has moved the item already; the buttons and the stored entries follow it.
    m_listAnnotFavorite.move(from, to);
    QVariantList stored = getFavAnnotList();
    // If the stored list has become too short for these positions since the buttons were built, it
    // is left as it is.
    if (from < stored.size() && to < stored.size()) {
        stored.move(from, to);
        saveFavAnnotList(stored);
    }
    if (m_delegate) m_delegate->toolBarDidChangeFavorite();
}
