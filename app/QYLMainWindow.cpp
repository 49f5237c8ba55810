/*
 * Starts with a centred text label that setRootWidget later replaces; rootWidget reads the current
 * widget back from QMainWindow, so no second pointer can go stale.
 */
#include "QYLMainWindow.h"
#include <QLabel>

QYLMainWindow::QYLMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Folivex 4"));
    resize(1024, 768);
    auto *placeholder = new QLabel(QStringLiteral("Folivex 4"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

void QYLMainWindow::setRootWidget(QWidget *root)
{
    setCentralWidget(root);   // the window owns it and deletes the previous one
}

QWidget *QYLMainWindow::rootWidget() const { return centralWidget(); }
