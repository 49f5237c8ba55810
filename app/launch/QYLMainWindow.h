#pragma once
// The application's one window. What it shows (its root) is the loading screen at
// first, then the home frame. Its title is the application's name until a document's
// viewer names the document (Util::windowTitle); its icon is the application's.
#include <QIcon>
#include <QMainWindow>

class QYLMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit QYLMainWindow(QWidget *parent = nullptr);
    // The application's icon: resources/images/folivex-<size>.png in each of these sizes.
    static constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
    static QIcon applicationIcon();
    // Replaces what the window shows; the previous root is deleted.
    void setRootWidget(QWidget *root);
    QWidget *rootWidget() const;
    // Brings the window back from the dock or from behind others: un-minimises, raises
    // and activates it, and gives the focus back to what is presented over it.
    void bringToFront();
    // Closes every document open in the window as its viewer's close does: the open editor
    // commits and the changes are saved into the file before the viewer lets it go. Runs
    // when the window closes and when the application quits.
    void closeOpenDocuments();

signals:
    // The window was minimised (true) or brought back (false).
    void minimizedChanged(bool minimized);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_minimized = false;
};
