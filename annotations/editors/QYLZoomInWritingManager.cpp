#include "annotations/editors/QYLZoomInWritingManager.h"

#include "annotations/editors/QYLAnnotationEditor.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include <QHBoxLayout>
#include <QToolButton>

namespace {
const QString kZoomInMode = QStringLiteral("ZoomInMode");
const QString kPalmRestHeight = QStringLiteral("PalmRestHeight");
}

QYLZoomInManager::QYLZoomInManager(QYLPDFDocumentController *controller) : m_controller(controller) { }

QYLZoomInManager::~QYLZoomInManager()
{
    if (m_toolbar) delete m_toolbar.data();
}

QYLPDFPageView *QYLZoomInManager::focusPageView() const { return static_cast<QYLPDFPageView *>(m_focusPageView.data()); }

void QYLZoomInManager::showZoomInToolbar()
{
    auto *controller = static_cast<QYLPDFDocumentController *>(m_controller.data());
    QWidget *host = controller ? controller->rootView() : nullptr;
    if (!host) return;
    if (!m_toolbar) {
        auto *bar = new QWidget(host);
        bar->setObjectName(QStringLiteral("ZoomInToolbar"));
        bar->setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(bar);
        layout->setContentsMargins(4, 2, 4, 2);
        m_zoomButton = new QToolButton(bar);
        m_zoomButton->setObjectName(QStringLiteral("ZoomInToolbarZoom"));
        m_zoomButton->setText(QYLLocalized("Zoom In Writing"));
        m_zoomButton->setCheckable(true);
        m_palmButton = new QToolButton(bar);
        m_palmButton->setObjectName(QStringLiteral("ZoomInToolbarPalmRest"));
        m_palmButton->setText(QYLLocalized("Palm Rest"));
        m_palmButton->setCheckable(true);
        layout->addWidget(m_zoomButton);
        layout->addWidget(m_palmButton);
        QObject::connect(m_zoomButton, &QToolButton::clicked, bar, [this] { actionShowZoomInkView(); });
        QObject::connect(m_palmButton, &QToolButton::clicked, bar, [this] { actionShowPalmRestView(); });
        m_toolbar = bar;
    }
    const double top = controller->tabBarVisibleHeight();
    m_toolbar->adjustSize();
    m_toolbar->move((host->width() - m_toolbar->width()) / 2, int(top));
    m_toolbar->show();
    m_toolbar->raise();
    UserDefaults &defaults = UserDefaults::standard();
    if (defaults.boolForKey(kZoomInMode)) {
        const double stored = defaults.doubleForKey(kPalmRestHeight);
        if (stored > 0) m_palmRestHeight = stored;
        m_zoomAreaOpen = true;
    }
    if (m_zoomButton) m_zoomButton->setChecked(m_zoomAreaOpen);
}

void QYLZoomInManager::removeZoomInToolbar()
{
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setDouble(kPalmRestHeight, m_palmRestHeight);
    defaults.setBool(kZoomInMode, m_zoomAreaOpen);
    if (m_toolbar) delete m_toolbar.data();
    m_zoomAreaOpen = false;
}

void QYLZoomInManager::beginZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView)
{
    m_focusPoint = point;
    m_focusPageView = pageView;
    m_zoomAreaOpen = true;
    if (m_zoomButton) m_zoomButton->setChecked(true);
}

void QYLZoomInManager::actionShowZoomInkView()
{
    m_zoomAreaOpen = !m_zoomAreaOpen;
    if (m_zoomButton) m_zoomButton->setChecked(m_zoomAreaOpen);
}

void QYLZoomInManager::actionShowPalmRestView()
{
    m_palmRestOn = !m_palmRestOn;
    if (m_palmButton) m_palmButton->setChecked(m_palmRestOn);
}

void QYLZoomInManager::changeInkEditor(QYLAnnotationEditor *editor) { m_inkEditor = editor; }
