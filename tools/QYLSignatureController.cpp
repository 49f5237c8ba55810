#include "tools/QYLSignatureController.h"

#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

QYLSignaturePad::QYLSignaturePad(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SignaturePad"));
    setMinimumSize(320, 160);
    setAttribute(Qt::WA_StaticContents);
}

void QYLSignaturePad::clear()
{
    m_strokes.clear();
    update();
}

void QYLSignaturePad::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::red, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QPolygonF &stroke : m_strokes) p.drawPolyline(stroke);
}

void QYLSignaturePad::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    m_drawing = true;
    m_strokes.append(QPolygonF { event->position() });
    update();
}

void QYLSignaturePad::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_drawing || m_strokes.isEmpty()) return;
    m_strokes.last().append(event->position());
    update();
}

void QYLSignaturePad::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_drawing) return;
    m_drawing = false;
    if (!m_strokes.isEmpty()) m_strokes.last().append(event->position());
    update();
}

QYLSignatureController::QYLSignatureController(int mode, QWidget *parent) : QWidget(parent), m_mode(mode)
{
    setObjectName(QStringLiteral("SignatureScreen"));
    setWindowTitle(mode == 0 ? QYLLocalized("Signature") : QYLLocalized("Custom Signature"));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto *cancelButton = new QPushButton(QYLLocalized("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("SignatureCancel"));
    auto *clearButton = new QPushButton(QYLLocalized("Clear"), this);
    clearButton->setObjectName(QStringLiteral("SignatureClear"));
    auto *saveButton = new QPushButton(QYLLocalized("Save"), this);
    saveButton->setObjectName(QStringLiteral("SignatureSave"));
    bar->addWidget(cancelButton);
    bar->addStretch(1);
    auto *title = new QLabel(windowTitle(), this);
    title->setTextFormat(Qt::PlainText);
    bar->addWidget(title);
    bar->addStretch(1);
    bar->addWidget(clearButton);
    bar->addWidget(saveButton);
    layout->addLayout(bar);
    m_pad = new QYLSignaturePad(this);
    layout->addWidget(m_pad, 1);
    connect(cancelButton, &QPushButton::clicked, this, &QYLSignatureController::cancel);
    connect(clearButton, &QPushButton::clicked, m_pad, &QYLSignaturePad::clear);
    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
}

QYLPDFPageView *QYLSignatureController::pageView() const { return qobject_cast<QYLPDFPageView *>(m_pageView.data()); }

void QYLSignatureController::setPageView(QYLPDFPageView *pageView) { m_pageView = pageView; }

QByteArray QYLSignatureController::signatureData() const
{
    QVariantList strokes;
    QRectF bounds;
    for (const QPolygonF &stroke : m_pad->strokes()) {
        if (stroke.isEmpty()) continue;
        QVariantList values;
        for (const QPointF &p : stroke) values << p.x() << p.y();
        // A dot is written as a short stroke so that it has a width.
        if (stroke.size() == 1) values << stroke.first().x() + 1 << stroke.first().y();
        strokes.append(QVariant(values));
        const QRectF r = stroke.boundingRect().adjusted(0, 0, 1, 1);
        bounds = bounds.isNull() ? r : bounds.united(r);
    }
    if (strokes.isEmpty()) return {};
    const QYLPDFAnnotationPtr ink = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2);
    if (!ink) return {};
    ink->setObject(strokes, QStringLiteral("InkList"));
    ink->setObject(QYLRectToNumberArray(bounds), QStringLiteral("Rect"));
    ink->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    return ink->saveAnnotation();
}

bool QYLSignatureController::save()
{
    const QByteArray data = signatureData();
    if (data.isEmpty()) return false;
    UserDefaults::standard().setObject(QString::fromLatin1(m_mode == 0 ? kSignatureKey : kCustomSignatureKey), data);
    UserDefaults::standard().synchronize();
    if (m_delegate) m_delegate->signatureControllerCreateACustomSignatureAnnotationWithData(this, data, m_touchPoint);
    return true;
}

void QYLSignatureController::cancel()
{
    if (m_delegate) m_delegate->signatureControllerDidCancel(this);
}
