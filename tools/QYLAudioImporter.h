#pragma once
// Turns an audio file into the samples of a sound stream: raw signed 8-bit mono at
// 11,025 Hz, no header. Decoding runs through Qt Multimedia on the calling (main) thread;
// mixing, resampling and writing run on the serial queue "assetWriterQueue". The result
// lives in a private folder (owner only) under a name made from a digest of the source's
// path, size and modification time, so one source converts once and two sources never
// share a file, whatever their titles.
#include <QAudioBuffer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAudioDecoder;
class DispatchQueue;

class QYLAudioImporter : public QObject {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 11025;
    // The converted file's path or, on failure, an empty string.
    using Completion = std::function<void(const QString &convertedPath)>;

    explicit QYLAudioImporter(QObject *parent = nullptr);
    ~QYLAudioImporter() override;

    // The folder of converted files (made, owner-only, on demand).
    static QString convertedFolder();
    // Where `source` is (or will be) converted to; empty when the source is not a file.
    static QString convertedPathFor(const QString &source);
    // Starts converting; false when it cannot start (no such file). A file already converted
    // is answered at once (before this returns). The completion runs on the main thread.
    bool start(const QString &source, Completion completion);

    // Mono, resampled (linear) to `rate`, as signed 8-bit.
    static QByteArray signed8Mono(const QList<QAudioBuffer> &buffers, int rate);

private:
    void finish(const QString &path);
    QAudioDecoder *m_decoder = nullptr;
    QList<QAudioBuffer> m_buffers;
    QString m_target;
    Completion m_completion;
    bool m_failed = false;
    class QTimer *m_watchdog = nullptr;
};
