#pragma once
// The tab strip's appearance: heights, the colours and fonts of a selected and an unselected
// tab. One style is shared by the strip and every tab it makes; nothing changes it after
// defaultStyle() made it.
#include <QColor>
#include <QFont>
#include <QSizeF>
#include <memory>

class BHTabStyle {
public:
    static std::shared_ptr<BHTabStyle> defaultStyle();

    unsigned tabsViewHeight() const { return m_tabsViewHeight; }
    void setTabsViewHeight(unsigned height) { m_tabsViewHeight = height; }
    unsigned tabHeight() const { return m_tabHeight; }
    // A tab is never taller than the strip.
    void setTabHeight(unsigned height) { m_tabHeight = qMin(height, m_tabsViewHeight); }

    QColor selectedTabColor() const { return m_selectedTabColor; }
    QColor selectedTitleTextColor() const { return m_selectedTitleTextColor; }
    QFont selectedTitleFont() const { return m_selectedTitleFont; }
    QColor selectedTitleShadowColor() const { return m_selectedTitleShadowColor; }
    QSizeF selectedTitleShadowOffset() const { return m_selectedTitleShadowOffset; }
    QColor unselectedTabColor() const { return m_unselectedTabColor; }
    QColor unselectedTitleTextColor() const { return m_unselectedTitleTextColor; }
    QFont unselectedTitleFont() const { return m_unselectedTitleFont; }
    QColor unselectedTitleShadowColor() const { return m_unselectedTitleShadowColor; }
    QSizeF unselectedTitleShadowOffset() const { return m_unselectedTitleShadowOffset; }

    // "HelveticaNeue-Medium" or "HelveticaNeue-Light" at `size` points, as fontconfig finds
    // it or a substitute.
    static QFont titleFont(const char *postScriptName, double size, QFont::Weight fallbackWeight);

private:
    unsigned m_tabsViewHeight = 30;
    unsigned m_tabHeight = 30;
    QColor m_selectedTabColor = Qt::white;
    QColor m_selectedTitleTextColor = QColor(50, 50, 50);
    QFont m_selectedTitleFont;
    QColor m_selectedTitleShadowColor = Qt::transparent;
    QSizeF m_selectedTitleShadowOffset;
    QColor m_unselectedTabColor = QColor(40, 52, 66);
    QColor m_unselectedTitleTextColor = Qt::white;
    QFont m_unselectedTitleFont;
    QColor m_unselectedTitleShadowColor = Qt::transparent;
    QSizeF m_unselectedTitleShadowOffset;
};
