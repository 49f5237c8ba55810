#pragma once
// The strip of tool buttons that opens to the left of a tool group's active button while the
// user long-presses it, so that the finger can slide onto another member of the group. It
// only lays out and marks buttons: the right tool bar chooses, remembers and reports.
//
// Buttons are 34 × 34, 5 apart, the first at x 20; the strip is 25 + the sum of (button
// width + 5) wide (summed in single precision), 68 high on a tablet and 64 on a phone, and
// its top lies 15 above the point it is opened at. It clips its children.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QToolButton;
class QYLToolbarBackgroundView;

class QYLRightToolBarExtendView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonSize = 34;
    static constexpr int kGap = 5;
    static constexpr int kFirstX = 20;

    explicit QYLRightToolBarExtendView(const QRect &frame, QWidget *parent = nullptr);
    QYLRightToolBarExtendView(const QRect &frame, const QList<QToolButton *> &buttons, QWidget *parent = nullptr);

    const QList<QToolButton *> &extraButtons() const { return m_buttons; }
    QYLToolbarBackgroundView *backgroundView() const { return m_background; }
    QToolButton *activeButton() const { return m_active; }
    void setActiveButton(QToolButton *button) { m_active = button; }

    // The buttons become the strip's children (they stay owned by whoever made them: take
    // them back with removeAllButtons before the strip goes).
    void addButtons(const QList<QToolButton *> &buttons);
    void addButton(QToolButton *button);
    void removeButton(QToolButton *button);
    // Every button leaves the strip (parentless); the frame stays.
    void removeAllButtons();
    void updateFrameWithFrame(const QRect &r);
    // The button under a point of the strip (the last one containing it), which gets a
    // 2-point dark grey border; every other button loses its border. nullptr when none.
    QToolButton *activeButtonAtPosition(const QPoint &point);
    // The border a button was given by activeButtonAtPosition (0 when none).
    static int borderWidthOfButton(const QToolButton *button);
    static void setBorderOfButton(QToolButton *button, int width);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void addBackground();
    void layoutButtons();
    QList<QToolButton *> m_buttons;
    QYLToolbarBackgroundView *m_background = nullptr;
    QPointer<QToolButton> m_active;
};
