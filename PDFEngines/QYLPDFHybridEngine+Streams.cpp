// The hybrid engine's streams: reading decoded bytes into memory or into files, sound
// files for playback, new and changed streams, and the engine's temporary folder.
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "PDFEngines/QYLAIFFFile.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "foundation/QYLStringAdditions.h"
#include "pdfkit/document/QYLPDFOSStream.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderObject.h"
#include "platform/QYLFileNames.h"

#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/Sound.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kChunk = 4096;

std::atomic<qint64> g_maxLoadedBytes { 0 };
std::atomic<qint64> g_maxFileBytes { 0 };

// A new file at `path`, made exclusively for writing; -1 when it exists or cannot be made.
int createExclusively(const QString &path)
{
    return ::open(QYLFileNames::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool writeAll(int fd, const char *bytes, qint64 length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, size_t(length));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= n;
    }
    return true;
}

bool readAll(int fd, char *bytes, qint64 length, qint64 *got)
{
    *got = 0;
    while (*got < length) {
        const ssize_t n = ::read(fd, bytes + *got, size_t(length - *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

void removePath(const QString &path)
{
    ::unlink(QYLFileNames::encodeName(path).constData());
}

// The first bytes of a finished sound file: AIFF and AIFF-C, CAF, WAVE and Sun AU.
bool isSoundFileHeader(const QByteArray &head)
{
    if (head.size() >= 12 && head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC")) return true;
    if (head.startsWith("caff")) return true;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE") return true;
    return head.startsWith(".snd");
}

QByteArray fileHead(const QString &path, int count)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.read(count);
}

// The Sun AU encoding of the samples, 0 for samples AU has no code for.
quint32 auEncoding(SoundEncoding encoding, int bitsPerSample)
{
    switch (encoding) {
    case soundMuLaw: return 1;
    case soundALaw: return 27;
    case soundRaw:
    case soundSigned:
        switch (bitsPerSample) {
        case 8: return 2;
        case 16: return 3;
        case 24: return 4;
        case 32: return 5;
        default: return 0;
        }
    }
    return 0;
}

void putU32(char *p, quint32 v)
{
    p[0] = char(v >> 24);
    p[1] = char(v >> 16);
    p[2] = char(v >> 8);
    p[3] = char(v);
}

// Copies the file at `from` after `header` into the new file `to`, then renames it over
// `from`. False, with `to` removed and `from` as it was, on any failure.
bool rewriteWithHeader(const QString &from, const QString &to, const QByteArray &header)
{
    const int in = ::open(QYLFileNames::encodeName(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = createExclusively(to);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = writeAll(out, header.constData(), header.size());
    QByteArray buffer(65536, Qt::Uninitialized);
    while (ok) {
        qint64 got = 0;
        if (!readAll(in, buffer.data(), buffer.size(), &got)) ok = false;
        else if (got == 0) break;
        else ok = writeAll(out, buffer.constData(), got);
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(QYLFileNames::encodeName(to).constData(), QYLFileNames::encodeName(from).constData()) != 0) ok = false;
    if (!ok) removePath(to);
    return ok;
}

// The raw samples at `rawPath` as an AIFF file made at `aiffPath`, renamed over the raw file.
bool wrapAsAIFF(const QString &rawPath, const QString &aiffPath, int channels, int bitsPerSample, double sampleRate)
{
    const int in = ::open(QYLFileNames::encodeName(rawPath).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    // Made exclusively first: the writer then only truncates a file of ours.
    const int placeholder = createExclusively(aiffPath);
    if (placeholder < 0 || ::close(placeholder) != 0) {
        ::close(in);
        return false;
    }
    QYLAIFFFile *aiff = QYLAIFFOpen(aiffPath, QYLAIFFModeWrite);
    bool ok = aiff && QYLAIFFSetAudioFormat(aiff, channels, bitsPerSample, sampleRate) == 1
        && QYLAIFFBeginSamples(aiff) == 1;
    // Whole frames per write (the sample size in bytes times the channels fits any chunk).
    QByteArray buffer(65536, Qt::Uninitialized);
    while (ok) {
        qint64 got = 0;
        if (!readAll(in, buffer.data(), buffer.size(), &got)) ok = false;
        else if (got == 0) break;
        else ok = QYLAIFFWriteSamples(aiff, buffer.constData(), size_t(got)) == 1;
    }
    ::close(in);
    if (ok) ok = QYLAIFFEndSamples(aiff) == 1;
    if (aiff && QYLAIFFClose(aiff) != 1) ok = false;
    if (ok && ::rename(QYLFileNames::encodeName(aiffPath).constData(), QYLFileNames::encodeName(rawPath).constData()) != 0) ok = false;
    if (!ok) removePath(aiffPath);
    return ok;
}

// The samples written at `path` as a file a player opens, in place: bytes that already are a
// sound file stay as they are; Signed samples become an AIFF file; the others go behind a
// Sun AU header (samples AU has no code for stay raw).
bool wrapSamplesInPlace(const QString &path, const QString &folder, SoundEncoding encoding, int bitsPerSample,
                        double sampleRate, int channels)
{
    // Bytes that already are a sound file play as they are, whatever /E says.
    if (isSoundFileHeader(fileHead(path, 12))) return true;
    if (QYLAIFFFile *aiff = QYLAIFFOpen(path, QYLAIFFModeRead)) {
        QYLAIFFClose(aiff);
        return true;
    }
    const QString temporary = folder + QLatin1Char('/') + QYLExtension::stringWith8RandomChars();
    if (encoding == soundSigned) return wrapAsAIFF(path, temporary, channels, bitsPerSample, sampleRate);
    const quint32 au = auEncoding(encoding, bitsPerSample);
    if (au == 0) return true;  // samples no header describes stay raw
    const qint64 size = QFileInfo(path).size();
    QByteArray header(24, '\0');
    std::memcpy(header.data(), ".snd", 4);
    putU32(header.data() + 4, 24);
    putU32(header.data() + 8, size >= 0 && size < 0xFFFFFFFFLL ? quint32(size) : 0xFFFFFFFFu);
    putU32(header.data() + 12, au);
    putU32(header.data() + 16, sampleRate > 0 && sampleRate < 4294967295.0 ? quint32(sampleRate + 0.5) : 0);
    putU32(header.data() + 20, quint32(std::max(1, channels)));
    return rewriteWithHeader(path, temporary, header);
}

// Object num gen of the file when it is a stream: fetched into object and converted, with its
// numbers set; none for anything else.
QYLStreamObjectPtr fetchedStreamObject(XRef *xref, int num, int gen, Object &object)
{
    if (num <= 0 || num >= xref->getNumObjects()) return {};
    object = xref->fetch(num, gen);
    if (!object.isStream()) return {};
    QYLStreamObjectPtr result;
    try {
        result = QYLPDFValue::streamObject(QYLObjectFromPopplerObject(object, 1, xref));
    } catch (const QYLPDFConversionDepthError &) {
        return {};
    }
    if (!result) return {};
    result->setNum(num);
    result->setGen(gen);
    result->setObjectID(QYLIndirectObject::referenceObjectID(num));
    return result;
}

} // namespace

qint64 QYLPDFHybridEngine::maxLoadedStreamBytes()
{
    const qint64 v = g_maxLoadedBytes.load();
    return v > 0 ? v : PDFReaderStream::DefaultMaxDecodedBytes;
}

qint64 QYLPDFHybridEngine::maxStreamFileBytes()
{
    const qint64 v = g_maxFileBytes.load();
    return v > 0 ? v : QYLPDFOSStream::MaxFileBytes;
}

void QYLPDFHybridEngine::setStreamLimitsForTesting(qint64 loadedBytes, qint64 fileBytes)
{
    g_maxLoadedBytes = loadedBytes;
    g_maxFileBytes = fileBytes;
}

bool QYLWriteStreamToFile(Stream *stream, const QString &path, qint64 maxBytes)
{
    if (!stream || path.isEmpty()) return false;
    const int fd = createExclusively(path);
    if (fd < 0) return false;
    bool ok = true;
    qint64 total = 0;
    unsigned char buffer[kChunk];
    stream->reset();
    for (;;) {
        // The bulk read where the stream offers one, else byte by byte.
        const int n = stream->doGetChars(kChunk, buffer);
        if (n <= 0) break;
        total += n;
        if (total > maxBytes || !writeAll(fd, reinterpret_cast<const char *>(buffer), n)) {
            ok = false;
            break;
        }
    }
    stream->close();
    if (::close(fd) != 0) ok = false;
    if (!ok) removePath(path);
    return ok;
}

bool QYLWriteSoundToFile(Sound *sound, const QString &path, const QString &folder)
{
    if (!sound || !QYLWriteStreamToFile(sound->getStream(), path)) return false;
    return wrapSamplesInPlace(path, folder, sound->getEncoding(), sound->getBitsPerSample(), sound->getSamplingRate(),
                              sound->getChannels());
}

bool QYLMakeSoundFilePlayable(const QString &path, const QYLSoundSampleFormat &format, const QString &folder)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    SoundEncoding encoding = soundRaw;
    if (format.encoding == QLatin1String("Signed")) encoding = soundSigned;
    else if (format.encoding == QLatin1String("muLaw")) encoding = soundMuLaw;
    else if (format.encoding == QLatin1String("ALaw")) encoding = soundALaw;
    return wrapSamplesInPlace(path, folder, encoding, format.bitsPerSample, format.sampleRate, format.channels);
}

QString QYLPDFHybridEngine::temporaryFolder()
{
    if (!m_temporaryFolder.isEmpty() && QFileInfo(m_temporaryFolder).isDir()) return m_temporaryFolder;
    const QString tmp = AppPaths::tmp();
    QDir().mkpath(tmp);
    QByteArray pattern = QYLFileNames::encodeName(tmp + QStringLiteral("/QYLPDFEngine-") + engineID() + QStringLiteral("-XXXXXX"));
    // mkdtemp makes the folder exclusively, with mode 0700.
    if (!::mkdtemp(pattern.data())) return {};
    m_temporaryFolder = QYLFileNames::decodeName(pattern);
    return m_temporaryFolder;
}

void QYLPDFHybridEngine::dropTemporaryFiles()
{
    for (const QString &path : std::as_const(m_streamFiles)) removePath(path);
    for (const QString &path : std::as_const(m_appearanceImages)) removePath(path);
    m_streamFiles.clear();
    m_appearanceImages.clear();
}

void QYLPDFHybridEngine::dropAppearanceImage(const QYLObjectRef &ref)
{
    const auto it = m_appearanceImages.find(ref);
    if (it == m_appearanceImages.end()) return;
    removePath(it.value());
    m_appearanceImages.erase(it);
}

QYLStreamObjectPtr QYLPDFHybridEngine::loadStreamDataWithNum(int num, int gen)
{
    PDFDoc *doc = usableDocument();
    if (!doc) return {};
    Object object;
    const QYLStreamObjectPtr result = fetchedStreamObject(doc->getXRef(), num, gen, object);
    if (!result) return {};

    const qint64 limit = maxLoadedStreamBytes();
    Stream *stream = object.getStream();
    QByteArray bytes(kChunk, Qt::Uninitialized);
    qint64 length = 0;
    stream->reset();
    for (;;) {
        if (bytes.size() - length < kChunk) bytes.resize(bytes.size() + kChunk);
        const int n = stream->doGetChars(kChunk, reinterpret_cast<unsigned char *>(bytes.data() + length));
        if (n > 0) length += n;
        if (length > limit) {
            stream->close();
            return {};
        }
        if (n < kChunk) break;
    }
    stream->close();
    bytes.truncate(length);
    result->setStreamData(bytes);
    return result;
}

QYLStreamObjectPtr QYLPDFHybridEngine::extractStreamDataWithNum(int num, int gen)
{
    PDFDoc *doc = usableDocument();
    if (!doc) return {};
    Object object;
    const QYLStreamObjectPtr result = fetchedStreamObject(doc->getXRef(), num, gen, object);
    if (!result) return {};

    const QYLObjectRef ref { num, gen };
    QString path = m_streamFiles.value(ref);
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m_streamFiles.remove(ref);
        path.clear();
        const QString folder = temporaryFolder();
        if (!folder.isEmpty()) {
            std::unique_ptr<Sound> sound = Sound::parseSound(&object);
            const QString name = engineID() + (sound ? QStringLiteral("_%1.au") : QStringLiteral("_%1.stream")).arg(num);
            const QString target = folder + QLatin1Char('/') + name;
            // Another generation's file under the same number gives way.
            for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
                if (it.value() == target) it = m_streamFiles.erase(it);
                else ++it;
            }
            removePath(target);
            const bool written = sound ? QYLWriteSoundToFile(sound.get(), target, folder)
                                       : QYLWriteStreamToFile(object.getStream(), target);
            if (written) {
                path = target;
                m_streamFiles.insert(ref, path);
            }
        }
    }
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        result->setStreamFileName(info.fileName());
        result->setStreamRelativePath(info.path());
    }
    return result;
}

void QYLPDFHybridEngine::addStream(const QYLStreamObjectPtr &stream)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !stream) return;
    QYLPopplerAddStreamObject(stream, doc->getXRef(), &relationMapping());
}

void QYLPDFHybridEngine::updateStream(const QYLStreamObjectPtr &stream)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !stream) return;
    XRef *xref = doc->getXRef();
    if (stream->num() <= 0 || stream->num() >= xref->getNumObjects() || stream->gen() < 0 || stream->gen() > INT_MAX) return;
    Object dict = QYLPopplerObjectFromObject(stream->objectData(), xref, &relationMapping());
    if (!dict.isDict()) dict = Object(new Dict(xref));
    // The new bytes are stored as they are.
    dict.dictRemove("Filter");
    dict.dictRemove("DecodeParms");
    dict.dictRemove("Length");
    Object content = PopplerCopiedStreams::makeStream(stream->streamData(), std::move(dict), xref);
    if (!content.isStream()) return;
    xref->setModifiedObject(&content, Ref { int(stream->num()), int(stream->gen()) });
}
