/*
 * Carries one annotation through creation or editing on a transparent widget laid over a page view
 * or the canvas, and ends in a commit to the page, a rollback or a deletion. Presses become drag
 * phases or a tap; drags change the annotation's data, which is redrawn through the page view's
 * editing overlay, and a tap finishes the editor. Finishing adds a new annotation or updates a
 * changed one, and a refusal by the page restores the backup taken when the editor opened. State 0
 * means creating and state 1 means editing an existing annotation, which decides toolbar, menu and
 * redraw route. The finish, cancel, delete and forced-close routes meet in dismissEditor(), which
 * detaches from the document controller before the widget is deleted.
 */
#include "annotations/editors/QYLAnnotationEditor.h"

#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "viewer/QYLTiledView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"

#include "frame/QYLNavigationController.h"
#include "frame/UtilUI.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLError.h"
#include "platform/QYLLocalized.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"
#include "widgets/QYLPopoverController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QAbstractButton>
#include <QResizeEvent>
#include <QTimer>
#include <cmath>

namespace {
const QString kRect = QStringLiteral("Rect");
const QString kLock = QStringLiteral("Lock");
const QString kRotate = QStringLiteral("Rotate");
// A press that moves less than this (view points) is a tap.
constexpr double kPanSlop = 3.0;
}

// A pan recogniser on the editor that begins when the editor or one of its handles took the
// press (their mouse handling drives the drag): the canvas's own pan, an ancestor's, then
// fails. The editor's own recognisers (the ink editor's) recognise alongside it.
class QYLAnnotationEditor::DragClaim : public GestureRecognizerDelegate {
public:
    // The recogniser sits on the editor itself and follows a single touch, while this object only
    // answers its questions as delegate. The editor's own mouse handling still moves the
    // annotation.
    explicit DragClaim(QYLAnnotationEditor *editor) : m_editor(editor), m_pan(new PanGestureRecognizer(editor))
    {
        m_pan->setMaximumNumberOfTouches(1);
        m_pan->setDelegate(this);
    }
    ~DragClaim() override
    {
        // The guarded pointer reads null if the recogniser was destroyed first. A recogniser that
        // is still alive must drop its delegate here, or it would call into a destroyed object.
        if (m_pan) m_pan->setDelegate(nullptr);
    }
    // The editor took the press, or one of its handles did (a handle drives its own drag
    // from mouse events and is held between its began and its end).
    bool gestureRecognizerShouldBegin(GestureRecognizer *) override
    {
        if (m_editor->m_panPressed) return true;
        for (const QYLControlPoint *handle : m_editor->findChildren<QYLControlPoint *>())
            if (std::isfinite(handle->touchdownPoint().x())) return true;
        // Over a page view the press is held back while the page view's taps may still
        // recognise, and once this begins it never reaches its widget: the editor or the
        // handle it was for takes it here.
        QWidget *held = GestureRecognizer::heldPressTarget();
        // Only a held press aimed at the editor or something inside it counts; a press for any
        // other widget leaves the gesture to the others.
        if (!held || !(held == m_editor || m_editor->isAncestorOf(held))) return false;
        // By the time the pan begins the pointer has already moved, so the translation is taken
        // off to get back to the press point: a location of (50, 40) with a translation of (12, 0)
        // gives a start of (38, 40).
        const QPointF start = m_pan->locationInView(m_editor) - m_pan->translationInView(m_editor);
        if (auto *handle = qobject_cast<QYLControlPoint *>(held)) {
            // A hidden handle or one with dragging turned off refuses the press outright; it does
            // not fall through to the editor.
            if (!handle->isVisible() || !handle->dragEnabled()) return false;
            handle->takeHeldPress(ViewGeometry::convertPoint(start, m_editor, handle));
            return true;
        }
        // A press for a child of the editor (its text) is the child's.
        return held == m_editor && m_editor->takeHeldPress(start);
    }
    bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer *, GestureRecognizer *other) override
    {
        return other && other->view() == m_editor;
    }

private:
    QYLAnnotationEditor *m_editor;
    QPointer<PanGestureRecognizer> m_pan;
};

// Both constructors call this, so an editor built without an annotation claims its drags too. The
// editor owns the claim for its whole life.
void QYLAnnotationEditor::claimDrags() { m_dragClaim = std::make_unique<DragClaim>(this); }

QYLAnnotationEditor::QYLAnnotationEditor(QWidget *parent) : QWidget(parent)
{
    // The connection is kept so that the destructor can cut it before anything else is torn down.
    m_menuHideConnection = connect(&QYLEditMenu::sharedMenuController(), &QYLEditMenu::menuDidHide, this, &QYLAnnotationEditor::menuDidHide);
    claimDrags();
}

QYLAnnotationEditor::QYLAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                         QYLPDFPageView *pageView, bool isNew, QWidget *parent)
    : QWidget(parent), m_annotation(annotation), m_pageViewObject(pageView)
{
    m_menuHideConnection = connect(&QYLEditMenu::sharedMenuController(), &QYLEditMenu::menuDidHide, this, &QYLAnnotationEditor::menuDidHide);
    claimDrags();
    // The frame grows to whole pixels and does not lose any edge: x 10.4 with width 20 ends at
    // 30.4 and becomes 10 to 31, so the widget is 21 wide.
    setGeometry(frame.toAlignedRect());
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    if (m_annotation) {
        // Normalising the Rect is no edit of the annotation.
        const bool changed = m_annotation->hasChange();
        correctAnnotationRect(m_annotation);
        m_annotation->setHasChange(changed);
        // The backup is taken after the Rect was normalised and the change flag put back, so it
        // describes the annotation as the editor found it. Cancelling, a refused change and the
        // "before" copy of an edit all restore from these bytes.
        m_backupAnnotation = m_annotation->saveAnnotation();
    }
    m_isNew = isNew;
    // State 0 is an annotation still being created, state 1 one that exists already. The created
    // flag is the opposite of the new flag at this point.
    m_editorState = isNew ? 0 : 1;
    m_isCreated = !isNew;
    if (m_annotation) {
        const QVariant lock = m_annotation->objectForKey(kLock);
        // A missing "Lock" entry counts as unlocked.
        m_isLocked = lock.isValid() && lock.toBool();
    }
}

QYLAnnotationEditor::~QYLAnnotationEditor()
{
    // Cut before the popover is dismissed, so that a menu hiding during the teardown cannot reach
    // menuDidHide() on a half-destroyed editor.
    disconnect(m_menuHideConnection);
    if (m_defaultPopoverController) m_defaultPopoverController->dismissPopoverAnimated(false);
}

QYLPopoverController *QYLAnnotationEditor::defaultPopoverController() const { return m_defaultPopoverController; }

void QYLAnnotationEditor::setDefaultPopoverController(QYLPopoverController *popover) { m_defaultPopoverController = popover; }

// Gives the drawable that the page view's editing overlay shows in place of the page's own
// drawing. The border is switched on only in state 1, so an annotation still being created is
// drawn without it. Returns null when there is no annotation.
QYLAnnotationDrawablePtr QYLAnnotationEditor::editingDrawer() const
{
    if (!m_annotation) return nullptr;
    QYLAnnotationDrawablePtr drawable = QYLAnnotationDrawable::forAnnotation(m_annotation);
    if (drawable && drawable->drawer()) drawable->drawer()->setDrawBorder(m_editorState == 1);
    return drawable;
}

double QYLAnnotationEditor::editorPageScale() const { return pageView() ? pageView()->realZoom() : 1.0; }

QYLPDFPageView *QYLAnnotationEditor::pageView() const { return static_cast<QYLPDFPageView *>(m_pageViewObject.data()); }

QYLPDFDocumentController *QYLAnnotationEditor::documentController() const
{
    return static_cast<QYLPDFDocumentController *>(m_documentControllerObject.data());
}

// Entering state 1 also settles the annotation as created and no longer new, which later makes
// doCancel() restore it instead of deleting it. Going back to 0 leaves both flags alone;
// changeAnnot() and takeNextAnnotWithoutCommit() reset them themselves.
void QYLAnnotationEditor::setEditorState(int state)
{
    m_editorState = state;
    if (state == 1) {
        m_isCreated = true;
        m_isNew = false;
    }
}

// The page view's page wins over the annotation's own, because a new annotation may not be on any
// page yet. Changing the page view therefore changes which page a commit goes to.
std::shared_ptr<QYLPDFPage> QYLAnnotationEditor::page() const
{
    if (pageView()) return pageView()->page();
    return m_annotation ? m_annotation->page() : nullptr;
}

// Unlike editorPageScale(), this guards against a zoom that is zero, negative or not finite and
// answers 1 instead, so callers may divide by it.
double QYLAnnotationEditor::scale() const
{
    const double zoom = pageView() ? pageView()->realZoom() : 1.0;
    return std::isfinite(zoom) && zoom > 0 ? zoom : 1.0;
}

// Measures the whole chain of conversions instead of multiplying zooms. If page points (0, 0) and
// (1, 0) land at (10, 5) and (10, 7), as on a page turned by a quarter, the distance is hypot(0,
// 2) = 2 pixels per page unit. A degenerate result gives 1.
double QYLAnnotationEditor::viewScale() const
{
    if (!pageView()) return 1.0;
    // One page unit along x, measured in this view (rotation keeps lengths).
    const QPointF o = convertFromPagePoint(QPointF(0, 0)), x = convertFromPagePoint(QPointF(1, 0));
    const double s = std::hypot(x.x() - o.x(), x.y() - o.y());
    return std::isfinite(s) && s > 0 ? s : 1.0;
}

double QYLAnnotationEditor::pdfScale() const { return pageView() ? pageView()->virtualZoom() : 1.0; }

// The editor's pixels and the page view's points differ by every zoom and content offset
// between them: the canvas's zoom and offset when the editor lies over the canvas, the page
// view's own when it lies over the page view. The logical geometry holds them all.
QPointF QYLAnnotationEditor::toImageView(const QPointF &point) const
{
    if (!pageView()) return point;
    return ViewGeometry::convertPoint(point, this, pageView());
}

QPointF QYLAnnotationEditor::fromImageView(const QPointF &point) const
{
    if (!pageView()) return point;
    return ViewGeometry::convertPoint(point, pageView(), this);
}

QPointF QYLAnnotationEditor::convertToPagePoint(const QPointF &point) const
{
    if (!pageView()) return point;
    return pageView()->convertPointToPage(toImageView(point));
}

QPointF QYLAnnotationEditor::convertFromPagePoint(const QPointF &point) const
{
    if (!pageView()) return point;
    return fromImageView(pageView()->convertPointFromPage(point));
}

// Two opposite corners are converted and the rectangle is rebuilt from them, since the conversion
// can turn or flip the axes and the view's top left need not be the top left on the page.
QRectF QYLAnnotationEditor::convertToPageRect(const QRectF &rect) const
{
    return QYLRectFromTwoPoints(convertToPagePoint(rect.topLeft()), convertToPagePoint(rect.bottomRight()));
}

QRectF QYLAnnotationEditor::convertFromPageRect(const QRectF &rect) const
{
    return QYLRectFromTwoPoints(convertFromPagePoint(rect.topLeft()), convertFromPagePoint(rect.bottomRight()));
}

// The border padding is added in page units, before the conversion, so it scales with the zoom.
// With a padding of 5, a Rect running from 100 to 150 along x is converted as 95 to 155.
QRectF QYLAnnotationEditor::annotRectOnView() const
{
    if (!m_annotation) return QRectF();
    const double p = borderPadding();
    const QRectF rect = QYLRectFromNumberArray(m_annotation->objectForKey(kRect)).adjusted(-p, -p, p, p);
    return convertFromPageRect(rect);
}

// The inverse of annotRectOnView(): it converts to the page first and then takes the padding off.
// With a padding of 5, a page rectangle at x 95 with width 60 gives back x 100 and width 50.
QRectF QYLAnnotationEditor::rectFromViewBounds(const QRectF &rect) const
{
    const double p = borderPadding();
    const QRectF page = convertToPageRect(rect);
    return QRectF(page.x() + p, page.y() + p, page.width() - 2 * p, page.height() - 2 * p);
}

// Reads the four numbers as a rectangle and writes them back in the form QYLRectToNumberArray()
// gives. An entry that is not exactly four values is left as it is.
void QYLAnnotationEditor::correctAnnotationRect(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return;
    const QVariantList numbers = annotation->objectForKey(kRect).toList();
    if (numbers.size() != 4) return;
    annotation->setObject(QYLRectToNumberArray(QYLRectFromNumberArray(numbers)), kRect);
}

// Puts the editor on screen and ties it to the document controller. The controller is told that
// editing begins before the widget is placed, and is asked to refresh its own state only after
// toolbar, overlay and flags are set. dismissEditor() undoes these steps.
void QYLAnnotationEditor::presentEditorInDocument(QYLPDFDocumentController *controller)
{
    if (!controller) return;
    controller->beginEditingAnnotation();
    // With page turning type 2 the editor covers the whole canvas, so a touch may land on
    // different pages and gestureShouldBegin() has to look up the page under it. Otherwise the
    // editor covers just the current page view.
    QWidget *host = controller->pageTurningType() == 2 ? static_cast<QWidget *>(controller->canvas())
                                                         : static_cast<QWidget *>(controller->currentPageView());
    if (host) {
        setParent(host);
        setGeometry(host->rect());
        show();
        raise();
    }
    controller->setActiveAnnotationEditor(this);
    m_documentControllerObject = controller;
    // The editor owns the toolbar and the controller only gets a plain pointer to it, which
    // dismissEditor() takes back before the toolbar is destroyed. Presenting the editor again
    // reuses the same toolbar.
    if (!m_annotPropertiesToolbar) {
        m_annotPropertiesToolbar = std::make_unique<QYLAnnotToolbarController>(this, controller->tabBarVisibleHeight());
        m_annotPropertiesToolbar->setDelegate(controller);
        m_annotPropertiesToolbar->showToolbarInView(controller);
        controller->setAnnotToolbar(m_annotPropertiesToolbar.get());
    }
    QYLAnnotToolbarController *toolbar = m_annotPropertiesToolbar.get();
    toolbar->updateToolBarLayoutEnableUndoButton(false);
    toolbar->updateToolBarLayoutEnableRedoButton(false);
    if (m_editorState == 1) {
        if (QYLPDFPageView *view = pageView()) {
            // The annotation leaves the page's layers for the editing overlay.
            view->setEditingDrawer(editingDrawer());
            view->redrawAnnotationInBackground();
        }
        // The page's layers are redrawn without this annotation while the overlay shows it, so
        // they must be redrawn at the end even if nothing was changed.
        m_forcePageRedrawWhenDone = true;
        // Makes the next call of editorDidUpdateAnnotation() redraw the annotation on the page
        // view itself; that call then sets the flag, and later updates redraw the overlay only.
        m_isRedrawGraphicsLayer = false;
        if (pageView()) pageView()->setDirty(true);
        toolbar->setNeedAskCreateNewWhenChangeStyle(false);
        controller->hideLeftBar();
        toolbar->setTopPadding(controller->tabBarVisibleHeight());
        toolbar->layoutToolbar();
        // An existing annotation is worked on through the menu: the toolbar is laid out but
        // hidden, and showMenu() adds the toolbar's own entries to the menu.
        toolbar->view()->hide();
        showMenu();
        m_allowContinueDraw = false;
    } else {
        toolbar->setNeedAskCreateNewWhenChangeStyle(true);
        m_isRedrawGraphicsLayer = true;
        controller->hideAllControllersForCreatingAnnotation();
        toolbar->setTopPadding(controller->tabBarVisibleHeight());
        toolbar->layoutToolbar();
        m_allowContinueDraw = true;
    }
    controller->didAssignedAnnotationEditor();
    controller->updateRedoUndoButtonState();
}

// Closes the editor whatever state it is in, without committing anything: callers must have saved
// or rolled back before. It also works when no document controller was ever set.
void QYLAnnotationEditor::dismissEditor()
{
    // Set before the menu and the popover go away, because menuDidHide() and the comment screen's
    // hide callback test it and would otherwise bring the menu up again.
    m_beingDismiss = true;
    hideMenu();
    // The page view's editing overlay still drawing this annotation would keep it out of the
    // page's layers for good: it goes back there.
    if (QYLPDFPageView *view = pageView()) {
        const QYLAnnotationDrawablePtr drawer = view->editingDrawer();
        if (drawer && m_annotation && drawer->annotation() == m_annotation) {
            view->setEditingDrawer(nullptr);
            view->redrawEditingAnnotation();
            view->redrawAnnotationInBackground(m_annotation);
        }
    }
    if (m_defaultPopoverController) m_defaultPopoverController->dismissPopoverAnimated(false);
    if (QYLPDFDocumentController *controller = documentController()) {
        controller->endEditingAnnotaiton(m_annotation);
        if (m_annotPropertiesToolbar) m_annotPropertiesToolbar->hideToolbarInView(controller);
        // The toolbar and active editor are cleared only if they are still this editor's, so one
        // that has already taken over is not disturbed.
        if (controller->annotToolbar() == m_annotPropertiesToolbar.get()) controller->setAnnotToolbar(nullptr);
        if (controller->activeAnnotationEditor() == this) controller->setActiveAnnotationEditor(nullptr);
        controller->updateRedoUndoButtonState();
    }
    // Destroyed only after the controller has let go of its pointer to it.
    m_annotPropertiesToolbar.reset();
    m_documentControllerObject = nullptr;
    hide();
    setParent(nullptr);
    // This often runs inside the editor's own handlers, for example mouse release, then onTap(),
    // then finishing. The object therefore has to live until control is back in the event loop.
    deleteLater();
}

void QYLAnnotationEditor::updateFrame()
{
    if (QWidget *host = parentWidget()) setGeometry(host->rect());
    updateControlPointLocation();
}

const char *const QYLAnnotationEditor::kAnnotationMimeType = "com.kestrelon.qylantha.annotation";

namespace {
// The URI of a link's "A" action when it is a URI action; a null string otherwise.
QString uriOfLink(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return QString();
    const QVariant action = annotation->objectForKey(QStringLiteral("A"));
    if (QYLPDFValue::content(QYLPDFValue::entry(action, QStringLiteral("S"))) != QLatin1String("URI")) return QString();
    return QYLPDFValue::content(QYLPDFValue::entry(action, QStringLiteral("URI")));
}
}

// The titles are unlocalised keys: showMenu() picks the action by comparing them and localises
// only the label. Renaming one here without changing it there gives a menu entry that does
// nothing.
QStringList QYLAnnotationEditor::menuItemTitles() const
{
    if (!m_annotation) return {};
    // Tested before the subtype, so an annotation marked as a signature never offers copy or cut,
    // whatever its type.
    if (m_annotation->objectForKey(QStringLiteral("InkSignature")).isValid())
        return { QStringLiteral("Signature"), QStringLiteral("Delete") };
    if (m_annotation->subtypeName() == QLatin1String("Link")) {
        QStringList titles { QStringLiteral("Delete") };
        if (!uriOfLink(m_annotation).isNull()) titles << QStringLiteral("Copy Link(URL)");
        return titles;
    }
    return { QStringLiteral("Delete"), QStringLiteral("Copy"), QStringLiteral("Cut") };
}

// Builds the items anew on each call and puts them into the menu shared by the whole application.
// Its items may be replaced by another owner at any time, which is why hiding and deleting both
// check whose items are there.
void QYLAnnotationEditor::showMenu()
{
    QList<QAction *> items;
    for (const QString &title : menuItemTitles()) {
        std::function<void()> block;
        if (title == QLatin1String("Signature")) block = [this] { signatureInfo(); };
        else if (title == QLatin1String("Delete")) block = [this] { deleteAnnotation(); };
        else if (title == QLatin1String("Copy")) block = [this] { copyAnnotation(); };
        else if (title == QLatin1String("Cut")) block = [this] { cutAnnotation(); };
        else if (title == QLatin1String("Copy Link(URL)")) block = [this] { copyLink(); };
        // The editor is the parent of each action, and that is how hideMenu() and the next
        // showMenu() recognise their own items.
        items << new BBMenuItem(QYLLocalized(title), block, this);
    }
    if (m_annotPropertiesToolbar) items << m_annotPropertiesToolbar->menuItemsWhenHideToolBar(this);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    // The items of an earlier showing go with it.
    for (QAction *old : menu.menuItems())
        if (old->parent() == this) old->deleteLater();
    // The old actions stay alive until the event loop runs, so the menu already holds the new list
    // when they are destroyed.
    menu.setMenuItems(items);
    menu.setTargetRect(menuRect().toAlignedRect(), this);
    // Set even when the editor is not visible and the menu stays down, so that hideMenu() still
    // takes the items out of the shared menu.
    m_menuShown = true;
    if (isVisible()) menu.setMenuVisible(true);
    // From here on a menu that closes is brought back by menuDidHide(), until hideMenu() or one of
    // the actions that open other controls clears the flag.
    m_wantToShowMenuWhenHide = true;
}

void QYLAnnotationEditor::showMenuIfNeed()
{
    if (m_editorState == 1 && m_wantToShowMenuOnCreated) showMenu();
}

// Keeps the menu up for as long as the editor is open: when it closes, it is shown again unless
// the editor is going away, a screen is presented over the document or the comment screen is
// visible.
void QYLAnnotationEditor::menuDidHide()
{
    if (!m_wantToShowMenuWhenHide || m_beingDismiss) return;
    QYLPDFDocumentController *controller = documentController();
    if (controller && controller->tabBarController() && controller->tabBarController()->presentedViewController()) return;
    if (m_commentController && m_commentController->isVisible()) return;
    // The new showing waits until the current event has been handled, so the conditions are tested
    // again. The editor is the timer's context, so nothing runs if it is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Someone else's menu took its place meanwhile: it stays.
        if (!m_wantToShowMenuWhenHide || m_beingDismiss || QYLEditMenu::sharedMenuController().isMenuVisible()) return;
        showMenu();
    });
}

// The wish to show the menu is withdrawn before the menu is closed; in the other order
// menuDidHide() would schedule it right back.
void QYLAnnotationEditor::hideMenu()
{
    m_wantToShowMenuWhenHide = false;
    if (!m_menuShown) return;
    m_menuShown = false;
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    // Another owner may have put its items into the shared menu since. In that case only this
    // editor's flags are reset and the menu is left alone.
    bool ours = false;
    for (QAction *item : menu.menuItems()) ours = ours || item->parent() == this;
    if (ours) {
        menu.setMenuVisible(false);
        menu.setMenuItems({});
    }
}

void QYLAnnotationEditor::copyAnnotation()
{
    if (!m_annotation) return;
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(kAnnotationMimeType), m_annotation->cloneAnnotData());
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

void QYLAnnotationEditor::cutAnnotation()
{
    copyAnnotation();
    // Passing true leaves the stream object of a Sound annotation on the page, where a plain
    // delete would remove it together with the annotation.
    doDelete(nullptr, true);
}

void QYLAnnotationEditor::copyLink()
{
    const QString uri = uriOfLink(m_annotation);
    if (!uri.isNull()) QGuiApplication::clipboard()->setText(uri);
}

void QYLAnnotationEditor::signatureInfo()
{
    UtilUI::displayAlertWithMessage(
        QYLLocalized("This is a signature. To protect your signature, when sending a document to someone, do NOT export it in "
                     "Annotated Format (annotations can be editable), choose the Flattened format instead."),
        0);
}

void QYLAnnotationEditor::addCommentAnnotation()
{
    // Choosing the entry closes the menu, and without this menuDidHide() would bring it back while
    // the toolbar's own action is taking over. The next showMenu() sets the flag again.
    m_wantToShowMenuWhenHide = false;
    if (m_annotPropertiesToolbar)
        m_annotPropertiesToolbar->doComment(m_annotPropertiesToolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kCommentTag));
}

void QYLAnnotationEditor::showProperties()
{
    m_wantToShowMenuWhenHide = false;
    if (m_annotPropertiesToolbar)
        m_annotPropertiesToolbar->showToolbarPicker(
            m_annotPropertiesToolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kAppearanceTag));
}

void QYLAnnotationEditor::showEdit()
{
    if (!m_annotPropertiesToolbar) return;
    QAbstractButton *button = m_annotPropertiesToolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kEditTag);
    if (!button) return;
    // A note's or a free text's edit button is hidden in the bar, and a hidden bar item is
    // disabled with it: the menu's entry runs the button's action itself.
    if (button->isEnabled()) button->click();
    else if (m_editorState == 1) m_annotPropertiesToolbar->doEdit(button);
}

void QYLAnnotationEditor::playAudio()
{
    if (m_annotPropertiesToolbar)
        m_annotPropertiesToolbar->doPlay(m_annotPropertiesToolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kPlayTag));
}

void QYLAnnotationEditor::doDeleteWithConfirm()
{
    if (m_annotPropertiesToolbar)
        m_annotPropertiesToolbar->doDelete(m_annotPropertiesToolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag));
}

// Opens a new comment screen each time and retires the previous one. On a phone with a tab bar
// controller it is presented modally inside a navigation controller, in all other cases as a
// popover pointing at the annotation.
void QYLAnnotationEditor::doShowComment(QObject *)
{
    if (!m_annotation) return;
    auto *comment = new QYLAnnotationCommentController(page(), m_annotation);
    if (m_defaultPopoverController) m_defaultPopoverController->dismissPopoverAnimated(false);
    if (m_commentController && m_commentController != comment) m_commentController->deleteLater();
    comment->setDelegate(this);
    m_commentController = comment;
    // The callback is stored in the comment screen, which may outlive the editor, so it holds a
    // guarded pointer and not a bare one.
    QPointer<QYLAnnotationEditor> self(this);
    comment->setDidHideCommentController([self](QYLAnnotationCommentController *) {
        if (self && !self->m_beingDismiss) self->showMenuIfNeed();
    });
    QYLPDFDocumentController *controller = documentController();
    QYLDocumentTabBarController *tabs = controller ? controller->tabBarController() : nullptr;
    if (DeviceProfile::current().isPhone() && tabs) {
        tabs->presentModalViewController(new QYLNavigationController(comment), true);
        return;
    }
    auto *popover = new QYLPopoverController(comment);
    popover->setPopoverContentSize(comment->size());
    comment->setPopoverController(popover);
    QPointer<QYLAnnotationCommentController> shown(comment);
    // A popover does not run the screen's hide callback by itself, so its dismissal is passed on
    // here. The screen may already be gone by then, hence the guarded pointer.
    connect(popover, &QYLPopoverController::dismissed, this, [shown] {
        if (shown) shown->didHide();
    });
    m_defaultPopoverController = popover;
    popover->presentPopoverFromRect(annotRectOnView().toAlignedRect(), this, QYLPopoverController::ArrowAny, true);
}

void QYLAnnotationEditor::annotationCommentDidDeleteAnnotation(QYLAnnotationCommentController *)
{
    // Kept in a local because deleting normally dismisses the whole editor. The guarded pointer
    // turns null if the popover is destroyed on the way, and the last line covers the case where
    // doDelete() returns early.
    QPointer<QYLPopoverController> popover = m_defaultPopoverController;
    doDelete(nullptr);
    if (popover) popover->dismissPopoverAnimated(false);
}

void QYLAnnotationEditor::editorDidUpdateToolBarLayoutWithEditInkNormalMode()
{
    if (m_annotPropertiesToolbar) m_annotPropertiesToolbar->updateToolbarLayoutWithEditMode(4);
}

void QYLAnnotationEditor::editorDidUpdateToolBarLayoutEnableUndoButton(bool enable)
{
    if (m_annotPropertiesToolbar) m_annotPropertiesToolbar->updateToolBarLayoutEnableUndoButton(enable);
}

void QYLAnnotationEditor::editorDidUpdateToolBarLayoutEnableRedoButton(bool enable)
{
    if (m_annotPropertiesToolbar) m_annotPropertiesToolbar->updateToolBarLayoutEnableRedoButton(enable);
}

void QYLAnnotationEditor::editorDidShowViewForCreateLink(QYLAnnotationEditor *editor)
{
    if (!editor) return;
    if (QYLPDFDocumentController *viewer = documentController())
        viewer->pageViewDidCreateLinkAnnotation(editor->pageView(), editor->annotation());
}

// While the overlay route is on, a property change only asks for a delayed redraw. Otherwise the
// full update runs, which marks the annotation as changed and switches to the overlay route.
void QYLAnnotationEditor::didUpdateAnnotationProperties()
{
    if (m_isRedrawGraphicsLayer) {
        doRedrawAnnotation(nullptr);
        return;
    }
    editorDidUpdateAnnotation(this, 2);
}

// Gathers quick changes into one redraw: ten calls within 100 ms start a single timer. The
// drawable is fetched when the timer fires, so it shows the latest values and not those of the
// first call.
void QYLAnnotationEditor::doRedrawAnnotation(QObject *)
{
    if (m_redrawPending) return;
    m_redrawPending = true;
    QTimer::singleShot(100, this, [this] {
        m_redrawPending = false;
        if (QYLPDFPageView *view = pageView()) {
            view->setEditingDrawer(editingDrawer());
            view->redrawEditingAnnotation();
        }
    });
}

void QYLAnnotationEditor::doDone(QObject *) { editorDidFinishEditing(this, true); }

// Commits the annotation and then returns its drawing to the page. A new annotation that was
// marked by editorDidCreateAnnotation() is added, any other is updated if it has changes, and an
// empty one is neither added nor updated. If the page refuses with an error, changeWasRefused()
// takes over and the rest is skipped.
void QYLAnnotationEditor::editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss)
{
    if (editor != this) return;
    bool changed = false;
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (m_annotation && !m_annotation->isEmpty() && pg) {
        m_annotation->setSavedFavoriteDict({});
        QYLError error;
        if (m_shouldAddAnnotationWhenDone) {
            // Cleared before the attempt, so finishing a second time without dismissing does not
            // add the annotation twice.
            m_shouldAddAnnotationWhenDone = false;
            if (pg->addAnnotation(m_annotation, &error)) {
                if (documentController()) documentController()->pageViewDidAddAnnotation(pageView(), m_annotation);
                changed = true;
            } else if (!error.isNull()) {
                changeWasRefused(error, dismiss);
                return;
            }
        } else if (m_annotation->hasChange()) {
            // The live annotation already holds the new values, so its earlier state is rebuilt
            // from a copy and the backup. The controller then receives both sides of the edit.
            std::shared_ptr<QYLPDFAnnotation> before = m_annotation->copy();
            before->restoreAnnotation(m_backupAnnotation);
            if (pg->updateAnnotation(m_annotation, &error)) {
                if (documentController()) documentController()->pageViewDidEditAnnotation(pageView(), before, m_annotation);
                changed = true;
            } else if (!error.isNull()) {
                changeWasRefused(error, dismiss);
                return;
            }
        }
    }
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(nullptr);
        view->redrawEditingAnnotation();
        // With the overlay emptied, the page's layers have to draw the annotation again. This is
        // needed after a commit, and also without one if it was taken out of those layers when the
        // editor opened.
        if (changed || m_forcePageRedrawWhenDone) view->redrawAnnotationInBackground(m_annotation);
        view->setEditingDrawer(nullptr);
    }
    if (dismiss) dismissEditor();
}

QString QYLAnnotationEditor::refusedChangeMessage(const QYLError &error)
{
    return QYLLocalized("The change to the annotation could not be saved: %@").replace(QStringLiteral("%@"), error.message());
}

// Rolls back, redraws and tells the user. Both the commit and the deletion end here when the page
// returns an error; deletion always dismisses, while a commit passes on what its caller asked for.
void QYLAnnotationEditor::changeWasRefused(const QYLError &error, bool dismiss)
{
    // The annotation goes back to what its page holds: as stored before the editor, or
    // nothing for one that was never added.
    m_shouldAddAnnotationWhenDone = false;
    if (m_annotation && !m_backupAnnotation.isEmpty()) m_annotation->restoreAnnotation(m_backupAnnotation);
    // Without this, the next finish would see a change and send the annotation to the page again.
    if (m_annotation) m_annotation->setHasChange(false);
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(nullptr);
        view->redrawEditingAnnotation();
        view->redrawAnnotationInBackground(m_annotation);
    }
    AlertView *alert = UtilUI::displayAlertWithMessage(refusedChangeMessage(error), 0);
    if (alert) alert->setObjectName(QStringLiteral("AnnotationChangeRefusedAlert"));
    if (dismiss) dismissEditor();
}

// A new annotation is discarded through doDelete(), which skips the removal if it was never added
// to the page. An existing one is restored from the backup before it is redrawn, so the page shows
// the old state.
void QYLAnnotationEditor::doCancel(QObject *)
{
    if (!m_annotation) return;
    m_annotation->setHasChange(false);
    if (m_isNew) {
        doDelete(nullptr);
        return;
    }
    m_annotation->restoreAnnotation(m_backupAnnotation);
    editorDidCancel(this);
}

// Drops the pending addition, moves the drawing from the overlay back to the page's layers and
// closes the editor. The annotation must already be restored when this is called.
void QYLAnnotationEditor::editorDidCancel(QYLAnnotationEditor *editor)
{
    editor->m_shouldAddAnnotationWhenDone = false;
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(nullptr);
        view->redrawEditingAnnotation();
        view->redrawAnnotationInBackground(m_annotation);
    }
    dismissEditor();
}

void QYLAnnotationEditor::doDelete(QObject *sender) { doDelete(sender, false); }

// Removes the annotation from its page if it is there and then closes the editor. An annotation
// that was never added goes straight to the closing part. A removal refused with an error rolls
// back and closes through changeWasRefused() instead, without registering an undo step.
void QYLAnnotationEditor::doDelete(QObject *, bool keepSoundStream)
{
    if (!m_annotation) return;
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (pg && pg->annotations().contains(m_annotation)) {
        QYLError error;
        if (!pg->removeAnnotation(m_annotation, &error)) {
            if (!error.isNull()) {
                changeWasRefused(error, true);
                return;
            }
        } else {
            // Runs only after the removal succeeded, so a refused deletion leaves the sound data
            // in place.
            if (!keepSoundStream && m_annotation->subtypeName() == QLatin1String("Sound")) {
                if (QYLStreamObjectPtr stream = QYLPDFValue::streamObject(m_annotation->objectForKey(QStringLiteral("Sound"))))
                    pg->deleteStreamObject(stream);
            }
            m_annotation->setHasChange(true);
            // Only a removal that took place is a step to undo.
            if (!m_isNew && documentController() && documentController()->undoManager())
                documentController()->undoManager()->registerUndoWithObject(m_annotation, pg, 0, true);
        }
    }
    if (documentController()) documentController()->updateRedoUndoButtonState();
    editorDidDeleteAnnotation(this);
}

// The redraw is still needed after the removal, since the page's layers may hold an image with the
// annotation in it.
void QYLAnnotationEditor::editorDidDeleteAnnotation(QYLAnnotationEditor *editor)
{
    editor->m_shouldAddAnnotationWhenDone = false;
    if (editor->m_annotation) editor->m_annotation->setHasChange(true);
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(nullptr);
        view->redrawEditingAnnotation();
        view->redrawAnnotationInBackground(m_annotation);
    }
    dismissEditor();
}

// The lock is written into the annotation as well as kept in the editor, so the next editor opened
// on it reads the same state. Locking hides the control points and unlocking shows them again.
void QYLAnnotationEditor::doLockAnnotation()
{
    m_isLocked = !m_isLocked;
    if (m_annotation) m_annotation->setObject(QVariant(m_isLocked), kLock);
    if (m_isLocked) hideControlPoint();
    else showControlPoint();
}

// Nothing reaches the page here: the annotation is only marked as having content and as due to be
// added, and editorDidFinishEditing() or changeAnnot() does the adding.
void QYLAnnotationEditor::editorDidCreateAnnotation(QYLAnnotationEditor *editor)
{
    editor->m_shouldAddAnnotationWhenDone = true;
    if (editor->m_annotation) editor->m_annotation->setIsEmpty(false);
}

// Records the change and redraws by one of two routes. For an existing annotation the first update
// redraws it on the page view and sets the flag; from the second on only the editing overlay is
// redrawn.
void QYLAnnotationEditor::editorDidUpdateAnnotation(QYLAnnotationEditor *, int)
{
    if (m_annotation) m_annotation->setHasChange(true);
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(editingDrawer());
        if (m_isRedrawGraphicsLayer) {
            view->redrawEditingAnnotation();
        } else {
            view->redrawAnnotation(m_annotation);
            m_isRedrawGraphicsLayer = true;
        }
    } else {
        // Without a page view there is nothing to draw, but the flag moves on just the same.
        m_isRedrawGraphicsLayer = true;
    }
    update();
}

namespace {
QYLEditingOverlayLayer *editingLayerOf(QYLPDFPageView *view)
{
    return view && view->imageView() ? view->imageView()->editingLayer() : nullptr;
}
}

// The first of three steps: this one, resizeOrMovingAnnotation() for each movement, then
// endResizeOrMoving(), which removes the outline and lets the menu return.
void QYLAnnotationEditor::beginResizeOrMoving()
{
    hideMenu();
    // A dashed outline follows the annotation while it moves.
    if (QYLEditingOverlayLayer *layer = editingLayerOf(pageView())) layer->showEditingBorderLayer();
}

// The annotation's data is updated first, because the handles, the outline and the overlay are all
// refreshed from it afterwards. Pass false to leave the handles where they are.
void QYLAnnotationEditor::resizeOrMovingAnnotation(bool updateHandles)
{
    updateAnnotationData();
    if (updateHandles) updateControlPointLocation();
    if (QYLPDFPageView *view = pageView()) {
        const QYLAnnotationDrawablePtr drawer = editingDrawer();
        if (QYLEditingOverlayLayer *layer = editingLayerOf(view); layer && layer->editingBorderLayer()) {
            layer->editingBorderLayer()->setDrawable(drawer);
            layer->editingBorderLayer()->setNeedsDisplay();
        }
        view->setEditingDrawer(drawer);
        view->redrawEditingAnnotation();
    }
    update();
}

// Takes down the outline, then records the change, since the movements themselves only redraw. The
// menu comes last, so that it is placed by the final rectangle.
void QYLAnnotationEditor::endResizeOrMoving()
{
    if (QYLEditingOverlayLayer *layer = editingLayerOf(pageView())) {
        if (layer->editingBorderLayer()) layer->editingBorderLayer()->setFillBoundingBoxColor(std::nullopt);
        layer->hideEditingBorderLayer();
        layer->setTileImage(nullptr);
    }
    editorDidUpdateAnnotation(this, 3);
    if (QYLPDFPageView *view = pageView()) {
        view->setEditingDrawer(editingDrawer());
        view->redrawEditingAnnotation();
    }
    showMenuIfNeed();
}

// Only a new annotation that has content is followed by another, and types 2 to 8 are excluded:
// type 1 and type 9 pass, types 2 and 8 do not.
bool QYLAnnotationEditor::shouldCreateNewAnnot() const
{
    if (!m_annotation || m_annotation->isEmpty() || !m_isNew) return false;
    const int type = m_annotation->type();
    return type < 2 || type > 8;
}

// Copies the current annotation so that the next one keeps its style, then strips the identity,
// geometry and text that belong to the finished one. changeAnnot() commits the finished one and
// switches over.
void QYLAnnotationEditor::createNewAnnot()
{
    if (!m_annotation) return;
    std::shared_ptr<QYLPDFAnnotation> next = m_annotation->copy();
    next->setObjectID(QString());
    next->setIsEmpty(true);
    next->setIsNew(true);
    for (const char *key : { "Rect", "InkList", "InkWidthList", "Contents", "Vertices", "L", "QuadPoints" })
        next->removeObjectForKey(QString::fromLatin1(key));
    changeAnnot(next);
}

// Adds the current annotation to the page right away and makes the next one current. The switch
// happens even if the page refuses or there is no page, so drawing can go on.
void QYLAnnotationEditor::changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    if (const std::shared_ptr<QYLPDFPage> pg = page()) {
        QYLError error;
        // The annotation is added here, so the mark must not remain for its successor, which has
        // no content yet.
        m_shouldAddAnnotationWhenDone = false;
        if (pg->addAnnotation(m_annotation, &error)) {
            if (documentController()) documentController()->pageViewDidAddAnnotation(pageView(), m_annotation);
        } else if (!error.isNull()) {
            // The finished annotation is not on the page; the editor goes on with the next.
            AlertView *alert = UtilUI::displayAlertWithMessage(refusedChangeMessage(error), 0);
            if (alert) alert->setObjectName(QStringLiteral("AnnotationChangeRefusedAlert"));
        }
        if (QYLPDFPageView *view = pageView()) {
            view->setEditingDrawer(nullptr);
            view->redrawAnnotationInBackground(m_annotation);
        }
    }
    m_annotation = next;
    m_isCreated = false;
    m_isNew = true;
    m_editorState = 0;
    // The backup has to follow the annotation; an old one would restore the previous annotation's
    // data into this one.
    m_backupAnnotation = next->saveAnnotation();
}

// The finished annotation is committed before the page view is replaced, because page() reads from
// the page view and would otherwise name the new page. The rotation is written afterwards, so it
// goes to the annotation that will be drawn there.
void QYLAnnotationEditor::changePageView(QYLPDFPageView *pageView)
{
    if (m_isNew && m_annotation && !m_annotation->isEmpty()) createNewAnnot();
    m_pageViewObject = pageView;
    if (pageView && pageView->page() && pageView->page()->pageRotate() != 0 && m_annotation)
        m_annotation->setObject(QYLNumberValue(pageView->page()->pageRotate()), kRotate);
}

// Finds the loaded page view under the point and decides whether the editor moves to it. The
// answer is false only if the editor has no page view and none lies under the point; with one
// already set, a touch beside the pages stays with the current page.
bool QYLAnnotationEditor::assignPageViewAtTouchPoint(const QPointF &point)
{
    QYLPDFPageView *found = nullptr;
    if (documentController()) {
        for (QYLPDFPageView *view : documentController()->loadedPageViews()) {
            // Each page view has its own zoom and offset, so the point is converted into that view
            // before it is compared with its bounds.
            if (view->bounds().contains(ViewGeometry::convertPoint(point, this, view))) {
                found = view;
                break;
            }
        }
    }
    if (found && found->page() && found->page()->pageRotate() != 0 && m_annotation)
        m_annotation->setObject(QYLNumberValue(found->page()->pageRotate()), kRotate);
    if (!pageView()) {
        m_pageViewObject = found;
        return found != nullptr;
    }
    if (shouldContinuousAnnotating() && found && found != pageView() && m_annotation && m_annotation->isNew()) {
        // An annotation the editor no longer treats as new would be carried to the other page
        // uncommitted and committed there at its old coordinates: the touch stays here.
        if (!m_isNew) return true;
        changePageView(found);
    }
    return true;
}

bool QYLAnnotationEditor::gestureShouldBegin(const QPointF &location)
{
    hideMenu();
    // Over a page view the editor already knows its page; on the canvas it takes the page under the touch.
    if (parentWidget() && parentWidget() == pageView()) return true;
    // Outside a viewer the editor works in its own coordinates.
    if (!documentController()) return true;
    return assignPageViewAtTouchPoint(location);
}

void QYLAnnotationEditor::dragging(PanPhase, const QPointF &, const QPointF &) { }

// A tap finishes the editor. Before that, an existing annotation smaller than a handle is enlarged
// so that it can still be grabbed: with a 24 pixel handle and a view scale of 2 the minimum is 12
// page units, and a 5 by 30 Rect becomes 12 by 30 with its origin kept.
void QYLAnnotationEditor::onTap(const QPointF &)
{
    if (m_annotation && m_editorState == 1) {
        // The handle image's size in page units.
        const QSize handle = QYLControlPoint::controlPointImage().size();
        const double minimum = std::max(handle.width(), handle.height()) / viewScale();
        const QRectF rect = QYLRectFromNumberArray(m_annotation->objectForKey(kRect));
        if (rect.width() < minimum || rect.height() < minimum)
            updateAnnotationCGRectWhenFinish(QRectF(rect.topLeft(), QSizeF(std::max(rect.width(), minimum), std::max(rect.height(), minimum))));
    }
    editorDidFinishEditing(this, true);
}

// Starts a press, both from mousePressEvent() and from the drag claim when the press never reached
// the widget. The drag begins in neither case yet; mouseMoveEvent() decides that.
bool QYLAnnotationEditor::takeHeldPress(const QPointF &location)
{
    m_panPressed = gestureShouldBegin(location);
    m_panActive = false;
    m_panStart = location;
    return m_panPressed;
}

void QYLAnnotationEditor::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    takeHeldPress(event->position());
    event->accept();
}

void QYLAnnotationEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_panPressed) return;
    const QPointF delta = event->position() - m_panStart;
    if (!m_panActive) {
        // The distance is measured straight from the press: a move of (2, 2) is about 2.8 and
        // still a tap, a move of (3, 1) is about 3.2 and begins the drag. That same event then
        // also sends Changed with the full distance, so the first few points are not lost.
        if (std::hypot(delta.x(), delta.y()) < kPanSlop) return;
        m_panActive = true;
        dragging(PanPhase::Began, m_panStart, QPointF());
    }
    dragging(PanPhase::Changed, event->position(), delta);
}

void QYLAnnotationEditor::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_panPressed || event->button() != Qt::LeftButton) return;
    // Both press flags are cleared before the handlers run, because a tap finishes the editor and
    // may dismiss it.
    m_panPressed = false;
    if (m_panActive) {
        m_panActive = false;
        dragging(PanPhase::Ended, event->position(), event->position() - m_panStart);
    } else {
        onTap(event->position());
    }
}

void QYLAnnotationEditor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The handles are placed in the widget's own coordinates, so a new size calls for new
    // positions.
    updateControlPointLocation();
}

// Switches to the next annotation like changeAnnot(), but leaves the current one unadded; a caller
// that wants it kept has to add it first. A null annotation is allowed and gives an empty backup,
// which changeWasRefused() does not restore from.
void QYLAnnotationEditor::takeNextAnnotWithoutCommit(const std::shared_ptr<QYLPDFAnnotation> &next)
{
    m_shouldAddAnnotationWhenDone = false;
    m_annotation = next;
    m_isCreated = false;
    m_isNew = true;
    m_editorState = 0;
    m_backupAnnotation = next ? next->saveAnnotation() : QByteArray();
}
