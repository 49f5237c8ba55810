#pragma once
// A sound output for the screens' tests, put in place of Qt Multimedia's: it plays nothing,
// reports the length and position it is given, and ends (or fails) when the test says so.
//
//     SoundOutputFakeScope sound;           // installs the fake; restores the default after
//     sound.state.duration = 75.9;
//     ... press play ...
//     sound.current()->finish();            // the sound ends by itself
#include "tools/QYLSoundPlayerController.h"

#include <QPointer>
#include <QStringList>
#include <QTest>

struct SoundOutputFakeState {
    QStringList played;      // every path asked to play, in order
    int stops = 0;           // stops of a playing output
    bool failToStart = false;
    double duration = 10;
    double position = 0;
};

class SoundOutputFake : public QYLSoundOutput {
public:
    explicit SoundOutputFake(SoundOutputFakeState *state) : m_state(state) {}
    bool play(const QString &path) override
    {
        m_state->played << path;
        m_playing = !m_state->failToStart;
        return m_playing;
    }
    void stop() override
    {
        if (m_playing) ++m_state->stops;
        m_playing = false;
    }
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override { return m_state->position; }
    double duration() const override { return m_state->duration; }
    // The end of the sound (true) or a failure while playing (false).
    void finish(bool successfully = true)
    {
        m_playing = false;
        emit finished(successfully);
    }

private:
    SoundOutputFakeState *m_state;
    bool m_playing = false;
};

struct SoundOutputFakeScope {
    SoundOutputFakeScope()
    {
        QYLSoundPlayerController::setOutputMaker([this]() -> std::unique_ptr<QYLSoundOutput> {
            auto fake = std::make_unique<SoundOutputFake>(&state);
            last = fake.get();
            return fake;
        });
    }
    ~SoundOutputFakeScope()
    {
        QYLSoundPlayerController &player = QYLSoundPlayerController::shareInstance();
        if (player.player() || player.controlView()) player.stop();
        // Leaves no fade (and no notice) for the next test.
        for (int i = 0; i < 100 && player.isFading(); ++i) QTest::qWait(10);
        QYLSoundPlayerController::setOutputMaker({});
    }
    // The output playing now, if it is one of ours.
    SoundOutputFake *current() const
    {
        return QYLSoundPlayerController::shareInstance().player() == last.data() ? static_cast<SoundOutputFake *>(last.data()) : nullptr;
    }
    SoundOutputFakeState state;
    QPointer<QYLSoundOutput> last;
};
