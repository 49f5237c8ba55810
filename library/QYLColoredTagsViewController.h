#pragma once
// The colour tag picker: eight round buttons, 50 points square, four to a row in its 200 × 100
// popover, for the seven tag colours and the clear colour (a crossed-out circle, which takes
// the tag away). A press reports the picked colour through the closure; the picker never
// closes itself: the browser applies the colour to its selection and closes it.
#include "platform/graphics/QYLColor.h"
#include <QImage>
#include <QList>
#include <QSize>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QScrollArea;
class QToolButton;

class QYLColoredTagsViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kItemSize = 50;
    static constexpr int kCircleSize = 20;

    explicit QYLColoredTagsViewController(QWidget *parent = nullptr);

    // The eight choices in display order; the last is the clear colour.
    const QList<QYLColor> &tagColors() const { return m_tagColors; }
    static QList<QYLColor> defaultTagColors();
    static QYLColor clearColor() { return QYLColor::gray(0, 0); }
    static bool isClearColor(const QYLColor &color) { return color.isValid() && color.alpha() == 0; }

    using SelectHandler = std::function<void(QYLColoredTagsViewController *picker, const QYLColor &color)>;
    void setColoredTagsDidSelect(SelectHandler handler) { m_didSelect = std::move(handler); }

    // The grid (a vertically scrolling area of 50-point items, without spacing or insets).
    QScrollArea *collectionView() const { return m_collectionView; }
    QToolButton *buttonAt(int index) const { return index >= 0 && index < m_buttons.size() ? m_buttons.at(index) : nullptr; }
    int numberOfItems() const { return int(m_buttons.size()); }

    void didSelectColoredTag(QAbstractButton *button);
    QToolButton *coloredTagButtonWithColor(const QYLColor &color, QWidget *parent);
    // A circle of the colour that touches the image's edges on a transparent ground; for the
    // clear colour, the crossed-out circle.
    static QImage cicleImageWithColor(const QYLColor &color, const QSize &size, qreal scale = 2);
    // The clear colour's image: clipped to the inscribed circle, a red line 2 points wide from
    // the bottom-left to the top-right corner, then the circle's outline in light grey, 4
    // points wide, of which the clip leaves the inner half.
    static QImage cicleImageWithNoColorWithSize(const QSize &size, qreal scale = 2);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutItems();
    QList<QYLColor> m_tagColors;
    QScrollArea *m_collectionView = nullptr;
    QWidget *m_grid = nullptr;
    QList<QToolButton *> m_buttons;
    SelectHandler m_didSelect;
};
