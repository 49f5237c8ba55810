#pragma once
// The strip the document tab container shows: its tabs side by side at one common width in
// a horizontally scrolling row over a white background, with add, insert and move.
// Few tabs share the full width; from the number that fits on the device (phone 2 or 4,
// tablet 5 or 7 tabs, portrait or landscape: the window taller than wide or not) every tab
// keeps that share and the row scrolls.
#include "panels/QYLTabsView.h"
#include <QColor>
#include <QImage>

class QScrollArea;

class QYLDocumentTabsView : public QYLTabsView {
    Q_OBJECT
public:
    static constexpr int kBackgroundHeight = 30;

    explicit QYLDocumentTabsView(const QRect &frame, QWidget *parent = nullptr);

    // `icon` is accepted and not shown: a tab draws no icon.
    BHTabView *addTabWithTile(const QString &title, const QImage &icon, const QColor &activeColor);
    BHTabView *insertTabAtIndex(int index, const QString &title, const QImage &icon, const QColor &activeColor);
    void moveTabFromPosition(int from, int to);
    // Takes a tab away as a close does (the selection moves back by one when the tab lay at or
    // before it), without asking or telling the delegate.
    void removeTabAtIndex(int index);
    // A new value is stored and the strip laid out at once.
    void setSelectedIndex(int index) override;
    float tabWidth() const;
    // The width rule: the strip's width truncated, shared by the tabs up to the number that fits.
    static int tabWidthFor(double stripWidth, int tabCount, bool tablet, bool portrait);
    static int tabsThatFit(bool tablet, bool portrait);
    void layoutDocumentTabsView();

    QScrollArea *scrollView() const { return m_scrollView; }
    QWidget *contentView() const { return m_content; }
    QWidget *backgroundView() const { return m_background; }
    double contentWidth() const { return m_contentWidth; }

protected:
    void layoutTabs() override { layoutDocumentTabsView(); }
    void resizeEvent(QResizeEvent *event) override;

private:
    BHTabView *makeTab(const QString &title, const QColor &activeColor);
    void scheduleLayout();
    bool isPortrait() const;
    QScrollArea *m_scrollView;
    QWidget *m_content;
    QWidget *m_background;
    double m_contentWidth = 0;
    bool m_layoutScheduled = false;
};
