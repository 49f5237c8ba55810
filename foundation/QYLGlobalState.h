#pragma once
// Process-wide flags shared by screens of several areas. Read and written on the main
// thread; the shared instance is made once, with displayFileExt taken from the user
// default "QYLDisplayFileExtension".
#include <QString>

class QYLGlobalState {
public:
    static QYLGlobalState &shareState();

    bool displayFileExt() const { return m_displayFileExt; }
    void setDisplayFileExt(bool display) { m_displayFileExt = display; }
    bool recordingSound() const { return m_recordingSound; }
    void setRecordingSound(bool recording) { m_recordingSound = recording; }
    QString needUpdateDocumentThumbnail() const { return m_needUpdateDocumentThumbnail; }
    void setNeedUpdateDocumentThumbnail(const QString &folder) { m_needUpdateDocumentThumbnail = folder; }
    QString needUpdatedTimeLabel() const { return m_needUpdatedTimeLabel; }
    void setNeedUpdatedTimeLabel(const QString &text) { m_needUpdatedTimeLabel = text; }

private:
    QYLGlobalState();
    bool m_displayFileExt = false;
    bool m_recordingSound = false;
    QString m_needUpdateDocumentThumbnail;
    QString m_needUpdatedTimeLabel;
};
