#pragma once
// The signature screen: a pad to write on, "Save" and "Cancel". Mode 0 makes the user's
// signature (kept under "QYLCurrentSignature"), mode 1 a custom one ("QYLCurrentCustomSignature").
// "Save" stores what was written (an ink annotation's archive, in pad coordinates) and hands
// it to the delegate with the touch point it was given; an empty pad saves nothing.
#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>

class QYLPDFPageView;
class QYLSignatureController;

class QYLSignatureControllerDelegate {
public:
    virtual ~QYLSignatureControllerDelegate() = default;
    virtual void signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller,
                                                                            const QByteArray &data, const QPointF &point) = 0;
    virtual void signatureControllerDidCancel(QYLSignatureController *) { }
};

class QYLSignaturePad : public QWidget {
    Q_OBJECT
public:
    explicit QYLSignaturePad(QWidget *parent = nullptr);
    const QList<QPolygonF> &strokes() const { return m_strokes; }
    void clear();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QList<QPolygonF> m_strokes;
    bool m_drawing = false;
};

class QYLSignatureController : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kSignatureKey = "QYLCurrentSignature";
    static constexpr const char *kCustomSignatureKey = "QYLCurrentCustomSignature";

    // initWithMode:
    explicit QYLSignatureController(int mode, QWidget *parent = nullptr);
    int mode() const { return m_mode; }
    QPointF customSignatureTouchPoint() const { return m_touchPoint; }
    void setCustomSignatureTouchPoint(const QPointF &point) { m_touchPoint = point; }
    QYLPDFPageView *pageView() const;
    void setPageView(QYLPDFPageView *pageView);
    void setDelegate(QYLSignatureControllerDelegate *delegate) { m_delegate = delegate; }
    QYLSignaturePad *pad() const { return m_pad; }

    // The archive of the pad's strokes; empty when nothing was written.
    QByteArray signatureData() const;
    // "Save": answers whether a signature was stored and handed on.
    bool save();
    void cancel();

private:
    int m_mode = 0;
    QPointF m_touchPoint;
    QPointer<QWidget> m_pageView;
    QYLSignatureControllerDelegate *m_delegate = nullptr;
    QYLSignaturePad *m_pad = nullptr;
};
