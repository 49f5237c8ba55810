#pragma once
// The one shared player of sound annotations. It plays a sound file and shows a small
// floating bar (80 × 80: a stop button over the remaining time, "mm:ss") at a point the
// caller chooses. When playback ends or is stopped, the bar fades out over 0.3 seconds and
// "FINISH_PLAY_SOUND" is posted with the player as object. Starting a new sound replaces the
// playing one at once, with no fade and no notice. Main thread only.
//
// The sound itself goes to a QYLSoundOutput: by default one on Qt Multimedia; tests install
// a fake with setOutputMaker. An output that cannot start, or fails while playing, ends
// playback as a stop does (bar gone, notice posted).
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QWidget;

// Where a sound file is played.
class QYLSoundOutput : public QObject {
    Q_OBJECT
public:
    // Starts playing the file at `path`; false when nothing plays.
    virtual bool play(const QString &path) = 0;
    // Ends playback; no finished() follows. Idempotent.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds played so far, and the sound's length in seconds.
    virtual double currentTime() const = 0;
    virtual double duration() const = 0;

signals:
    // The sound ended by itself (true) or the output failed while playing (false).
    void finished(bool successfully);
};

class QYLSoundPlayerController : public QObject {
    Q_OBJECT
public:
    static constexpr int kBarSize = 80;
    static constexpr int kFadeMs = 300;
    static constexpr int kMoveMs = 250;

    static QYLSoundPlayerController &shareInstance();

    // Removes a bar that is shown, builds a new one centred on `position` in `view`.
    void showInView(QWidget *view, const QPointF &position);
    // Stops and drops the current playback (no fade, no notice), then plays the file.
    void startPlayingSoundAtURL(const QString &path);
    // The label shows the remaining time, refreshed every second while the sound plays.
    void updateTimeRemain();
    // Ends playback and fades the bar out; then "FINISH_PLAY_SOUND" is posted, also when no
    // bar was shown.
    void stop();
    void doStopPlayer(QObject *sender);
    void audioPlayerDidFinishPlaying(QYLSoundOutput *player, bool successfully);

    void setPosition(const QPointF &position) { setPosition(position, false); }
    // Centres the bar on `position`, over 0.25 seconds when animated.
    void setPosition(const QPointF &position, bool animated);
    // The bar's centre (where it was last put or moved to).
    QPointF position() const { return m_position; }

    double playingTime() const;
    double duration() const;
    // duration − playingTime; 0 when nothing plays.
    double remainingTime() const;
    bool isPlaying() const;

    QWidget *controlView() const;
    QAbstractButton *stopButton() const;
    QLabel *timeRemainLabel() const;
    QYLSoundOutput *player() const { return m_player.get(); }
    // A stop's fade has not ended yet (its notice is still to come).
    bool isFading() const { return !m_fades.isEmpty(); }

    // The file to play for a sound stream's file: one that already is a sound file as it is;
    // raw samples (as `streamDictionary`'s /E /B /R /C describe them) copied into the player's
    // private temporary folder and given a header. Empty when that fails. The copy made for
    // the last call is removed by the next one.
    QString playableFileForSound(const QString &path, const QVariant &streamDictionary);

    using OutputMaker = std::function<std::unique_ptr<QYLSoundOutput>()>;
    // An empty maker restores the Qt Multimedia output.
    static void setOutputMaker(OutputMaker maker);

private:
    QYLSoundPlayerController();
    void dropPlayer();
    void removeBar();
    // Ends fades still running: their bars go and their notices are posted now.
    void finishPendingFades();
    void finishFade(quint64 id);
    void postFinished();
    QString privateFolder();

    std::unique_ptr<QYLSoundOutput> m_player;
    QPointer<QWidget> m_controlView;
    QPointer<QAbstractButton> m_stopButton;
    QPointer<QLabel> m_timeRemainLabel;
    QPointF m_position { 65, 65 };
    QTimer m_refresh;
    struct Fade {
        quint64 id;
        QPointer<QWidget> bar;
    };
    QList<Fade> m_fades;
    quint64 m_nextFade = 1;
    QString m_folder;
    QString m_converted;
    quint64 m_convertedCount = 0;
};
