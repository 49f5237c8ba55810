/*
 * Sends a memory warning to notification observers first, then to slots connected to the
 * singleton's signal.
 */
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"

MemoryWarning &MemoryWarning::instance()
{
    static MemoryWarning w;
    return w;
}

void MemoryWarning::post()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLMemoryWarningNotification));
    emit instance().received();
}
