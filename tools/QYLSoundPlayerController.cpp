/*
 * Plays one sound at a time under a small bar with a stop button and the time left, and prepares
 * private, playable copies of sound data. Starting a sound creates an output and a countdown that
 * re-arms itself each second while the sound plays. A click on the button, the sound's end and a
 * failed start all lead to stop(), which drops the output at once, fades the bar, and deletes it
 * and posts FINISH_PLAY_SOUND when the fade time is over. A new bar or sound first completes the
 * fades still waiting, so notices of earlier stops come before it.
 */
#include "tools/QYLSoundPlayerController.h"

#include "PDFEngines/QYLPDFHybridEngine.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QIcon>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPropertyAnimation>
#include <QToolButton>
#include <QUrl>

#include <cmath>
#include <cstdlib>

namespace {

// Holds the replaceable factory for outputs in a function-local static, so it exists from first
// use. While it is empty, startPlayingSoundAtURL makes a MediaOutput.
QYLSoundPlayerController::OutputMaker &maker()
{
    static QYLSoundPlayerController::OutputMaker m;
    return m;
}

// The caller must have checked that four bytes exist at `at`. Reading them as uchar keeps bytes of
// 0x80 and above from being sign-extended; 00 00 1F 40 gives 8000.
quint32 bigEndian32(const QByteArray &bytes, int at)
{
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData() + at);
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

// The length in seconds that a Sun AU or AIFF header gives; 0 when it gives none.
double headerDuration(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    // Only these first bytes are searched, so an AIFF whose COMM chunk lies beyond them gives 0.
    const QByteArray head = file.read(4096);
    if (head.size() >= 24 && head.startsWith(".snd")) {
        const quint32 offset = bigEndian32(head, 4);
        const quint32 encoding = bigEndian32(head, 12);
        const double rate = bigEndian32(head, 16);
        const double channels = bigEndian32(head, 20);
        int bytes = 0;
        // Picks the bytes per sample; an encoding not listed here has no length worked out and
        // gives 0.
        switch (encoding) {
        case 1: case 2: case 27: bytes = 1; break;
        case 3: bytes = 2; break;
        case 4: bytes = 3; break;
        case 5: bytes = 4; break;
        default: return 0;
        }
        // The sound's size is taken from the file itself, less the header. With 16-bit mono at
        // 8000 Hz, a file of 16024 bytes and an offset of 24 leaves 16000 bytes, and 16000 / (8000
        // * 1 * 2) is 1 second.
        const qint64 data = file.size() - qint64(offset);
        if (rate <= 0 || channels <= 0 || data <= 0) return 0;
        return double(data) / (rate * channels * bytes);
    }
    if (head.size() >= 12 && head.startsWith("FORM") && (head.mid(8, 4) == "AIFF" || head.mid(8, 4) == "AIFC")) {
        // Walks the chunks after the 12-byte FORM header; each has a 4-byte name, a 4-byte size
        // and its data.
        for (int at = 12; at + 8 <= head.size();) {
            const quint32 size = bigEndian32(head, at + 4);
            if (head.mid(at, 4) == "COMM" && at + 8 + 18 <= head.size()) {
                const double frames = bigEndian32(head, at + 10);
                // The rate is an 80-bit extended float: sign and exponent, then the mantissa.
                const auto *r = reinterpret_cast<const uchar *>(head.constData() + at + 16);
                // Takes off the exponent's bias of 16383, and 63 more because the mantissa is read
                // as a whole 64-bit integer. For 44100 Hz the exponent field is 16398, which gives
                // -48, and the mantissa is 44100 * 2^48, so ldexp returns 44100.
                const int exponent = ((r[0] & 0x7F) << 8 | r[1]) - 16383 - 63;
                quint64 mantissa = 0;
                for (int i = 0; i < 8; ++i) mantissa = mantissa << 8 | r[2 + i];
                const double rate = std::ldexp(double(mantissa), exponent);
                return rate > 0 ? frames / rate : 0;
            }
            // Chunk data is padded to an even length that the size does not count: a size of 5
            // moves on by 8 + 5 + 1 = 14.
            at += 8 + int(size) + int(size & 1);
        }
    }
    return 0;
}

// Playback through Qt Multimedia. The length comes from the file's header until the media
// reports its own.
class MediaOutput : public QYLSoundOutput {
public:
    MediaOutput()
    {
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // Status changes that stop() itself causes must not be reported as an end; stop()
            // clears m_playing before it touches the player.
            if (!m_playing) return;
            if (status == QMediaPlayer::EndOfMedia) end(true);
            else if (status == QMediaPlayer::InvalidMedia) end(false);
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
            // Broken media can show up both as a status and as an error. Whichever comes first
            // clears m_playing, so finished is emitted once.
            if (m_playing && error != QMediaPlayer::NoError) end(false);
        });
    }
    ~MediaOutput() override { stop(); }

    bool play(const QString &path) override
    {
        stop();
        if (QMediaDevices::audioOutputs().isEmpty() || !QFileInfo(path).isFile()) return false;
        m_audio = std::make_unique<QAudioOutput>();
        m_player.setAudioOutput(m_audio.get());
        m_headerDuration = headerDuration(path);
        m_player.setSource(QUrl::fromLocalFile(path));
        // Set before play(), because a failure reported during that call is only heard while
        // m_playing is true. It then clears the flag, and play() returns false.
        m_playing = true;
        m_player.play();
        return m_playing;
    }

    void stop() override
    {
        // After a natural end m_playing is already false but the audio output is still held, so
        // both are tested before skipping the cleanup.
        if (!m_playing && !m_audio) return;
        m_playing = false;
        m_player.stop();
        m_player.setSource(QUrl());
        // Detached before the reset so that the player does not keep a pointer to a deleted
        // output.
        m_player.setAudioOutput(nullptr);
        m_audio.reset();
    }

    bool isPlaying() const override { return m_playing; }
    double currentTime() const override { return m_playing ? m_player.position() / 1000.0 : 0; }
    double duration() const override
    {
        // The player gives 0 until it knows the length, and the header's value stands in until
        // then.
        const qint64 ms = m_player.duration();
        return ms > 0 ? ms / 1000.0 : m_headerDuration;
    }

private:
    void end(bool successfully)
    {
        // Cleared before the signal so that a listener asking isPlaying() already sees the sound
        // as over.
        m_playing = false;
        emit finished(successfully);
    }

    QMediaPlayer m_player;
    std::unique_ptr<QAudioOutput> m_audio;
    double m_headerDuration = 0;
    bool m_playing = false;
};

QString streamName(const QVariant &dictionary, const QString &key, const QString &fallback)
{
    const QString text = QYLPDFValue::content(QYLPDFValue::entry(dictionary, key));
    return text.isEmpty() ? fallback : text;
}

double streamNumber(const QVariant &dictionary, const QString &key, double fallback)
{
    const QVariant v = QYLPDFValue::resolved(QYLPDFValue::entry(dictionary, key));
    return QYLPDFValue::isNumber(v) ? v.toDouble() : fallback;
}

} // namespace

QYLSoundPlayerController &QYLSoundPlayerController::shareInstance()
{
    // Made once and kept for the whole run: bars and outputs go with their views and stops.
    static QYLSoundPlayerController *player = new QYLSoundPlayerController;
    return *player;
}

QYLSoundPlayerController::QYLSoundPlayerController()
{
    // Single shot, so the countdown goes on only while updateTimeRemain starts it again, and ends
    // by itself when nothing plays.
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, [this] { updateTimeRemain(); });
}

void QYLSoundPlayerController::setOutputMaker(OutputMaker m) { maker() = std::move(m); }

void QYLSoundPlayerController::removeBar()
{
    // The bar is a child of the caller's view and may have been deleted with it; the guarded
    // pointer is then null and the delete does nothing. The button and label go with the bar as
    // its children.
    delete m_controlView.data();
    m_controlView = nullptr;
    m_stopButton = nullptr;
    m_timeRemainLabel = nullptr;
}

void QYLSoundPlayerController::showInView(QWidget *view, const QPointF &position)
{
    // Completes earlier stops now, deleting their fading bars and posting their notices, rather
    // than letting them overlap the new bar.
    finishPendingFades();
    removeBar();
    m_position = position;
    if (!view) return;
    auto *bar = new QWidget(view);
    bar->setObjectName(QStringLiteral("SoundPlayerBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#SoundPlayerBar { background: white; border: 1px solid rgb(40, 52, 66); border-radius: 5px; }"));
    auto *opacity = new QGraphicsOpacityEffect(bar);
    opacity->setOpacity(0.95);
    bar->setGraphicsEffect(opacity);
    bar->resize(kBarSize, kBarSize);

    auto *stopButton = new QToolButton(bar);
    stopButton->setObjectName(QStringLiteral("SoundPlayerStopButton"));
    stopButton->setAutoRaise(true);
    stopButton->setGeometry(20, 8, 40, 40);
    stopButton->setIcon(QIcon(AppPaths::resource(QStringLiteral("images/StopButton.png"))));
    stopButton->setIconSize(QSize(40, 40));
    stopButton->setToolTip(tr("Stop"));
    connect(stopButton, &QToolButton::clicked, this, [this, stopButton] { doStopPlayer(stopButton); });

    auto *label = new QLabel(QStringLiteral("00:00"), bar);
    label->setObjectName(QStringLiteral("SoundPlayerTimeRemain"));
    label->setGeometry(0, 40, kBarSize, 40);
    QFont font = label->font();
    font.setPixelSize(17);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent; border: none; color: rgb(40, 52, 66);"));

    m_controlView = bar;
    m_stopButton = stopButton;
    m_timeRemainLabel = label;
    setPosition(position, false);
    bar->show();
    bar->raise();
}

void QYLSoundPlayerController::dropPlayer()
{
    m_refresh.stop();
    if (!m_player) return;
    // Moved out of the member first, so the controller already counts as not playing while the
    // output is shut down.
    std::unique_ptr<QYLSoundOutput> player = std::move(m_player);
    // Disconnected before stop(), so an output being replaced or stopped cannot report an end back
    // to this controller. A sound replaced by a new one therefore posts no notice.
    disconnect(player.get(), nullptr, this, nullptr);
    player->stop();
    // It may be the one reporting right now.
    player.release()->deleteLater();
}

void QYLSoundPlayerController::startPlayingSoundAtURL(const QString &path)
{
    finishPendingFades();
    dropPlayer();
    m_player = maker() ? maker()() : std::make_unique<MediaOutput>();
    if (!m_player) {
        stop();
        return;
    }
    QYLSoundOutput *player = m_player.get();
    // The output is captured so that its report can be matched against the current one.
    connect(player, &QYLSoundOutput::finished, this, [this, player](bool ok) { audioPlayerDidFinishPlaying(player, ok); });
    if (!player->play(path)) {
        // Nothing to hear: the bar goes and the notice is posted, as at the end of a sound.
        stop();
        return;
    }
    updateTimeRemain();
}

// Shows the whole seconds left, rounded down, as minutes and seconds: 75.9 becomes 75 and then
// "01:15". An unusable or negative remainder shows as zero, which can occur when the position
// passes the stated length.
void QYLSoundPlayerController::updateTimeRemain()
{
    if (!isPlaying()) {
        if (m_timeRemainLabel) m_timeRemainLabel->setText(QStringLiteral("00:00"));
        return;
    }
    double remaining = remainingTime();
    if (!std::isfinite(remaining) || remaining < 0) remaining = 0;
    const int whole = int(remaining);
    if (m_timeRemainLabel) m_timeRemainLabel->setText(QString::asprintf("%02d:%02d", whole / 60, whole % 60));
    m_refresh.start(1000);
}

// Ends playback at once but the bar later. Each call queues one entry in m_fades, even with no bar
// or output, so each call leads to one notice.
void QYLSoundPlayerController::stop()
{
    dropPlayer();
    QPointer<QWidget> bar = m_controlView;
    // The bar now belongs to its fade entry alone; with the member cleared, neither removeBar nor
    // setPosition can reach it any more.
    m_controlView = nullptr;
    m_stopButton = nullptr;
    m_timeRemainLabel = nullptr;
    const quint64 id = m_nextFade++;
    m_fades.append({ id, bar });
    if (bar) {
        if (auto *opacity = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect())) {
            // The animation is a child of the effect, so it goes with the bar if the view is
            // deleted midway. With no start value set, it fades from the current opacity.
            auto *fade = new QPropertyAnimation(opacity, "opacity", opacity);
            fade->setDuration(kFadeMs);
            fade->setEndValue(0.0);
            fade->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
    // The end of the fade is timed on its own: the bar may go with its view before then.
    QTimer::singleShot(kFadeMs, this, [this, id] { finishFade(id); });
}

// Reached from the timer or early from finishPendingFades. The id makes it run once: when the
// entry has been completed early, the timer finds no match and does nothing.
void QYLSoundPlayerController::finishFade(quint64 id)
{
    for (qsizetype i = 0; i < m_fades.size(); ++i) {
        if (m_fades[i].id != id) continue;
        QPointer<QWidget> bar = m_fades[i].bar;
        // Removed before the notice goes out, so a listener that starts another sound does not
        // complete this same entry again.
        m_fades.removeAt(i);
        delete bar.data();
        postFinished();
        return;
    }
}

void QYLSoundPlayerController::finishPendingFades()
{
    while (!m_fades.isEmpty()) finishFade(m_fades.first().id);
}

void QYLSoundPlayerController::postFinished()
{
    NotificationCenter::defaultCenter().post(QStringLiteral("FINISH_PLAY_SOUND"), NotificationCenter::objectFor(this));
}

void QYLSoundPlayerController::doStopPlayer(QObject *) { stop(); }

// A successful end and a failed one are treated alike. A report from an output that is no longer
// the current one is ignored.
void QYLSoundPlayerController::audioPlayerDidFinishPlaying(QYLSoundOutput *player, bool)
{
    if (player != m_player.get()) return;
    stop();
}

// The position is the bar's centre in its parent's coordinates: a bar 80 wide and high at (100,
// 100) gets its top-left corner at (60, 60). Without a bar the position is only stored.
void QYLSoundPlayerController::setPosition(const QPointF &position, bool animated)
{
    m_position = position;
    QWidget *bar = m_controlView;
    if (!bar) return;
    const QPoint topLeft = (position - QPointF(bar->width() / 2.0, bar->height() / 2.0)).toPoint();
    if (!animated) {
        bar->move(topLeft);
        return;
    }
    auto *move = new QPropertyAnimation(bar, "pos", bar);
    move->setDuration(kMoveMs);
    move->setEndValue(topLeft);
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *QYLSoundPlayerController::controlView() const { return m_controlView; }

QAbstractButton *QYLSoundPlayerController::stopButton() const { return m_stopButton; }

QLabel *QYLSoundPlayerController::timeRemainLabel() const { return m_timeRemainLabel; }

bool QYLSoundPlayerController::isPlaying() const { return m_player && m_player->isPlaying(); }

double QYLSoundPlayerController::playingTime() const { return m_player ? m_player->currentTime() : 0; }

double QYLSoundPlayerController::duration() const { return m_player ? m_player->duration() : 0; }

// May be negative or inexact while the length is an estimate from the header; updateTimeRemain
// clamps it for display.
double QYLSoundPlayerController::remainingTime() const
{
    if (!m_player) return 0;
    return m_player->duration() - m_player->currentTime();
}

// Returns the same folder for as long as it exists, makes a new one if it has been removed, and
// returns an empty string if that fails.
QString QYLSoundPlayerController::privateFolder()
{
    if (!m_folder.isEmpty() && QFileInfo(m_folder).isDir()) return m_folder;
    m_folder.clear();
    const QString tmp = AppPaths::tmp();
    QDir().mkpath(tmp);
    // mkdtemp replaces the six X characters in this buffer in place, so the buffer holds the real
    // name afterwards.
    QByteArray pattern = QFile::encodeName(tmp + QStringLiteral("/SoundPlayer-XXXXXX"));
    // mkdtemp makes the folder exclusively, with mode 0700.
    if (::mkdtemp(pattern.data())) m_folder = QFile::decodeName(pattern);
    return m_folder;
}

// Returns a converted copy and leaves the source untouched, or an empty string on failure. Only
// one copy is kept: each call first deletes the previous one, even if it then fails, so an earlier
// returned path must no longer be in use.
QString QYLSoundPlayerController::playableFileForSound(const QString &path, const QVariant &streamDictionary)
{
    if (!m_converted.isEmpty()) {
        QFile::remove(m_converted);
        m_converted.clear();
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()) return {};
    QYLSoundSampleFormat format;
    // Entries missing from the dictionary keep the defaults that QYLSoundSampleFormat starts with.
    format.encoding = streamName(streamDictionary, QStringLiteral("E"), format.encoding);
    format.bitsPerSample = int(streamNumber(streamDictionary, QStringLiteral("B"), format.bitsPerSample));
    format.sampleRate = streamNumber(streamDictionary, QStringLiteral("R"), format.sampleRate);
    format.channels = int(streamNumber(streamDictionary, QStringLiteral("C"), format.channels));
    const QString folder = privateFolder();
    if (folder.isEmpty()) return {};
    // Named by the player alone: nothing of the document's goes into the name.
    const QString target = QStringLiteral("%1/sound-%2%3").arg(folder).arg(++m_convertedCount)
                               .arg(format.encoding == QLatin1String("Signed") ? QStringLiteral(".aiff") : QStringLiteral(".au"));
    // QFile::copy refuses to overwrite, so a leftover of the same name has to go first.
    QFile::remove(target);
    if (!QFile::copy(path, target)) return {};
    // The copy takes over the source's permissions; a read-only source would otherwise leave a
    // copy that cannot be rewritten.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    if (!QYLMakeSoundFilePlayable(target, format, folder)) {
        QFile::remove(target);
        return {};
    }
    // Remembered only after the conversion succeeds, so that the next call can delete it; a failed
    // copy has already been removed above.
    m_converted = target;
    return target;
}
