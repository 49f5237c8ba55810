#pragma once
// The rich-text editor screen of a free text: a modal window whose bars carry Done, Cancel and
// the style commands, over an editable web page (resources/index.html). The page's element
// "content" holds the annotation's rich text; every command is an editing command run on the
// selection there.
//
// The web engine answers scripts only asynchronously, so the screen polls the selection state
// with one script every 0.1 s and starts the next poll only once the answer came back. The bars
// are rebuilt from the answer only where the state they show changed.
//
// The rich text comes from the file, so it is outside input: it is cleaned (no element that runs
// or loads anything, no event attribute, no URL but "#" fragments and data: images) and set into
// the loaded page as a script argument, never spliced into the page's source. The page refuses
// every request but its own and every navigation after its first load.
//
// Done reads the content's inner HTML, then the body's text, closes the screen and hands both
// (trimmed) to the editor; Cancel closes it and tells the editor finishEditing.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "annotations/editors/QYLColorPickerViewController.h"
#include "widgets/QYLMenuViewController.h"
#include "widgets/QYLPopoverController.h"

class QMenu;
class QToolButton;

// What the text screens need of an editor.
class QYLTextContentEditing {
public:
    virtual ~QYLTextContentEditing() = default;
    virtual QString getCurrentText() const = 0;
    virtual QString getCurrentHTMLText() const = 0;
    virtual void updateTextContentForAnnotation(const QString &text, const QString &html) = 0;
    virtual void finishEditing() = 0;
};

// The editable page behind the screen: a web page, or a stand-in in tests.
class QYLRichTextPage {
public:
    virtual ~QYLRichTextPage() = default;
    // The widget showing the page (none for a stand-in).
    virtual QWidget *widget() { return nullptr; }
    // Loads the page's source; `finished` is called once with the outcome of the first load.
    virtual void load(const QString &source, std::function<void(bool ok)> finished) = 0;
    // Runs `script` in the page; `result` gets its value (called later, never re-entered).
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) = 0;
    // Requests the page asked for and that were refused.
    virtual int refusedRequestCount() const { return 0; }
};

class RichTextEditorViewController : public QWidget,
                                     public QYLColorPickerDelegate,
                                     public QYLMenuControllerDelegate,
                                     public QYLPopoverControllerDelegate {
    Q_OBJECT
public:
    explicit RichTextEditorViewController(QWidget *parent = nullptr);
    ~RichTextEditorViewController() override;

    // Tests turn real web views off: the screen then takes its page from the factory (or has
    // none and loads nothing).
    static void setWebViewsEnabled(bool enabled);
    static bool webViewsEnabled();
    using PageFactory = std::function<QYLRichTextPage *(RichTextEditorViewController *)>;
    static void setPageFactory(PageFactory factory);

    // Held weakly: an editor that is a QObject is watched, so a gone editor is never called.
    void setEditor(QYLTextContentEditing *editor);
    QYLTextContentEditing *editor() const;

    // Loads the page with the editor's rich text and shows the screen modally over `over`'s window.
    void present(QWidget *over);

    QYLRichTextPage *page() const { return m_page; }
    QWidget *webView() const { return m_page ? m_page->widget() : nullptr; }

    // The bars: the navigation bar's left and right items, and the phone's style toolbar.
    QWidget *navigationBar() const { return m_navigationBar; }
    QWidget *toolbar() const { return m_toolbar; }
    QList<QToolButton *> leftItems() const { return m_leftItems; }
    QList<QToolButton *> rightItems() const { return m_rightItems; }
    QToolButton *item(const QString &action) const; // "done", "bold", "fontSizeUp", "color", "font", ...
    QToolButton *doneButton() const { return item(QStringLiteral("done")); }
    QToolButton *cancelButton() const { return item(QStringLiteral("cancel")); }
    int styleItemsBuilds() const { return m_styleBuilds; }
    int leftItemsBuilds() const { return m_leftBuilds; }
    QYLPopoverController *popoverController() const { return m_popoverController; }

    // The selection state the bars were last built for.
    struct State {
        bool bold = false, italic = false, underline = false, undo = false, redo = false;
        int fontSize = 0;
        QString foreColor, fontName, backColor;
    };
    State currentState() const { return m_state; }

    // One poll of the selection state; `force` rebuilds the bars whatever the answer.
    void checkSelection(bool force = false);
    // The script of one poll, and the reading of its answer (false when it is not the expected JSON).
    static QString pollScript();
    static bool parsePollAnswer(const QVariant &answer, State *state);
    bool isPolling() const { return m_polling; }

    // "rgb(r, g, b)" to an opaque colour; any other form gives an invalid colour.
    static QColor colorFromRGBValue(const QString &value);
    // The family installed that stands nearest to a font name (fontconfig).
    static QString nearestInstalledFamily(const QString &fontName);
    static QStringList fontNames();

    // The page's context menu item: "Highlight", or "De-Highlight" on a yellow background.
    QString highlightTitle() const;
    void highlight();
    void addHighlightItem(QMenu *menu);

    // The commands of the bars.
    void done();
    void cancel();
    void bold();
    void italic();
    void underline();
    void undo();
    void redo();
    void fontSizeUp();
    void fontSizeDown();
    void displayFontColorPicker();
    void displayFontPicker();

    // Rich text cleaned of everything that runs or loads: script-like elements, event
    // attributes, and URLs other than "#" fragments and data: images.
    static QString sanitizedHTML(const QString &html);

    // Font elements to spans with the equivalent style declarations.
    static QString processHTMLContent(const QString &html);
    static QString fontTagToSpan(const QString &tag);

    // The page's source with an empty content (percent signs undoubled); empty when unreadable.
    static QString pageSource();

    void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) override;
    void menuControllerDidSelectMenuAtIndex(QYLMenuViewController *controller, int index) override;
    void popoverControllerDidDismissPopover(QYLPopoverController *popover) override;

signals:
    // The page could not be loaded (an alert was shown; nothing is written).
    void loadFailed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void run(const QString &script, std::function<void(const QVariant &)> result = {});
    void pageLoaded(bool ok);
    void schedulePoll();
    void stopPolling();
    void applyState(const State &state, bool force);
    void buildStyleItems();
    void buildLeftItems();
    QToolButton *makeItem(const QString &action, const QString &title, QWidget *parent);
    void stepFontSize(int delta);
    void dismissPopover();
    QList<QWidget *> passthroughExcept(QToolButton *except) const;
    void presentPopover(QWidget *content, QToolButton *from);

    QYLTextContentEditing *m_editor = nullptr;
    QPointer<QObject> m_editorObject;
    bool m_editorWatched = false;
    QYLRichTextPage *m_page = nullptr;
    QWidget *m_navigationBar = nullptr;
    QWidget *m_leftBox = nullptr;
    QWidget *m_rightBox = nullptr;
    QWidget *m_toolbar = nullptr;
    QList<QToolButton *> m_leftItems;
    QList<QToolButton *> m_rightItems;
    QList<QToolButton *> m_toolbarItems;
    QTimer m_timer;
    bool m_polling = false;
    bool m_pollInFlight = false;
    bool m_loaded = false;
    bool m_finished = false;
    bool m_stepping = false;
    QString m_initialHTML;
    State m_state;
    int m_styleBuilds = 0;
    int m_leftBuilds = 0;
    QPointer<QYLPopoverController> m_popoverController;
};
