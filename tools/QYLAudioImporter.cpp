/*
 * Converts an audio file in stages. start() works out the target path, answers from an existing
 * conversion if there is one, and otherwise collects decoded buffers until the decoder finishes. A
 * serial queue then mixes, resamples and saves them, and the outcome returns to the main thread.
 * Cache hit, success, decoder error and stall end in finish(), which calls the completion at most
 * once per start. m_failed marks a decode as settled, so later error and finished signals are
 * ignored.
 */
#include "tools/QYLAudioImporter.h"

#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"

#include <QAudioDecoder>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QTimeZone>
#include <QUrl>
#include <cmath>

namespace {
// A decode that reports nothing for this long has failed.
constexpr int g_stallTimeoutMs = 5000;
std::shared_ptr<DispatchQueue> writerQueue()
{
    // Made on first use and shared by all importers, so their conversions are written one after
    // another.
    static std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("assetWriterQueue"));
    return queue;
}
}

QYLAudioImporter::QYLAudioImporter(QObject *parent) : QObject(parent) {}


QYLAudioImporter::~QYLAudioImporter() = default;

QString QYLAudioImporter::convertedFolder()
{
    const QString folder = AppPaths::caches() + QStringLiteral("/ImportedAudio");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString QYLAudioImporter::convertedPathFor(const QString &source)
{
    const QFileInfo info(source);
    if (!info.isFile()) return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The canonical path resolves symbolic links, so a file reached by two routes gets one name,
    // while a changed size or time gives a new one.
    hash.addData(info.canonicalFilePath().toUtf8());
    hash.addData(QByteArray("\n") + QByteArray::number(info.size()) + '\n' +
                 QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    return QDir(convertedFolder()).filePath(QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".au"));
}

bool QYLAudioImporter::start(const QString &source, Completion completion)
{
    m_target = convertedPathFor(source);
    if (m_target.isEmpty()) return false;
    m_completion = std::move(completion);
    // An empty file does not count as a conversion and is made again.
    if (QFileInfo(m_target).isFile() && QFileInfo(m_target).size() > 0) {
        finish(m_target);
        return true;
    }
    m_decoder = new QAudioDecoder(this);
    // Some inputs make the decoder go quiet without an error: silence for too long fails.
    m_watchdog = new QTimer(this);
    m_watchdog->setSingleShot(true);
    m_watchdog->setInterval(g_stallTimeoutMs);
    connect(m_watchdog, &QTimer::timeout, this, [this] {
        // Set before stop(), so that signals raised by stopping find the decode already settled.
        m_failed = true;
        m_decoder->stop();
        finish(QString());
    });
    m_watchdog->start();
    connect(m_decoder, &QAudioDecoder::bufferReady, this, [this] {
        // Each buffer restarts the wait, so a long decode is fine as long as no gap reaches the
        // limit.
        m_watchdog->start();
        const QAudioBuffer buffer = m_decoder->read();
        if (buffer.isValid()) m_buffers.append(buffer);
    });
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this, [this](QAudioDecoder::Error) {
        m_watchdog->stop();
        if (m_failed) return;
        m_failed = true;
        m_decoder->stop();
        finish(QString());
    });
    connect(m_decoder, &QAudioDecoder::finished, this, [this] {
        // The timeout handler does not look at m_failed, so the timer must be off before the
        // write, which may outlast the limit.
        m_watchdog->stop();
        if (m_failed) return;
        m_failed = true; // answered once
        const QList<QAudioBuffer> buffers = std::exchange(m_buffers, {});
        if (buffers.isEmpty()) {
            finish(QString());
            return;
        }
        const QString target = m_target;
        QPointer<QYLAudioImporter> self(this);
        writerQueue()->async([buffers, target, self] {
            const QByteArray samples = signed8Mono(buffers, kSampleRate);
            bool written = false;
            if (!samples.isEmpty()) {
                // QSaveFile puts the file in place only on commit(), so the check in start() does
                // not find a half-written one.
                QSaveFile file(target);
                written = file.open(QIODevice::WriteOnly) && file.write(samples) == samples.size() && file.commit();
            }
            dispatchMainAsync([self, target, written] {
                // With the importer gone nobody can be answered, so the new file is deleted.
                if (self) self->finish(written ? target : QString());
                else if (written) QFile::remove(target);
            });
        });
    });
    m_decoder->setSource(QUrl::fromLocalFile(QFileInfo(source).absoluteFilePath()));
    m_decoder->start();
    return true;
}

void QYLAudioImporter::finish(const QString &path)
{
    if (!m_completion) return;
    // Emptied before the call, so a completion that leads back here does not run twice.
    Completion completion = std::exchange(m_completion, {});
    completion(path);
}

QByteArray QYLAudioImporter::signed8Mono(const QList<QAudioBuffer> &buffers, int rate)
{
    // Mono floats at the source rate (the first buffer's; a decoder keeps one format).
    std::vector<float> mono;
    int sourceRate = 0;
    for (const QAudioBuffer &buffer : buffers) {
        const QAudioFormat format = buffer.format();
        if (!format.isValid() || format.channelCount() < 1) continue;
        if (!sourceRate) sourceRate = format.sampleRate();
        const int channels = format.channelCount();
        const int bytes = format.bytesPerSample();
        const char *data = buffer.constData<char>();
        const qsizetype frames = buffer.frameCount();
        for (qsizetype f = 0; f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c) sum += format.normalizedSampleValue(data + (f * channels + c) * bytes);
            mono.push_back(sum / float(channels));
        }
    }
    if (mono.empty() || sourceRate <= 0 || rate <= 0) return {};
    // 44100 frames at 44100 Hz give 11025 samples at 11025 Hz. A single frame would floor to 0 and
    // still gives one sample.
    const qint64 count = std::max<qint64>(1, qint64(std::floor(double(mono.size()) * rate / sourceRate)));
    QByteArray out(count, Qt::Uninitialized);
    const double step = double(sourceRate) / rate;
    for (qint64 i = 0; i < count; ++i) {
        const double at = double(i) * step;
        // From 8000 Hz the step is about 0.726, so output sample 1 takes 27% of frame 0 and 73% of
        // frame 1. At the end both indexes stay on the last frame.
        const size_t j = std::min(size_t(at), mono.size() - 1);
        const size_t k = std::min(j + 1, mono.size() - 1);
        const double t = at - double(j);
        const double v = std::clamp(double(mono[j]) * (1 - t) + double(mono[k]) * t, -1.0, 1.0);
        // Full scale maps to -127..127, so -128 is not produced; 0.5 gives 63.5, rounded to 64.
        out[i] = char(qint8(std::lround(v * 127.0)));
    }
    return out;
}
