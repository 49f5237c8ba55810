#pragma once
// The upload screen: saves copies of files into the documents folder (service 0) or uploads
// them to a cloud service (7 to 10). So far it records what it is given and says that no
// account is linked; closing it tells the delegate.
#include "cloudscreens/QYLFileDU.h"
#include <QWidget>

class QLabel;
class QYLUploadVC;

class QYLUploadDelegate {
public:
    virtual ~QYLUploadDelegate() = default;
    virtual void uploadVCDidFinish(QYLUploadVC *controller) { (void)controller; }
};

class QYLUploadVC : public QWidget {
    Q_OBJECT
public:
    QYLUploadVC(const QList<QYLFileDU> &files, qint64 documentType, QWidget *parent = nullptr);
    QYLUploadVC(const QList<QYLEntityFilePtr> &files, qint64 documentType, QWidget *parent = nullptr);
    ~QYLUploadVC() override;

    void setDelegate(QYLUploadDelegate *delegate) { m_delegate = delegate; }
    // 0 saves into the documents folder, 7 to 10 uploads to that cloud.
    void setSharingService(int service);
    int sharingService() const { return m_service; }
    // Which copy of each PDF is made: 0 annotated, 1 flattened, 2 unchanged.
    void setSharingChoser(int option) { m_option = option; }
    int sharingChoser() const { return m_option; }
    const QList<QYLFileDU> &uploadFiles() const { return m_files; }
    qint64 documentType() const { return m_documentType; }
    QLabel *noteLabel() const { return m_note; }

    // Dismisses the screen and tells the delegate.
    void finish();

private:
    QList<QYLFileDU> m_files;
    qint64 m_documentType;
    int m_service = 0;
    int m_option = 0;
    QYLUploadDelegate *m_delegate = nullptr;
    QLabel *m_note;
    bool m_finished = false;
};
