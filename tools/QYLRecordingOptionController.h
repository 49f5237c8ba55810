#pragma once
// The record-or-pick panel (95 x 50): "Record" and "Choose Existing" for a sound annotation
// still waiting for its sound. Each button hands the choice, with the annotation, its page
// and page number, to the delegate (the viewer), which shows the panel and closes it.
#include <QPointer>
#include <QWidget>
#include <memory>

class QToolButton;
class QYLPDFAnnotation;
class QYLPDFPage;

class QYLRecordingOptionControllerDelegate {
public:
    virtual ~QYLRecordingOptionControllerDelegate() = default;
    virtual void QYLRecordingOptionControllerDidStartRecord(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                            const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber) = 0;
    virtual void QYLRecordingOptionControllerDidShowMusicLibrary(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                                 const std::shared_ptr<QYLPDFPage> &page, qint64 pageNumber) = 0;
};

class QYLRecordingOptionController : public QWidget {
    Q_OBJECT
public:
    // The panel's size in a popover.
    static constexpr QSize kContentSize { 95, 50 };

    explicit QYLRecordingOptionController(QWidget *parent = nullptr);

    void setDelegate(QYLRecordingOptionControllerDelegate *delegate) { m_delegate = delegate; }
    QYLRecordingOptionControllerDelegate *delegate() const { return m_delegate; }
    // Held weakly: the panel does not keep a sound the page dropped.
    void setSoundAnnotation(const std::shared_ptr<QYLPDFAnnotation> &annotation) { m_soundAnnotation = annotation; }
    std::shared_ptr<QYLPDFAnnotation> soundAnnotation() const { return m_soundAnnotation.lock(); }
    void setSoundPage(const std::shared_ptr<QYLPDFPage> &page) { m_soundPage = page; }
    std::shared_ptr<QYLPDFPage> soundPage() const { return m_soundPage.lock(); }
    void setSoundPageNumber(qint32 number) { m_soundPageNumber = number; }
    qint32 soundPageNumber() const { return m_soundPageNumber; }

    // "Record" and "Choose Existing".
    void doRecord(QObject *sender = nullptr);
    void doSelectAudio(QObject *sender = nullptr);
    QToolButton *recordButton() const { return m_recordButton; }
    QToolButton *selectAudioButton() const { return m_selectAudioButton; }

    QSize sizeHint() const override { return kContentSize; }

private:
    QYLRecordingOptionControllerDelegate *m_delegate = nullptr;
    std::weak_ptr<QYLPDFAnnotation> m_soundAnnotation;
    std::weak_ptr<QYLPDFPage> m_soundPage;
    qint32 m_soundPageNumber = 0;
    QToolButton *m_recordButton = nullptr;
    QToolButton *m_selectAudioButton = nullptr;
};
