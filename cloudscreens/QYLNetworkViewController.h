#pragma once
// The servers tab in its least form: titled "Servers", it lists no account yet, and its walks
// to a file or a folder of an account do nothing.
#include "frame/QYLBaseViewController.h"
#include "store/QYLEntityFile.h"

class QYLNetworkViewController : public QYLBaseViewController {
    Q_OBJECT
public:
    explicit QYLNetworkViewController(QWidget *parent = nullptr);
    // Shows the entry in its account's browser (none yet: answers NO).
    bool gotoFile(const QYLEntityFilePtr &file);
    bool goInFolder(const QYLEntityFilePtr &folder);
    // The entries handed over last (tests look).
    QYLEntityFilePtr lastRequested() const { return m_lastRequested; }

private:
    QYLEntityFilePtr m_lastRequested;
};
