/*
 * Runs a rich text editor in a window: an HTML page holds the text, and native buttons drive it by
 * script. present() takes the editor's HTML and loads the page, and pageLoaded() puts that HTML in
 * and starts a poll of the selection's style. Each poll answer passes through parsePollAnswer() to
 * applyState(), which rebuilds the buttons whose state changed, so the buttons show what the page
 * last reported and not what was clicked. done() reads the HTML and plain text back and hands them
 * to the editor, while cancel() only ends the editing. m_finished lets just one ending through.
 */
#include "annotations/editors/RichTextEditorViewController.h"

#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLWidgetSupport.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <unistd.h>

namespace {

// Read only when a screen is built, so a change affects screens created later. A page factory
// takes precedence over it.
bool s_webViewsEnabled = true;
RichTextEditorViewController::PageFactory &pageFactory()
{
    // A function-local static is built on first use, so setPageFactory() may be called at any time
    // during start-up.
    static RichTextEditorViewController::PageFactory factory;
    return factory;
}

// Chromium cannot use its sandbox as root and ends the whole process when asked to.
void prepareWebEngine()
{
    // A value already in the environment is kept. The variable has to be in place before the
    // engine starts, so WebRichTextPage calls this before it creates its view.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Refuses every request: the page's own source is set in memory and needs none.
class RefusingInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // setHtml() reaches the engine as a main-frame load of a data: URL, so that one kind of
        // request must pass or the editor page would stay blank. Once m_pageLoaded is set, even
        // this kind is blocked.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && info.requestUrl().scheme() == QLatin1String("data")
            && !m_pageLoaded)
            return;
        info.block(true);
        ++refused;
    }
    bool m_pageLoaded = false;
    int refused = 0;
};

// Accepts navigation until the first load has ended and refuses it afterwards, so a link clicked
// or dropped in the edited text cannot replace the editor page.
class EditorPage : public QWebEnginePage {
public:
    EditorPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) { }
    bool m_firstLoadDone = false;
    int refusedNavigations = 0;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool) override
    {
        // load() sets the flag when loadFinished arrives. Setting it earlier would refuse the
        // setHtml() load itself.
        if (!m_firstLoadDone) return true;
        ++refusedNavigations;
        return false;
    }
    // With null returned, a link or script that asks for a new window gets none.
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

// Adds the highlight action to the web view's standard context menu. The screen is held through a
// QPointer, so a menu opened while the screen is going away simply lacks that item.
class EditorView : public QWebEngineView {
public:
    EditorView(RichTextEditorViewController *screen, QWidget *parent) : QWebEngineView(parent), m_screen(screen) { }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu *menu = createStandardContextMenu();
        // popup() returns at once, so the menu cannot be deleted here; it deletes itself when it
        // closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (m_screen) m_screen->addHighlightItem(menu);
        menu->popup(event->globalPos());
    }

private:
    QPointer<RichTextEditorViewController> m_screen;
};

// The page on a web view of its own, with its own off-the-record profile.
class WebRichTextPage : public QYLRichTextPage {
public:
    // The order matters: the environment is prepared before any engine object exists, and the
    // interceptor sits on the profile before the page that uses the profile can make a request.
    explicit WebRichTextPage(RichTextEditorViewController *screen)
    {
        prepareWebEngine();
        m_view = new EditorView(screen, screen);
        // The profile outlives the page: both are the screen's children, the view (with the page) first.
        m_profile = new QWebEngineProfile(screen);
        m_interceptor = new RefusingInterceptor(m_profile);
        m_profile->setUrlRequestInterceptor(m_interceptor);
        m_page = new EditorPage(m_profile, m_view);
        QWebEngineSettings *s = m_page->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
        m_view->setPage(m_page);
    }
    ~WebRichTextPage() override
    {
        // The screen deletes this object in its own destructor, before QWidget's destructor
        // deletes the child widgets, so m_page still exists here and a running load can be
        // stopped.
        if (m_page) m_page->triggerAction(QWebEnginePage::Stop);
    }
    QWidget *widget() override { return m_view; }
    // Reports only the first loadFinished; the copy of done inside the lambda swallows later ones.
    // Both flags are set before the callback runs, so navigation and requests are already shut off
    // when the caller starts putting content into the page. The connection ends with m_view.
    void load(const QString &source, std::function<void(bool)> finished) override
    {
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, [this, finished, done = false](bool ok) mutable {
            if (done) return;
            done = true;
            m_page->m_firstLoadDone = true;
            m_interceptor->m_pageLoaded = true;
            if (finished) finished(ok);
        });
        m_page->setHtml(source, QUrl(QStringLiteral("about:blank")));
    }
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) override
    {
        if (result) m_page->runJavaScript(script, [result](const QVariant &v) { result(v); });
        else m_page->runJavaScript(script);
    }
    // Adds blocked requests and refused navigations. A navigation refused by the page is counted
    // there, apart from the interceptor's own count.
    int refusedRequestCount() const override { return m_interceptor->refused + m_page->refusedNavigations; }

private:
    QPointer<QWebEngineView> m_view;
    QWebEngineProfile *m_profile = nullptr;
    RefusingInterceptor *m_interceptor = nullptr;
    EditorPage *m_page = nullptr;
};

// Turns text into a quoted, escaped script literal by writing a one-element JSON array and cutting
// off its brackets: a"b becomes ["a\"b"], and the result is "a\"b" with its outer quotes included.
QString jsString(const QString &s)
{
    // A JSON string is a script string literal; "</script>" cannot occur as it is never in source.
    const QByteArray json = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Accepts a JSON boolean or the strings "true" and "false". *ok is only ever lowered, so a caller
// can set it to true once, read several values and check it at the end.
bool readBool(const QJsonValue &v, bool *ok)
{
    if (v.isBool()) return v.toBool();
    if (v.isString() && (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("false")))
        return v.toString() == QLatin1String("true");
    *ok = false;
    return false;
}

} // namespace

void RichTextEditorViewController::setWebViewsEnabled(bool enabled) { s_webViewsEnabled = enabled; }
bool RichTextEditorViewController::webViewsEnabled() { return s_webViewsEnabled; }
void RichTextEditorViewController::setPageFactory(PageFactory factory) { pageFactory() = std::move(factory); }

// Builds the bars, then the page, then the first set of buttons. With WA_DeleteOnClose, close()
// also disposes of the screen, so a screen must be created on the heap and not used again after it
// closes.
RichTextEditorViewController::RichTextEditorViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RichTextEditorViewController"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_navigationBar = new QWidget(this);
    m_navigationBar->setObjectName(QStringLiteral("navigationBar"));
    m_navigationBar->setFixedHeight(44);
    auto *barLayout = new QHBoxLayout(m_navigationBar);
    barLayout->setContentsMargins(6, 0, 6, 0);
    m_leftBox = new QWidget(m_navigationBar);
    new QHBoxLayout(m_leftBox);
    m_leftBox->layout()->setContentsMargins(0, 0, 0, 0);
    m_rightBox = new QWidget(m_navigationBar);
    new QHBoxLayout(m_rightBox);
    m_rightBox->layout()->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(m_leftBox);
    barLayout->addStretch(1);
    barLayout->addWidget(m_rightBox);
    layout->addWidget(m_navigationBar);

    // On a phone the style buttons get a toolbar of their own. From here on m_toolbar being
    // non-null is the test for the phone layout in buildStyleItems() and buildLeftItems().
    if (QYLWidgetSupport::isPhone()) {
        m_toolbar = new QWidget(this);
        m_toolbar->setObjectName(QStringLiteral("styleToolbar"));
        m_toolbar->setFixedHeight(44);
        new QHBoxLayout(m_toolbar);
        m_toolbar->layout()->setContentsMargins(6, 0, 6, 0);
        layout->addWidget(m_toolbar);
    }

    // The factory wins over the web view. With no factory and web views disabled, m_page is left
    // as it was, and the code below it checks for a null page before use.
    if (pageFactory()) m_page = pageFactory()(this);
    else if (s_webViewsEnabled) m_page = new WebRichTextPage(this);
    if (QWidget *view = webView()) layout->addWidget(view, 1);
    else layout->addStretch(1);

    // Single shot: the next 100 ms wait starts only after the answer to the previous poll, so a
    // slow page does not pile up queries.
    m_timer.setSingleShot(true);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] { checkSelection(false); });
    resize(600, 640);
    // The state passed in is the current one, so nothing differs and only force makes the buttons
    // appear. It must follow the bars and m_toolbar, which the builders use.
    applyState(m_state, true);
}

// The popover is dismissed without animation because its delegate and its anchor button are about
// to go.
RichTextEditorViewController::~RichTextEditorViewController()
{
    m_timer.stop();
    if (m_popoverController) m_popoverController->dismissPopoverAnimated(false);
    // The page's widget (a web view) is a child and goes with the screen.
    QYLRichTextPage *page = m_page;
    // Cleared before the delete, so a run() reached while the page is being torn down finds no
    // page and returns.
    m_page = nullptr;
    delete page;
}

// An editor that is also a QObject is tracked through m_editorObject. For any other editor there
// is nothing to watch, and the caller must keep it alive or call setEditor() again before it goes.
void RichTextEditorViewController::setEditor(QYLTextContentEditing *editor)
{
    m_editor = editor;
    m_editorObject = dynamic_cast<QObject *>(editor);
    m_editorWatched = m_editorObject != nullptr;
}

QYLTextContentEditing *RichTextEditorViewController::editor() const
{
    // A watched editor whose object pointer has become null was destroyed; m_editor would then
    // dangle, so null is returned. Callers test the result each time and do not store it across
    // events.
    if (m_editorWatched && !m_editorObject) return nullptr;
    return m_editor;
}

// Reads the editor template from the resources. An empty result means the file could not be opened
// or is empty, and present() treats that as a failed load.
QString RichTextEditorViewController::pageSource()
{
    QFile file(AppPaths::resource(QStringLiteral("index.html")));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QString source = QString::fromUtf8(file.readAll());
    // The template's one placeholder stays empty: the content is set by script once loaded.
    source.replace(QStringLiteral("%@"), QString());
    // The template writes percent signs doubled, as a format string does: "width: 100%%" becomes
    // "width: 100%".
    source.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return source;
}

// Shows the screen as a modal window and starts loading. It returns before the page is ready, and
// the text appears later through pageLoaded().
void RichTextEditorViewController::present(QWidget *over)
{
    // Taken before the load starts, because pageLoaded() inserts m_initialHTML and does not ask
    // the editor again.
    if (QYLTextContentEditing *e = editor()) m_initialHTML = sanitizedHTML(e->getCurrentHTMLText());
    QWidget *window = over ? over->window() : nullptr;
    // setParent() hides a widget even if it was visible, so show() has to come after it. Without a
    // window to sit over, the screen blocks the whole application instead.
    setParent(window, Qt::Window);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(QYLLocalized("Edit"));
    show();
    raise();
    activateWindow();
    if (m_page) {
        const QString source = pageSource();
        QPointer<RichTextEditorViewController> self(this);
        if (source.isEmpty()) {
            // Posted to the event loop, so present() returns before loadFailed is emitted and the
            // screen closes. The caller thus sees the same order as with a failed load.
            QTimer::singleShot(0, this, [this] { pageLoaded(false); });
        } else {
            m_page->load(source, [self](bool ok) {
                if (self) self->pageLoaded(ok);
            });
        }
    }
}

// Ends the load in one of two ways: on failure it reports, closes and tells the editor that
// editing is over; on success it inserts the text, takes the focus and starts polling.
void RichTextEditorViewController::pageLoaded(bool ok)
{
    // Done or Cancel may have been pressed while the page was loading; the editor has then been
    // told already.
    if (m_finished) return;
    if (!ok) {
        m_finished = true;
        stopPolling();
        emit loadFailed();
        // The box belongs to the parent window, not to this screen, which closes a few lines below
        // and would take the box with it.
        auto *box = new QMessageBox(QMessageBox::Warning, QYLLocalized("Error"), QYLLocalized("The text editor could not be opened."),
                                    QMessageBox::Ok, parentWidget());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
        QYLTextContentEditing *e = editor();
        close();
        if (e) e->finishEditing();
        return;
    }
    m_loaded = true;
    // The HTML is passed as a script string literal made by jsString(), so quotes and line breaks
    // in the text do not end the script early.
    run(QStringLiteral("document.getElementById('content').innerHTML = %1;").arg(jsString(m_initialHTML)));
    run(QStringLiteral("document.getElementById('content').focus()"));
    if (webView()) webView()->setFocus();
    // A hidden screen is not polled; showEvent() starts the polling when it appears, since
    // m_loaded is now true.
    if (isVisible()) schedulePoll();
}

// Runs a script and drops the answer if the screen has been destroyed meanwhile, which is why
// callers may capture this in their result callbacks. Without a page nothing runs and the callback
// is not called, so done() checks for a page first.
void RichTextEditorViewController::run(const QString &script, std::function<void(const QVariant &)> result)
{
    if (!m_page) return;
    QPointer<RichTextEditorViewController> self(this);
    m_page->runJavaScript(script, [self, result](const QVariant &v) {
        if (self && result) result(v);
    });
}

void RichTextEditorViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Before the page has loaded there is no selection to ask about; pageLoaded() starts the
    // polling then.
    if (m_loaded) schedulePoll();
}

void RichTextEditorViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopPolling();
}

// Starts the timer unless one is running or an answer is awaited. In the latter case setting
// m_polling is enough, because checkSelection() restarts the timer when the answer arrives.
void RichTextEditorViewController::schedulePoll()
{
    if (m_finished) return;
    m_polling = true;
    if (!m_pollInFlight && !m_timer.isActive()) m_timer.start();
}

// A query already sent cannot be called back. Its answer may still update the buttons, but with
// m_polling false it does not start the timer again.
void RichTextEditorViewController::stopPolling()
{
    m_polling = false;
    m_timer.stop();
}

// Asks for everything in one script, so the values describe the same moment. The keys must match
// the list in parsePollAnswer(), which rejects an answer that lacks one of them.
QString RichTextEditorViewController::pollScript()
{
    return QStringLiteral("JSON.stringify({"
                          "bold: document.queryCommandState('Bold'),"
                          "italic: document.queryCommandState('Italic'),"
                          "underline: document.queryCommandState('Underline'),"
                          "fontSize: document.queryCommandValue('fontSize'),"
                          "foreColor: document.queryCommandValue('foreColor'),"
                          "fontName: document.queryCommandValue('fontName'),"
                          "backColor: document.queryCommandValue('backColor'),"
                          "undo: document.queryCommandEnabled('undo'),"
                          "redo: document.queryCommandEnabled('redo')})");
}

// Fills *state only when the whole answer is valid; otherwise it returns false and leaves *state
// untouched, so the buttons keep their last good state. JSON.stringify gives a string, so any
// other type is refused at once.
bool RichTextEditorViewController::parsePollAnswer(const QVariant &answer, State *state)
{
    if (answer.typeId() != QMetaType::QString) return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(answer.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    static const char *const keys[] = {"bold", "italic", "underline", "fontSize", "foreColor", "fontName", "backColor", "undo", "redo"};
    for (const char *k : keys)
        if (!o.contains(QLatin1String(k))) return false;
    bool ok = true;
    State s;
    s.bold = readBool(o.value(QLatin1String("bold")), &ok);
    s.italic = readBool(o.value(QLatin1String("italic")), &ok);
    s.underline = readBool(o.value(QLatin1String("underline")), &ok);
    s.undo = readBool(o.value(QLatin1String("undo")), &ok);
    s.redo = readBool(o.value(QLatin1String("redo")), &ok);
    const QJsonValue size = o.value(QLatin1String("fontSize"));
    // The browser gives the size as a string such as "3", and a plain number is accepted too. A
    // string that is not a number becomes 0, which is neither end of the 1 to 7 scale and so
    // leaves both size buttons enabled.
    if (size.isDouble()) s.fontSize = size.toInt();
    else if (size.isString()) s.fontSize = size.toString().toInt();
    else ok = false;
    for (const auto &[key, field] : {std::pair{"foreColor", &s.foreColor}, std::pair{"fontName", &s.fontName}, std::pair{"backColor", &s.backColor}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString()) ok = false;
        *field = v.toString();
    }
    if (!ok) return false;
    *state = s;
    return true;
}

// With force the buttons are rebuilt from the state already held, without asking the page.
// Otherwise one query is sent, and m_pollInFlight keeps a second from starting before its answer.
void RichTextEditorViewController::checkSelection(bool force)
{
    if (force) {
        applyState(m_state, true);
        return;
    }
    if (m_pollInFlight || !m_page) return;
    m_pollInFlight = true;
    QPointer<RichTextEditorViewController> self(this);
    m_page->runJavaScript(pollScript(), [self](const QVariant &answer) {
        if (!self) return;
        // Cleared before anything else, so that polling can go on even when the answer turns out
        // to be unusable.
        self->m_pollInFlight = false;
        State s;
        if (parsePollAnswer(answer, &s)) self->applyState(s, false);
        if (self->m_polling && !self->m_finished) self->m_timer.start();
    });
}

// Compares before storing, then rebuilds only the group that changed: moving from plain to bold
// text rebuilds the style buttons and leaves the others alone. backColor triggers no rebuild, as
// it is read only when the highlight title or action is needed. s may be m_state itself; then only
// force causes a rebuild.
void RichTextEditorViewController::applyState(const State &s, bool force)
{
    const bool styleChanged = s.bold != m_state.bold || s.italic != m_state.italic || s.underline != m_state.underline;
    const bool leftChanged = s.fontSize != m_state.fontSize || s.foreColor != m_state.foreColor || s.fontName != m_state.fontName
                             || s.undo != m_state.undo || s.redo != m_state.redo;
    m_state = s;
    if (styleChanged || force) buildStyleItems();
    if (leftChanged || force) buildLeftItems();
}

// The action name selects the method to call and also becomes the object name by which item()
// finds the button again. A name that is not in the table gives a button without a click handler.
QToolButton *RichTextEditorViewController::makeItem(const QString &action, const QString &title, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(action);
    b->setText(title);
    b->setAutoRaise(false);
    // Clicking a button must not take the keyboard focus from the page, where the text and its
    // selection are.
    b->setFocusPolicy(Qt::NoFocus);
    static const QHash<QString, void (RichTextEditorViewController::*)()> actions = {
        {QStringLiteral("done"), &RichTextEditorViewController::done},
        {QStringLiteral("cancel"), &RichTextEditorViewController::cancel},
        {QStringLiteral("bold"), &RichTextEditorViewController::bold},
        {QStringLiteral("italic"), &RichTextEditorViewController::italic},
        {QStringLiteral("underline"), &RichTextEditorViewController::underline},
        {QStringLiteral("undo"), &RichTextEditorViewController::undo},
        {QStringLiteral("redo"), &RichTextEditorViewController::redo},
        {QStringLiteral("fontSizeUp"), &RichTextEditorViewController::fontSizeUp},
        {QStringLiteral("fontSizeDown"), &RichTextEditorViewController::fontSizeDown},
        {QStringLiteral("color"), &RichTextEditorViewController::displayFontColorPicker},
        {QStringLiteral("font"), &RichTextEditorViewController::displayFontPicker},
    };
    if (auto f = actions.value(action)) connect(b, &QToolButton::clicked, this, [this, f] { (this->*f)(); });
    return b;
}

// An active style is shown in brackets, so bold text gives "[B]". The old buttons are deleted
// before the layout is emptied, which then removes what is left, such as the stretch.
void RichTextEditorViewController::buildStyleItems()
{
    ++m_styleBuilds;
    const bool phone = m_toolbar != nullptr;
    QWidget *box = phone ? m_toolbar : m_rightBox;
    qDeleteAll(phone ? m_toolbarItems : m_rightItems);
    QList<QToolButton *> items;
    // Laid out left to right: on the navigation bar Done is outermost (rightmost).
    const QString u = m_state.underline ? QStringLiteral("[U]") : QStringLiteral("U");
    const QString i = m_state.italic ? QStringLiteral("[I]") : QStringLiteral("I");
    const QString b = m_state.bold ? QStringLiteral("[B]") : QStringLiteral("B");
    auto *layout = static_cast<QHBoxLayout *>(box->layout());
    while (layout->count()) delete layout->takeAt(0);
    if (phone) {
        // The phone toolbar reads Done, U, I, B from the left, with Cancel pushed to the right end
        // by the stretch.
        items << makeItem(QStringLiteral("done"), QYLLocalized("Done"), box) << makeItem(QStringLiteral("underline"), u, box)
              << makeItem(QStringLiteral("italic"), i, box) << makeItem(QStringLiteral("bold"), b, box);
        for (QToolButton *item : items) layout->addWidget(item);
        layout->addStretch(1);
        QToolButton *cancelItem = makeItem(QStringLiteral("cancel"), QYLLocalized("Cancel"), box);
        layout->addWidget(cancelItem);
        items << cancelItem;
        m_toolbarItems = items;
    } else {
        items << makeItem(QStringLiteral("done"), QYLLocalized("Done"), box) << makeItem(QStringLiteral("underline"), u, box)
              << makeItem(QStringLiteral("italic"), i, box) << makeItem(QStringLiteral("bold"), b, box);
        // The list is kept with Done first and added backwards, so the bar reads B, I, U, Done.
        for (auto it = items.crbegin(); it != items.crend(); ++it) layout->addWidget(*it);
        m_rightItems = items;
    }
}

// Makes the new buttons first and retires the old ones last, then repairs an open popover, whose
// passthrough list still names the old buttons.
void RichTextEditorViewController::buildLeftItems()
{
    ++m_leftBuilds;
    auto *layout = static_cast<QHBoxLayout *>(m_leftBox->layout());
    while (layout->count()) delete layout->takeAt(0);
    QList<QToolButton *> old = m_leftItems;
    m_leftItems.clear();
    // On a phone Cancel is already in the style toolbar.
    if (!m_toolbar) m_leftItems << makeItem(QStringLiteral("cancel"), QYLLocalized("Cancel"), m_leftBox);
    QToolButton *up = makeItem(QStringLiteral("fontSizeUp"), QStringLiteral("A+"), m_leftBox);
    QToolButton *down = makeItem(QStringLiteral("fontSizeDown"), QStringLiteral("A-"), m_leftBox);
    // HTML font sizes run from 1 to 7, so each button is switched off at its end of the scale.
    up->setEnabled(m_state.fontSize != 7);
    down->setEnabled(m_state.fontSize != 1);
    QToolButton *color = makeItem(QStringLiteral("color"), QYLLocalized("Color"), m_leftBox);
    const QColor tint = colorFromRGBValue(m_state.foreColor);
    if (tint.isValid()) {
        QPalette p = color->palette();
        p.setColor(QPalette::ButtonText, tint);
        color->setPalette(p);
        color->setProperty("tint", tint);
    }
    QToolButton *font = makeItem(QStringLiteral("font"), QYLLocalized("Font"), m_leftBox);
    // The browser may quote a family name, as in "Times New Roman" with its quotes; they are
    // removed so that the font database can match it. A family that is not installed leaves the
    // button in the default font.
    const QString family = m_state.fontName.trimmed().remove(QLatin1Char('"')).remove(QLatin1Char('\''));
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        QFont f(family);
        f.setPointSizeF(QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF());
        font->setFont(f);
    }
    QToolButton *undoItem = makeItem(QStringLiteral("undo"), QYLLocalized("Undo"), m_leftBox);
    QToolButton *redoItem = makeItem(QStringLiteral("redo"), QYLLocalized("Redo"), m_leftBox);
    undoItem->setEnabled(m_state.undo);
    redoItem->setEnabled(m_state.redo);
    m_leftItems << up << down << color << font << undoItem << redoItem;
    for (QToolButton *b : m_leftItems) layout->addWidget(b);
    // Old items go later: one of them may be the button whose click is running now.
    for (QToolButton *b : old) {
        // Hidden at once, because the old button stays a child of m_leftBox until the event loop
        // deletes it and would otherwise show beside its replacement.
        b->hide();
        b->deleteLater();
    }
    if (m_popoverController) {
        // The anchor is remembered by name because its button may have been replaced; the name
        // leads to the new one.
        const QString from = m_popoverController->property("from").toString();
        m_popoverController->setPassthroughViews(passthroughExcept(item(from)));
    }
}

QToolButton *RichTextEditorViewController::item(const QString &action) const
{
    for (const QList<QToolButton *> *list : {&m_rightItems, &m_toolbarItems, &m_leftItems})
        for (QToolButton *b : *list)
            if (b && b->objectName() == action) return b;
    return nullptr;
}

// Parses the browser's form of a colour: "rgb(255, 0, 0)" has 14 characters, so 9 are taken from
// position 4, giving "255, 0, 0" and then red. Each part must lie between 0 and 255. "rgba(1, 2,
// 3, 0.5)" leaves "(1" as the first part and gives an invalid colour, as does any other form.
QColor RichTextEditorViewController::colorFromRGBValue(const QString &value)
{
    if (!value.contains(QLatin1String("rgb"))) return QColor();
    if (value.size() < 5) return QColor();
    const QStringList parts = value.mid(4, value.size() - 5).split(QLatin1Char(','));
    if (parts.size() < 3) return QColor();
    int c[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        c[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || c[i] < 0 || c[i] > 255) return QColor();
    }
    return QColor(c[0], c[1], c[2]);
}

QStringList RichTextEditorViewController::fontNames()
{
    return {QStringLiteral("AmericanTypewriter"), QStringLiteral("Avenir-Book"),  QStringLiteral("Avenir-Light"),
            QStringLiteral("BodoniSvtyTwoITCTT"), QStringLiteral("ChalkboardSE-Regular"), QStringLiteral("Chalkduster"),
            QStringLiteral("Cochin"),             QStringLiteral("Copperplate"),  QStringLiteral("Courier"),
            QStringLiteral("Futura"),             QStringLiteral("Georgia"),      QStringLiteral("GillSans"),
            QStringLiteral("STHeitiSC"),          QStringLiteral("Helvetica"),    QStringLiteral("HelveticaNeue"),
            QStringLiteral("HoeflerText"),        QStringLiteral("Marion"),       QStringLiteral("MarkerFelt"),
            QStringLiteral("Noteworthy"),         QStringLiteral("Optima"),       QStringLiteral("Palatino"),
            QStringLiteral("Papyrus"),            QStringLiteral("SnellRoundhand"), QStringLiteral("Thonburi"),
            QStringLiteral("Trebuchet"),          QStringLiteral("Verdana")};
}

// Drops the style after the first hyphen, since a family is asked for: "Avenir-Book" is looked up
// as "Avenir".
QString RichTextEditorViewController::nearestInstalledFamily(const QString &fontName)
{
    // fontconfig (behind QFontInfo) picks the installed family nearest to the one asked for.
    QString family = fontName.section(QLatin1Char('-'), 0, 0);
    QFont f(family);
    f.setStyleHint(QFont::AnyStyle);
    return QFontInfo(f).family();
}

// The comparison is with the exact text the browser reports, spaces included. highlight() uses the
// same test, so the two must be changed together.
QString RichTextEditorViewController::highlightTitle() const
{
    return m_state.backColor == QLatin1String("rgb(255, 255, 0)") ? QYLLocalized("De-Highlight") : QYLLocalized("Highlight");
}

// Toggles according to the last poll answer, not a fresh query.
void RichTextEditorViewController::highlight()
{
    if (m_state.backColor == QLatin1String("rgb(255, 255, 0)"))
        run(QStringLiteral("document.execCommand('backColor', false, 'transparent')"));
    else
        run(QStringLiteral("document.execCommand('backColor', false, 'rgb(255, 255, 0)')"));
}

void RichTextEditorViewController::addHighlightItem(QMenu *menu)
{
    // The menu owns the action, so it goes when the menu closes. It is put above the standard
    // items.
    QAction *action = new QAction(highlightTitle(), menu);
    connect(action, &QAction::triggered, this, &RichTextEditorViewController::highlight);
    QList<QAction *> actions = menu->actions();
    if (actions.isEmpty()) menu->addAction(action);
    else menu->insertAction(actions.first(), action);
}

// Closes the screen and passes the edited text on. m_finished is set first, so a second click or a
// late load result does nothing while the page is still answering.
void RichTextEditorViewController::done()
{
    if (m_finished) return;
    m_finished = true;
    stopPolling();
    dismissPopover();
    // Without a loaded page there is no edited text to read, so the editor is only told that
    // editing is over and its text is not replaced.
    if (!m_page || !m_loaded) {
        QYLTextContentEditing *e = editor();
        close();
        if (e) e->finishEditing();
        return;
    }
    // The two reads are nested because each answer arrives later, and the editor needs both. run()
    // does not look at m_finished, so they still go through after the flag is set.
    run(QStringLiteral("document.getElementById('content').innerHTML"), [this](const QVariant &html) {
        const QString inner = html.toString().trimmed();
        run(QStringLiteral("document.body.textContent"), [this, inner](const QVariant &text) {
            const QString plain = text.toString().trimmed();
            // Fetched only now, as the editor may have been destroyed while the answers were on
            // their way; editor() then gives null and the text is dropped.
            QYLTextContentEditing *e = editor();
            close();
            if (e) e->updateTextContentForAnnotation(plain, inner);
        });
    });
}

// Ends the editing without reading the page, so changes made there are discarded.
void RichTextEditorViewController::cancel()
{
    if (m_finished) return;
    m_finished = true;
    stopPolling();
    dismissPopover();
    QYLTextContentEditing *e = editor();
    close();
    if (e) e->finishEditing();
}

void RichTextEditorViewController::bold() { run(QStringLiteral("document.execCommand(\"Bold\")")); }
void RichTextEditorViewController::italic() { run(QStringLiteral("document.execCommand(\"Italic\")")); }
void RichTextEditorViewController::underline() { run(QStringLiteral("document.execCommand(\"Underline\")")); }
void RichTextEditorViewController::undo() { run(QStringLiteral("document.execCommand('undo')")); }
void RichTextEditorViewController::redo() { run(QStringLiteral("document.execCommand('redo')")); }
void RichTextEditorViewController::fontSizeUp() { stepFontSize(1); }
void RichTextEditorViewController::fontSizeDown() { stepFontSize(-1); }

// Reads the present size from the page and sets it one step away, so size 3 with delta 1 becomes
// 4. The size is queried afresh because m_state may lag behind the page by a poll. m_stepping
// ignores further clicks until the answer is in.
void RichTextEditorViewController::stepFontSize(int delta)
{
    if (m_stepping || m_finished) return;
    m_stepping = true;
    const bool wasPolling = m_polling;
    // Polling pauses during the step, so that no new query is sent between reading the size and
    // setting it.
    stopPolling();
    run(QStringLiteral("document.queryCommandValue('fontSize')"), [this, delta, wasPolling](const QVariant &v) {
        const int size = v.toString().toInt();
        run(QStringLiteral("document.execCommand('fontSize', false, '%1')").arg(size + delta));
        m_stepping = false;
        if (wasPolling || m_loaded) schedulePoll();
    });
}

void RichTextEditorViewController::dismissPopover()
{
    if (QYLPopoverController *p = m_popoverController) {
        // Cleared before the dismissal, so a callback from it no longer finds this popover as the
        // current one.
        m_popoverController = nullptr;
        p->dismissPopoverAnimated(true);
    }
}

// Lists the left buttons that stay usable while a popover is open. The anchor is left out; a null
// argument leaves out none.
QList<QWidget *> RichTextEditorViewController::passthroughExcept(QToolButton *except) const
{
    QList<QWidget *> views;
    for (QToolButton *b : m_leftItems)
        if (b != except) views << b;
    return views;
}

// Opens the content beside the given button, with the rectangle in this widget's coordinates.
// Callers dismiss any earlier popover first, since only one is tracked.
void RichTextEditorViewController::presentPopover(QWidget *content, QToolButton *from)
{
    auto *popover = new QYLPopoverController(content);
    popover->setPopoverContentSize(QSize(200, 360));
    popover->setDelegate(this);
    popover->setProperty("from", from ? from->objectName() : QString());
    popover->setPassthroughViews(passthroughExcept(from));
    m_popoverController = popover;
    const QRect rect = from ? QRect(from->mapTo(this, QPoint(0, 0)), from->size()) : QRect();
    popover->presentPopoverFromRect(rect, this, QYLPopoverController::ArrowAny, true);
}

void RichTextEditorViewController::displayFontColorPicker()
{
    dismissPopover();
    UserDefaults::standard().setString(QStringLiteral("Color_Key"), QStringLiteral("Border-Color"));
    UserDefaults::standard().synchronize();
    QColor color = colorFromRGBValue(m_state.foreColor);
    // The reported colour may be empty or in a form that is not parsed, such as before the first
    // poll; the picker then starts from black.
    if (!color.isValid()) color = Qt::black;
    auto *picker = new QYLColorPickerViewController(color);
    picker->setContentSizeForViewInPopover(QSize(200, 360));
    picker->setDelegate(this);
    presentPopover(picker, item(QStringLiteral("color")));
}

// The popover stays open, so further colours can be tried; each change is applied to the page's
// selection at once.
void RichTextEditorViewController::colorPickerDidChangeColor(QYLColorPickerViewController *, const QColor &color)
{
    run(QStringLiteral("document.execCommand('foreColor', false, '%1')").arg(QLatin1Char('#') + QYLColorPickerView::hexValueFromColor(color)));
}

void RichTextEditorViewController::displayFontPicker()
{
    dismissPopover();
    std::vector<QYLMenuItemPtr> items;
    // The installed family is only passed along to the menu item. What is sent to the page is the
    // title, so the text keeps the chosen font name even where that font is not installed.
    for (const QString &name : fontNames())
        items.push_back(std::make_shared<QYLMenuItem>(name, QImage(), nearestInstalledFamily(name)));
    auto *menu = new QYLMenuViewController(items);
    menu->setPreferredContentSize(QSize(200, 360));
    menu->setDelegate(static_cast<QYLMenuControllerDelegate *>(this));
    presentPopover(menu, item(QStringLiteral("font")));
}

void RichTextEditorViewController::menuControllerDidSelectMenuAtIndex(QYLMenuViewController *controller, int index)
{
    const auto &items = controller->menuItem();
    // An index outside the list is ignored and the menu stays open; a valid choice applies the
    // font and closes it.
    if (index < 0 || index >= int(items.size())) return;
    run(QStringLiteral("document.execCommand('fontName', false, '%1')").arg(items[size_t(index)]->title()));
    dismissPopover();
}

void RichTextEditorViewController::popoverControllerDidDismissPopover(QYLPopoverController *popover)
{
    // Only the current popover clears the pointer, so a late callback from an earlier one does not
    // make the screen forget the one now open.
    if (popover == m_popoverController) m_popoverController = nullptr;
}
