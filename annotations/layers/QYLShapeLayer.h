#pragma once
// QYLShapeLayer: a shape layer with an overlay transform; it draws as a plain widget.
// Nothing in the application creates one yet.
#include <QTransform>
#include <QWidget>

class QYLShapeLayer : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    QTransform overlayCTM() const { return m_overlayCTM; }
    void setOverlayCTM(const QTransform &ctm) { m_overlayCTM = ctm; }

private:
    QTransform m_overlayCTM;
};
