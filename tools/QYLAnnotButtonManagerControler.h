#pragma once
// The tool picker and favourites screen. So far an empty screen: the tools come with the
// annotation tools.
#include <QRect>
#include <QWidget>

class QYLAnnotButtonManagerControler : public QWidget {
    Q_OBJECT
public:
    explicit QYLAnnotButtonManagerControler(QWidget *parent = nullptr);
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    void setStampDelegate(QObject *delegate) { m_stampDelegate = delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }

private:
    QObject *m_delegate = nullptr;
    QObject *m_stampDelegate = nullptr;
    QRect m_popupPosition;
};
