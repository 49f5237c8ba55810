#pragma once
// The stamp chooser: the standard stamp names of the stamp style list, the sign-here names
// "SignHere", "InitialHere", "Witness", dynamic stamps (their names with the prefix "#D")
// and "Images..." for a picture stamp. Picking answers the delegate.
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>

class QListWidget;
class QYLRightToolBarViewDelegate;

class QYLStampStyleController : public QWidget {
    Q_OBJECT
public:
    explicit QYLStampStyleController(QWidget *parent = nullptr);
    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    // The stamp names offered, in the list's order.
    static QStringList stampNames();
    QListWidget *list() const { return m_list; }
    // Picks a stamp name (or the picture row, an empty name) as a click does.
    void pickStamp(const QString &name);

private:
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QRect m_popupPosition;
    QListWidget *m_list = nullptr;
    std::function<void()> m_dismiss;
};
