#include "model/QYLAnnotationAppearance.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include <QMutex>

namespace {
// The kit annotations of pdfkit, which every document opened through the engines attaches.
class KitAppearance : public QYLAnnotationAppearance {
public:
    explicit KitAppearance(std::shared_ptr<QYLPDFOSAnnotation> kit) : m_kit(std::move(kit)) {}
    bool hasAppearanceStream() const override { return m_kit->hasAppearanceStream(); }
    void setBoundingBox(const QRectF &rect) override { m_kit->setBoundingBox(rect); }
    void drawInContext(QYLDrawingContext *context) override
    {
        if (context) m_kit->drawInContext(context);
    }
    QImage stampImage() const override
    {
        auto stamp = std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(m_kit);
        return stamp ? stamp->image() : QImage();
    }

private:
    std::shared_ptr<QYLPDFOSAnnotation> m_kit;
};

QYLAnnotationAppearancePtr kitAppearance(const KeyedArchivablePtr &apAnnotation)
{
    auto kit = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(apAnnotation);
    return kit ? std::make_shared<KitAppearance>(std::move(kit)) : nullptr;
}

QMutex &adapterMutex()
{
    static QMutex m;
    return m;
}
QYLAnnotationAppearances::Adapter &adapterSlot()
{
    static QYLAnnotationAppearances::Adapter a;
    return a;
}
}

namespace QYLAnnotationAppearances {

QYLAnnotationAppearancePtr appearanceFor(const KeyedArchivablePtr &apAnnotation)
{
    if (!apAnnotation) return nullptr;
    Adapter adapter;
    {
        QMutexLocker lock(&adapterMutex());
        adapter = adapterSlot();
    }
    if (adapter) {
        if (QYLAnnotationAppearancePtr found = adapter(apAnnotation)) return found;
    }
    return kitAppearance(apAnnotation);
}

void setAdapter(Adapter adapter)
{
    QMutexLocker lock(&adapterMutex());
    adapterSlot() = std::move(adapter);
}

} // namespace QYLAnnotationAppearances
