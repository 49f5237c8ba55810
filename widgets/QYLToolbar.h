#pragma once
// Bars of the house style.
//  - QYLToolbar paints its own background colour and can cast a hairline shadow under itself.
//  - CustomNavigationBar and CustomToolBar paint the resource image "UI/nav_bg" stretched
//    over themselves (nothing when it is missing).
#include <QColor>
#include <QImage>
#include <QToolBar>
#include <QWidget>

class QYLToolbar : public QToolBar {
    Q_OBJECT
public:
    explicit QYLToolbar(QWidget *parent = nullptr);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &c) { m_background = c; update(); }
    // A gray (179) line one device pixel high under the bar.
    void addBottomShadow();
    bool hasBottomShadow() const { return m_shadow; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_background = Qt::white;
    bool m_shadow = false;
};

// The stretched "UI/nav_bg" image, loaded once.
QImage QYLNavigationBackgroundImage();

class CustomNavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit CustomNavigationBar(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};

class CustomToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit CustomToolBar(QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
};
