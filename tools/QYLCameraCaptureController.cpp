/*
 * A dialog that shows a live camera picture and hands out one still image. The constructor builds
 * the widgets, then joins camera, capture and view in one session. Pressing the take button
 * requests an image, and its arrival emits imageCaptured and then accepts the dialog. Camera and
 * capture errors meet in fail(), which keeps the dialog open with a message.
 */
#include "tools/QYLCameraCaptureController.h"
#include "platform/QYLLocalized.h"
#include <QCamera>
#include <QHBoxLayout>
#include <QImageCapture>
#include <QLabel>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVideoWidget>

bool QYLCameraCaptureController::hasCamera() { return !QMediaDevices::videoInputs().isEmpty(); }

QYLCameraCaptureController::QYLCameraCaptureController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("QYLCameraCaptureController"));
    setWindowTitle(QYLLocalized("Take a photo"));
    auto *layout = new QVBoxLayout(this);
    m_view = new QVideoWidget(this);
    m_view->setMinimumSize(320, 240);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("CameraCaptureMessage"));
    // Error texts from the camera are shown literally, not read as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->hide();
    auto *buttons = new QHBoxLayout;
    m_take = new QPushButton(QYLLocalized("Take"), this);
    m_take->setObjectName(QStringLiteral("CameraCaptureTake"));
    auto *cancel = new QPushButton(QYLLocalized("Cancel"), this);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_take);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    // This check comes after the widgets are built because fail() uses the view, the label and the
    // button.
    if (inputs.isEmpty()) {
        fail(QYLLocalized("No camera is available."));
        return;
    }
    m_session = new QMediaCaptureSession(this);
    m_camera = new QCamera(inputs.first(), this);
    m_capture = new QImageCapture(this);
    m_session->setCamera(m_camera);
    m_session->setImageCapture(m_capture);
    m_session->setVideoOutput(m_view);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error, const QString &text) { fail(text); });
    connect(m_capture, &QImageCapture::errorOccurred, this, [this](int, QImageCapture::Error, const QString &text) { fail(text); });
    connect(m_capture, &QImageCapture::imageCaptured, this, [this](int, const QImage &image) {
        // A null image is ignored, and the dialog stays open for another try.
        if (image.isNull()) return;
        emit imageCaptured(image);
        accept();
    });
    connect(m_take, &QPushButton::clicked, this, [this] {
        if (m_capture && m_capture->isReadyForCapture()) m_capture->capture();
    });
    // Started last, so that an error on starting finds its handler connected.
    m_camera->start();
}

QYLCameraCaptureController::~QYLCameraCaptureController()
{
    if (m_camera) m_camera->stop();
}

void QYLCameraCaptureController::fail(const QString &message)
{
    // The camera is still null when the constructor found no input.
    if (m_camera) m_camera->stop();
    m_view->hide();
    m_message->setText(message);
    m_message->show();
    m_take->setEnabled(false);
}
