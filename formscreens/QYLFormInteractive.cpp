/*
 * Runs the filling of a form on a page: a tap or a Tab step selects a widget, an input, popover or
 * picker opens for it, and the result is committed into the field. pageViewDidTapWidget is the
 * entry that tidies up the previous widget and hands over to one handler for each kind. The
 * selected widget, the active input and m_editing are shared state: commits read their target from
 * the selected widget, so an open input has to be committed before the selection moves. Scripts
 * run through the field's engine and its current event, and a notification tells of changed
 * values.
 */
#include "formscreens/QYLFormInteractive.h"

#include "formscreens/QYLFormChoiceWheel.h"
#include "PDFEngines/QYLLinkAction.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLFormWidgets.h"
#include "foundation/QYLFontLineHeight.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLTiledView.h"
#include "widgets/QYLTextView.h"
#include "widgets/ViewGeometry.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QJSEngine>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cmath>
#include <optional>

// The keyboard stand-in ---------------------------------------------------------------------------

QString QYLKeyboard::willShowNotification() { return QStringLiteral("QYLKeyboardWillShowNotification"); }
QString QYLKeyboard::willHideNotification() { return QStringLiteral("QYLKeyboardWillHideNotification"); }
QString QYLKeyboard::frameEndKey() { return QStringLiteral("QYLKeyboardFrameEndUserInfoKey"); }
QString QYLKeyboard::durationKey() { return QStringLiteral("QYLKeyboardAnimationDurationUserInfoKey"); }

// The frame is given in window coordinates; keyboardWillShow maps it into the viewer. The date
// wheel posts the same notification as a real keyboard, so the page and the bar make room for
// either one through a single path.
void QYLKeyboard::postWillShow(const QRectF &endFrameInWindow, double duration)
{
    NotificationCenter::defaultCenter().post(willShowNotification(), QVariant(),
                                             { { frameEndKey(), endFrameInWindow }, { durationKey(), duration } });
}

void QYLKeyboard::postWillHide(double duration)
{
    NotificationCenter::defaultCenter().post(willHideNotification(), QVariant(), { { durationKey(), duration } });
}

// The static flag connects the input method once for the whole process, however many fillers are
// made. It is set only after an input method was found, so a call that comes too early can be
// repeated.
void QYLKeyboard::followInputMethod()
{
    static bool following = false;
    QInputMethod *input = QGuiApplication::inputMethod();
    if (following || !input) return;
    following = true;
    QObject::connect(input, &QInputMethod::visibleChanged, input, [input] {
        const QRectF keyboard = input->keyboardRectangle();
        // Some input methods report themselves visible without a rectangle. A height of 0 takes no
        // room, so it is treated as hidden.
        if (input->isVisible() && keyboard.height() > 0) postWillShow(keyboard);
        else postWillHide();
    });
}

namespace {

using WidgetPtr = std::shared_ptr<QYLFormWidget>;

// The field behind any widget of the live form.
QYLFormField *fieldOf(const WidgetPtr &widget)
{
    // Button widgets come from a different base than the others, so both template forms have to be
    // tried. A null widget fails both casts and gives null, so callers need only check the result.
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(widget.get())) return w->field();
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidgetButton> *>(widget.get())) return w->field();
    return nullptr;
}

bool isReadOnly(const WidgetPtr &widget)
{
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(widget.get())) return w->isReadOnly();
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidgetButton> *>(widget.get())) return w->isReadOnly();
    // Null or unknown widgets count as read-only, which makes navigation pass over them and keeps
    // a reset away from them.
    return true;
}

void setEditing(const WidgetPtr &widget, bool on)
{
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(widget.get())) w->setIsEditing(on);
    else if (auto *b = dynamic_cast<QYLFieldWidget<QYLFormWidgetButton> *>(widget.get())) b->setIsEditing(on);
}

QList<WidgetPtr> widgetsOf(QYLPDFPageView *view)
{
    // The list is returned by value, so callers can go on iterating while scripts or taps change
    // the page's state.
    if (!view || !view->page()) return {};
    const auto widgets = view->page()->getPageWidget();
    return widgets ? *widgets : QList<WidgetPtr>();
}

QString valueText(const QVariant &value)
{
    if (!value.isValid()) return QString("");
    const QVariant v = QYLPDFValue::resolved(value);
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2, held as 0.30000000000000004, is
    // stored as "0.3".
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    if (QYLPDFValue::isNumber(v)) return QYLForm::displayText(v);
    const QString s = QYLPDFValue::content(v);
    return s.isNull() ? v.toString() : s;
}

} // namespace

// The single-line input: every edit (typing, paste, the input method, the context menu) is
// checked by the filler before it stays; Tab moves on before Qt's focus chain sees it.
class QYLFormLineEdit : public QLineEdit {
public:
    QYLFormLineEdit(QYLFormInteractive *filler, QWidget *parent) : QLineEdit(parent), m_filler(filler)
    {
        // textEdited is sent for the user's edits but not for setText, so putting back a refused
        // text does not start another check. The cursor and selection signals keep the snapshot
        // current that the next check compares against.
        connect(this, &QLineEdit::textEdited, this, [this](const QString &now) { checkEdit(now); });
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { remember(); });
        connect(this, &QLineEdit::selectionChanged, this, [this] { remember(); });
        connect(this, &QLineEdit::returnPressed, this, [this] {
            if (m_filler) m_filler->textFieldDidEndOnExit();
        });
    }
    // Sets the text without asking the filler. The guard holds back the snapshots that setText's
    // cursor signals would take on the way, and one snapshot is taken at the end, so the next edit
    // is compared with the new text.
    void setTextQuietly(const QString &text)
    {
        m_restoring = true;
        setText(text);
        m_restoring = false;
        remember();
    }
    // Switched off while the input is hidden for a zoom or is being removed, when losing the focus
    // must not count as the end of editing.
    bool committedOnFocusLoss = true;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            // Tab from the keypad is accepted as well, but Tab with Ctrl, Alt or another modifier
            // goes on to Qt.
            if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
                // The move is put off to the event loop because changeField removes this input,
                // and that should not happen inside the input's own key handler. The weak pointer
                // covers a filler that goes away in between.
                if (m_filler) QTimer::singleShot(0, m_filler, [f = QPointer<QYLFormInteractive>(m_filler)] {
                    if (f) f->changeField(false);
                });
                return true;
            }
            if (key->key() == Qt::Key_Backtab) {
                if (m_filler) QTimer::singleShot(0, m_filler, [f = QPointer<QYLFormInteractive>(m_filler)] {
                    if (f) f->changeField(true);
                });
                return true;
            }
        }
        return QLineEdit::event(e);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        // A popup (the context menu) takes the focus for a while; the edit goes on.
        if (e->reason() == Qt::PopupFocusReason) return;
        if (m_filler && committedOnFocusLoss) m_filler->textFieldDidEndEditing();
    }

private:
    // Takes the text and the selection as they stand before the next edit. Without a selection the
    // range is empty and sits at the cursor.
    void remember()
    {
        if (m_restoring) return;
        m_before = text();
        m_selStart = hasSelectedText() ? selectionStart() : cursorPosition();
        m_selLength = hasSelectedText() ? int(selectedText().size()) : 0;
    }
    // Works out which range of the old text was replaced and by what, since textEdited gives only
    // the resulting text, then lets the filler accept or refuse it. The edit is already in the
    // line when this runs, so a refusal has to put the old text back.
    void checkEdit(const QString &now)
    {
        if (m_restoring) return;
        const QString before = m_before;
        // The replaced range and the inserted text: the selection before the edit when the
        // new text keeps what lay around it, else what differs between the two texts.
        int start = m_selStart, length = m_selLength;
        QString inserted;
        // The old selection explains the edit when the text before and after it is still there.
        // With "hello" and "el" selected (start 1, length 2), typing "a" gives "halo", which keeps
        // "h" and "lo", so the inserted text is one character from position 1: "a".
        const bool aroundSelection = start >= 0 && start + length <= before.size()
                                     && now.startsWith(before.left(start)) && now.endsWith(before.mid(start + length))
                                     && now.size() >= before.size() - length;
        if (aroundSelection) {
            inserted = now.mid(start, now.size() - (before.size() - length));
        } else {
            // Deleting without a selection lands here. Backspace at the end of "abc" gives "ab":
            // the common prefix is 2 and the suffix 0, so the range is start 2, length 1, with
            // nothing inserted.
            int prefix = 0;
            while (prefix < before.size() && prefix < now.size() && before[prefix] == now[prefix]) ++prefix;
            int suffix = 0;
            // The suffix may not run into the prefix. From "aa" to "aaa" the prefix already covers
            // both old characters, so the suffix stays 0 and one "a" counts as inserted; without
            // the bound the length would become negative.
            while (suffix < before.size() - prefix && suffix < now.size() - prefix
                   && before[before.size() - 1 - suffix] == now[now.size() - 1 - suffix])
                ++suffix;
            start = prefix;
            length = int(before.size()) - prefix - suffix;
            inserted = now.mid(prefix, now.size() - prefix - suffix);
        }
        const bool accepted = !m_filler || m_filler->shouldChangeCharacters(before, start, length, inserted);
        if (!accepted) {
            // The snapshot still describes the state before the edit, so it supplies the selection
            // to restore. The guard keeps the signals of these calls from overwriting it halfway.
            const int selStart = m_selStart, selLength = m_selLength;
            m_restoring = true;
            setText(before);
            if (selLength > 0) setSelection(selStart, selLength);
            else setCursorPosition(std::clamp(selStart, 0, int(before.size())));
            m_restoring = false;
            return;
        }
        remember();
    }

    QPointer<QYLFormInteractive> m_filler;
    QString m_before;
    int m_selStart = 0, m_selLength = 0;
    bool m_restoring = false;
};

// The multi-line input: keeps to MaxLen and commits on focus loss.
class QYLFormTextView : public QYLTextView, public QYLTextViewDelegate {
public:
    // The view is its own delegate.
    QYLFormTextView(QYLFormInteractive *filler, int maxLen, QWidget *parent) : QYLTextView(parent), m_filler(filler), m_maxLen(maxLen)
    {
        setRealDelegate(this);
        connect(this, &QTextEdit::textChanged, this, [this] { textViewDidChange(this); });
    }
    // A limit of 0 or less means no limit. With a limit of 5, pasting "abcdefg" leaves "abcde".
    // Setting the text sends textChanged again, so m_cutting stops the nested call, and the cursor
    // is moved to the end because replacing the text resets it.
    void textViewDidChange(QYLTextView *) override
    {
        if (m_cutting || m_maxLen <= 0) return;
        const QString now = toPlainText();
        if (now.size() <= m_maxLen) return;
        m_cutting = true;
        setText(now.left(m_maxLen));
        QTextCursor cursor = textCursor();
        cursor.movePosition(QTextCursor::End);
        setTextCursor(cursor);
        m_cutting = false;
    }
    bool committedOnFocusLoss = true;
    // Called when the input loses the focus or when focusOverlay ends the editing;
    // committedOnFocusLoss keeps the two from both committing.
    std::function<void()> onEnd;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(e);
            if (key->key() == Qt::Key_Tab && !(key->modifiers() & ~Qt::KeypadModifier)) {
                if (m_filler) QTimer::singleShot(0, m_filler, [f = QPointer<QYLFormInteractive>(m_filler)] {
                    if (f) f->changeField(false);
                });
                return true;
            }
        }
        return QYLTextView::event(e);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QYLTextView::focusOutEvent(e);
        if (e->reason() == Qt::PopupFocusReason) return;
        if (committedOnFocusLoss && onEnd) onEnd();
    }

private:
    QPointer<QYLFormInteractive> m_filler;
    int m_maxLen = 0;
    bool m_cutting = false;
};

// The filler ---------------------------------------------------------------------------------------

QYLFormInteractive::WheelMode QYLFormInteractive::wheelModeForKeystroke(const QString &keystroke)
{
    // The choice depends only on how the keystroke script begins, so a script that calls these
    // functions further on gets no wheel.
    if (keystroke.startsWith(QLatin1String("AFTime_"))) return WheelMode::Time;
    if (!keystroke.startsWith(QLatin1String("AFDate_"))) return WheelMode::None;
    const QString argument = QYLFormJavaScriptEngine::rawFormatArgument(keystroke);
    // An hour letter in the date format asks for the time as well: "mm/dd/yyyy" gives Date,
    // "mm/dd/yyyy HH:MM" gives DateAndTime. The argument is lowered first so that both h and H
    // count.
    return argument.toLower().contains(QLatin1Char('h')) ? WheelMode::DateAndTime : WheelMode::Date;
}

// Builds the bar once and parks it just below the viewer's bottom edge, where showWidgetToolbar
// later finds it and brings it up. The notification handlers are connected last, when the members
// they use are set. Without a viewer widget the bar still exists but is never shown here.
QYLFormInteractive::QYLFormInteractive(QYLPDFDocumentController *controller) : QObject(controller), m_controller(controller)
{
    const QVariant highlight = UserDefaults::standard().objectForKey(QStringLiteral("QYLHighlightFormFields"));
    // Highlighting is on until the user's settings say otherwise.
    m_hilightFormFields = highlight.isValid() ? highlight.toBool() : true;
    if (controller) m_document = controller->document();
    QYLKeyboard::followInputMethod();

    QWidget *view = viewerView();
    m_toolBar = new QToolBar(view);
    m_toolBar->setObjectName(QStringLiteral("QYLFormKeyboardBar"));
    m_toolBar->setMovable(false);
    m_toolBar->setAutoFillBackground(true);
    QAction *previous = m_toolBar->addAction(QYLLocalized("Previous"));
    previous->setObjectName(QStringLiteral("Previous"));
    connect(previous, &QAction::triggered, this, [this] {
        // Ends the open input first, so its text is committed while its widget is still the
        // selected one.
        focusOverlay();
        changeField(true);
    });
    QAction *next = m_toolBar->addAction(QYLLocalized("Next"));
    next->setObjectName(QStringLiteral("Next"));
    connect(next, &QAction::triggered, this, [this] {
        focusOverlay();
        changeField(false);
    });
    auto *spacer = new QWidget(m_toolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolBar->addWidget(spacer);
    QAction *reset = m_toolBar->addAction(QYLLocalized("Reset Field"));
    reset->setObjectName(QStringLiteral("Reset Field"));
    connect(reset, &QAction::triggered, this, [this] { keyboardToolBarDoResetField(); });
    QAction *done = m_toolBar->addAction(QYLLocalized("Done"));
    done->setObjectName(QStringLiteral("Done"));
    connect(done, &QAction::triggered, this, [this] { keyboardToolBarDoCancel(); });
    // The bar's buttons take no focus: a click on them leaves the input editing until the
    // button's own action ends it (Done fills a date field from the wheel first).
    m_toolBar->setFocusPolicy(Qt::NoFocus);
    for (QToolButton *button : m_toolBar->findChildren<QToolButton *>()) button->setFocusPolicy(Qt::NoFocus);
    if (view) {
        m_toolBar->setGeometry(QRect(0, view->height(), view->width(), int(kToolbarHeight)));
        m_toolBar->show();
        m_toolBar->raise();
    }

    NotificationCenter &center = NotificationCenter::defaultCenter();
    // Wraps a handler so that it runs only while the filler lives, and keeps what addObserver
    // returns for as long as the filler needs it.
    const auto observe = [this, &center](const QString &name, std::function<void(const QYLNotification &)> handler) {
        QPointer<QYLFormInteractive> self(this);
        m_observers.emplace_back(center.addObserver(name, QVariant(), [self, handler](const QYLNotification &n) {
            if (self) handler(n);
        }));
    };
    observe(QYLKeyboard::willShowNotification(), [this](const QYLNotification &n) { keyboardWillShow(n); });
    observe(QYLKeyboard::willHideNotification(), [this](const QYLNotification &n) { keyboardWillHide(n); });
    observe(QStringLiteral("SELECT_SPACE_ON_KEYBOARD"), [this](const QYLNotification &) { didTapWidgetByKeyboard(); });
    observe(QStringLiteral("SELECT_ENTER_ON_KEYBOARD"), [this](const QYLNotification &) { changeField(false); });
    observe(QStringLiteral("PAGE_FIRST_RESPONDER"), [this](const QYLNotification &) { doTab(); });
    observe(QStringLiteral("FieldsDidFinishCalculate"), [this](const QYLNotification &) { fieldDidFinishCalculate(); });
    observe(QStringLiteral("runJSButtonImportIcon"), [this](const QYLNotification &) { formFieldButtonDidImportIcon(); });
}

// Tears down without committing anything. The observers go first because the weak pointer in their
// handlers is cleared only in QObject's own destructor, so it would not hold back a notification
// that arrives while this body runs. The inputs are told not to commit before their holder is
// deleted, since deleting a focused input takes its focus away.
QYLFormInteractive::~QYLFormInteractive()
{
    m_observers.clear();
    if (m_activeText) {
        if (auto *line = dynamic_cast<QYLFormLineEdit *>(m_activeText.data())) line->committedOnFocusLoss = false;
        if (auto *tv = dynamic_cast<QYLFormTextView *>(m_activeText.data())) tv->committedOnFocusLoss = false;
    }
    dismissPopoverAndChoiceController(false);
    // An open rich-text screen writes nothing into a form that is going.
    if (QYLFormRichTextController *screen = m_richTextController) {
        screen->setDelegate(nullptr);
        screen->cancel();
    }
    delete m_holder.data();
    delete m_wheel.data();
    delete m_toolBar.data();
    delete m_resetAlert.data();
    delete m_resetFormAlert.data();
}

// The controller is held as a weak QObject pointer, so this gives null once the controller is
// gone, and callers check for that.
QYLPDFDocumentController *QYLFormInteractive::documentController() const
{
    return static_cast<QYLPDFDocumentController *>(m_controller.data());
}

QYLPDFPageView *QYLFormInteractive::activePageView() const { return static_cast<QYLPDFPageView *>(m_activePageView.data()); }
QWidget *QYLFormInteractive::viewerView() const { return qobject_cast<QWidget *>(m_controller.data()); }
QWidget *QYLFormInteractive::textViewHolder() const { return m_holder; }

// The widget drawn over the page image. It takes the keyboard focus when no input is open, and it
// is null until the page view has an image view.
QWidget *QYLFormInteractive::overlayView() const
{
    QYLPDFPageView *view = activePageView();
    return view && view->imageView() ? view->imageView()->widgetView() : nullptr;
}

void QYLFormInteractive::redrawPage(QYLPDFPageView *view) const
{
    if (view && view->imageView()) view->imageView()->redrawWidgetOverlay();
}

// Ends the open input and gives the focus to the page. A line commits here and clears m_editing,
// so the focus loss that follows finds nothing left to do. It is harmless to call twice, and
// several callers rely on that.
void QYLFormInteractive::focusOverlay()
{
    // The input's focus loss commits it; without a focus change the commit runs here.
    if (m_activeText && m_editing) textFieldDidEndEditing();
    if (auto *tv = dynamic_cast<QYLFormTextView *>(m_activeText.data()); tv && tv->onEnd && tv->committedOnFocusLoss) {
        // Switched off before the call, because moving the focus below would otherwise commit the
        // same text a second time.
        tv->committedOnFocusLoss = false;
        tv->onEnd();
    }
    if (QWidget *overlay = overlayView()) {
        overlay->setFocusPolicy(Qt::StrongFocus);
        overlay->setFocus(Qt::OtherFocusReason);
    }
}

// ---- taps ----------------------------------------------------------------------------------------

void QYLFormInteractive::pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    // The annotation is matched to the page's live widget by identity. A null annotation goes on
    // as a tap on no widget. An annotation without a live widget clears the selection and then
    // runs its action directly, as there is no field to edit.
    WidgetPtr widget;
    for (const WidgetPtr &w : widgetsOf(pageView))
        if (w && annotation && w->annot() == annotation) widget = w;
    if (widget || !annotation) {
        pageViewDidTapWidget(pageView, widget);
        return;
    }
    pageViewDidTapWidget(pageView, WidgetPtr());
    performButtonAction(annotation);
}

// The order matters. Leaving another page comes first, while that page is still the active one.
// focusOverlay then commits the open input into the widget that is still selected, and only after
// that is the input removed and the old widget's editing mark taken off. The handlers called at
// the end set the new selection.
void QYLFormInteractive::pageViewDidTapWidget(QYLPDFPageView *pageView, const WidgetPtr &widget)
{
    if (!pageView) return;
    if (QYLPDFPageView *active = activePageView(); active && active != pageView) deselectWidgetAndHideKeyboardInActivePageView();
    dismissPopoverAndChoiceController(false);
    m_activePageView = pageView;
    pageView->setFormFilling(true);
    showWidgetToolbar();
    focusOverlay();
    removeTextInputField();
    if (m_selectedWidget && m_selectedWidget != widget) setEditing(m_selectedWidget, false);
    // A tap on an empty part of the page ends the selection but leaves the page in filling mode
    // with its bar.
    if (!widget) {
        m_selectedWidget = nullptr;
        return;
    }
    if (dynamic_cast<QYLFormWidgetText *>(widget.get())) {
        processWidgetText(widget, pageView);
        return;
    }
    if (dynamic_cast<QYLFormButtonWidget *>(widget.get())) {
        processWidgetButton(widget, pageView);
        return;
    }
    if (dynamic_cast<QYLFormWidgetChoice *>(widget.get())) {
        processWidgetChoice(widget, pageView);
        return;
    }
    if (dynamic_cast<QYLFormWidgetSign *>(widget.get())) {
        processWidgetSign(widget, pageView);
        return;
    }
    // Other widgets are selected.
    setEditing(widget, true);
    m_selectedWidget = widget;
    redrawPage(pageView);
    performButtonAction(widget->annot());
}

// Phones get a panel at the bottom of the viewer, other devices a popover beside the widget. The
// filler is the delegate in both cases, so formChoiceControllerDidUpdateValue handles a pick the
// same way.
void QYLFormInteractive::processWidgetChoice(const WidgetPtr &widget, QYLPDFPageView *pageView)
{
    dismissPopoverAndChoiceController(true);
    setEditing(widget, true);
    m_selectedWidget = widget;
    redrawPage(pageView);
    QWidget *view = viewerView();
    const auto choice = std::dynamic_pointer_cast<QYLFormWidgetChoice>(widget);
    if (!view || !choice) return;
    if (DeviceProfile::current().isPhone()) {
        // The wheel slides up at the bottom of the viewer; its screen stays hidden behind it.
        if (QWidget *overlay = overlayView()) overlay->clearFocus();
        // The controller gets the viewer as its parent and stays hidden; it only supplies the
        // panel with rows and takes its picks.
        auto *controller = new QYLFormChoiceController(choice, view);
        controller->hide();
        controller->setDelegate(this);
        m_pickerController = controller;
        controller->showPickerInViewController(view);
        if (QYLFormChoiceWheel *wheel = controller->pickerView()) wheel->setFocus(Qt::OtherFocusReason);
        scrollPageViewToSelectedWidget();
        return;
    }
    auto *controller = new QYLFormChoiceController(choice);
    controller->setDelegate(this);
    auto *popover = new QYLPopoverController(controller);
    popover->setPopoverContentSize(controller->contentSize());
    popover->setDelegate(this);
    // Previous, Next, Reset Field and Done stay usable while the popover is open.
    popover->setPassthroughViews({ m_toolBar.data() });
    m_choiceController = controller;
    m_popover = popover;
    // The widget's rectangle goes from page to page view and then to the viewer, because the
    // popover is anchored in the viewer's coordinates. Rounding outward keeps the whole widget
    // inside the anchor.
    const QRect target =
        ViewGeometry::convertRect(pageView->convertPageRectToScreenRect(widget->rect()), pageView, view).toAlignedRect();
    popover->presentPopoverFromRect(target, view, QYLPopoverController::ArrowAny, true);
}

// Closes whichever choice screen is open and does nothing when there is none. The picker's pointer
// is cleared before the picker is dismissed, so a call that arrives here in the meantime does not
// dismiss it twice. Deletion is left to the event loop because this can run inside the picker's
// own callback.
void QYLFormInteractive::dismissPopoverAndChoiceController(bool animated)
{
    if (m_popover) m_popover->dismissPopoverAnimated(animated);
    m_popover = nullptr;
    m_choiceController = nullptr;
    if (QYLFormChoiceController *picker = m_pickerController) {
        m_pickerController = nullptr;
        picker->dismissPicker(animated);
        picker->deleteLater();
    }
}

// The value is already in the field when this is called, so only the drawing is brought up to
// date. The choice screen is closed before moving on, so the next field can open its own.
void QYLFormInteractive::formChoiceControllerDidUpdateValue(QYLFormWidgetChoice *, bool moveToNextField)
{
    redrawPage(activePageView());
    if (moveToNextField) {
        dismissPopoverAndChoiceController(true);
        changeField(false);
    }
}

// Moves the bar so that its lower edge meets the top of the panel.
void QYLFormInteractive::formChoiceControllerWillShowPickerViewWithFrame(const QRect &frame)
{
    if (!m_toolBar) return;
    m_toolBar->show();
    m_toolBar->raise();
    slideToolbar(frame.top() - kToolbarHeight);
}

// Brings the bar back to the viewer's bottom edge. The panel's frame is not needed, because the
// bar's resting place depends only on the viewer's height.
void QYLFormInteractive::formChoiceControllerWillHidePickerViewWithFrame(const QRect &)
{
    QWidget *view = viewerView();
    if (!m_toolBar || !view) return;
    slideToolbar(view->height() - kToolbarHeight);
}

// Agrees to the dismissal in every case. The pointers are dropped only for the filler's own
// current popover, so the late closing of an older one does not forget the one that replaced it.
bool QYLFormInteractive::popoverControllerShouldDismissPopover(QYLPopoverController *popover)
{
    if (popover == m_popover && m_choiceController && m_choiceController->edited()) {
        redrawPage(activePageView());
        if (QWidget *overlay = overlayView()) {
            overlay->setFocusPolicy(Qt::StrongFocus);
            overlay->setFocus(Qt::OtherFocusReason);
        }
    }
    if (popover == m_popover) {
        m_popover = nullptr;
        m_choiceController = nullptr;
    }
    return true;
}

// Only the current screen clears the pointer, as cancelling an old screen can report after a new
// one has been opened.
void QYLFormInteractive::formRichTextControllerDidFinishEditTextFrom(QYLFormRichTextController *controller)
{
    if (controller == m_richTextController) m_richTextController = nullptr;
    // A rich-text edit posts no value change: the widget is drawn again and stays selected.
    if (controller && controller->widget() && controller->widget() == m_selectedWidget) setEditing(m_selectedWidget, true);
    redrawPage(activePageView());
}

// Check boxes and radio buttons change state and stay selected; push buttons are marked only for
// the moment and then run their action.
void QYLFormInteractive::processWidgetButton(const WidgetPtr &widget, QYLPDFPageView *pageView)
{
    auto *button = static_cast<QYLFormButtonWidget *>(widget.get());
    setEditing(widget, true);
    m_selectedWidget = widget;
    redrawPage(pageView);
    if (button->btnType() != QYLFormFieldButton::PushButton) {
        // A check box or radio button takes the other state; a read-only one, or a radio
        // button that may not be turned off, keeps its own and reports nothing.
        const bool wasOn = button->isSelected();
        // The widget may refuse the new state, so the result is read back and compared instead of
        // assumed. No change is announced if it kept its old one.
        button->setState(!wasOn);
        redrawPage(pageView);
        if (button->isSelected() != wasOn)
            NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"),
                                                     NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(button)));
        return;
    }
    // The mark is taken off before the action, because the action can open an alert, leave the
    // page or run a script.
    setEditing(widget, false);
    redrawPage(pageView);
    performButtonAction(widget->annot());
}

// Gives the input's frame in the coordinates of the holder's parent. That parent is the canvas
// when the page turning type is 2 and a canvas exists, otherwise the page view itself, and
// processWidgetText picks the parent by the same test. The two have to agree, or the input would
// sit away from its widget.
QRectF QYLFormInteractive::holderFrameFor(const WidgetPtr &widget) const
{
    QYLPDFPageView *view = activePageView();
    if (!view || !widget) return {};
    QRectF f = view->convertPageRectToScreenRect(widget->rect()).toAlignedRect();
    QYLPDFDocumentController *controller = documentController();
    if (controller && controller->pageTurningType() == 2 && controller->canvas())
        f = ViewGeometry::convertRect(f, view, controller->canvas());
    return f;
}

// Opens the input that suits the text field: a separate screen for rich text, a text view for
// several lines, a line edit otherwise. The input sits in a holder placed over the widget. It is
// recorded as active before it gets the focus, because the calls that follow find it through
// m_activeText.
void QYLFormInteractive::processWidgetText(const WidgetPtr &widget, QYLPDFPageView *pageView)
{
    auto *text = dynamic_cast<QYLFormWidgetText *>(widget.get());
    hideDateWheel();
    setEditing(widget, true);
    redrawPage(pageView);
    m_selectedWidget = widget;
    removeTextInputField();
    // A read-only field is still selected and drawn as such, so navigation can start from it, but
    // no input opens.
    if (text->isReadOnly()) return;
    if (text->richText()) {
        // The rich-text screen over the window; the widget stays selected behind it.
        if (m_richTextController) m_richTextController->cancel();
        auto *screen = new QYLFormRichTextController(std::static_pointer_cast<QYLFormWidgetText>(widget));
        screen->setDelegate(this);
        m_richTextController = screen;
        screen->present(viewerView());
        return;
    }

    QYLPDFDocumentController *controller = documentController();
    const bool continuous = controller && controller->pageTurningType() == 2 && controller->canvas();
    auto *holder = new LogicalView(continuous ? static_cast<QWidget *>(controller->canvas()) : static_cast<QWidget *>(pageView));
    holder->setObjectName(QStringLiteral("QYLFormTextHolder"));
    holder->setFrame(holderFrameFor(widget));
    m_holder = holder;

    QWidget *input = nullptr;
    QFont font;
    const QFont widgetFont = text->font();
    const double zoom = pageView->virtualZoom();
    // A size of 0 means the field sets none. 12 stands in only until adjustFontSizeActiveTextField
    // fits the font below.
    const double size = text->fontSize() > 0 ? text->fontSize() : 12;
    font = LineHeight::fontWithSize(widgetFont.family(), size * zoom);
    // The input hides the widget under it, so it repeats the highlight colour or plain white
    // instead of being see-through.
    const QColor background = m_hilightFormFields ? QColor(255, 252, 217) : QColor(Qt::white);
    const QYLColor fontColor = text->fontColor();
    if (text->multiline()) {
        auto *view = new QYLFormTextView(this, text->maxLen(), holder);
        view->setTextInset(QMargins(0, 0, 0, 0));
        view->setFrameShape(QFrame::NoFrame);
        view->setAcceptRichText(false);
        view->setFont(font);
        view->setText(text->content());
        QTextOption option = view->document()->defaultTextOption();
        option.setAlignment(text->textAlignment() == 1 ? Qt::AlignHCenter : text->textAlignment() == 2 ? Qt::AlignRight : Qt::AlignLeft);
        view->document()->setDefaultTextOption(option);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Base, background);
        if (fontColor.isValid()) palette.setColor(QPalette::Text, fontColor.toQColor());
        view->setPalette(palette);
        // Set after the first text is in place. The view commits through this call, not through
        // the keystroke path that single lines use.
        view->onEnd = [this] { textViewDidEndEditing(); };
        input = view;
    } else {
        auto *line = new QYLFormLineEdit(this, holder);
        line->setFrame(false);
        line->setFont(font);
        line->setAlignment((text->textAlignment() == 1 ? Qt::AlignHCenter : text->textAlignment() == 2 ? Qt::AlignRight : Qt::AlignLeft)
                           | Qt::AlignVCenter);
        if (text->password()) line->setEchoMode(QLineEdit::Password);
        if (text->isNumberField()) line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Base, background);
        if (fontColor.isValid()) palette.setColor(QPalette::Text, fontColor.toQColor());
        line->setPalette(palette);
        // The quiet form keeps the filler from being asked about the field's own content and takes
        // the snapshot that the first keystroke is compared with.
        line->setTextQuietly(text->content());
        input = line;
    }
    // Added to the hints already there, so a number field keeps its numeric keyboard.
    if (text->doNotSpellCheck()) input->setInputMethodHints(input->inputMethodHints() | Qt::ImhNoPredictiveText);
    input->setObjectName(QStringLiteral("QYLFormTextInput"));
    input->setAutoFillBackground(true);
    input->setGeometry(holder->rect());
    m_activeText = input;
    // A click on the bar or the wheel finds the input holding the focus through them and
    // leaves it there: the button's action, not the click, ends the editing.
    if (m_toolBar) m_toolBar->setFocusProxy(input);
    holder->show();
    holder->raise();
    input->show();
    // The input fills its holder whatever size the holder's placement gives it.
    holder->installEventFilter(this);
    adjustFontSizeActiveTextField();
    input->setFocus(Qt::OtherFocusReason);
    // Only single lines open a script event and may bring up the date wheel. For a text view
    // m_editing stays false, and its commit runs through onEnd.
    if (!text->multiline()) textFieldDidBeginEditing();
    scrollPageViewToSelectedWidget();
}

// Fits the input's font to the zoom, so typed text matches the size drawn on the page. A field of
// size 12 at zoom 1.5 gets 18. Called again after each zoom, because both the holder's frame and
// the zoom may have changed.
void QYLFormInteractive::adjustFontSizeActiveTextField()
{
    auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get());
    QYLPDFPageView *view = activePageView();
    if (!text || !m_activeText || !view) return;
    if (m_holder) m_activeText->setGeometry(m_holder->rect());
    const double zoom = view->virtualZoom();
    const QString family = m_activeText->font().family();
    QFont font;
    const bool single = dynamic_cast<QLineEdit *>(m_activeText.data());
    // A single line without a size of its own is fitted to its height: an input 22 high gets a
    // line height of 20. The floor of 1 keeps very small widgets from asking for an empty or
    // negative height.
    if (text->fontSize() == 0 && single) {
        // The line height fills the input's height, less 2.
        font = LineHeight::fontName(family, float(std::max(1.0, m_activeText->height() - 2.0)));
    } else if (text->fontSize() > 0) {
        font = LineHeight::fontWithSize(family, text->fontSize() * zoom);
    } else {
        // Several lines without a set size use 12, since the height of the box says nothing about
        // the height of one line.
        font = LineHeight::fontWithSize(family, 12 * zoom);
    }
    m_activeText->setFont(font);
}

// Drops the input without committing it, so callers that want the text kept call focusOverlay
// first. Commit on focus loss goes off before the holder is hidden, because hiding a focused input
// makes it lose the focus. The holder is deleted later, as this can run from one of the input's
// own signals. With no input open it does nothing harmful.
void QYLFormInteractive::removeTextInputField()
{
    if (m_activeText) {
        if (auto *line = dynamic_cast<QYLFormLineEdit *>(m_activeText.data())) line->committedOnFocusLoss = false;
        if (auto *tv = dynamic_cast<QYLFormTextView *>(m_activeText.data())) tv->committedOnFocusLoss = false;
    }
    if (m_editing) {
        // An input dropped without its commit closes its event.
        if (QYLFormField *field = fieldOf(m_selectedWidget); field && field->jsEngine()) field->jsEngine()->currentEvent()->commitEvent();
        m_editing = false;
    }
    if (m_toolBar) m_toolBar->setFocusProxy(nullptr);
    // The wheel outlives the input, so it must not keep passing the focus to a widget that is
    // about to be deleted.
    if (m_wheel) m_wheel->setFocusProxy(nullptr);
    if (m_holder) {
        m_holder->hide();
        m_holder->deleteLater();
    }
    m_holder = nullptr;
    m_activeText = nullptr;
    hideDateWheel();
}

// Judged by the keystroke script of the selected field, so it also holds for a date field whose
// input is not open.
bool QYLFormInteractive::inputIsDateOrTime() const
{
    QYLFormField *field = fieldOf(m_selectedWidget);
    return field && wheelModeForKeystroke(field->keyStrokeJS()) != WheelMode::None;
}

// ---- keystrokes and commit ---------------------------------------------------------------------

bool QYLFormInteractive::shouldChangeCharacters(const QString &before, int start, int length, const QString &replacement)
{
    // Decides whether an edit stays in the line. The cheap checks come first and the field's
    // keystroke script has the last word; a field without a script or an engine accepts whatever
    // fits its length.
    auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get());
    if (!text) return false;
    // While the wheel is up the field takes no typing.
    if (m_wheel && m_wheel->isVisible()) return false;
    if (replacement == QLatin1String("\n") && !text->multiline()) return true;
    const int maxLen = text->maxLen();
    // The removed characters are given back first: with 8 characters, 2 of them replaced by 5, the
    // result is 11, which a limit of 10 refuses. The whole edit is refused, not shortened.
    if (maxLen > 0 && before.size() + replacement.size() - length > maxLen) return false;
    QYLFormField *field = text->field();
    if (!field || field->keyStrokeJS().isEmpty() || !field->jsEngine()) return true;
    QYLFormJavaScriptEngine *engine = field->jsEngine();
    QYLJSEvent *event = engine->currentEvent();
    // A commit closes the event while the input may still be open, so the next keystroke opens a
    // new one.
    if (!m_editing) {
        event->beginEventWithTarget(field);
        m_editing = true;
    }
    // The script sees the text before the edit together with the change: typing "3" after "12"
    // gives value "12", change "3" and both selection ends at 2. rc starts as true, so an edit is
    // refused only when the script sets it to false.
    event->setValue(before);
    event->setRc(true);
    event->setChange(replacement);
    event->setSelStart(start);
    event->setSelEnd(start + length);
    event->setWillCommit(false);
    engine->runJS(field->keyStrokeJS());
    return event->rc();
}

// Opens the script event for a single line and keeps the starting text, which the commit uses to
// tell whether anything changed. For a date or time field it also brings up the wheel and sets it
// to the field's present value.
void QYLFormInteractive::textFieldDidBeginEditing()
{
    auto *line = dynamic_cast<QLineEdit *>(m_activeText.data());
    QYLFormField *field = fieldOf(m_selectedWidget);
    if (!line || !field) return;
    m_oldFieldValue = line->text();
    if (QYLFormJavaScriptEngine *engine = field->jsEngine()) {
        QYLJSEvent *event = engine->currentEvent();
        event->beginEventWithTarget(field);
        event->setWillCommit(false);
        event->setSilenceErrors(false);
        // No keystroke is under way, so the selection is given as -1 and the change as empty.
        // shouldChangeCharacters fills in real values for each edit.
        event->setSelStart(-1);
        event->setSelEnd(-1);
        event->setRc(true);
        event->setChange(QString(""));
        m_editing = true;
    }
    const WheelMode mode = wheelModeForKeystroke(field->keyStrokeJS());
    if (mode == WheelMode::None) return;
    showDateWheel(mode);
    if (!line->text().isEmpty() && field->jsEngine() && m_dateEdit) {
        const QString argument = QYLFormJavaScriptEngine::formatArgument(field->keyStrokeJS()).value_or(QVariant()).toString();
        // A time alone is no complete date, so a fixed day is put in front before parsing: "14:30"
        // becomes "3/3/2000 14:30". The wheel shows hours and minutes only, so the day is not
        // seen.
        const QString date = mode == WheelMode::Time ? QStringLiteral("3/3/2000 ") + line->text() : line->text();
        const double ms = field->jsEngine()->javascriptMinisecondsDateWithFormat(argument, date).toDouble();
        // Signals are blocked because the wheel's change signal would write the text back into the
        // line before the user has touched anything. A value that cannot be parsed is not finite
        // and falls back to 0, the start of the epoch.
        m_dateEdit->blockSignals(true);
        m_dateEdit->setDateTime(QDateTime::fromMSecsSinceEpoch(qint64(std::isfinite(ms) ? ms : 0)));
        m_dateEdit->blockSignals(false);
    }
}

// Commits the line: the keystroke script runs with willCommit set, then the validation script, and
// the text is stored if neither refuses. The guards make a second call harmless, which is needed
// because focusOverlay and the focus loss can both lead here, and because the scripts run in the
// middle.
void QYLFormInteractive::textFieldDidEndEditing()
{
    auto *line = dynamic_cast<QLineEdit *>(m_activeText.data());
    auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get());
    if (!line || !text || m_committing || !m_editing) return;
    m_committing = true;
    QYLFormField *field = text->field();
    QYLFormJavaScriptEngine *engine = field ? field->jsEngine() : nullptr;
    // The wheel has the last word on a date or time that is filled in. An empty line is left
    // alone, so merely visiting the field does not put in a date.
    if (!line->text().isEmpty() && inputIsDateOrTime()) updateTextField();
    const QString typed = line->text();
    m_editing = false;
    // Unchanged text runs no scripts and announces nothing, but the event opened at the start
    // still has to be closed.
    if (typed == m_oldFieldValue) {
        if (engine) engine->currentEvent()->commitEvent();
        m_committing = false;
        return;
    }
    QString stored = typed;
    bool rc = true;
    if (engine) {
        QYLJSEvent *event = engine->currentEvent();
        // Values left over from the last keystroke are cleared, so the scripts see the whole text
        // as the value and no change in progress.
        event->setWillCommit(true);
        event->setValue(typed);
        event->setValueChanged(false);
        event->setRc(true);
        event->setChange(QString(""));
        event->setSelStart(-1);
        event->setSelEnd(-1);
        const QString keystroke = field->keyStrokeJS();
        if (keystroke.startsWith(QLatin1String("AFTime_"))) {
            // The time format's argument runs as a value, never as script text.
            const std::optional<QVariant> argument = QYLFormJavaScriptEngine::formatArgument(field->formatJS());
            if (argument) {
                // A number stays a number for the call; any other argument is passed as a string.
                const QJSValue value = argument->typeId() == QMetaType::Double ? QJSValue(argument->toDouble())
                                                                               : QJSValue(argument->toString());
                engine->callFunction(QStringLiteral("AFTime_Format"), { value });
            } else {
                engine->runJS(keystroke);
            }
        } else if (!keystroke.isEmpty()) {
            engine->runJS(keystroke);
        }
        // Validation runs only on a text the keystroke script accepted, and it sees the value as
        // that script left it.
        if (event->rc() && !field->validateJS().isEmpty()) {
            event->setSilenceErrors(false);
            engine->runJS(field->validateJS());
        }
        rc = event->rc();
        // What the scripts made of the text is what the field keeps.
        if (event->valueChanged()) stored = valueText(event->value());
        event->commitEvent();
    }
    // A refused text is not stored. The redraw below then shows the field's earlier content again.
    if (rc) {
        text->setContent(stored);
        if (text->parent()) text->parent()->formattedContent();
        NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"),
                                                 NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(text)));
    }
    redrawPage(activePageView());
    m_committing = false;
}

// Stores the text of a multi-line input. No scripts run here, and the value change is announced
// even if the text is the same as before.
void QYLFormInteractive::textViewDidEndEditing()
{
    auto *view = dynamic_cast<QYLTextView *>(m_activeText.data());
    auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get());
    if (!view || !text) return;
    text->setContent(view->toPlainText());
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"),
                                             NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(text)));
    redrawPage(activePageView());
}

// Return commits and moves on. changeField ends the input again, but m_editing is already false by
// then, so the text is committed once.
void QYLFormInteractive::textFieldDidEndOnExit()
{
    focusOverlay();
    changeField(false);
}

// ---- the date and time wheel -------------------------------------------------------------------

void QYLFormInteractive::showDateWheel(WheelMode mode)
{
    QWidget *view = viewerView();
    if (!view) return;
    // The panel is built at the first date field and then reused; later calls only set its value,
    // format and place.
    if (!m_wheel) {
        auto *panel = new QWidget(view);
        panel->setObjectName(QStringLiteral("QYLFormDateWheel"));
        panel->setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(panel);
        auto *edit = new QDateTimeEdit(panel);
        edit->setObjectName(QStringLiteral("QYLFormDateTimeEdit"));
        // Neither the panel nor its editor takes the focus. Losing it would commit the line while
        // the user is still choosing a date.
        edit->setFocusPolicy(Qt::NoFocus);
        panel->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(edit);
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { updateTextField(); });
        m_wheel = panel;
        m_dateEdit = edit;
    }
    // The wheel starts at the present moment. With signals on, that would fill an empty field just
    // because it was opened.
    m_dateEdit->blockSignals(true);
    m_dateEdit->setDateTime(QDateTime::currentDateTime());
    m_dateEdit->blockSignals(false);
    switch (mode) {
    case WheelMode::Date: m_dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd")); break;
    case WheelMode::DateAndTime: m_dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm")); break;
    case WheelMode::Time: m_dateEdit->setDisplayFormat(QStringLiteral("HH:mm")); break;
    case WheelMode::None: break;
    }
    m_wheel->setProperty("wheelMode", int(mode));
    const QRect frame(0, int(view->height() - kWheelHeight), view->width(), int(kWheelHeight));
    m_wheel->setGeometry(frame);
    // The proxy is set on each showing, because the panel is reused while every field gets a new
    // input.
    m_wheel->setFocusProxy(m_activeText);
    m_wheel->show();
    m_wheel->raise();
    // While the wheel is up the text comes from it alone. setText still works on a read-only line,
    // so updateTextField can write.
    if (auto *line = dynamic_cast<QLineEdit *>(m_activeText.data())) line->setReadOnly(true);
    // Posted after the wheel is in place, so keyboardWillShow raises the bar above it and scrolls
    // the field into view.
    QYLKeyboard::postWillShow(QRectF(view->mapTo(view->window(), frame.topLeft()), frame.size()));
}

// Posts the hide only if the wheel was showing. Many paths call this as a precaution, and a
// needless post would reset the page's content size and move the bar.
void QYLFormInteractive::hideDateWheel()
{
    if (!m_wheel || !m_wheel->isVisible()) return;
    m_wheel->hide();
    QYLKeyboard::postWillHide();
}

// Writes the wheel's value into the line in the format the field's keystroke script names. It runs
// when the wheel turns and again just before a commit.
void QYLFormInteractive::updateTextField()
{
    auto *line = dynamic_cast<QLineEdit *>(m_activeText.data());
    QYLFormField *field = fieldOf(m_selectedWidget);
    if (!line || !field || !field->jsEngine() || !m_dateEdit) return;
    const std::optional<QVariant> argument = QYLFormJavaScriptEngine::formatArgument(field->keyStrokeJS());
    if (!argument) return;
    QString formatted = field->jsEngine()->javascriptDateWithFormat(argument->toString(), m_dateEdit->dateTime());
    // The engine may hand back the text as a quoted string; one pair of quotes is taken off, so
    // "\"05/01\"" becomes "05/01". At least two characters are required, so a lone quote is not
    // cut as if it were a pair.
    if (formatted.size() >= 2 && formatted.startsWith(QLatin1Char('"')) && formatted.endsWith(QLatin1Char('"')))
        formatted = formatted.mid(1, formatted.size() - 2);
    // Set quietly, because a whole new date is not a keystroke and must not be checked as one.
    if (auto *edit = dynamic_cast<QYLFormLineEdit *>(line)) edit->setTextQuietly(formatted);
    else line->setText(formatted);
}

bool QYLFormInteractive::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_holder.data() && event->type() == QEvent::Resize && m_activeText) m_activeText->setGeometry(m_holder->rect());
    return QObject::eventFilter(watched, event);
}

// ---- the bar -------------------------------------------------------------------------------------

void QYLFormInteractive::placeToolbar(double y)
{
    // Puts the bar in place at once. A slide still under way is stopped first, or its next step
    // would move the bar back.
    QWidget *view = viewerView();
    if (!m_toolBar || !view) return;
    if (m_toolbarAnimation) m_toolbarAnimation->stop();
    m_toolBar->setGeometry(QRect(0, int(std::lround(y)), view->width(), int(kToolbarHeight)));
}

// Moves the bar smoothly from wherever it is now, so a slide that replaces another one carries on
// without a jump. The animation belongs to the bar and cannot outlive it.
void QYLFormInteractive::slideToolbar(double y)
{
    QWidget *view = viewerView();
    if (!m_toolBar || !view) return;
    if (m_toolbarAnimation) m_toolbarAnimation->stop();
    auto *animation = new QPropertyAnimation(m_toolBar.data(), "geometry", m_toolBar.data());
    animation->setDuration(300);
    animation->setStartValue(m_toolBar->geometry());
    animation->setEndValue(QRect(0, int(std::lround(y)), view->width(), int(kToolbarHeight)));
    m_toolbarAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Scrolling depends on this: measured halfway through a slide, the bar would seem lower than it
// ends up, and the field could finish behind it.
QRect QYLFormInteractive::toolbarFrame() const
{
    if (!m_toolBar) return {};
    // A bar on its way is taken where it will rest.
    if (m_toolbarAnimation && m_toolbarAnimation->state() == QAbstractAnimation::Running) return m_toolbarAnimation->endValue().toRect();
    return m_toolBar->geometry();
}

void QYLFormInteractive::showWidgetToolbar()
{
    QWidget *view = viewerView();
    if (!m_toolBar || !view) return;
    // QRect's bottom is the last row inside, hence the + 1. In a viewer 600 high, a bar 40 high at
    // y 560 ends at 600 and stays; parked at y 600 it ends at 640 and is brought back. A bar
    // already raised above a keyboard is left where it is.
    if (toolbarFrame().bottom() + 1 > view->height() || !m_toolBar->isVisible()) {
        placeToolbar(view->height() - kToolbarHeight);
        m_toolBar->show();
    }
    m_toolBar->raise();
}

void QYLFormInteractive::keyboardToolBarDoCancel() { finishFormFilling(); }

// Only asks; the reset itself happens in alertViewClickedButtonAtIndex. An alert still open is
// deleted first, so repeated clicks do not stack them.
void QYLFormInteractive::keyboardToolBarDoResetField()
{
    delete m_resetAlert.data();
    auto *alert = new AlertView(QYLLocalized("Folivex 4"), QYLLocalized("Do you want to reset this field?"), this, QString(),
                                { QYLLocalized("YES"), QYLLocalized("NO") }, viewerView());
    alert->setTag(kResetFieldAlertTag);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_resetAlert = alert;
    alert->show();
}

// Both reset questions answer here, and the alert's tag tells them apart. Button 0 is YES in each.
void QYLFormInteractive::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    if (alertView && alertView->tag() == kResetFormAlertTag) {
        // Either answer drops the waiting action; only YES resets.
        const std::shared_ptr<QYLLinkActionResetForm> action = std::move(m_actionResetForm);
        m_actionResetForm.reset();
        if (buttonIndex == 0 && action) doResetForm(action);
        return;
    }
    if (!alertView || alertView->tag() != kResetFieldAlertTag || buttonIndex != 0) return;
    QYLFormField *field = fieldOf(m_selectedWidget);
    // The selection may have changed or gone while the alert was open, so it is looked at only
    // now.
    if (!field || isReadOnly(m_selectedWidget)) return;
    field->resetValue();
    field->refreshWidgetDrawStates();
    // The open choice screens show the field's old pick until they are told to read it again.
    if (m_choiceController) m_choiceController->reloadData();
    if (m_pickerController) m_pickerController->reloadData();
    if (auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get())) {
        if (auto *line = dynamic_cast<QYLFormLineEdit *>(m_activeText.data())) {
            line->setTextQuietly(text->content());
            // The reset text becomes the new starting point, so closing the line without typing
            // does not count as an edit.
            m_oldFieldValue = text->content();
        } else if (auto *view = dynamic_cast<QYLTextView *>(m_activeText.data())) {
            view->setText(text->content());
        }
    }
    redrawPage(activePageView());
}

// ---- end of filling ------------------------------------------------------------------------------

void QYLFormInteractive::finishFormFilling()
{
    // Done accepts the date the wheel shows, even for an empty field, where a plain commit would
    // leave it empty. This has to come before focusOverlay, which commits the line's text.
    if (inputIsDateOrTime() && m_activeText) updateTextField();
    dismissPopoverAndChoiceController(true);
    if (m_selectedWidget) setEditing(m_selectedWidget, false);
    focusOverlay();
    if (QWidget *overlay = overlayView()) overlay->clearFocus();
    removeTextInputField();
    redrawPage(activePageView());
    // Runs last, because it stores the page's changes and clears the selection and active page
    // that the steps above still need.
    deselectWidgetAndHideKeyboardInActivePageView();
}

// Ends filling on the active page. The open input is committed first, then the page stores its
// form changes, so the last typed text is among them. Without an active page it only closes choice
// screens, which makes repeated calls harmless.
void QYLFormInteractive::deselectWidgetAndHideKeyboardInActivePageView()
{
    dismissPopoverAndChoiceController(false);
    QYLPDFPageView *view = activePageView();
    if (!view) return;
    // An open input keeps what was typed.
    if (m_activeText) focusOverlay();
    if (view->isFormFilling()) {
        if (view->page()) view->page()->updateFormChangeIntoDatabase();
        view->setFormFilling(false);
    }
    if (m_selectedWidget) {
        // Removing the input can hide the date wheel, and the handler for that puts the bar at the
        // viewer's bottom edge. The bar is therefore parked out of sight only afterwards.
        removeTextInputField();
        if (QWidget *v = viewerView()) placeToolbar(v->height());
        setEditing(m_selectedWidget, false);
        m_selectedWidget = nullptr;
        redrawPage(view);
        if (QWidget *overlay = overlayView()) overlay->clearFocus();
    } else if (QWidget *v = viewerView()) {
        placeToolbar(v->height());
    }
    m_keyboardHeight = 0;
    // Cleared near the end; the keyboard, zoom and navigation handlers take a null page view to
    // mean that nothing is being filled.
    m_activePageView = nullptr;
    if (QYLPDFDocumentController *controller = documentController()) controller->showAllControllersAfterCreatingAnnotation();
}

// Calculated fields may be anywhere on the page, so the whole overlay is drawn again. When no page
// is being filled, the pages in view are redrawn instead.
void QYLFormInteractive::fieldDidFinishCalculate()
{
    if (QYLPDFPageView *view = activePageView()) {
        redrawPage(view);
        return;
    }
    if (QYLPDFDocumentController *controller = documentController())
        for (QYLPDFPageView *view : controller->visiblePageViews()) redrawPage(view);
}

// ---- keyboard, scrolling and zoom ------------------------------------------------------------------

void QYLFormInteractive::keyboardWillShow(const QYLNotification &notification)
{
    // Makes room for a keyboard or the date wheel. It stands back when no page is being filled or
    // when an annotation editor is open, which then owns the keyboard.
    QYLPDFDocumentController *controller = documentController();
    QWidget *view = viewerView();
    if (!activePageView() || !controller || !view || controller->activeAnnotationEditor()) return;
    const QRectF inWindow = notification.userInfo.value(QYLKeyboard::frameEndKey()).toRectF();
    // The posted frame is in window coordinates, while the bar is placed in the viewer's. Only the
    // origin needs mapping; the size stays the same.
    const QRectF keyboard(view->mapFrom(view->window(), inWindow.topLeft().toPoint()), inWindow.size());
    if (m_toolBar) {
        m_toolBar->show();
        m_toolBar->raise();
    }
    // The holder is hidden while content size and bar change, then placed anew by
    // formDidEndZooming. The pair also keeps the focus loss in between from committing the text.
    formWillBeginZooming();
    m_keyboardHeight = keyboard.height() + kToolbarHeight;
    correctScrollViewContentSize();
    placeToolbar(view->height() - (keyboard.height() + kToolbarHeight));
    formDidEndZooming();
    scrollPageViewToSelectedWidget();
}

// Gives back the room taken for the keyboard and puts the bar at the viewer's bottom edge. It also
// runs when no page is active, and then only the stored height is cleared.
void QYLFormInteractive::keyboardWillHide(const QYLNotification &)
{
    m_keyboardHeight = 0;
    QYLPDFDocumentController *controller = documentController();
    QYLPDFPageView *view = activePageView();
    if (view && controller) {
        if (controller->pageTurningType() == 2 && controller->canvas()) {
            QYLScrollView *canvas = controller->canvas();
            // The size is taken from the zoomed view as it is now, since the zoom may have changed
            // while the keyboard was up. The saved size serves only when there is no such view.
            if (auto *zooming = qobject_cast<QWidget *>(controller->viewForZoomingInScrollView(canvas)))
                canvas->setContentSize(ViewGeometry::geometryOf(zooming).frame.size());
            else if (m_pageViewOriginalContentSize.isValid())
                canvas->setContentSize(m_pageViewOriginalContentSize);
            canvas->invalidateContentOffsetAnimate(true);
        } else {
            if (controller->canvas()) controller->canvas()->setScrollEnabled(true);
            if (view->imageView()) view->setContentSize(ViewGeometry::geometryOf(view->imageView()).frame.size());
            view->invalidateContentOffsetAnimate(true);
        }
    }
    if (controller && !controller->activeAnnotationEditor() && viewerView() && activePageView())
        placeToolbar(viewerView()->height() - kToolbarHeight);
}

// Adds the keyboard's and the bar's height to the scrolled content, so a field at the very bottom
// can still be scrolled above them: content 800 high with 260 covered becomes 1060.
// m_keyboardHeight must be set before this is called.
void QYLFormInteractive::correctScrollViewContentSize()
{
    QYLPDFDocumentController *controller = documentController();
    QYLPDFPageView *view = activePageView();
    if (!view || !controller) return;
    if (controller->pageTurningType() == 2 && controller->canvas()) {
        QYLScrollView *canvas = controller->canvas();
        m_pageViewOriginalContentSize = canvas->contentSize();
        canvas->setContentSize(QSizeF(m_pageViewOriginalContentSize.width(), m_pageViewOriginalContentSize.height() + m_keyboardHeight));
    } else {
        m_pageViewOriginalContentSize = view->contentSize();
        // With a single page the page view does the scrolling, so the canvas around it is held
        // still until the keyboard hides.
        if (controller->canvas()) controller->canvas()->setScrollEnabled(false);
        view->setContentSize(QSizeF(m_pageViewOriginalContentSize.width(), m_pageViewOriginalContentSize.height() + m_keyboardHeight));
    }
}

// Does nothing without a selected widget, so callers need not check after a step that may have
// cleared it.
void QYLFormInteractive::scrollPageViewToSelectedWidget()
{
    QYLPDFPageView *view = activePageView();
    if (!view || !m_selectedWidget) return;
    scrollPageViewToVisibleRect(view->convertPageRectToScreenRect(m_selectedWidget->rect()));
}

// Scrolls so that the rectangle is clear of the bar. The scroller is the canvas in continuous mode
// and the page view otherwise, and both rectangles are brought into its visible frame before they
// are compared.
void QYLFormInteractive::scrollPageViewToVisibleRect(const QRectF &rect)
{
    QYLPDFDocumentController *controller = documentController();
    QYLPDFPageView *view = activePageView();
    QWidget *viewer = viewerView();
    if (!view || !controller || !m_toolBar || !viewer) return;
    const bool continuous = controller->pageTurningType() == 2 && controller->canvas();
    QYLScrollView *scroller = continuous ? controller->canvas() : view;
    // The rectangle and the bar in the scrolled view's visible frame (its bounds less its
    // offset), where the bar's frame is taken as the viewer's.
    QRectF r = continuous ? ViewGeometry::convertRect(rect, view, scroller) : rect;
    r.translate(-scroller->contentOffset());
    const QRectF t = ViewGeometry::convertRect(QRectF(toolbarFrame()), viewer, scroller).translated(-scroller->contentOffset());
    double x = 0, y = 0;
    if (r.left() < 0) x = -r.left();
    else if (r.right() > t.width()) x = r.left() - 10;
    // A margin of 10 is kept. With the field's bottom at 500 and the bar's top at 420 the offset
    // grows by 90, so the field ends at 410. A field whose top is at -30 moves the offset by -40
    // and lands at 10.
    if (r.bottom() > t.top()) y = r.bottom() - t.top() + 10;
    else if (r.top() < 0) y = r.top() - 10;
    if (r.left() < 0) x = r.left();
    x = std::max(0.0, x);
    const QPointF target = scroller->validateContentOffset(scroller->contentOffset() + QPointF(x, y));
    scroller->setContentOffset(target, false);
    // In continuous mode the input lies in the canvas and not in the page view, so its frame is
    // worked out again after the scroll.
    if (m_holder && continuous) static_cast<LogicalView *>(m_holder.data())->setFrame(holderFrameFor(m_selectedWidget));
}

namespace {
// Whether the input commits when it loses the focus; off while it is hidden around a zoom.
void setCommitOnFocusLoss(QWidget *input, bool on)
{
    if (auto *line = dynamic_cast<QYLFormLineEdit *>(input)) line->committedOnFocusLoss = on;
    if (auto *view = dynamic_cast<QYLFormTextView *>(input)) view->committedOnFocusLoss = on;
}
} // namespace

// Must be followed by formDidEndZooming, which shows the input again and turns its commit back on.
void QYLFormInteractive::formWillBeginZooming()
{
    if (!activePageView() || !m_holder) return;
    // Hidden, the input loses the focus without ending its editing.
    setCommitOnFocusLoss(m_activeText, false);
    m_holder->hide();
}

// Puts the input back over its widget at the new zoom. The commit on focus loss is turned on only
// once the input is shown and has the focus again, so the changes on the way cannot end the
// editing.
void QYLFormInteractive::formDidEndZooming()
{
    if (!activePageView() || !m_holder) return;
    static_cast<LogicalView *>(m_holder.data())->setFrame(holderFrameFor(m_selectedWidget));
    adjustFontSizeActiveTextField();
    m_holder->show();
    if (m_activeText) m_activeText->setFocus(Qt::OtherFocusReason);
    setCommitOnFocusLoss(m_activeText, true);
    adjustFontSizeActiveTextField();
}

// ---- navigation ------------------------------------------------------------------------------------

void QYLFormInteractive::doTab() { changeField(false); }

// Space acts on the selected widget as a tap would: it turns a check box over, runs a push button
// or opens a choice.
void QYLFormInteractive::didTapWidgetByKeyboard()
{
    if (QYLPDFPageView *view = activePageView(); view && m_selectedWidget) pageViewDidTapWidget(view, m_selectedWidget);
}

// Moves the selection to the next or previous widget that can be filled. In continuous mode it
// goes on to the neighbouring page when the list runs out; otherwise it wraps around within the
// page.
void QYLFormInteractive::changeField(bool back)
{
    QYLPDFPageView *view = activePageView();
    QYLPDFDocumentController *controller = documentController();
    if (!view || !controller) return;
    // The open input commits into the widget it belongs to before the selection moves.
    focusOverlay();
    if (m_selectedWidget) setEditing(m_selectedWidget, false);
    const QList<WidgetPtr> list = widgetsOf(view);
    if (list.isEmpty()) return;
    const bool continuous = controller->pageTurningType() == 2;
    // With nothing selected the index is -1, so a step forward starts at 0, while a step back
    // gives -2 and is treated as running off the front.
    int i = int(list.indexOf(m_selectedWidget));
    i += back ? -1 : 1;
    if (i < 0) {
        if (continuous && startFillPrevFormPage()) return;
        i = int(list.size()) - 1;
    }
    if (i >= list.size()) {
        if (continuous && startFillNextFormPage()) return;
        i = 0;
    }
    // Read-only widgets are passed over in the direction of travel. If there is nothing but
    // read-only ones up to the end of the list, the first candidate is kept and merely selected.
    int chosen = i;
    if (back) {
        for (int k = i; k >= 0; --k)
            if (!isReadOnly(list[k])) {
                chosen = k;
                break;
            }
    } else {
        for (int k = i; k < list.size(); ++k)
            if (!isReadOnly(list[k])) {
                chosen = k;
                break;
            }
    }
    const WidgetPtr widget = list[chosen];
    // Text and choice fields open at once. Buttons are only selected, because a tap here would
    // change a check box or run a script merely by moving past it.
    if ((dynamic_cast<QYLFormWidgetText *>(widget.get()) || dynamic_cast<QYLFormWidgetChoice *>(widget.get())) && !isReadOnly(widget)) {
        pageViewDidTapWidget(view, widget);
    } else {
        focusOverlay();
        removeTextInputField();
        m_selectedWidget = widget;
        setEditing(widget, true);
    }
    scrollPageViewToSelectedWidget();
    redrawPage(view);
}

// Looks for the following page among those already loaded. The result tells changeField whether
// the move was made; on false it wraps within the current page, which also happens when the next
// page has nothing to fill.
bool QYLFormInteractive::startFillNextFormPage()
{
    QYLPDFPageView *view = activePageView();
    QYLPDFDocumentController *controller = documentController();
    if (!view || !controller) return false;
    for (QYLPDFPageView *next : controller->loadedPageViews()) {
        if (!next || next->pageNumber() != view->pageNumber() + 1) continue;
        for (const WidgetPtr &w : widgetsOf(next))
            if (!isReadOnly(w)) {
                pageViewDidTapWidget(next, w);
                return true;
            }
        return false;
    }
    return false;
}

// The counterpart for going back. It searches the page from its last widget, so stepping back
// enters at the end, as the order of travel expects.
bool QYLFormInteractive::startFillPrevFormPage()
{
    QYLPDFPageView *view = activePageView();
    QYLPDFDocumentController *controller = documentController();
    if (!view || !controller) return false;
    for (QYLPDFPageView *prev : controller->loadedPageViews()) {
        if (!prev || prev->pageNumber() != view->pageNumber() - 1) continue;
        const QList<WidgetPtr> list = widgetsOf(prev);
        for (int k = int(list.size()) - 1; k >= 0; --k)
            if (!isReadOnly(list[k])) {
                pageViewDidTapWidget(prev, list[k]);
                return true;
            }
        return false;
    }
    return false;
}

// ---- button actions --------------------------------------------------------------------------------

void QYLFormInteractive::performButtonAction(const std::shared_ptr<QYLPDFAnnotation> &widget)
{
    // Runs the action in the widget's /A entry by its kind. Kinds not handled here, and entries
    // that are not dictionaries, are passed over in silence.
    QYLPDFDocumentController *controller = documentController();
    if (!controller || !widget) return;
    const QVariant dict = QYLPDFValue::resolved(widget->objectForKey(QStringLiteral("A")));
    if (!QYLPDFValue::isDictionary(dict)) return;
    const QString kind = QYLPDFValue::content(QYLPDFValue::entry(dict, QStringLiteral("S")));
    // Submit is recognised from the raw dictionary and handled before the general action reader is
    // asked.
    if (kind == QLatin1String("SubmitForm")) {
        doSubmitForm(std::make_shared<QYLLinkActionSubmitForm>(dict));
        return;
    }
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(dict);
    if (!action) return;
    if (action->kind() == QYLLinkAction::ResetForm) {
        // The action waits here until the alert is answered, since the click arrives in a separate
        // callback. A newer request replaces both the action and its alert.
        m_actionResetForm = std::static_pointer_cast<QYLLinkActionResetForm>(action);
        delete m_resetFormAlert.data();
        auto *alert = new AlertView(QYLLocalized("Folivex 4"), QYLLocalized("Do you want to reset all fields?"), this, QString(),
                                    { QYLLocalized("YES"), QYLLocalized("NO") }, viewerView());
        alert->setTag(kResetFormAlertTag);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        m_resetFormAlert = alert;
        alert->show();
        return;
    }
    if (action->kind() == QYLLinkAction::GoTo) {
        const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
        // A target that cannot be found, or a document that is gone, gives -1 and leaves the view
        // where it is. Page 0 is a valid target.
        const qint64 page = doc ? doc->lookupPageNoFromLinkAction(std::static_pointer_cast<QYLLinkActionGoTo>(action)) : -1;
        if (page >= 0) controller->gotoPage(page, true);
    } else if (action->kind() == QYLLinkAction::JavaScript) {
        runButtonScript(widget, std::static_pointer_cast<QYLLinkActionJavaScript>(action));
    } else if (action->kind() == QYLLinkAction::URI) {
        controller->openURILink(std::static_pointer_cast<QYLLinkActionURI>(action)->URI());
    } else if (action->kind() == QYLLinkAction::Named) {
        if (std::static_pointer_cast<QYLLinkActionNamed>(action)->named().compare(QLatin1String("Print"), Qt::CaseInsensitive) == 0)
            controller->printDocument();
    }
}

// ---- reset -----------------------------------------------------------------------------------------

namespace {

// A reset action may list a field by name or by object reference. A name matches the field's own
// name or its full name; a reference matches when object number and generation are both equal.
// Empty names match nothing, so nameless widget kids are not picked up by accident.
bool entryNamesField(const QVariant &entry, const QYLFormField *field)
{
    if (QYLPDFValue::isString(entry) || QYLPDFValue::isName(entry)) {
        const QString name = QYLPDFValue::content(entry);
        return !name.isEmpty() && (name == field->partialName() || (!field->partialName().isEmpty() && name == field->fullName()));
    }
    if (QYLPDFValue::isIndirectObject(entry)) {
        const QYLIndirectObjectPtr ref = QYLPDFValue::indirectObject(entry);
        const QYLIndirectObjectPtr own = field->objectDict();
        return ref && own && ref->num() == own->num() && ref->gen() == own->gen();
    }
    return false;
}

// Walks the field tree and gathers the fields a reset applies to. An empty list selects every
// named field, whatever the exclude flag says. The depth limit stops a tree that nests too far or
// loops back on itself.
void collect(const QList<QYLFormFieldPtr> &fields, const QVariantList &names, bool exclude, QList<QYLFormField *> &out,
             std::optional<bool> inherited, int depth)
{
    if (depth > QYLFormField::kMaxDepth) return;
    for (const QYLFormFieldPtr &field : fields) {
        if (!field) continue;
        bool selected = true;
        bool decided = names.isEmpty();
        if (!decided) {
            bool listed = false;
            for (const QVariant &entry : names)
                if (entryNamesField(entry, field.get())) listed = true;
            // A field that is listed, has a name, or has nothing to inherit is decided here, and
            // the exclude flag turns the answer round: with "a" listed, field "a" is selected
            // normally but left out when excluding.
            if (listed || !field->partialName().isEmpty() || !inherited) {
                selected = exclude ? !listed : listed;
                decided = true;
            } else {
                selected = *inherited;   // a widget kid without /T follows its field
            }
        }
        // Nameless kids carry the decision downward but are not put out themselves, as the value
        // belongs to the named field above them.
        if (selected && !field->partialName().isEmpty()) out << field.get();
        collect(field->children(), names, exclude, out, decided ? std::optional<bool>(selected) : inherited, depth + 1);
    }
}

} // namespace

void QYLFormInteractive::collectFormFieldRecursive(const QList<QYLFormFieldPtr> &fields, const QVariantList &names, bool exclude,
                                                   QList<QYLFormField *> &out)
{
    collect(fields, names, exclude, out, std::nullopt, 0);
}

// Resets the fields the action names, after the user has agreed. The pointers in the list belong
// to the form, which is held for the whole call.
void QYLFormInteractive::doResetForm(const std::shared_ptr<QYLLinkActionResetForm> &action)
{
    dismissPopoverAndChoiceController(true);
    const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
    const auto form = doc ? std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm()) : nullptr;
    if (!form || !action) return;
    QList<QYLFormField *> selected;
    collectFormFieldRecursive(form->rootFields(), QYLPDFValue::arrayOf(action->fields()), action->isExclude(), selected);
    for (QYLFormField *field : selected) {
        // Read-only fields keep their values, as they do when a single field is reset.
        if (field->isReadOnly()) continue;
        field->resetValue();
        field->refreshWidgetDrawStates();
    }
    if (auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get()))
        if (auto *line = dynamic_cast<QYLFormLineEdit *>(m_activeText.data())) {
            // The open line still shows the old text and would commit it later, so it takes the
            // reset text and the starting value along with it.
            line->setTextQuietly(text->content());
            m_oldFieldValue = text->content();
        }
    // Fields reset on other pages are kept at the next save only through the stored form.
    doc->updateAcroForm();
    fieldDidFinishCalculate();
}

// Resets the whole form without asking or looking at an action's list. What follows the reset is
// the same as in doResetForm.
void QYLFormInteractive::doResetAllField(QObject *)
{
    dismissPopoverAndChoiceController(true);
    const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
    const auto form = doc ? std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm()) : nullptr;
    if (!form) return;
    form->resetAllFields();
    if (auto *text = dynamic_cast<QYLFormWidgetText *>(m_selectedWidget.get()))
        if (auto *line = dynamic_cast<QYLFormLineEdit *>(m_activeText.data())) {
            line->setTextQuietly(text->content());
            m_oldFieldValue = text->content();
        }
    doc->updateAcroForm();
    fieldDidFinishCalculate();
}

// ---- scripts of push buttons -----------------------------------------------------------------------

void QYLFormInteractive::runButtonScript(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                         const std::shared_ptr<QYLLinkActionJavaScript> &action)
{
    // Runs a push button's script with its field as the event's target. The script needs the
    // field's engine, so an annotation without a live widget on the active page runs nothing.
    const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
    if (!doc || !action) return;
    QString script = QYLPDFValue::content(action->javaScript());
    // The script may be stored as text or as a stream. A stream takes precedence and is read as
    // UTF-8; if its data has not been loaded yet, the document extracts it. The action's own text
    // is the last resort.
    if (const QYLStreamObjectPtr stream = QYLPDFValue::streamObject(action->javaScript())) {
        QByteArray bytes = stream->streamData();
        if (bytes.isNull()) bytes = doc->extractStreamData(stream);
        script = QString::fromUtf8(bytes);
    } else if (script.isNull()) {
        script = action->script();
    }
    if (script.isEmpty()) return;
    WidgetPtr widget;
    if (QYLPDFPageView *view = activePageView())
        for (const WidgetPtr &w : widgetsOf(view))
            if (w && w->annot() == annotation) widget = w;
    QYLFormField *field = fieldOf(widget);
    QYLFormJavaScriptEngine *engine = field ? field->jsEngine() : nullptr;
    if (!engine) return;
    // The widget cannot be null here, because a field was found through it.
    if (QYLPDFPageView *view = activePageView()) m_widgetRectInPage = view->convertPageRectToScreenRect(widget->rect());
    QYLJSEvent *event = engine->currentEvent();
    event->beginEventWithTarget(field);
    // Changes held on the XFA side are brought into the form first, so the script reads current
    // values.
    if (const auto form = doc->getAcroForm()) form->updateXFAChangeIntoAcroDict();
    // An icon import the script asks for goes to this button.
    m_runningButtonScript = true;
    engine->runJS(script);
    // Cleared as soon as the script returns, so that an icon request from another script finds no
    // button to take it.
    m_runningButtonScript = false;
    event->commitEvent();
    fieldDidFinishCalculate();
}
