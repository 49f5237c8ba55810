#pragma once
// The application's one window. Its centre is replaced by the home frame at launch.
#include <QMainWindow>

class QYLMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QYLMainWindow(QWidget *parent = nullptr);
    // Replaces what the window shows (the loading screen, then the home frame).
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const;
};
