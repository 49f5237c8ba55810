#include "app/launch/QYLMainWindow.h"
#include "foundation/Util.h"
#include "platform/AppPaths.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QEvent>

QYLMainWindow::QYLMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(Util::windowTitle());
    setWindowIcon(applicationIcon());
    resize(1024, 768);
    // The desktop's Quit key quits the application, as its quit from the desktop does.
    auto *quit = new QAction(this);
    quit->setObjectName(QStringLiteral("QuitKey"));
    // A desktop whose theme binds no Quit key gets the usual Ctrl+Q.
    const QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    quit->setShortcuts(quitKeys.isEmpty() ? QList<QKeySequence> { QKeySequence(Qt::CTRL | Qt::Key_Q) } : quitKeys);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    addAction(quit);
}

QIcon QYLMainWindow::applicationIcon()
{
    QIcon icon;
    for (const int size : kIconSizes) {
        const QString path = AppPaths::resource(QStringLiteral("images/folivex-%1.png").arg(size));
        if (QFileInfo::exists(path)) icon.addFile(path, QSize(size, size));
    }
    return icon;
}

void QYLMainWindow::setRootWidget(QWidget *root)
{
    setCentralWidget(root);   // the window owns it and deletes the previous one
}

QWidget *QYLMainWindow::rootWidget() const { return centralWidget(); }

void QYLMainWindow::bringToFront()
{
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    if (!isVisible()) show();
    raise();
    activateWindow();
    // A sheet or alert over the window stays above it and keeps the keyboard.
    QWidget *modal = QApplication::activeModalWidget();
    for (QWidget *w = modal; w; w = w->parentWidget()) {
        if (w == this) {
            modal->raise();
            modal->activateWindow();
            break;
        }
    }
}

void QYLMainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    const bool minimized = isMinimized();
    if (minimized == m_minimized) return;
    m_minimized = minimized;
    emit minimizedChanged(minimized);
}

void QYLMainWindow::closeOpenDocuments()
{
    for (QYLDocumentTabBarController *tabs : findChildren<QYLDocumentTabBarController *>()) {
        if (QYLPDFDocumentController *viewer = tabs->selectedViewController()) viewer->closeDocument();
    }
}

void QYLMainWindow::closeEvent(QCloseEvent *event)
{
    closeOpenDocuments();
    QMainWindow::closeEvent(event);
}
