/*
 * Records the microphone to a file through a replaceable implementation, and converts single
 * samples between linear 16-bit and A-law. make() asks the installed factory and falls back to the
 * built-in recorder. In that one, start() opens the device and the file, each readyRead runs
 * drain(), which encodes what has arrived, and stop() drains once more before closing. A non-null
 * m_source is what marks a recording as running.
 */
#include "tools/QYLAudioRecorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>

namespace {

QYLAudioRecorder::Factory &factory()
{
    static QYLAudioRecorder::Factory f;
    return f;
}

// Captures signed 16-bit mono at 8000 Hz and writes each sample as A-law.
class MicrophoneRecorder : public QYLAudioRecorder {
public:
    ~MicrophoneRecorder() override { stop(); }

    bool start(const QString &path) override
    {
        stop();
        // No audio input at all: nothing could record.
        if (QMediaDevices::audioInputs().isEmpty()) return false;
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) return false;
        QAudioFormat format;
        format.setSampleRate(8000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        // Checked before the file is opened, so a refused device leaves an existing file at the
        // path as it was.
        if (!device.isFormatSupported(format)) return false;
        m_file = std::make_unique<QFile>(path);
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_file.reset();
            return false;
        }
        m_source = std::make_unique<QAudioSource>(device, format);
        m_input = m_source->start();
        if (!m_input || m_source->error() != QAudio::NoError) {
            m_source.reset();
            m_input = nullptr;
            m_file->close();
            m_file.reset();
            QFile::remove(path);
            return false;
        }
        QObject::connect(m_input, &QIODevice::readyRead, m_input, [this] { drain(); });
        // The input failing later (unplugged, taken by the system) ends the recording.
        QObject::connect(m_source.get(), &QAudioSource::stateChanged, m_source.get(), [this](QAudio::State state) {
            // An ordinary stop also reaches StoppedState, but without an error. m_failing keeps a
            // state change during the handler from reporting again.
            if (state != QAudio::StoppedState || !m_source || m_source->error() == QAudio::NoError || m_failing) return;
            m_failing = true;
            reportFailure();
            m_failing = false;
        });
        return true;
    }

    void stop() override
    {
        if (!m_source) return;
        // Must come first: it needs the input and the file that are released below.
        drain();
        m_source->stop();
        m_source.reset();
        m_input = nullptr;
        m_pending.clear();
        if (m_file) m_file->close();
        m_file.reset();
    }

    bool isRecording() const override { return m_source != nullptr; }

private:
    void drain()
    {
        if (!m_input || !m_file) return;
        m_pending += m_input->readAll();
        // Only whole samples are encoded: of 5 bytes, 4 give two A-law bytes and the odd one waits
        // for the next read.
        const qsizetype samples = m_pending.size() / 2;
        QByteArray out(samples, Qt::Uninitialized);
        const auto *in = reinterpret_cast<const qint16 *>(m_pending.constData());
        for (qsizetype i = 0; i < samples; ++i) out[i] = char(alawFromLinear(in[i]));
        m_pending.remove(0, samples * 2);
        m_file->write(out);
    }

    std::unique_ptr<QFile> m_file;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_input;
    QByteArray m_pending;
    bool m_failing = false;
};

} // namespace

std::unique_ptr<QYLAudioRecorder> QYLAudioRecorder::make()
{
    if (factory()) return factory()();
    return std::make_unique<MicrophoneRecorder>();
}

void QYLAudioRecorder::setFactory(Factory f) { factory() = std::move(f); }

// For 1000: 1000 >> 3 is 125, which falls in segment 2 (up to 127); the low four bits of 125 >> 2
// are 15, giving 0x2F, and 0x2F ^ 0xD5 is 0xFA.
quint8 QYLAudioRecorder::alawFromLinear(qint16 sample)
{
    int pcm = sample >> 3; // 13 significant bits
    quint8 mask = 0xD5;    // sign bit set for positive values, then the even-bit inversion
    if (pcm < 0) {
        mask = 0x55;
        // Takes -1 to 0 and -4096 to 4095, so both signs fit within the last segment end.
        pcm = -pcm - 1;
    }
    static const int segmentEnds[8] = { 0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF };
    int segment = 0;
    while (segment < 8 && pcm > segmentEnds[segment]) ++segment;
    if (segment >= 8) return quint8(0x7F ^ mask);
    quint8 value = quint8(segment << 4);
    value |= quint8((segment < 2 ? (pcm >> 1) : (pcm >> segment)) & 0x0F);
    return quint8(value ^ mask);
}

// Gives the middle of the encoded step. 0xFA ^ 0x55 is 0xAF, so t starts at 240; adding 0x108
// makes 504, and segment 2 shifts it once to 1008, close to the 1000 that was encoded.
qint16 QYLAudioRecorder::linearFromAlaw(quint8 alaw)
{
    alaw ^= 0x55;
    int t = (alaw & 0x0F) << 4;
    const int segment = (alaw & 0x70) >> 4;
    switch (segment) {
    case 0: t += 8; break;
    case 1: t += 0x108; break;
    default: t += 0x108; t <<= segment - 1; break;
    }
    return qint16((alaw & 0x80) ? t : -t);
}
