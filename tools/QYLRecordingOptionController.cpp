/*
 * Shows two image buttons side by side and passes each click to the delegate, together with the
 * annotation, page and page number the panel was given. It neither records nor opens anything
 * itself, and without a delegate a click has no effect.
 */
#include "tools/QYLRecordingOptionController.h"

#include "platform/QYLLocalized.h"
#include "widgets/QYLNamedImage.h"

#include <QIcon>
#include <QToolButton>

namespace {

// A 40 x 40 button showing the named image; its title is its text, tool tip and accessible
// name (the panel has no room to write it beside the image).
QToolButton *makeButton(QWidget *parent, const QString &objectName, const QString &image, const QString &title, const QRect &frame)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(QIcon(QYLNamedImage::pathForName(image)));
    // The icon takes the whole frame, so the image is not held to the style's smaller default
    // size.
    button->setIconSize(frame.size());
    button->setText(title);
    button->setToolTip(title);
    button->setAccessibleName(title);
    button->setGeometry(frame);
    return button;
}

} // namespace

QYLRecordingOptionController::QYLRecordingOptionController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RecordingOptionPanel"));
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names the panel alone, so the white background is not passed on to its buttons.
    setStyleSheet(QStringLiteral("#RecordingOptionPanel { background: rgb(255, 255, 255); }"));
    setMinimumSize(kContentSize);
    m_recordButton = makeButton(this, QStringLiteral("RecordingOptionRecord"), QStringLiteral("Music_Record"), QYLLocalized("Record"),
                                QRect(5, 5, 40, 40));
    // Starts 5 pixels after the first button, 5 + 40 + 5 = 50, and ends at 90.
    m_selectAudioButton = makeButton(this, QStringLiteral("RecordingOptionChooseExisting"), QStringLiteral("Music_Folder"),
                                     QYLLocalized("Choose Existing"), QRect(50, 5, 40, 40));
    connect(m_recordButton, &QToolButton::clicked, this, [this] { doRecord(); });
    connect(m_selectAudioButton, &QToolButton::clicked, this, [this] { doSelectAudio(); });
}

void QYLRecordingOptionController::doRecord(QObject *)
{
    if (m_delegate) m_delegate->QYLRecordingOptionControllerDidStartRecord(soundAnnotation(), soundPage(), m_soundPageNumber);
}

void QYLRecordingOptionController::doSelectAudio(QObject *)
{
    if (m_delegate) m_delegate->QYLRecordingOptionControllerDidShowMusicLibrary(soundAnnotation(), soundPage(), m_soundPageNumber);
}
