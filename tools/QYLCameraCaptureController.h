#pragma once
// The small capture screen behind "Take a photo": the first camera's picture with "Take"
// and "Cancel". A taken picture is handed out by imageCaptured and the screen closes.
// Without a camera (or when it fails) it says so and only "Cancel" is left.
#include <QDialog>
#include <QImage>

class QCamera;
class QImageCapture;
class QLabel;
class QMediaCaptureSession;
class QPushButton;
class QVideoWidget;

class QYLCameraCaptureController : public QDialog {
    Q_OBJECT
public:
    explicit QYLCameraCaptureController(QWidget *parent = nullptr);
    ~QYLCameraCaptureController() override;

    // Whether Qt Multimedia lists a video input.
    static bool hasCamera();
    QPushButton *takeButton() const { return m_take; }
    QLabel *messageLabel() const { return m_message; }

signals:
    void imageCaptured(const QImage &image);

private:
    void fail(const QString &message);
    QMediaCaptureSession *m_session = nullptr;
    QCamera *m_camera = nullptr;
    QImageCapture *m_capture = nullptr;
    QVideoWidget *m_view = nullptr;
    QLabel *m_message = nullptr;
    QPushButton *m_take = nullptr;
};
