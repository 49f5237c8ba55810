#pragma once
// The properties tool bar of one annotation editor. The editor makes it when it is presented
// and drops it when it is dismissed; the viewer holds it weakly as its annotToolbar and is its
// delegate.
//
// The bar is a QToolBar in the viewer's view, below the tab strip (the top padding), as wide as
// the viewer's window and aligned to the right edge of its host: the more item on the left,
// the annotation's buttons in the middle between two flexible spaces, the ink buttons and
// Done on the right. Buttons are built once, by kind and editor state, and carry their tags
// (property "tag") by which the editor, the viewer and the edit menu find them:
//  32 appearance (its image a swatch of the annotation's colour), 20 play/stop and the
//  play-time label 33 (an existing sound), 27 edit (free text and notes, hidden; edit link
//  for an existing link), 17 delete (asks first) and 18 note and comments (an existing
//  annotation, comments while a comment screen can be made), 28/29/31 copy, cut and paste
//  of a lasso, 15/16 undo and redo, 37 done, 34 ink zoom-in and 35 palm rest (tablet).
// An ink's Pen, Lasso and Eraser follow the middle group (not for a signature).
// When the edit menu shows instead of the bar, its buttons 18, 20, 27 and 32 become menu
// items (menuItemsWhenHideToolBar).
#include "platform/NotificationCenter.h"
#include "platform/graphics/QYLColor.h"
#include "tools/QYLAppearancePickerViewController.h"
#include "widgets/QYLPopoverController.h"

#include <QHash>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QToolBar>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QGraphicsOpacityEffect;
class QWidget;
class QYLActionSheet;
class QYLAnnotationEditor;
class QYLPDFAnnotation;
class QYLPDFDocumentController;

class QYLAnnotToolbarController : public QObject, public QYLPopoverControllerDelegate,
                                  public QYLAppearancePickerViewControllerDelegate {
    Q_OBJECT
public:
    enum Tag { kUndoTag = 15, kRedoTag = 16, kDeleteTag = 17, kCommentTag = 18, kPlayTag = 20, kEditTag = 27,
               kCopyLassoTag = 28, kCutLassoTag = 29, kPasteLassoTag = 31, kAppearanceTag = 32, kPlayTimeTag = 33,
               kInkZoomInTag = 34, kPalmRestTag = 35, kDoneTag = 37 };
    static constexpr int kToolbarHeight = 44;
    static constexpr int kLandscapePhoneToolbarHeight = 32;
    // What shows of a collapsed bar, and how long it takes to slide.
    static constexpr int kCollapsedVisibleHeight = 15;
    static constexpr int kSlideMs = 300;
    // The ink buttons' fades: the hiding one starts after a delay.
    static constexpr int kInkFadeMs = 300;
    static constexpr int kInkFadeDelayMs = 200;
    // The property under which every view of the bar carries its tag.
    static const char *const kTagProperty;

    // initWithEditor:andTopPadding:. Builds the buttons (not the view).
    QYLAnnotToolbarController(QYLAnnotationEditor *editor, double topPadding);
    ~QYLAnnotToolbarController() override;

    QYLAnnotationEditor *editor() const { return m_editor; }
    std::shared_ptr<QYLPDFAnnotation> editingAnnotation() const;
    QYLPDFDocumentController *delegate() const;
    void setDelegate(QYLPDFDocumentController *delegate);

    // The bar, made on first use: a new annotation first gets the style last chosen for its
    // kind, then the properties of the favourite it was started from; then the swatch.
    QWidget *view();
    QToolBar *toolbar();
    bool isViewLoaded() const { return m_view != nullptr; }
    // Adds the bar to the view, collapsed, and slides it into place.
    void showToolbarInView(QWidget *host);
    void hideToolbarInView(QWidget *host);
    double topPadding() const { return m_topPadding; }
    void setTopPadding(double padding) { m_topPadding = padding; }

    // Placement: at the right edge of the host, the top padding below its top; a collapsed
    // bar is moved up so that only its lowest 15 points show.
    void layoutToolbar();
    void collapseToolbar();
    void uncollapseToolbar();
    bool isCollapse() const { return m_isCollapse; }
    // The viewer's window changed its size (a rotation): the bar takes the window's width and
    // the height for its orientation.
    void willAnimateRotationToInterfaceOrientation(int orientation = 0, double duration = 0);
    // The viewer's window's bounds (the whole screen when there is none).
    QRect currentScreenBoundsDependOnOrientation() const;
    // 44, or 32 on a phone whose screen is wider than high.
    int toolbarHeight() const;
    // The bar's opacity: 0.95 as loaded, 0.5 collapsed, 1 shown.
    double alpha() const;

    void updateToolBarLayoutEnableUndoButton(bool enable);
    void updateToolBarLayoutEnableRedoButton(bool enable);
    // Ink only: 0 the new ink was created (no pen style choice any more); 1, 2 and 3 a pen,
    // lasso or eraser inside an existing ink: delete and comment become undo and redo; 4 back
    // to delete and comment. Other kinds and modes leave the bar as it is.
    void updateToolbarLayoutWithEditMode(int mode);
    int editMode() const { return m_editMode; }
    // Hides (or shows) the ink zoom-in and palm-rest buttons while the zoomed pad is up.
    void updateToolbarForInk(bool hide);
    bool needAskCreateNewWhenChangeStyle() const { return m_needAskCreateNew; }
    void setNeedAskCreateNewWhenChangeStyle(bool ask) { m_needAskCreateNew = ask; }
    bool realisticModeEnable() const { return m_realisticModeEnable; }
    bool isInkHighlighter() const { return m_isInkHighlighter; }

    // Menu items for the buttons present among 18, 20, 27 and 32, in button order; the
    // items belong to `parent`.
    QList<QAction *> menuItemsWhenHideToolBar(QObject *parent = nullptr);
    // The view with the tag inside the bar, or null (also before the bar is made).
    QAbstractButton *findToolbarButtonWithTag(int tag);
    // The bar's buttons and the play-time label, in build order.
    QList<QWidget *> toolbarButtons() const;
    // The more item on the left (on a tablet it shows the tool's title).
    QAbstractButton *moreButton() const { return m_moreButton; }
    QLabel *moreTitleLabel() const { return m_moreTitle; }
    // An ink's Pen, Lasso and Eraser: the one that is on is checked (none while the ink is
    // moved and resized with its handles).
    void updateInkModeButtons();

    // The swatch of the appearance button: a disc of the colour (none for no colour or the
    // clear colour) in a white ring, as large as "btn_color".
    void createAnnotPropertiesButton(const std::optional<QYLColor> &color);
    QImage appearanceImage() const { return m_appearanceImage; }
    QAbstractButton *appearanceButton() const { return m_appearanceButton; }
    // Normal (0) or realistic (1) ink for the following strokes, remembered for the tool.
    void doRealisticInk(int index);
    void applyNormalRealisticInkSegmentIndex(int index);
    // The tool tag of the edited annotation: picture stamps, call-outs and highlighter inks
    // answer their own tool.
    int getAnnotType() const;

    // Button actions.
    void doTapDone(QAbstractButton *button = nullptr);
    void doTapUndo(QAbstractButton *button = nullptr);
    void doTapRedo(QAbstractButton *button = nullptr);
    void doComment(QAbstractButton *button);
    void doEdit(QAbstractButton *button = nullptr);
    void doEditLink(QAbstractButton *button = nullptr);
    void doCopyLasso(QAbstractButton *button = nullptr);
    void doCutLasso(QAbstractButton *button = nullptr);
    void doPasteLasso(QAbstractButton *button = nullptr);
    void doInkZoomIn(QAbstractButton *button = nullptr);
    void doInkPalmRest(QAbstractButton *button = nullptr);
    // Opens the appearance picker for the edited annotation: the sections its kind takes, in
    // order, with its current values. On a tablet in the popover, from the sender's frame in
    // the bar (from the annotation on the page while the bar is hidden); on a phone presented
    // by the viewer, the editor's menu coming back after "Done".
    void showToolbarPicker(QAbstractButton *button);
    // The picker of the last opening while it lives, and the content size it was given.
    QYLAppearancePickerViewController *appearancePicker() const { return m_picker; }
    QSize pickerContentSize() const { return m_pickerContentSize; }
    // The more menu, a sheet titled "More": "Star" (or "UnStar" while the tool with this style
    // is a favourite), then the sibling tools of the tool's family. On a tablet it points at
    // the sender from the bar's superview; on a phone it rises in the bar. Posts
    // "kQYLShowMenuInEditorNotification" (no object) once per opening. A sibling ends the
    // editing as Done does, then starts its tool through the delegate. "UnStar" removes the
    // favourite that matched (the first with this tool and an equal style).
    void showMoreMenu(QAbstractButton *button = nullptr);
    QYLActionSheet *moreSheet() const { return m_moreSheet; }
    // Whether the favourites hold this tool with an equal style (getAnnotData).
    bool isFavoriteAnnot() const;
    // The favourite's style of the edited annotation, for the tools whose favourites keep
    // one (else empty): "C", "IC" and "CA" as they are, "BE", "BS", "LE" and "Border" as
    // keyed archives, each only when the annotation's dictionary has it.
    QVariantMap getAnnotData() const;
    // The family entries, without the current tag, in the family's order.
    void addMarkupButton(QYLActionSheet *sheet, int annotType);
    void addDrawingButton(QYLActionSheet *sheet, int annotType);
    void addInkButton(QYLActionSheet *sheet, int annotType);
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

    // The tablet popover of the appearance picker: a press outside closes it; it is kept
    // until the next picker, Done, comment or edit clears it.
    QYLPopoverController *popover() const { return m_popover; }
    void setPopover(QYLPopoverController *popover);
    bool popoverControllerShouldDismissPopover(QYLPopoverController *) override { return true; }
    void popoverControllerDidDismissPopover(QYLPopoverController *) override {}

    // What the picker reports: each style is remembered for the tool (while the annotation is
    // new), then applied. While a tool draws several annotations in a row, the one drawn so
    // far is committed first and the style goes to the next one.
    void appearancePickerViewControllerdidSelectColor(const QColor &color, int type) override;
    void appearancePickerViewControllerdidSelectLineWidth(float points) override;
    void appearancePickerViewControllerdidSelectLineStyle(int index) override;
    void appearancePickerViewControllerdidSelectArrowStyle(int index) override;
    void appearancePickerViewControllerdidSelectOpacity(float percent) override;
    void appearancePickerViewControllerdidLockAnnotation(bool locked) override;
    void appearancePickerViewControllerdidChangeRealisticMode(int index) override;
    void applyBorderStyle(qint64 index);
    void applyLineEndingStyle(qint64 index);
    void applyBorderThickness(double points);
    void applyOpacity(double percent);
    void applyBorderColor(const QYLColor &color);
    void applyFillColor(const QYLColor &color);
    // The edited annotation's properties changed: the editor redraws it.
    void toolbarDidChangeAnnotData();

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

    // A named image of the application's resources at the device's scale; as a template
    // it is its silhouette filled with white.
    static QImage namedImage(const QString &name, const QSize &size = QSize(24, 24));
    static QImage templateImage(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadView();
    void buildToolbarButtons();
    QAbstractButton *makeButton(int tag, const QString &title, const QImage &image);
    // Gives the button its one action (the one it had is disconnected first).
    void setButtonAction(QAbstractButton *button, void (QYLAnnotToolbarController::*action)(QAbstractButton *));
    void setButtonImage(QAbstractButton *button, const QImage &image);
    void setViewHidden(QWidget *view, bool hidden);
    void slideTo(int y, double toAlpha);
    QYLPDFDocumentController *viewer() const;
    // The popover's delegate on the editor's behalf while the bar is hidden.
    struct EditorPopoverDelegate : QYLPopoverControllerDelegate {
        QPointer<QYLAnnotationEditor> editor;
        void popoverControllerDidDismissPopover(QYLPopoverController *) override;
    };
    std::unique_ptr<EditorPopoverDelegate> m_editorPopoverDelegate;
    // Runs the style change on the annotation being edited, committing a drawn one first.
    void changeStyle(const std::function<void(const std::shared_ptr<QYLPDFAnnotation> &)> &apply);

    QPointer<QYLAnnotationEditor> m_editor;
    QPointer<QObject> m_delegate;
    QPointer<QToolBar> m_view;
    QPointer<QGraphicsOpacityEffect> m_opacity;
    QPointer<QWidget> m_host;
    // Built once, in order; parented to the bar when it is made (owned here until then).
    QList<QPointer<QWidget>> m_toolbarButtons;
    QHash<QWidget *, QAction *> m_itemOfView;
    QHash<QAbstractButton *, QMetaObject::Connection> m_buttonAction;
    QPointer<QAbstractButton> m_moreButton;
    QPointer<QLabel> m_moreTitle;
    QPointer<QLabel> m_playTime;
    QPointer<QAbstractButton> m_soundButton;
    QPointer<QAbstractButton> m_appearanceButton;
    QPointer<QAbstractButton> m_penButton, m_lassoButton, m_eraserButton;
    QPointer<QYLPopoverController> m_popover;
    QPointer<QYLAppearancePickerViewController> m_picker;
    QSize m_pickerContentSize;
    QImage m_appearanceImage;
    QYLObserverToken m_finishPlayObserver;
    QPointer<QYLActionSheet> m_deleteSheet;
    QPointer<QYLActionSheet> m_moreSheet;
    QPointer<QObject> m_slide;
    QString m_playTimeText;
    double m_topPadding = 0;
    int m_editMode = 4;
    bool m_isCollapse = false;
    bool m_realisticModeEnable = false;
    bool m_isInkHighlighter = false;
    bool m_needAskCreateNew = false;
};
