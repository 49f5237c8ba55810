#pragma once
// The favourites editor: so far its one setting, whether the favourites bar is shown.
// Changing it tells the delegate (the viewer shows or hides the right tool bar by it).
#include <QRect>
#include <QWidget>
#include <functional>

class QCheckBox;
class QYLRightToolBarViewDelegate;

class QYLAnnotButtonFavoritesController : public QWidget {
    Q_OBJECT
public:
    explicit QYLAnnotButtonFavoritesController(QWidget *parent = nullptr);
    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    // The setting "QYLShowFavoriteToolbar" (shown unless set false).
    static bool isShowFavoriteToolbar();
    static void setShowFavoriteToolbar(bool show);

    QCheckBox *showToolbarSwitch() const { return m_show; }

private:
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QRect m_popupPosition;
    QCheckBox *m_show = nullptr;
    std::function<void()> m_dismiss;
};
