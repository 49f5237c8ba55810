/*
 * Reads the device facts on the first current() and hands out copies of that stored profile, under
 * a mutex, until setCurrent() replaces it or resetToMachine() empties it.
 */
#include "platform/DeviceProfile.h"
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>
#include <optional>
#include <unistd.h>

namespace {
QMutex &profileMutex()
{
    static QMutex m;
    return m;
}
std::optional<DeviceProfile> &stored()
{
    static std::optional<DeviceProfile> p;
    return p;
}
}

DeviceProfile DeviceProfile::fromMachine()
{
    DeviceProfile p;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf() answers -1 on failure; memory then stays 0 and the page size 4096. Otherwise
    // 2097152 pages of 4096 bytes give 8589934592 bytes.
    if (pages > 0 && pageSize > 0) {
        p.physicalMemory = quint64(pages) * quint64(pageSize);
        p.pageSize = quint64(pageSize);
    }
    // Without a GUI application or a screen the scale stays 1.0.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        if (QScreen *s = QGuiApplication::primaryScreen()) p.screenScale = s->devicePixelRatio();
    }
    const QByteArray idiom = qgetenv("FOLIVEX_IDIOM").toLower();
    // Any other value, or none, means tablet.
    p.idiom = idiom == "phone" ? Idiom::Phone : Idiom::Tablet;
    p.cameraAvailable = QFile::exists(QStringLiteral("/dev/video0"));
    return p;
}

DeviceProfile DeviceProfile::current()
{
    QMutexLocker locker(&profileMutex());
    if (!stored()) stored() = fromMachine();
    return *stored();
}

void DeviceProfile::setCurrent(const DeviceProfile &profile)
{
    QMutexLocker locker(&profileMutex());
    stored() = profile;
}

void DeviceProfile::resetToMachine()
{
    QMutexLocker locker(&profileMutex());
    // The machine is read again at the next current(), not here.
    stored().reset();
}
