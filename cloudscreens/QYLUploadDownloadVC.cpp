/*
 * Shows a note in place of a download browser and reports the end of the run once. Choosing a
 * service rewrites the title and note and can be repeated. Closing first dismisses the container,
 * then queues the delegate call, which therefore must not depend on the screen still existing.
 */
#include "cloudscreens/QYLUploadDownloadVC.h"
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "cloudscreens/QYLSharingController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QYLUploadDownloadVC::QYLUploadDownloadVC(qint64 documentType, QWidget *parent)
    : QWidget(parent), m_documentType(documentType), m_note(new QLabel(this)), m_close(new QPushButton(QYLLocalized("Close")))
{
    setObjectName(QStringLiteral("QYLUploadDownloadVC"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_note->setObjectName(QStringLiteral("DownloadNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    m_close->setObjectName(QStringLiteral("DownloadClose"));
    m_close->setFlat(true);
    connect(m_close, &QPushButton::clicked, this, &QYLUploadDownloadVC::finish);
    NavigationController::setLeftBarItem(this, m_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    // Gives the screen its first title and note, before a caller picks a service.
    setSharingService(0);
}

QYLUploadDownloadVC::~QYLUploadDownloadVC() = default;

void QYLUploadDownloadVC::setSharingService(int service)
{
    m_service = service;
    const QString name = VUQCloudServiceFactory::isSupportedCloudService(service) ? VUQCloudServiceFactory::serviceName(service)
                                                                                  : QYLLocalized("cloud");
    setWindowTitle(QStringLiteral("Download from %1").arg(name));
    m_note->setText(QYLLocalized("No %@ account is linked, so nothing can be downloaded yet.").replace(QStringLiteral("%@"), name));
    // A navigation bar already showing the screen is given the new title directly.
    if (NavigationController *nav = NavigationController::of(this)) nav->navigationBar()->setTitle(windowTitle());
}

void QYLUploadDownloadVC::finish()
{
    // A second click on Close, or a further call while the screen is going away, must not report
    // the end twice.
    if (m_finished) return;
    m_finished = true;
    QPointer<QYLUploadDownloadVC> self(this);
    // Copied because the dismissal may destroy this object, members included; the queued call uses
    // only the copies, and passes a null controller if the screen has gone.
    const QYLWeakDelegate<QYLUploadDownloadVCDelegate> delegate = m_delegate;
    // The screen goes with what holds it: its own form sheet, or the sharing menu's.
    QYLSharingController::dismissMenu(this, true);
    // Only a screen that outlived the dismissal and sits in neither a form sheet nor a navigation
    // controller has to delete itself.
    if (self && !QYLFormSheet::of(self) && !NavigationController::of(self)) self->deleteLater();
    // The run's end, on the main queue (the screen may be gone by then).
    dispatchMainAsync([self, delegate] {
        if (QYLUploadDownloadVCDelegate *d = delegate.get()) d->QYLUploadDownloadVCOnFinishDownloading(self);
    });
}
