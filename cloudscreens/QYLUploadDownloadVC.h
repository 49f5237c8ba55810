#pragma once
// The download screen: browses a cloud service and downloads files into a folder of the
// receiving store. So far no account of any service can be linked, so it says so; closing
// it ends the download run, which it tells its delegate on the main queue.
#include "widgets/QYLWidgetSupport.h"
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QYLUploadDownloadVC;

class QYLUploadDownloadVCDelegate {
public:
    virtual ~QYLUploadDownloadVCDelegate() = default;
    virtual void QYLUploadDownloadVCOnFinishDownloading(QYLUploadDownloadVC *controller) { (void)controller; }
};

class QYLUploadDownloadVC : public QWidget {
    Q_OBJECT
public:
    // `documentType`: the type of the store that receives the files.
    explicit QYLUploadDownloadVC(qint64 documentType, QWidget *parent = nullptr);
    ~QYLUploadDownloadVC() override;

    qint64 documentType() const { return m_documentType; }
    // The cloud service browsed (7 to 10).
    void setSharingService(int service);
    int sharingService() const { return m_service; }
    // 0: download into the library.
    void setSharingActionType(int type) { m_actionType = type; }
    int sharingActionType() const { return m_actionType; }
    // The path of the receiving folder.
    void setParentID(const QString &parentID) { m_parentID = parentID; }
    QString parentID() const { return m_parentID; }
    QYLUploadDownloadVCDelegate *delegate() const { return m_delegate.get(); }
    void setDelegate(QYLUploadDownloadVCDelegate *delegate) { m_delegate.set(delegate); }
    QLabel *noteLabel() const { return m_note; }
    QPushButton *closeButton() const { return m_close; }

    // Closes the screen (and the menu holding it) and ends the run.
    void finish();

private:
    qint64 m_documentType;
    int m_service = 0;
    int m_actionType = 0;
    QString m_parentID;
    QYLWeakDelegate<QYLUploadDownloadVCDelegate> m_delegate;
    QLabel *m_note;
    QPushButton *m_close;
    bool m_finished = false;
};
