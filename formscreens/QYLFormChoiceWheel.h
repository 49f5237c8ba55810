#pragma once
// QYLFormChoiceWheel: the phone's form of the choice entry screen, a white list panel 180 points
// high at the bottom of a host view. It slides up from below the host's bottom edge in 0.3 s and
// out again the same way; while up it keeps to the host's width and bottom edge.
//
// Each row is a button 30 high whose label (bold, 16) shows the row's title and whose image shows
// a check mark on a picked row; a click on a row button, or Return or Space on the current row,
// is a pick told to the choice screen, which owns the rows' meaning. The panel survives the
// screen that filled it only to finish sliding out.
//
// Main thread only.
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QListWidget;
class QPropertyAnimation;
class QYLFormChoiceController;

class QYLFormChoiceWheel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 180;
    static constexpr int kRowHeight = 30;
    static constexpr int kCheckTag = 10001;
    static constexpr int kSlideMilliseconds = 300;

    // A hidden panel on `host`, filled from `controller`'s rows.
    QYLFormChoiceWheel(QYLFormChoiceController *controller, QWidget *host);
    ~QYLFormChoiceWheel() override;

    // The frames the panel slides between: just below the host's bottom edge and on it.
    QRect hiddenFrame() const;
    QRect shownFrame() const;
    // Shows the panel below the host and slides it up.
    void slideIn();
    // Slides the panel down out of the host (or at once) and deletes it.
    void slideOut(bool animated);
    bool isSliding() const;

    // The rows, rebuilt from the screen.
    void reloadAllComponents();
    int numberOfRows() const;
    QAbstractButton *rowButton(int row) const;
    QListWidget *list() const { return m_list; }
    int selectedRow() const;
    void selectRow(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeRow(int row);

    QPointer<QYLFormChoiceController> m_controller;
    QPointer<QWidget> m_host;
    QListWidget *m_list = nullptr;
    QPointer<QPropertyAnimation> m_animation;
    bool m_leaving = false;
};
