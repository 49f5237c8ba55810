/*
 * Finds the object that draws an annotation's appearance. appearanceFor asks the installed adapter
 * first and falls back to wrapping a pdfkit annotation in KitAppearance, which passes calls on to
 * it and draws the appearance stream itself for the plain annotation class. The adapter is the one
 * piece of shared state, and it is read and replaced under a mutex.
 */
#include "model/QYLAnnotationAppearance.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "platform/graphics/QYLDrawingContext.h"
#include <QMutex>
#include <typeinfo>

namespace {
// The kit annotations of pdfkit, which every document opened through the engines attaches.
class KitAppearance : public QYLAnnotationAppearance {
public:
    // The methods dereference kit without a test, so it must not be null; kitAppearance builds a
    // wrapper only after its cast has succeeded.
    explicit KitAppearance(std::shared_ptr<QYLPDFOSAnnotation> kit) : m_kit(std::move(kit)) {}
    bool hasAppearanceStream() const override { return m_kit->hasAppearanceStream(); }
    void setBoundingBox(const QRectF &rect) override { m_kit->setBoundingBox(rect); }
    void drawInContext(QYLDrawingContext *context) override
    {
        if (!context) return;
        // The kit's plain annotation class draws only a border of its own: an annotation of
        // a kind the kit has no class for draws its appearance stream here.
        if (typeid(*m_kit) == typeid(QYLPDFOSAnnotation) && m_kit->hasAppearanceStream()) {
            context->saveGState();
            QYLPDFOSRenderAppearanceStream(m_kit.get(), context);
            context->restoreGState();
            return;
        }
        m_kit->drawInContext(context);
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
// Callers hold adapterMutex while they use the returned reference.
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
    // The adapter is copied under the lock and called after its release: QMutex is not recursive,
    // so an adapter that itself called setAdapter or appearanceFor would otherwise deadlock.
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
