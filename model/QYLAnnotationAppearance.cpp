#include "model/QYLAnnotationAppearance.h"
#include <QMutex>

namespace {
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
    return adapter ? adapter(apAnnotation) : nullptr;
}

void setAdapter(Adapter adapter)
{
    QMutexLocker lock(&adapterMutex());
    adapterSlot() = std::move(adapter);
}

} // namespace QYLAnnotationAppearances
