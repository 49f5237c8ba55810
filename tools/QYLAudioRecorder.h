#pragma once
// The microphone behind the recording bar. A recorder writes raw A-law samples (8000 Hz,
// mono, one byte a sample, no header) to a file while it runs. The default one captures
// from the machine's default audio input through Qt Multimedia; tests put a fake in place
// with setFactory. A recorder that cannot start says so from start(); one whose input fails
// while it runs stops and calls its failure handler.
#include <QString>
#include <functional>
#include <memory>

class QYLAudioRecorder {
public:
    virtual ~QYLAudioRecorder() = default;
    // Starts writing samples to `path` (created or truncated); false when nothing records.
    virtual bool start(const QString &path) = 0;
    // Stops and closes the file; the samples written so far stay. Idempotent.
    virtual void stop() = 0;
    virtual bool isRecording() const = 0;
    // Called (on the recorder's thread, the main one) when a running recording failed.
    void setFailureHandler(std::function<void()> handler) { m_failureHandler = std::move(handler); }

    // A new recorder of the current kind.
    static std::unique_ptr<QYLAudioRecorder> make();
    using Factory = std::function<std::unique_ptr<QYLAudioRecorder>()>;
    // An empty factory restores the microphone.
    static void setFactory(Factory factory);

    // G.711 A-law of one signed 16-bit sample, and back.
    static quint8 alawFromLinear(qint16 sample);
    static qint16 linearFromAlaw(quint8 alaw);

protected:
    void reportFailure()
    {
        if (m_failureHandler) m_failureHandler();
    }

private:
    std::function<void()> m_failureHandler;
};
