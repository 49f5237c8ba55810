#pragma once
// Presenting a screen modally over a window, as a form sheet: a window-modal dialog
// that holds the screen and goes away (deleting the screen) when dismissed.
#include <QDialog>

class QYLFormSheet : public QDialog {
    Q_OBJECT
public:
    // Presents `controller` over the window of `from`; the sheet owns it.
    static QYLFormSheet *present(QWidget *from, QWidget *controller, bool animated);
    // Dismisses the sheet that holds `controller` (or one of its ancestors). Answers
    // false when it is not presented.
    static bool dismiss(QWidget *controller, bool animated);
    static QYLFormSheet *of(const QWidget *controller);

    QWidget *controller() const { return m_controller; }

private:
    QYLFormSheet(QWidget *window, QWidget *controller);
    QWidget *m_controller;
};
