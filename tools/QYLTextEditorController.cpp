/*
 * Edits a note's text in a text view with a Cancel and Done bar, and hands the outcome to the
 * editor. The view is built on the first show, taking the editor's text at that moment, and is
 * laid out again on each resize and, on phones, when the keyboard moves. Both ways out clear one
 * shared flag, ask the delegate to close the screen and then call the editor. That flag tells a
 * later hide whether the edit was already settled.
 */
#include "tools/QYLTextEditorController.h"

#include "annotations/editors/QYLStickyNoteEditor.h"
#include "model/QYLAnnotationHelpers.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QGuiApplication>
#include <QHideEvent>
#include <QInputMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QToolBar>
#include <QToolButton>

namespace {
constexpr int kBarHeight = 44;
const QSize kPopoverSize(500, 250);
}

QYLTextEditorController::QYLTextEditorController(double topPadding, QWidget *parent) : QWidget(parent), m_topPadding(topPadding)
{
    setObjectName(QStringLiteral("TextEditorController"));
}

QYLTextEditorController::~QYLTextEditorController()
{
    m_delegate = nullptr;
    // Cut before the members go, so a keyboard change can't lay out a half-destroyed screen. On a
    // tablet no connection was made and this does nothing.
    disconnect(m_keyboardConnection);
}

bool QYLTextEditorController::stickyNoteFont(QFont *font)
{
    QString family = UserDefaults::standard().stringForKey(QStringLiteral("QYLStickyNoteFont"));
    // A stored name of blanks only counts as unset.
    if (family.trimmed().isEmpty()) family = QStringLiteral("Helvetica");
    return QYLPlatformFont(family, 16, font);
}

void QYLTextEditorController::loadViewIfNeeded()
{
    if (m_loaded) return;
    m_loaded = true;
    // Armed only here, and the build runs once, so one instance serves one edit.
    m_tapOutsidePopover = true;
    m_phone = DeviceProfile::current().isPhone();
    if (!m_phone) {
        m_topPadding = 0;
        resize(kPopoverSize);
    } else if (parentWidget()) {
        resize(parentWidget()->size());
    }

    m_textview = new QPlainTextEdit(this);
    m_textview->setObjectName(QStringLiteral("TextEditorTextView"));
    QPalette palette = m_textview->palette();
    palette.setColor(QPalette::Text, Qt::darkGray);
    m_textview->setPalette(palette);
    QFont font;
    if (stickyNoteFont(&font)) m_textview->setFont(font);
    // Read once: an editor set after the build does not change the shown text.
    if (m_editor) m_textview->setPlainText(m_editor->getCurrentText());
    m_textview->moveCursor(QTextCursor::End);

    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("TextEditorBar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    QAction *cancel = m_toolbar->addAction(QYLLocalized("Cancel"));
    // The stretching blank widget pushes Done to the right end of the bar.
    auto *space = new QWidget(m_toolbar);
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(space);
    QAction *done = m_toolbar->addAction(QYLLocalized("Done"));
    m_cancelButton = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(cancel));
    m_doneButton = qobject_cast<QToolButton *>(m_toolbar->widgetForAction(done));
    if (m_doneButton) {
        QFont bold = m_doneButton->font();
        bold.setBold(true);
        m_doneButton->setFont(bold);
    }
    connect(cancel, &QAction::triggered, this, [this] { this->cancel(); });
    connect(done, &QAction::triggered, this, [this] { this->done(); });

    if (m_phone) {
        // The bar rides on top of an on-screen keyboard; without one it stays at the bottom.
        if (QInputMethod *input = QGuiApplication::inputMethod())
            m_keyboardConnection = connect(input, &QInputMethod::keyboardRectangleChanged, this, [this] { layoutViews(); });
        m_textview->setFocus();
    }
    layoutViews();
}

// On a phone the bar's lower edge is the widget's bottom or the keyboard's top, whichever is
// higher. With height 600, padding 20 and the keyboard's top at 350, the bar sits at 306 and the
// text gets 286 from y 20.
void QYLTextEditorController::layoutViews()
{
    if (!m_loaded) return;
    const int width = this->width();
    int bottom = height();
    if (m_phone) {
        QInputMethod *input = QGuiApplication::inputMethod();
        const QRectF keyboard = input ? input->keyboardRectangle() : QRectF();
        if (input && input->isVisible() && keyboard.height() > 0)
            bottom = std::min(bottom, mapFromGlobal(keyboard.topLeft().toPoint()).y());
        // Keeps the bar below the top padding when the keyboard leaves too little room: with
        // padding 20 it stays at y 20 and the text's height drops to 0.
        bottom = std::max(bottom, int(m_topPadding) + kBarHeight);
        m_toolbar->setGeometry(0, bottom - kBarHeight, width, kBarHeight);
        m_textview->setGeometry(0, int(m_topPadding), width, std::max(0, bottom - kBarHeight - int(m_topPadding)));
    } else {
        m_toolbar->setGeometry(0, bottom - kBarHeight, width, kBarHeight);
        m_textview->setGeometry(0, 0, width, std::max(0, bottom - kBarHeight));
    }
}

void QYLTextEditorController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

void QYLTextEditorController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    loadViewIfNeeded();
    layoutViews();
    // A spontaneous show comes from the window system, such as a restored window, and must not
    // take the focus.
    if (event->spontaneous()) return;
    if (m_phone || m_showKeyboardWhenVisible) {
        activateWindow();
        m_textview->setFocus(Qt::OtherFocusReason);
    }
}

void QYLTextEditorController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A popover closed by a press outside it: the typed text is kept, as Done keeps it.
    if (!event->spontaneous() && !m_phone && m_tapOutsidePopover) done();
}

void QYLTextEditorController::done()
{
    // Cleared before the delegate closes the screen, or the hide that follows would run this a
    // second time.
    m_tapOutsidePopover = false;
    // The text and the editor are taken first because closing may destroy this screen; no member
    // is read after the delegate's call.
    const QString text = m_textview ? m_textview->toPlainText() : QString();
    QPointer<QYLStickyNoteEditor> editor = m_editor;
    if (m_delegate) m_delegate->textViewEditingFinish();
    if (editor) editor->updateTextContentForAnnotation(text, QString());
}

void QYLTextEditorController::cancel()
{
    // With the flag still set, the hide caused by closing would save the text the user just
    // cancelled.
    m_tapOutsidePopover = false;
    QPointer<QYLStickyNoteEditor> editor = m_editor;
    if (m_delegate) m_delegate->textViewEditingFinish();
    if (editor) editor->doCancel(nullptr);
}
