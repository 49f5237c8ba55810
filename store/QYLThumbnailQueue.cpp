#include "store/QYLThumbnailQueue.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtEndian>
#include <atomic>

namespace {
// -1 undecided, 0 plain names, 1 "@2x" names.
std::atomic<int> g_retina{-1};

bool retinaNames()
{
    int decided = g_retina.load();
    if (decided < 0) {
        const int now = DeviceProfile::current().screenScale > 1.0 ? 1 : 0;
        g_retina.compare_exchange_strong(decided, now);
        decided = g_retina.load();
    }
    return decided == 1;
}

QString extensionOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot < slash || dot == slash + 1) return QString();
    return path.mid(dot + 1);
}
}

QYLThumbnailQueue &QYLThumbnailQueue::shareQueue()
{
    static QYLThumbnailQueue *queue = new QYLThumbnailQueue;
    return *queue;
}

void QYLThumbnailQueue::forgetScreenScale() { g_retina.store(-1); }

QString QYLThumbnailQueue::thumbnailRootDir() const
{
    return AppPaths::caches() + QStringLiteral("/Thumbnails");
}

QString QYLThumbnailQueue::thumbnailPathForPDFPath(const QString &path) const
{
    const QString relative = VUQStringExtension::stringByRelativeHomePath(path);
    const QString extension = extensionOf(relative);
    QString stem;
    if (extension.compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0) {
        const QByteArray digest = QCryptographicHash::hash(relative.toUtf8(), QCryptographicHash::Sha1);
        stem = QString::number(qFromBigEndian<quint64>(digest.constData()));
    } else {
        stem = extension;
    }
    return thumbnailRootDir() + QLatin1Char('/') + stem +
           (retinaNames() ? QStringLiteral("@2x.thumb") : QStringLiteral(".thumb"));
}

bool QYLThumbnailQueue::thumbnailExistForPath(const QString &path) const
{
    return QFile::exists(thumbnailPathForPDFPath(path));
}

void QYLThumbnailQueue::removeCachedThumbnailAtPath(const QString &path) const
{
    QFile::remove(thumbnailPathForPDFPath(path));
}

void QYLThumbnailQueue::moveCachedThumbnailFromPDFPath(const QString &oldPath, const QString &newPath) const
{
    const QString from = thumbnailPathForPDFPath(oldPath);
    const QString to = thumbnailPathForPDFPath(newPath);
    // Paths that share a name (two folders: both ".thumb") have nothing to carry.
    if (from == to || !QFile::exists(from)) return;
    QFile::remove(to);
    QFile::rename(from, to);
}

void QYLThumbnailQueue::removeAllCachedThumbnail() const { QDir(thumbnailRootDir()).removeRecursively(); }
