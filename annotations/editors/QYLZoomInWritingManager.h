#pragma once
// QYLZoomInManager: zoom-in writing for ink. So far its tool bar over the viewer (open the
// zoomed writing area, palm rest on or off), the remembered settings "ZoomInMode" and
// "PalmRestHeight", the ink editor it writes into and the point writing starts at. The
// zoomed writing pad itself (QYLZoomedView) is not built yet: zoomView() answers none.
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QToolButton;
class QYLAnnotationEditor;
class QYLPDFDocumentController;
class QYLPDFPageView;
class QYLZoomedView;

class QYLZoomInManager {
public:
    static constexpr double kDefaultPalmRestHeight = 120;

    explicit QYLZoomInManager(QYLPDFDocumentController *controller);
    ~QYLZoomInManager();
    QYLZoomInManager(const QYLZoomInManager &) = delete;
    QYLZoomInManager &operator=(const QYLZoomInManager &) = delete;

    // Builds and shows the tool bar; reopens the zoomed area when "ZoomInMode" was stored true.
    void showZoomInToolbar();
    // Stores "PalmRestHeight" and "ZoomInMode", removes the tool bar.
    void removeZoomInToolbar();
    // Opens the zoomed writing area focused at a page-space point of a page view.
    void beginZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView);
    void actionShowZoomInkView();
    void actionShowPalmRestView();
    // The new ink editor after continuous annotating.
    void changeInkEditor(QYLAnnotationEditor *editor);
    QYLZoomedView *zoomView() const { return nullptr; }

    QWidget *toolbar() const { return m_toolbar; }
    bool isZoomAreaOpen() const { return m_zoomAreaOpen; }
    bool isPalmRestOn() const { return m_palmRestOn; }
    double palmRestHeight() const { return m_palmRestHeight; }
    QPointF focusPoint() const { return m_focusPoint; }
    QYLPDFPageView *focusPageView() const;
    QYLAnnotationEditor *inkEditor() const { return m_inkEditor; }

private:
    QPointer<QObject> m_controller;
    QPointer<QWidget> m_toolbar;
    QPointer<QToolButton> m_zoomButton;
    QPointer<QToolButton> m_palmButton;
    QPointer<QYLAnnotationEditor> m_inkEditor;
    QPointer<QObject> m_focusPageView;
    QPointF m_focusPoint;
    double m_palmRestHeight = kDefaultPalmRestHeight;
    bool m_zoomAreaOpen = false;
    bool m_palmRestOn = false;
};
