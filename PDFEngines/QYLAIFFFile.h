#pragma once
// A small reader and writer of AIFF and AIFF-C sound files (big-endian chunks of four-letter
// identifiers). The engine writes the samples of a PDF sound object into one of these for
// playback, and opens a saved stream for reading to tell a finished sound file from raw
// samples.
//
// Writing goes QYLAIFFOpen (write mode) → QYLAIFFSetAudioFormat → QYLAIFFBeginSamples →
// QYLAIFFWriteSamples (any number of times) → QYLAIFFEndSamples → QYLAIFFClose. The samples
// are copied unchanged; the writer only declares their byte order. Each step answers 1 when
// done, 0 when called out of turn (nothing is written then) and -1 when a write, read or seek
// failed (the file stays open until QYLAIFFClose, which releases the record in every case).
//
// The AIFF file written: "FORM" <size> "AIFF", "COMM" 18 <channels:2> <frames:4> <bits:2>
// <rate:10, IEEE 754 extended>, "SSND" <8 + n> <offset 0> <block size 0> <n sample bytes>
// and a zero pad byte when n is odd. The AIFF-C form adds "FVER" 4 A2805140 before COMM,
// and COMM ends with the compression type and its name as a padded Pascal string.
// File offsets are 64-bit; chunk sizes are 32-bit, so the samples of one file stay below
// 4 GiB (a write past that answers -1).
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Open modes (bit flags).
enum QYLAIFFOpenMode : int {
    QYLAIFFModeRead = 1,
    QYLAIFFModeWrite = 2,
    QYLAIFFModeBigEndian = 4,     // samples declared big-endian (the default)
    QYLAIFFModeLittleEndian = 8,  // samples declared little-endian ("sowt"); AIFF-C only
    QYLAIFFModeCompressed = 16,   // the AIFF-C form
};

// An open sound file. The read side's format is available after QYLAIFFOpen for reading;
// the write side's after QYLAIFFSetAudioFormat.
class QYLAIFFFile {
public:
    enum WriteState { NothingWritten = 0, FormatWritten = 1, SamplesBegun = 2, SamplesEnded = 3 };

    int mode() const { return m_mode; }
    int writeState() const { return m_state; }
    int channels() const { return m_channels; }
    int bitsPerSample() const { return m_bits; }
    int bytesPerSample() const { return m_bytesPerSample; }
    double sampleRate() const { return m_rate; }
    // The frame count of COMM (read side).
    quint32 frameCount() const { return m_frames; }
    // "AIFF" or "AIFC" (read side).
    const QByteArray &formType() const { return m_formType; }
    // "NONE", "FL32", "ALAW", "ULAW", or the type as stored when it is unknown.
    const QByteArray &compressionType() const { return m_compression; }
    bool isCompressionKnown() const { return m_compressionKnown; }
    bool isLittleEndian() const { return m_littleEndian; }

private:
    QYLAIFFFile() = default;
    friend QYLAIFFFile *QYLAIFFOpen(const QString &path, int mode);
    friend int QYLAIFFSetAudioFormat(QYLAIFFFile *file, int channels, int bitsPerSample, double sampleRate);
    friend int QYLAIFFBeginSamples(QYLAIFFFile *file);
    friend int QYLAIFFWriteSamples(QYLAIFFFile *file, const void *bytes, std::size_t length);
    friend int QYLAIFFEndSamples(QYLAIFFFile *file);
    friend int QYLAIFFClose(QYLAIFFFile *file);

    int m_fd = -1;
    int m_mode = 0;
    int m_state = NothingWritten;
    int m_channels = 0;
    int m_bits = 0;
    int m_bytesPerSample = 0;
    double m_rate = 0;
    quint32 m_frames = 0;
    QByteArray m_formType;
    QByteArray m_compression;
    bool m_compressionKnown = true;
    bool m_littleEndian = false;
    // Writing: bytes after the 8-byte FORM header so far, the chunks' file offsets and the
    // sample bytes written.
    qint64 m_formBytes = 0;
    qint64 m_commOffset = 0;
    qint64 m_ssndOffset = 0;
    qint64 m_sampleBytes = 0;
};

// The open file, or nullptr. Reading wins when both read and write are asked.
QYLAIFFFile *QYLAIFFOpen(const QString &path, int mode);
int QYLAIFFSetAudioFormat(QYLAIFFFile *file, int channels, int bitsPerSample, double sampleRate);
int QYLAIFFBeginSamples(QYLAIFFFile *file);
int QYLAIFFWriteSamples(QYLAIFFFile *file, const void *bytes, std::size_t length);
int QYLAIFFEndSamples(QYLAIFFFile *file);
// Reading: 1. Writing: 1 once the samples were ended, 2 when closed earlier in the sequence,
// -1 when the FORM header could not be completed. nullptr: -1.
int QYLAIFFClose(QYLAIFFFile *file);

// IEEE 754 80-bit extended precision, big-endian. 0 is ten zero bytes; an infinite or NaN
// value is exponent 32767 with only the mantissa's top bit set.
void QYLDoubleToExtended(double value, unsigned char bytes[10]);
double QYLExtendedToDouble(const unsigned char bytes[10]);
