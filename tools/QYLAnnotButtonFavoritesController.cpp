#include "tools/QYLAnnotButtonFavoritesController.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include "widgets/QYLNamedImage.h"
#include <QCheckBox>
#include <QIcon>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The switch's key before the favourites had their own.
const char *const kOldShowFavoriteToolbarKey = "QYLShowFavoriteToolbar";
// The size the styled favourite icons are drawn at (four times the 32-point buttons' images,
// so they stay sharp when scaled).
constexpr int kStyledIconSize = 96;

QString key(const char *name) { return QString::fromLatin1(name); }

UserDefaults &defaults() { return UserDefaults::standard(); }

// The tag of a stored entry; false when the entry or its "annotType" is not a number.
bool entryTag(const QVariant &entry, int *tag)
{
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
    defaults().setObject(key(QYLAnnotButtonFavoritesController::kListKey), list);
    defaults().synchronize();
}

double component(const QVariant &v) { return qBound(0.0, v.toDouble(), 1.0); }
}

QYLAnnotButtonFavoritesController::QYLAnnotButtonFavoritesController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLAnnotButtonFavoritesController"));
    setWindowTitle(QYLLocalized("Favorites"));
    auto *layout = new QVBoxLayout(this);
    m_show = new QCheckBox(QYLLocalized("Show Favorites Toolbar"), this);
    m_show->setObjectName(QStringLiteral("FavoritesShowToolbar"));
    m_show->setChecked(isShowFavoriteToolbar());
    layout->addWidget(m_show);
    layout->addStretch(1);
    connect(m_show, &QCheckBox::toggled, this, [this](bool on) {
        setShowFavoriteToolbar(on);
        if (m_delegate) m_delegate->toolBarDidShowHideFavorite();
    });
    resize(260, 120);
}

bool QYLAnnotButtonFavoritesController::isShowFavoriteToolbar()
{
    UserDefaults &d = defaults();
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
    defaults().removeObject(key(kOldShowFavoriteToolbarKey));
    defaults().synchronize();
}

QVariantList QYLAnnotButtonFavoritesController::getFavAnnotList(bool *stored)
{
    if (stored) *stored = defaults().objectForKey(key(kListKey)).isValid();
    return defaults().arrayForKey(key(kListKey));
}

void QYLAnnotButtonFavoritesController::saveFavAnnotList(const QVariantList &list) { store(list); }

void QYLAnnotButtonFavoritesController::addFavorites(int tag, const QVariantMap &data)
{
    (void)tag;
    QVariantList list = getFavAnnotList();
    list.prepend(data);
    store(list);
}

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

bool QYLAnnotButtonFavoritesController::isFavoriteAnnot(int tag, const QVariantMap &annotData)
{
    for (const QVariant &entry : getFavAnnotList()) {
        int t = 0;
        if (entryTag(entry, &t) && t == tag && entry.toMap().value(QStringLiteral("annotData")) == QVariant(annotData)) return true;
    }
    return false;
}

bool QYLAnnotButtonFavoritesController::shouldSavePropertiesForAnnot(int tag)
{
    switch (tag) {
    case -4: case -3: case -2: case -1: case 0: case 1: case 2: case 3: case 5: case 7: case 8: case 20: return true;
    default: return false;
    }
}

int QYLAnnotButtonFavoritesController::tagOfButton(const QToolButton *button)
{
    if (!button) return kNoTag;
    const QVariant tag = button->property("toolTag");
    return tag.isValid() ? tag.toInt() : kNoTag;
}

QList<QToolButton *> QYLAnnotButtonFavoritesController::getFavAnnotButtons()
{
    QList<QToolButton *> buttons;
    for (const QVariant &entry : getFavAnnotList()) {
        int tag = 0;
        QToolButton *button = entryTag(entry, &tag) ? QYLRightToolBarView::buttonWithTag(tag) : nullptr;
        if (!button) {
            // No tool for this entry: an empty button keeps the rows paired with the entries.
            button = new QToolButton;
            button->setAutoRaise(true);
            button->setEnabled(false);
            button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        }
        buttons << button;
    }
    return buttons;
}

QVariantMap QYLAnnotButtonFavoritesController::getAnnotDataAtIndex(int index)
{
    const QVariantList list = getFavAnnotList();
    if (index < 0 || index >= list.size()) return {};
    QVariantMap entry = list.at(index).toMap();
    const QVariant data = entry.value(QStringLiteral("annotData"));
    if (data.typeId() != QMetaType::QVariantMap) entry.insert(QStringLiteral("annotData"), QVariantMap());
    return entry;
}

QColor QYLAnnotButtonFavoritesController::getAnnotColorAtIndex(int index)
{
    const QVariant c = getAnnotDataAtIndex(index).value(QStringLiteral("annotData")).toMap().value(QStringLiteral("C"));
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

QImage QYLAnnotButtonFavoritesController::getAnnotButtonImageByType(int tag, const QColor &color)
{
    if (!color.isValid() || color.alpha() == 0) return {};
    std::unique_ptr<QToolButton> button(QYLRightToolBarView::buttonWithTag(tag));
    if (!button) return {};
    const QString path = QYLNamedImage::pathForName(button->property("imageName").toString());
    if (path.isEmpty()) return {};
    QImage image = QIcon(path).pixmap(QSize(kStyledIconSize, kStyledIconSize)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    // The drawing's shape in the favourite's colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor opaque = color;
    opaque.setAlpha(255);
    painter.fillRect(image.rect(), opaque);
    painter.end();
    return image;
}

void QYLAnnotButtonFavoritesController::removeFavoritesAtIndex(int index)
{
    QVariantList list = getFavAnnotList();
    if (index >= 0 && index < list.size()) list.removeAt(index);
    store(list);
}
