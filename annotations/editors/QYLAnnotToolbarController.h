#pragma once
// The properties tool bar of one annotation editor: a row of buttons laid across the top of
// the viewer's view, below the tab strip (the top padding). The editor makes it when it is
// presented and drops it when it is dismissed; the viewer holds it weakly as its annotToolbar.
//
// Buttons carry the tags the editor and the edit menu find them by:
//  15 undo, 16 redo (ink and polygon kinds; disabled until the editor enables them),
//  17 delete (asks first), 18 note and comments (while a comment screen can be made),
//  20 play/stop with the play-time label 33 (an existing sound annotation), 27 edit (free text),
//  and untagged Lock, Done and Cancel. There is no appearance picker yet, so no button 32.
// When the edit menu shows, the buttons it stands in for become menu items
// (menuItemsWhenHideToolBar).
#include "platform/NotificationCenter.h"

#include <QList>
#include <QPointer>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class QAbstractButton;
class QAction;
class QLabel;
class QWidget;
class QYLActionSheet;
class QYLAnnotationEditor;
class QYLPDFAnnotation;
class QYLPDFDocumentController;

class QYLAnnotToolbarController : public QObject {
    Q_OBJECT
public:
    enum Tag { kUndoTag = 15, kRedoTag = 16, kDeleteTag = 17, kCommentTag = 18, kPlayTag = 20, kEditTag = 27, kAppearanceTag = 32,
               kPlayTimeTag = 33 };
    static constexpr int kToolbarHeight = 44;

    // initWithEditor:andTopPadding:
    QYLAnnotToolbarController(QYLAnnotationEditor *editor, double topPadding);
    ~QYLAnnotToolbarController() override;

    QYLAnnotationEditor *editor() const { return m_editor; }
    QYLPDFDocumentController *delegate() const;
    void setDelegate(QYLPDFDocumentController *delegate);

    // The bar, made on first use: a new annotation first gets the style last chosen for its
    // kind, then the annotation's own favourite properties.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void showToolbarInView(QWidget *host);
    void hideToolbarInView(QWidget *host);
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }
    // Places the bar across its host at the top padding.
    void layoutToolbar();
    void willAnimateRotationToInterfaceOrientation(int, double) { layoutToolbar(); }

    void updateToolBarLayoutEnableUndoButton(bool enable);
    void updateToolBarLayoutEnableRedoButton(bool enable);
    // 0 an ink annotation was created, 4 normal ink editing: the bar is laid out again.
    void updateToolbarLayoutWithEditMode(int mode);
    int editMode() const { return m_editMode; }
    void updateToolbarForInk(bool ink);
    bool needAskCreateNewWhenChangeStyle() const { return m_needAskCreateNew; }
    void setNeedAskCreateNewWhenChangeStyle(bool ask) { m_needAskCreateNew = ask; }

    // Menu items for the buttons present among 18, 20, 27 and 32, in button order; the
    // items belong to `parent`.
    QList<QAction *> menuItemsWhenHideToolBar(QObject *parent = nullptr);
    QAbstractButton *findToolbarButtonWithTag(int tag);
    // An ink's Pen, Lasso and Eraser: the one that is on is checked (none while the ink is
    // moved and resized with its handles).
    void updateInkModeButtons();

    void doComment(QAbstractButton *button);
    void showToolbarPicker(QAbstractButton *button);
    // Selected: the sound editor stops the sound; else it plays it. Then the button's
    // selected state is inverted (it stays clear when nothing started).
    void doPlay(QAbstractButton *button);
    // The shared player finished: the play button is no longer selected.
    void updateSoundPlayButton();
    QAbstractButton *soundButton() const;
    QLabel *playTimer() const;
    // Asks "Do you want to delete this annotation?"; "Delete" deletes through the editor.
    void doDelete(QAbstractButton *button);
    QYLActionSheet *deleteSheet() const { return m_deleteSheet; }
    // Shows the playing time as minutes and seconds.
    void updatePlayTime(double seconds);
    QString playTimeText() const { return m_playTimeText; }

    // Remembered tool styles: one record per style name in the user defaults, a dictionary
    // of "BorderColor" and "FillColor" (colour archives), "BorderStyle", "BorderThickness",
    // "LineEnding", "AnnotOpacityKey" (percent) and "NormalRealisticInk".
    // The style name: "Toolbar-FreeTextCallout" for a call-out, "Toolbar-InkHighlighter" for
    // a highlighter ink, else "Toolbar-" and the annotation's subtype.
    static QString toolbarName(const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // The value under the key in the annotation's record; invalid for no record or no key.
    static QVariant styleValueForKey(const QString &key, const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // Stores the value under the key in the annotation's record (not synchronised).
    static void setStyleValue(const QVariant &value, const QString &key, const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // Gives the annotation the remembered style of its tool: border colour, style and width,
    // fill colour, line ending, opacity (only above 0), as the annotation's kind takes them.
    // A colour that does not decode is skipped; the other keys are still restored.
    static void restorePrevSelectedValue(const std::shared_ptr<QYLPDFAnnotation> &annotation);
    // Stores a style value for the bar's annotation, only while that annotation is new.
    void setStyleValue(const QVariant &value, const QString &key);

private:
    void loadView();
    void buildButtons();
    QAbstractButton *addButton(const QString &title, int tag, std::function<void()> action);

    QPointer<QYLAnnotationEditor> m_editor;
    QPointer<QObject> m_delegate;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_playTime;
    QPointer<QAbstractButton> m_soundButton;
    QPointer<QAbstractButton> m_penButton, m_lassoButton, m_eraserButton;
    QYLObserverToken m_finishPlayObserver;
    QPointer<QYLActionSheet> m_deleteSheet;
    QList<QPointer<QAbstractButton>> m_buttons;
    QString m_playTimeText;
    double m_topPadding = 0;
    int m_editMode = 4;
    bool m_ink = false;
    bool m_needAskCreateNew = false;
};
