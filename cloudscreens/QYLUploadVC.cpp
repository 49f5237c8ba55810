/*
 * Shows a white page with a centred note and a Cancel item in the navigation bar, for handing
 * files to a sharing service. Both constructors end in the one taking QYLFileDU items, which
 * starts on service 0; setSharingService later changes title and note together. Cancel closes the
 * screen through finish.
 */
#include "cloudscreens/QYLUploadVC.h"
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/QYLLocalized.h"
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QYLUploadVC::QYLUploadVC(const QList<QYLEntityFilePtr> &files, qint64 documentType, QWidget *parent)
    : QYLUploadVC(QYLFileDU::itemsWithFileEntities(files), documentType, parent)
{
}

QYLUploadVC::QYLUploadVC(const QList<QYLFileDU> &files, qint64 documentType, QWidget *parent)
    : QWidget(parent), m_files(files), m_documentType(documentType), m_note(new QLabel(this))
{
    setObjectName(QStringLiteral("QYLUploadVC"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    m_note->setObjectName(QStringLiteral("UploadNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignCenter);
    auto *cancel = new QPushButton(QYLLocalized("Cancel"));
    cancel->setObjectName(QStringLiteral("UploadCancel"));
    connect(cancel, &QPushButton::clicked, this, &QYLUploadVC::finish);
    NavigationController::setLeftBarItem(this, cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_note);
    // Fills the title and the note for the default service. m_note must exist by now, since the
    // call writes to it.
    setSharingService(0);
}

QYLUploadVC::~QYLUploadVC() = default;

void QYLUploadVC::setSharingService(int service)
{
    m_service = service;
    if (VUQCloudServiceFactory::isSupportedCloudService(service)) {
        const QString name = VUQCloudServiceFactory::serviceName(service);
        setWindowTitle(QStringLiteral("Upload to %1").arg(name));
        m_note->setText(QYLLocalized("No %@ account is linked, so nothing can be uploaded yet.").replace(QStringLiteral("%@"), name));
    } else {
        setWindowTitle(QYLLocalized("Save to Documents"));
        m_note->setText(QYLLocalized("Saving into the documents folder is not available yet."));
    }
    if (NavigationController *nav = NavigationController::of(this)) nav->navigationBar()->setTitle(windowTitle());
}

void QYLUploadVC::finish()
{
    // A second call does nothing, so the delegate hears of the closing once.
    if (m_finished) return;
    m_finished = true;
    QYLUploadDelegate *delegate = m_delegate;
    // When dismiss reports false, the screen deletes itself. deleteLater waits for the event loop,
    // so the pointer handed to the delegate below is still valid then.
    if (!QYLFormSheet::dismiss(this, true)) deleteLater();
    if (delegate) delegate->uploadVCDidFinish(this);
}
