#include "tools/QYLAnnotButtonFavoritesController.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "tools/QYLRightToolBarView.h"
#include <QCheckBox>
#include <QVBoxLayout>

namespace {
const char *const kShowFavoriteToolbarKey = "QYLShowFavoriteToolbar";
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
    const QVariant stored = UserDefaults::standard().objectForKey(QString::fromLatin1(kShowFavoriteToolbarKey));
    return !stored.isValid() || UserDefaults::standard().boolForKey(QString::fromLatin1(kShowFavoriteToolbarKey));
}

void QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(bool show)
{
    UserDefaults::standard().setBool(QString::fromLatin1(kShowFavoriteToolbarKey), show);
}
