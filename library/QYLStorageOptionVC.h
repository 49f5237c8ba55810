#pragma once
// The storage choice at start-up: keep documents on the device (0) or in the cloud
// document container (1).
#include <QWidget>

class QYLStorageOptionVC;
class QPushButton;

class QYLStorageOptionDelegate {
public:
    virtual ~QYLStorageOptionDelegate() = default;
    virtual void storageOptionDidSelect(QYLStorageOptionVC *controller, int option) = 0;
};

class QYLStorageOptionVC : public QWidget {
    Q_OBJECT
public:
    explicit QYLStorageOptionVC(QWidget *parent = nullptr);
    void setDelegate(QYLStorageOptionDelegate *delegate) { m_delegate = delegate; }
    QPushButton *cloudButton() const { return m_cloud; }
    QPushButton *deviceButton() const { return m_device; }

private:
    QYLStorageOptionDelegate *m_delegate = nullptr;
    QPushButton *m_cloud;
    QPushButton *m_device;
};
