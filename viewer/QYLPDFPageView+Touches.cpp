// What a finger does on a page view while no annotation editor is open: the four
// recognisers and the tap routing, the link and choice menus, long press with the loupe,
// the text selection's highlight, handles and menu, and the menu's actions. Decisions that
// need the viewer go to the page delegate.
#include "viewer/QYLPDFPageView.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "widgets/QYLActionSheet.h"

#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "foundation/QYLGlobalState.h"
#include "frame/AnalyticsHelper.h"
#include "frame/UtilUI.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLForm.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "PDFEngines/QYLLinkAction.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLLoupe.h"
#include "viewer/QYLTextThumb.h"
#include "viewer/QYLTiledView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextToSpeech>

namespace {

const QString kLinkNotSupported = QStringLiteral("Link is not supported!");

// A form widget's field is read-only when bit 1 of its "Ff" (on the widget or its parent) is set.
bool widgetIsReadOnly(const QYLFormWidgetPtr &widget)
{
    // A missing widget or a widget without an annotation counts as read-only, so the tap routing
    // passes over it instead of reporting a field that can't be filled in.
    const QYLPDFAnnotationPtr annot = widget ? widget->annot() : nullptr;
    if (!annot) return true;
    // The widget's own number wins; the parent is asked only when the widget has none. Values may
    // be indirect references, so they are resolved before the type test. With Ff 3 the low bit is
    // set and the field is read-only; with Ff 2, or no number at all, it is editable.
    QVariant flags = annot->objectForKey(QStringLiteral("Ff"));
    if (!QYLPDFValue::isNumber(QYLPDFValue::resolved(flags)))
        flags = QYLPDFValue::entry(annot->objectForKey(QStringLiteral("Parent")), QStringLiteral("Ff"));
    flags = QYLPDFValue::resolved(flags);
    return QYLPDFValue::isNumber(flags) && (flags.toLongLong() & 1);
}

// Keeps the selection highlight as large as the tiled view it lies on.
class HitViewFitter : public QObject {
public:
    // As a child of the hit view the filter is deleted along with it, and Qt then drops it from
    // the image view's filters, so nobody has to remove or own it.
    HitViewFitter(QWidget *imageView, QYLHitView *hitView) : QObject(hitView), m_hitView(hitView) { imageView->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && m_hitView) {
            auto *view = static_cast<QWidget *>(watched);
            // By the time a widget receives its resize event its geometry is already the new one,
            // so rect() can be copied as it stands. The refresh afterwards lets the highlight be
            // laid out for the new size.
            m_hitView->setFrame(QRectF(view->rect()));
            m_hitView->refresh();
        }
        // The event is only observed; returning true would keep the image view from handling its
        // own resize.
        return false;
    }

private:
    QPointer<QYLHitView> m_hitView;
};

} // namespace

// ---- recognisers -------------------------------------------------------------------------

void QYLPDFPageView::setupTouches()
{
    // All four recognisers get this view as delegate, so gestureRecognizerShouldBegin can hold
    // them back, and all report positions in this view's coordinates. The handlers convert to page
    // coordinates themselves where they need them.
    m_longPressRecogniser = new LongPressGestureRecognizer(this);
    m_longPressRecogniser->setDelegate(this);
    connect(m_longPressRecogniser, &GestureRecognizer::action, this,
            [this](GestureRecognizer *r) { onLongPress(r->state(), r->locationInView(this)); });

    m_tapRecogniser = new TapGestureRecognizer(this);
    m_tapRecogniser->setDelegate(this);
    m_tapRecogniser->setEnabled(true);
    connect(m_tapRecogniser, &GestureRecognizer::action, this, [this](GestureRecognizer *r) { onTap(r->locationInView(this)); });

    m_doubleTapRecogniser = new TapGestureRecognizer(this, 2);
    m_doubleTapRecogniser->setDelegate(this);
    connect(m_doubleTapRecogniser, &GestureRecognizer::action, this,
            [this](GestureRecognizer *r) { onDoubleTap(r->locationInView(this)); });
    // A single tap waits until a double tap is ruled out. Without this the first half of a double
    // tap would also run onTap, which may clear the selection or open an annotation.
    m_tapRecogniser->requireGestureRecognizerToFail(m_doubleTapRecogniser);

    m_twoFingersTapRecogniser = new TapGestureRecognizer(this, 1, 2);
    m_twoFingersTapRecogniser->setDelegate(this);
    m_twoFingersTapRecogniser->setDelaysTouchesBegan(true);
    m_twoFingersTapRecogniser->setEnabled(true);
    connect(m_twoFingersTapRecogniser, &GestureRecognizer::action, this,
            [this](GestureRecognizer *r) { onTwoFingersTap(r->locationInView(this)); });

    // The observer is tied to this document's notification object, and textSelectionChange is the
    // place where the highlight follows the selection. The methods that change the selection on
    // the page therefore don't redraw it themselves.
    if (m_document) {
        m_selectionObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
            QString::fromLatin1(kQYLSelectionChange), m_document->notificationObject(),
            [this](const QYLNotification &) { textSelectionChange(); }, this));
    }
    // The menu object is shared, so this also fires when a menu shown by another view closes;
    // onMenuDidHide checks this view's own flag before it reacts.
    connect(&QYLEditMenu::sharedMenuController(), &QYLEditMenu::menuDidHide, this, [this] { onMenuDidHide(); });
}

bool QYLPDFPageView::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    const bool ours = recognizer == m_longPressRecogniser || recognizer == m_tapRecogniser || recognizer == m_doubleTapRecogniser
        || recognizer == m_twoFingersTapRecogniser;
    // Recognisers that belong to someone else are not restricted here. The view's own four don't
    // start while an annotation editor is active, which leaves the touches to the editor.
    if (!ours) return true;
    return !(m_pageDelegate && m_pageDelegate->activeAnnotationEditor());
}

QPointF QYLPDFPageView::pagePointAt(const QPointF &location) const { return convertPointToPage(location); }

QRectF QYLPDFPageView::convertPageRectToScreenRect(const QRectF &rect) const { return convertRectFromPage(rect); }

// ---- taps --------------------------------------------------------------------------------

void QYLPDFPageView::onTap(const QPointF &location)
{
    // Two coordinate systems are in play from here on: the page model is asked with the page
    // point, while the delegate and the menus get the location in this view.
    const QPointF point = pagePointAt(location);
    QYLPageViewDelegate *delegate = m_pageDelegate;
    const int waitState = delegate ? delegate->waitState() : 0;
    // A non-zero wait state means the next tap places a signature. The state goes back to 0
    // whether or not a signature was placed, so one tap uses it up and the following tap is routed
    // normally.
    if (waitState == 1) {
        mySignatureAtPoint(point);
        // The member is read again rather than the local copy, because the call before it runs
        // delegate code that may have changed it.
        if (m_pageDelegate) m_pageDelegate->setWaitState(0);
        return;
    }
    if (waitState == 2) {
        const QByteArray stored = UserDefaults::standard().objectForKey(QStringLiteral("QYLCurrentCustomSignature")).toByteArray();
        if (!stored.isEmpty() && m_page) {
            const QYLPDFAnnotationPtr signature = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(
                point, QYLColor::rgb(1, 0, 0), 2, stored, m_page);
            // The order matters: undo is registered only for a signature the page has accepted,
            // and the annotation is reported as tapped only after that. If building or adding
            // fails, nothing is registered.
            if (signature && m_page->addAnnotation(signature) && m_pageDelegate) {
                m_pageDelegate->pageViewRegisterUndoForAddMySignatureAction(this, signature);
                if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, signature);
            }
        }
        if (m_pageDelegate) m_pageDelegate->setWaitState(0);
        return;
    }
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    if (menu.isMenuVisible()) menu.setMenuVisible(false, true);
    // While the page is being rendered in the background no annotation, widget or selection is
    // looked up; the delegate just hears of a tap at a location.
    if (isRenderingInBackground()) {
        if (delegate) delegate->pageViewDidTap(this, location);
        return;
    }
    removeOverlay();
    if (!m_page) return;
    // A tap with text selected only drops the selection. An annotation under the finger needs a
    // second tap, so dismissing a selection doesn't open something by accident.
    if (m_page->hasSelection()) {
        m_page->clearSelection();
        return;
    }
    const QList<QYLPDFAnnotationPtr> hits = m_page->annotationsAtPoint(point);
    const QYLPDFAnnotationPtr first = hits.isEmpty() ? nullptr : hits.first();
    if (!first) {
        // Form widgets are tried only when no annotation was hit. A read-only widget is skipped
        // rather than ending the search, so an editable one overlapping it can still take the tap;
        // if none does, it counts as a tap on the bare page.
        if (const auto widgets = m_page->getPageWidget()) {
            for (const QYLFormWidgetPtr &widget : *widgets) {
                if (widgetIsReadOnly(widget) || !widget->rect().contains(point)) continue;
                if (m_pageDelegate) m_pageDelegate->pageViewDidTapWidget(this, widget);
                return;
            }
        }
        if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, location);
        return;
    }
    const QString subtype = first->subtypeName();
    // Tapping a sound annotation during a recording asks about saving the recording first, instead
    // of opening the annotation.
    if (subtype == QLatin1String("Sound") && QYLGlobalState::shareState().recordingSound()) {
        if (m_pageDelegate) m_pageDelegate->pageViewAskForSaveSoundAtPosition(this, location);
        return;
    }
    if (subtype == QLatin1String("Link")) {
        // The destination may be an indirect reference and is replaced by the object's data, since
        // showLinkMenu picks its rows by the type of the value. The link is remembered only once
        // its menu is up, for editLink to use.
        QVariant destination = findLinkDestination(first);
        if (QYLIndirectObjectPtr object = QYLPDFValue::indirectObject(destination)) destination = object->objectData();
        if (destination.isValid() && showLinkMenu(first, destination)) m_linkAnnotation = first;
        // A link on top ends the routing even when no menu could be shown, so annotations beneath
        // it are not offered.
        return;
    }
    // One hit is opened directly; with two or more the user picks from a menu. Sounds during a
    // recording and links were dealt with above, but only when they came first in the list.
    if (hits.size() == 1) {
        if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, first);
        return;
    }
    showChoiceMenu(hits, location);
}

void QYLPDFPageView::onDoubleTap(const QPointF &location)
{
    if (m_pageDelegate) m_pageDelegate->pageViewDidDoubleTap(this, location);
}

void QYLPDFPageView::onTwoFingersTap(const QPointF &location)
{
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    if (menu.isMenuVisible()) menu.setMenuVisible(false, true);
    if (m_pageDelegate) m_pageDelegate->pageViewDidTwoFingersTap(this, location);
}

// ---- links -------------------------------------------------------------------------------

QVariant QYLPDFPageView::findLinkDestination(const QYLPDFAnnotationPtr &link)
{
    if (!link || !m_document) return QVariant();
    // The type of the returned value is the contract with showLinkMenu: a qint64 is a zero-based
    // page, a string is a web address, and an action pointer stands for a file or an action
    // without a target. An invalid value means there is nothing to show, and after an unsupported
    // link the user has already seen the alert.
    const auto unsupported = [] {
        UtilUI::displayAlertWithMessage(QYLLocalized(kLinkNotSupported), 0);
        return QVariant();
    };
    const QVariant dest = link->objectForKey(QStringLiteral("Dest"));
    // A direct destination takes precedence, and the action dictionary is read only when there is
    // none. A destination that can't be found in the document ends in the alert and doesn't fall
    // back to the action.
    if (!QYLPDFValue::isNull(dest)) {
        const qint64 page = m_document->lookupPageNoFromLinkAction(QYLLinkAction::linkActionFromDest(dest));
        if (page < 0) return unsupported();
        return QVariant::fromValue(page);
    }
    const QVariant actionDict = link->objectForKey(QStringLiteral("A"));
    // A link with neither entry yields an empty action instead of the alert, which leaves
    // showLinkMenu to decide from its kind what can be offered.
    if (QYLPDFValue::isNull(actionDict)) return QVariant::fromValue(QYLLinkAction::emptyLinkAction());
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(actionDict);
    // An action without a usable /S has no target.
    if (!action) return unsupported();
    // The static casts below rely on kind() matching the action's real class, so a new kind needs
    // a case with the right type.
    switch (action->kind()) {
    case QYLLinkAction::URI: return std::static_pointer_cast<QYLLinkActionURI>(action)->URI();
    case QYLLinkAction::GoTo: {
        const qint64 page = m_document->lookupPageNoFromLinkAction(std::static_pointer_cast<QYLLinkActionGoTo>(action));
        if (page < 0) return unsupported();
        return QVariant::fromValue(page);
    }
    case QYLLinkAction::GoToR:
    case QYLLinkAction::Launch: return QVariant::fromValue(action);
    case QYLLinkAction::Named: {
        const QString name = std::static_pointer_cast<QYLLinkActionNamed>(action)->named();
        const qint64 current = pageNumber();
        const qint64 last = m_document->pageCount() - 1;
        qint64 page = current;
        if (name == QLatin1String("FirstPage")) page = 0;
        else if (name == QLatin1String("LastPage")) page = last;
        else if (name == QLatin1String("NextPage")) page = current + 1;
        else if (name == QLatin1String("PreviousPage")) page = current - 1;
        // A step past either end, or a name not listed above, stays on the current page. In a
        // ten-page document last is 9, so NextPage from page 9 gives 10 and is set back to 9;
        // PreviousPage from 0 gives -1 and is set back to 0.
        if (page < 0 || page > last) page = current;
        // The value must be stored as qint64: showLinkMenu tests for exactly that type, and a
        // plain int would not be taken for a page.
        return QVariant::fromValue(page);
    }
    default: return unsupported();
    }
}

bool QYLPDFPageView::showLinkMenu(const QYLPDFAnnotationPtr &link, const QVariant &destination)
{
    QList<std::pair<QString, QString>> items;
    if (destination.typeId() == QMetaType::LongLong) {
        const qint64 page = destination.toLongLong();
        if (page < 0) return false;
        // A menu action carries only a selector, so the target is kept in a member until the
        // matching handler reads it. The web and file branches do the same with m_webLink and
        // m_fileLink.
        m_pageForLink = page;
        // Pages count from 0 inside and from 1 for the reader, so page 4 is offered as "Go to page
        // 5". The number goes in after translation, which lets a translation put %d wherever it
        // needs to.
        items << std::pair { QYLLocalized("Go to page %d").replace(QLatin1String("%d"), QString::number(page + 1)), QStringLiteral("openLink:") };
        items << std::pair { QYLLocalized("Edit Link"), QStringLiteral("editLink:") };
    } else if (destination.typeId() == QMetaType::QString) {
        m_webLink = destination.toString();
        items << std::pair { QYLLocalized("Open Link"), QStringLiteral("openWeb:") };
        items << std::pair { QYLLocalized("Edit Link"), QStringLiteral("editLink:") };
    } else if (destination.canConvert<QYLLinkActionPtr>()) {
        const QYLLinkActionPtr action = destination.value<QYLLinkActionPtr>();
        if (!action) return false;
        // Launch and remote go-to actions both end as one file name, so a single row and a single
        // handler serve them. The casts are checked because the value may hold an action of
        // another class.
        if (auto launch = std::dynamic_pointer_cast<QYLLinkActionLaunch>(action)) m_fileLink = launch->file();
        else if (auto remote = std::dynamic_pointer_cast<QYLLinkActionGoToR>(action)) m_fileLink = remote->file();
        if (action->kind() == QYLLinkAction::Launch || action->kind() == QYLLinkAction::GoToR) {
            items << std::pair { QYLLocalized("Open: ") + m_fileLink, QStringLiteral("openFile:") };
        } else if (action->kind() == QYLLinkAction::Other) {
            items << std::pair { QYLLocalized("Edit Link"), QStringLiteral("editLink:") };
        } else {
            // Returning before the old actions are removed leaves the previous menu untouched, and
            // the caller doesn't remember the link.
            return false;
        }
    } else {
        return false;
    }
    // The previous menu's actions are children of this view and would pile up with each menu. They
    // are deleted later rather than at once because one of them may still be running its handler,
    // and the QPointers skip those already gone.
    for (const QPointer<QAction> &a : std::as_const(m_menuActions))
        if (a) a->deleteLater();
    m_menuActions.clear();
    QList<QAction *> actions;
    for (const auto &[title, selector] : items) {
        auto *action = new QAction(title, this);
        // The selector is the key by which canPerformAction and performAction recognise the
        // command, so a new row needs an entry in both.
        action->setData(selector);
        actions << action;
        m_menuActions << action;
    }
    becomeFirstResponder();
    // The link's rectangle is in page coordinates, so it goes through the image view first and
    // then from the image host into this view, where the menu is anchored. Without an image view
    // the target is empty.
    const QRectF inImage = m_imageView ? m_imageView->convertRectFromPageRect(QYLRectFromNumberArray(link->objectForKey(QStringLiteral("Rect")))) : QRectF();
    const QRectF target = ViewGeometry::convertRect(inImage, m_imageHost, this);
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(actions);
    // toAlignedRect rounds outwards, so the integer target still covers the whole link.
    menu.setTargetRect(target.toAlignedRect(), this);
    menu.setMenuVisible(true, true);
    return true;
}

void QYLPDFPageView::openLink()
{
    if (m_pageDelegate) m_pageDelegate->pageViewAskToGotoPage(m_pageForLink);
    m_linkAnnotation.reset();
}

void QYLPDFPageView::openWeb()
{
    if (m_pageDelegate) m_pageDelegate->pageViewAskToGotoWeb(m_webLink);
    m_linkAnnotation.reset();
}

void QYLPDFPageView::openFile()
{
    if (m_pageDelegate) m_pageDelegate->pageViewAskToOpenFile(m_fileLink);
    m_linkAnnotation.reset();
}

void QYLPDFPageView::editLink()
{
    if (!m_linkAnnotation) return;
    // The link is copied before the member is cleared, because the member may hold the last
    // reference used here and the delegate call may lead to another menu. The delegate then gets
    // the same call as for a tap on a single annotation, which skips the link menu.
    const QYLPDFAnnotationPtr link = m_linkAnnotation;
    m_linkAnnotation.reset();
    if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, link);
}

// ---- the choice menu ---------------------------------------------------------------------

QStringList QYLPDFPageView::choiceMenuTitles(const QList<QYLPDFAnnotationPtr> &annotations)
{
    QStringList titles;
    QHash<QString, int> counts;
    for (const QYLPDFAnnotationPtr &a : annotations) {
        QString title = a->subtypeName();
        if (a->isInkHighlighterAnnotation()) title = QStringLiteral("Pen Highlight");
        else if (a->objectForKey(QStringLiteral("InkSignature")).isValid()) title = QStringLiteral("Signature");
        else if (title == QLatin1String("Text")) title = QStringLiteral("Sticky Note");
        // Equal titles are numbered so the rows can be told apart. Three highlights give
        // "Highlight", then "Highlight (1)" and "Highlight (2)" once the second arrives, then
        // "Highlight (3)". The first is renamed only once: for the third, indexOf no longer finds
        // the bare title.
        const int n = counts.value(title);
        if (n > 0) {
            const qsizetype earlier = titles.indexOf(title);
            if (earlier >= 0) titles[earlier] = title + QStringLiteral(" (1)");
            titles << title + QString::asprintf(" (%d)", n + 1);
        } else {
            titles << title;
        }
        // The count is kept under the plain title, not the numbered one, or later duplicates would
        // start again from the beginning.
        counts[title] = n + 1;
    }
    return titles;
}

void QYLPDFPageView::showChoiceMenu(const QList<QYLPDFAnnotationPtr> &annotations, const QPointF &location)
{
    const QStringList titles = choiceMenuTitles(annotations);
    QList<QAction *> items;
    // The block may run after the page view is gone, so it holds the view weakly. The annotation
    // is held by a shared pointer and stays valid as long as the menu item does.
    QPointer<QYLPDFPageView> self(this);
    for (qsizetype i = 0; i < annotations.size(); ++i) {
        const QYLPDFAnnotationPtr annotation = annotations.at(i);
        // choiceMenuTitles appends exactly one title per annotation and keeps their order, so the
        // same index serves both lists. These items carry their own block and don't go through the
        // selector table.
        items << new BBMenuItem(titles.at(i), [self, annotation] {
            if (self && self->m_pageDelegate) self->m_pageDelegate->pageViewDidTap(self.data(), annotation);
        }, this);
    }
    for (const QPointer<QAction> &a : std::as_const(m_menuActions))
        if (a) a->deleteLater();
    m_menuActions.clear();
    for (QAction *a : items) m_menuActions << a;
    becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(items);
    // The target is a 44 by 44 box centred sideways on the finger and starting at its height: a
    // tap at (100, 200) gives x 78 to 122 and y 200 to 244.
    menu.setTargetRect(QRectF(location.x() - 22, location.y(), 44, 44).toAlignedRect(), this);
    menu.setMenuVisible(true, true);
}

// ---- long press, loupe, selection display ------------------------------------------------

void QYLPDFPageView::onLongPress(GestureRecognizer::State state, const QPointF &location)
{
    if (m_pageDelegate)
        if (QYLAnnotationEditor *editor = m_pageDelegate->activeAnnotationEditor()) editor->doDone(nullptr);
    if (!m_page) return;
    const QPointF point = pagePointAt(location);
    if (state == GestureRecognizer::Began) {
        addLoupe();
        // Whether to extend is settled once, when the press begins. The press itself soon selects
        // a word, so testing hasSelection alone on each move would extend from that word instead
        // of picking the word now under the finger.
        m_shouldExpandSelection = m_page->hasSelection();
    }
    // The handles stay hidden while the finger moves and come back when the press ends.
    if (m_startThumb) m_startThumb->hide();
    if (m_endThumb) m_endThumb->hide();
    // Away from any glyph the selection is left as it was, so crossing a margin or a gap doesn't
    // lose it.
    if (m_page->isOverGlyphAtPoint(point)) {
        if (m_page->hasSelection() && m_shouldExpandSelection) m_page->selectUpToWordAtPoint(point);
        else m_page->selectWordAtPoint(point);
    }
    if (m_loupe && m_loupe->parentWidget()) {
        m_loupe->setSubject(this);
        // The loupe has a different parent from this view, so the touch location must be converted
        // into that parent's coordinates.
        m_loupe->setTouchPoint(ViewGeometry::convertPoint(location, this, m_loupe->parentWidget()));
    }
    // Everything before the end of the press stops here; handles and menu wait for the finger to
    // lift. A cancelled press is finished like an ended one, so the loupe mode is reset and the
    // handles return.
    if (state != GestureRecognizer::Ended && state != GestureRecognizer::Cancelled) {
        if (m_loupe) m_loupe->setMode(1);
        m_wantShowMenuWhenHide = false;
        return;
    }
    if (m_loupe) m_loupe->setMode(0);
    if (m_page->hasSelection()) {
        m_tapRecogniser->setEnabled(true);
        if (!m_startThumb || !m_endThumb) createTextThumb();
        updateTextThumbAtSelectionArea(false);
        showActionMenuInSelectionArea();
    } else if (m_pageDelegate) {
        // With nothing selected, as after a press on an empty part of the page, the press offers
        // the recently used tool instead.
        m_pageDelegate->pageViewShowRecentToolAtPosition(this, location);
    }
}

void QYLPDFPageView::addLoupe()
{
    // The loupe is created on first use and kept for later presses and handle drags. Its parent is
    // high up in the widget tree because a child of the page view would be clipped at the page's
    // edge.
    if (!m_loupe) {
        // The topmost ancestor below the window.
        QWidget *top = this;
        while (top->parentWidget() && !top->parentWidget()->isWindow()) top = top->parentWidget();
        m_loupe = new QYLLoupe(top);
        // The loupe lives outside the page view and goes with it.
        connect(this, &QObject::destroyed, m_loupe.data(), &QObject::deleteLater);
    }
    m_loupe->setSubject(this);
    m_loupe->setTouchPoint(QPointF());
    m_loupe->setMode(0);
}

void QYLPDFPageView::textSelectionChange()
{
    // Called for each selection change the document announces, including those made by the
    // handlers here. The existing highlight is refreshed, and a new one is built only if there is
    // none.
    if (!m_pageIsLoaded || !m_page) return;
    if (m_page->hasSelection()) {
        if (m_hitView) m_hitView->refresh();
        else showHitView();
        if (!m_startThumb || !m_endThumb) createTextThumb();
        // The handles are moved but not shown, since this also runs in the middle of a long press,
        // when they are meant to stay hidden. The end of the press or drag shows them.
        updateTextThumbAtSelectionArea(true);
    } else {
        if (m_hitView) {
            m_hitView->hide();
            m_hitView->deleteLater();
            // The deletion happens later, so the pointer is cleared now; otherwise the next
            // selection would refresh a view about to vanish instead of creating a new one.
            m_hitView = nullptr;
        }
        if (m_startThumb) m_startThumb->hide();
        if (m_endThumb) m_endThumb->hide();
    }
}

void QYLPDFPageView::showHitView()
{
    if (m_hitView) {
        m_hitView->hide();
        m_hitView->deleteLater();
    }
    if (!m_imageView) return;
    // The highlight is a child of the image view, so it moves with the page content. HitViewFitter
    // takes care of later changes in size, and the new object is owned by the hit view.
    m_hitView = new QYLHitView(QRectF(m_imageView->rect()), m_imageView);
    m_hitView->setObjectName(QStringLiteral("QYLHitView"));
    new HitViewFitter(m_imageView, m_hitView);
    m_hitView->setDelegate(this);
    m_hitView->refresh();
    m_hitView->show();
    m_hitView->raise();
}

void QYLPDFPageView::createTextThumb()
{
    // The handles stay on the page view in every layout: they move with the page as it scrolls.
    if (!m_startThumb) {
        // The flag tells the two handles apart: false for the start of the selection, true for its
        // end.
        m_startThumb = new QYLTextThumb(false, this);
        m_startThumb->setDelegate(this);
        m_startThumb->hide();
    }
    if (!m_endThumb) {
        m_endThumb = new QYLTextThumb(true, this);
        m_endThumb->setDelegate(this);
        m_endThumb->hide();
    }
}

void QYLPDFPageView::updateTextThumbAtSelectionArea(bool keepHiddenState)
{
    if (!m_page || !m_page->hasSelection()) {
        if (m_startThumb) m_startThumb->hide();
        if (m_endThumb) m_endThumb->hide();
        return;
    }
    if (!m_startThumb || !m_endThumb) return;
    // The handles belong to the first and the last rectangle of the selection. The index count - 1
    // is valid only because the missing selection was dealt with above.
    const QRectF first = convertRectFromPage(m_page->selectionRectAtIndex(0));
    const QRectF last = convertRectFromPage(m_page->selectionRectAtIndex(m_page->numberOfSelectionRect() - 1));
    // Each caret is 2 wide. With a first rectangle starting at x 50 the start caret covers 48 to
    // 50, just outside the text; with a last rectangle ending at 120 the end caret covers 118 to
    // 120, just inside it.
    m_startThumb->setCaretRect(QRectF(first.x() - 2, first.y(), 2, first.height()));
    m_endThumb->setCaretRect(QRectF(last.right() - 2, last.y(), 2, last.height()));
    if (!keepHiddenState) {
        m_startThumb->show();
        m_startThumb->raise();
        m_endThumb->show();
        m_endThumb->raise();
    }
}

QSizeF QYLPDFPageView::originalSizeHitView(QYLHitView *)
{
    // This size and the rectangles from hitView use the same realZoom(), so they share one scale.
    // Changing the zoom in only one of them would shift the highlight against the text.
    return m_page ? m_page->convertFromPageRect(m_page->pageMediabox(), realZoom()).size() : QSizeF();
}

int QYLPDFPageView::numberOfRectInHitView(QYLHitView *) { return m_page ? m_page->numberOfSelectionRect() : 0; }

QRectF QYLPDFPageView::hitView(QYLHitView *, int index)
{
    if (!m_page) return QRectF();
    const QRectF r = m_page->convertFromPageRect(m_page->selectionRectAtIndex(index), realZoom());
    // The values pass through float, which drops digits beyond about the seventh before the
    // rectangle is handed over.
    return QRectF(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
}

// ---- handles -----------------------------------------------------------------------------

void QYLPDFPageView::textThumbDidBeginDragging(QYLTextThumb *)
{
    // Clearing the flag before hiding the menu matters: hiding leads to onMenuDidHide, which would
    // otherwise bring the menu back in the middle of the drag.
    m_wantShowMenuWhenHide = false;
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    if (menu.isMenuVisible()) menu.setMenuVisible(false, true);
    if (m_loupe) {
        m_loupe->setTouchPoint(QPointF());
        m_loupe->setMode(0);
    }
}

void QYLPDFPageView::textThumbDidMove(QYLTextThumb *thumb, const QPointF &target)
{
    if (!m_loupe) addLoupe();
    if (thumb == m_startThumb || thumb == m_endThumb) {
        m_thumbMoving = true;
        const QPointF point = pagePointAt(target);
        if (m_page) {
            // The start handle moves the beginning of the selection and the end handle moves the
            // far end. The page announces the change, and textSelectionChange then updates the
            // highlight and both carets.
            if (thumb == m_startThumb) m_page->selectStartAtPoint(point);
            else m_page->selectUpToPoint(point);
        }
        if (m_loupe && m_loupe->parentWidget() && thumb->parentWidget()) {
            // The loupe aims slightly off the handle's centre, 5 lower for the start handle and 5
            // higher for the end handle: a centre at y 100 becomes 105 or 95.
            const QPointF centre = QRectF(thumb->geometry()).center() + QPointF(0, thumb == m_startThumb ? 5 : -5);
            m_loupe->setTouchPoint(ViewGeometry::convertPoint(centre, thumb->parentWidget(), m_loupe->parentWidget()));
        }
    }
    if (m_loupe) m_loupe->setMode(2);
}

void QYLPDFPageView::textThumbDidEndDragging(QYLTextThumb *)
{
    if (m_loupe) m_loupe->setMode(0);
    m_thumbMoving = false;
    // The selection moved under the handles: place them on it again.
    updateTextThumbAtSelectionArea(false);
    showActionMenuInSelectionArea();
}

// ---- the selection menu ------------------------------------------------------------------

void QYLPDFPageView::showActionMenuInSelectionArea()
{
    if (!m_page || !m_page->hasSelection()) return;
    const QRectF r0 = convertPageRectToScreenRect(m_page->selectionRectAtIndex(0));
    const QRectF r1 = convertPageRectToScreenRect(m_page->selectionRectAtIndex(m_page->numberOfSelectionRect() - 1));
    // Only the first and last rectangles are joined. With a first of (40, 100, 200, 20) and a last
    // of (40, 140, 90, 20) the union is (40, 100, 200, 60), and lifting it by half the first
    // height gives the target (40, 90, 200, 60).
    const QRectF u = r0.united(r1);
    showActionMenuInTargetRect(QRectF(u.x(), u.y() - r0.height() / 2, u.width(), u.height()));
}

QList<QAction *> QYLPDFPageView::selectionMenuItems()
{
    QList<std::pair<QString, QString>> rows {
        { QStringLiteral("Copy"), QStringLiteral("copyText:") },
        { QStringLiteral("Define"), QStringLiteral("define:") },
    };
    // One selector serves both titles because speak() works as a toggle. The title is chosen when
    // the menu is built, so it shows the state at that moment.
    if (speechAvailable())
        rows << std::pair { isSpeaking() ? QStringLiteral("Stop Speaking") : QStringLiteral("Speak"), QStringLiteral("speak:") };
    rows << std::pair { QStringLiteral("Highlight"), QStringLiteral("highlight:") }
         << std::pair { QStringLiteral("StrikeOut"), QStringLiteral("strikeOut:") }
         << std::pair { QStringLiteral("Underline"), QStringLiteral("underline:") }
         << std::pair { QStringLiteral("Bookmark..."), QStringLiteral("addBookmark:") }
         << std::pair { QStringLiteral("Create Link..."), QStringLiteral("createLink:") };
    for (const QPointer<QAction> &a : std::as_const(m_menuActions))
        if (a) a->deleteLater();
    m_menuActions.clear();
    QList<QAction *> actions;
    for (const auto &[title, selector] : rows) {
        // The rows hold untranslated text as the key, and it is translated only here, so a
        // language change takes effect with the next menu.
        auto *action = new QAction(QYLLocalized(title), this);
        action->setData(selector);
        actions << action;
        m_menuActions << action;
    }
    return actions;
}

void QYLPDFPageView::showActionMenuInTargetRect(const QRectF &rect)
{
    becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(selectionMenuItems());
    menu.setTargetRect(rect.toAlignedRect(), this);
    menu.setMenuVisible(true, true);
}

bool QYLPDFPageView::resignFirstResponder()
{
    // Losing first responder status withdraws any pending wish to show the menu again, so hiding
    // it afterwards doesn't bring it back on a view that is no longer in use.
    m_wantShowMenuWhenHide = false;
    return QYLResponder::resignFirstResponder();
}

void QYLPDFPageView::onMenuDidHide()
{
    if (!m_wantShowMenuWhenHide) return;
    // Much can happen during the delay, so the view is held weakly, and
    // showActionMenuInSelectionArea checks again that there is still a selection.
    QPointer<QYLPDFPageView> self(this);
    ClockTimer::singleShot(200, this, [self] {
        if (self) self->showActionMenuInSelectionArea();
    });
}

bool QYLPDFPageView::canPerformAction(const QString &action, QObject *) const
{
    static const QStringList needSelection { "copyText:",      "define:",          "speak:",           "highlight:",
                                             "strikeOut:",     "underline:",       "squiggly:",        "extendHighlight:",
                                             "extendStrikeOut:", "extendSquiggly:", "extendUnderline:", "createLink:",
                                             "addBookmark:" };
    static const QStringList always { "openLink:", "openWeb:", "openFile:", "editLink:", "useSignature:", "customSignature:" };
    // Items with a block of their own, as in the choice menu, are not in the lists below and have
    // to be let through first.
    if (BBMenuItem::isBlockMenuSelector(action)) return true;
    if (needSelection.contains(action)) {
        if (!m_page || !m_page->hasSelection()) return false;
        // Define needs a dictionary, and speech an engine; neither is offered without one.
        if (action == QLatin1String("define:")) return bool(dictionaryProvider());
        if (action == QLatin1String("speak:")) return speechAvailable();
        return true;
    }
    if (action == QLatin1String("pasteAnnotation:")) {
        const QMimeData *data = QApplication::clipboard()->mimeData();
        // Paste is offered only when the clipboard holds data in the app's own annotation format;
        // plain text or an image doesn't count.
        return data && data->hasFormat(QString::fromLatin1(kAnnotationMimeType));
    }
    if (always.contains(action)) return true;
    if (action == QLatin1String("inkWriting:")) return DeviceProfile::current().isTablet();
    return false;
}

void QYLPDFPageView::performAction(const QString &action, QObject *)
{
    // The handlers take no arguments, so whatever they act on must be in members before the menu
    // appears: the link targets, the remembered link or m_menuPoint. A selector missing from the
    // table is ignored.
    static const QHash<QString, void (QYLPDFPageView::*)()> table {
        { "copyText:", &QYLPDFPageView::copyText },       { "define:", &QYLPDFPageView::define },
        { "speak:", &QYLPDFPageView::speak },             { "highlight:", &QYLPDFPageView::highlight },
        { "strikeOut:", &QYLPDFPageView::strikeOut },     { "underline:", &QYLPDFPageView::underline },
        { "squiggly:", &QYLPDFPageView::squiggly },       { "createLink:", &QYLPDFPageView::createLink },
        { "addBookmark:", &QYLPDFPageView::addBookmark }, { "openLink:", &QYLPDFPageView::openLink },
        { "openWeb:", &QYLPDFPageView::openWeb },         { "openFile:", &QYLPDFPageView::openFile },
        { "editLink:", &QYLPDFPageView::editLink },       { "useSignature:", &QYLPDFPageView::useSignature },
        { "customSignature:", &QYLPDFPageView::customSignature }, { "pasteAnnotation:", &QYLPDFPageView::pasteAnnotation },
        { "inkWriting:", &QYLPDFPageView::inkWriting },
        { "extendHighlight:", &QYLPDFPageView::extendHighlight }, { "extendStrikeOut:", &QYLPDFPageView::extendStrikeOut },
        { "extendUnderline:", &QYLPDFPageView::extendUnderline }, { "extendSquiggly:", &QYLPDFPageView::extendSquiggly },
    };
    if (const auto it = table.constFind(action); it != table.constEnd()) (this->*it.value())();
}

// ---- menu actions ------------------------------------------------------------------------

void QYLPDFPageView::copyText()
{
    // performAction doesn't ask canPerformAction, and the selection may have gone since the menu
    // was built, so the handlers that read the selected text check it again.
    if (!m_page || !m_page->hasSelection()) return;
    // Lines reach the clipboard as lines.
    QApplication::clipboard()->setText(m_page->extractSelectionText(QStringLiteral("\n")));
}

void QYLPDFPageView::define()
{
    if (!m_page || !m_page->hasSelection()) return;
    const double zoom = virtualZoom();
    const QRectF first = m_page->convertFromPageRect(m_page->selectionRectAtIndex(0), zoom);
    const QRectF last = m_page->convertFromPageRect(m_page->selectionRectAtIndex(m_page->numberOfSelectionRect() - 1), zoom);
    // The converted rectangles start at the page's corner; adding the image view's offset puts the
    // union into this view's coordinates, which the delegate needs to place the definition.
    const QRectF rect = first.united(last).translated(imageViewFrame().topLeft());
    if (m_pageDelegate) m_pageDelegate->pageViewShowDefine(m_page->extractSelectionText(), rect, this);
}

bool QYLPDFPageView::speechAvailable() { return !QTextToSpeech::availableEngines().isEmpty(); }

bool QYLPDFPageView::isSpeaking() const
{
    // m_synthesizer is held under a more general type, hence the cast. Before the first use it is
    // null, the cast gives null, and the answer is false.
    auto *speech = qobject_cast<QTextToSpeech *>(m_synthesizer.data());
    return speech && speech->state() == QTextToSpeech::Speaking;
}

void QYLPDFPageView::speak()
{
    auto *speech = qobject_cast<QTextToSpeech *>(m_synthesizer.data());
    // Stopping comes before the selection check, so running speech can be ended even when the text
    // is no longer selected.
    if (speech && speech->state() == QTextToSpeech::Speaking) {
        speech->stop();
        return;
    }
    if (!m_page || !m_page->hasSelection() || !speechAvailable()) return;
    if (!speech) {
        // The synthesizer is created on first use, reused afterwards and deleted with the page
        // view as its child.
        speech = new QTextToSpeech(this);
        m_synthesizer = speech;
    }
    // Halfway between the slowest rate (-1) and the normal one (0).
    speech->setRate((-1.0 + 0.0) / 2);
    speech->say(m_page->extractSelectionText());
}

namespace {
QYLPDFPageView::DictionaryProvider &dictionaryProviderSlot()
{
    // One provider is shared by all page views. A function-local static is built on first use, so
    // setting it early doesn't depend on the order in which globals are initialised. While it is
    // empty, canPerformAction refuses "define:".
    static QYLPDFPageView::DictionaryProvider provider;
    return provider;
}
}

void QYLPDFPageView::setDictionaryProvider(DictionaryProvider provider) { dictionaryProviderSlot() = std::move(provider); }

const QYLPDFPageView::DictionaryProvider &QYLPDFPageView::dictionaryProvider() { return dictionaryProviderSlot(); }

void QYLPDFPageView::addMarkup(const QString &event, QYLPDFAnnotationPtr (*build)(const std::shared_ptr<QYLPDFPage> &))
{
    if (!m_page || !m_page->hasSelection()) return;
    AnalyticsHelper::trackEvent(event);
    // The builder reads the page's current selection, as does the text stored as Contents, so the
    // selection must last until both are done.
    const QYLPDFAnnotationPtr markup = build(m_page);
    if (!markup) return;
    markup->setObject(m_page->extractSelectionText(), QStringLiteral("Contents"));
    // The markup takes the style last chosen for its tool.
    QYLAnnotToolbarController::restorePrevSelectedValue(markup);
    // If the page refuses the markup the selection stays, and neither the delegate nor the drawing
    // hears of it.
    if (!m_page->addAnnotation(markup)) return;
    if (m_pageDelegate) m_pageDelegate->pageViewDidAddAnnotation(this, markup);
    // From here the markup stands in for the selection: the highlight goes, the markup is drawn,
    // and the delegate is then told of a tap on it, as if the user had picked it.
    m_page->clearSelection();
    redrawAnnotationInBackground(markup);
    if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, markup);
}

// These four differ only in the event name and the builder; the shared steps and their order are
// in addMarkup.
void QYLPDFPageView::highlight() { addMarkup(QStringLiteral("MakeHighlightBySelection"), &QYLAnnotationBuilder::highlightAnnotationInPage); }
void QYLPDFPageView::strikeOut() { addMarkup(QStringLiteral("MakeStrikeoutBySelection"), &QYLAnnotationBuilder::strikeoutAnnotationInPage); }
void QYLPDFPageView::underline() { addMarkup(QStringLiteral("MakeUnderlineBySelection"), &QYLAnnotationBuilder::underlineAnnotationInPage); }
void QYLPDFPageView::squiggly() { addMarkup(QStringLiteral("MakeSquigglyBySelection"), &QYLAnnotationBuilder::squigglyAnnotationInPage); }

void QYLPDFPageView::extendMarkup(const QString &event,
                                  QYLPDFAnnotationPtr (*build)(const std::shared_ptr<QYLPDFPage> &, QList<QYLPDFAnnotationPtr> *))
{
    if (!m_page || !m_page->hasSelection()) return;
    AnalyticsHelper::trackEvent(event);
    QList<QYLPDFAnnotationPtr> merged;
    const QYLPDFAnnotationPtr result = build(m_page, &merged);
    // The builder fills the list with the annotations it merged. The delegate hears of it only
    // when something was merged, with both the merged ones and the result in hand; the redraw and
    // the clearing of the selection happen either way.
    if (result && !merged.isEmpty() && m_pageDelegate) m_pageDelegate->pageViewDidMergeAnnotations(this, merged, result);
    redrawTextMarkupAnnots();
    m_page->clearSelection();
}

void QYLPDFPageView::extendHighlight() { extendMarkup(QStringLiteral("ExtendHilight"), &QYLAnnotationBuilder::extendHighlightAnnotationInPage); }
void QYLPDFPageView::extendStrikeOut() { extendMarkup(QStringLiteral("ExtendStrikeout"), &QYLAnnotationBuilder::extendStrikeoutAnnotationInPage); }
void QYLPDFPageView::extendUnderline() { extendMarkup(QStringLiteral("ExtendUnderline"), &QYLAnnotationBuilder::extendUnderlineAnnotationInPage); }
void QYLPDFPageView::extendSquiggly() { extendMarkup(QStringLiteral("ExtendSquiggly"), &QYLAnnotationBuilder::extendSquigglyAnnotationInPage); }

void QYLPDFPageView::createLink()
{
    if (!m_page || !m_page->hasSelection()) return;
    // The link starts out pointing at page 0, the first page, with a mid-grey border colour (127 /
    // 255 is about 0.5). The delegate is told last, once the link is on the page and drawn.
    const QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(
        m_page->boundSelectionRect(), QVariant::fromValue(qint64(0)), m_page, QYLColor::rgb(127 / 255.0, 127 / 255.0, 127 / 255.0), 1);
    if (!link || !m_page->addAnnotation(link)) return;
    redrawLinkAnnots();
    m_page->clearSelection();
    if (m_pageDelegate) m_pageDelegate->pageViewDidCreateLinkAnnotation(this, link);
}

void QYLPDFPageView::addBookmark()
{
    if (m_pageDelegate) m_pageDelegate->pageViewAddBookmark(this);
}

// ---- signatures, paste, ink writing ------------------------------------------------------

void QYLPDFPageView::mySignatureAtPoint(const QPointF &pagePoint)
{
    const QByteArray stored = UserDefaults::standard().objectForKey(QStringLiteral("QYLCurrentSignature")).toByteArray();
    // Without a stored signature, or without a page to put it on, the delegate is asked to take
    // over at the same point. This differs from the custom signature in onTap, where a missing one
    // places nothing.
    if (stored.isEmpty() || !m_page) {
        if (m_pageDelegate) m_pageDelegate->pageViewAddMySignatureAtTouchPoint(this, pagePoint);
        return;
    }
    const QYLPDFAnnotationPtr signature =
        QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(pagePoint, QYLColor::rgb(1, 0, 0), 2, stored, m_page);
    // A signature that couldn't be built or added ends here, so undo is never registered for
    // something that is not on the page.
    if (!signature || !m_page->addAnnotation(signature)) return;
    if (m_pageDelegate) m_pageDelegate->pageViewRegisterUndoForAddMySignatureAction(this, signature);
    if (m_pageDelegate) m_pageDelegate->pageViewDidTap(this, signature);
}

void QYLPDFPageView::customSignatureAtPoint(const QPointF &pagePoint)
{
    if (m_pageDelegate) m_pageDelegate->pageViewAddCustomSignatureAtTouchPoint(this, pagePoint);
}

void QYLPDFPageView::drawInkAtPoint(const QPointF &pagePoint)
{
    if (m_pageDelegate) m_pageDelegate->startZoomInWritingAtPoint(pagePoint, this);
}

void QYLPDFPageView::showSignatureMenuInTargetRect(const QRectF &rect)
{
    // The point is kept in page coordinates, so it still marks the same spot if the page is
    // scrolled or zoomed before a row is chosen.
    m_menuPoint = pagePointAt(rect.center());
    for (const QPointer<QAction> &a : std::as_const(m_menuActions))
        if (a) a->deleteLater();
    m_menuActions.clear();
    QList<QAction *> actions;
    for (const auto &[title, selector] : { std::pair { "My Signature", "useSignature:" }, std::pair { "Custom Signature", "customSignature:" } }) {
        auto *action = new QAction(QYLLocalized(QString::fromLatin1(title)), this);
        action->setData(QString::fromLatin1(selector));
        actions << action;
        m_menuActions << action;
    }
    becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    menu.setMenuItems(actions);
    menu.setTargetRect(rect.toAlignedRect(), this);
    menu.setMenuVisible(true, true);
}

// These wrappers give the table its argument-free form and pass on the point last stored in
// m_menuPoint, so that point must be set before one of them runs.
void QYLPDFPageView::useSignature() { mySignatureAtPoint(m_menuPoint); }
void QYLPDFPageView::customSignature() { customSignatureAtPoint(m_menuPoint); }
void QYLPDFPageView::pasteAnnotation() { pasteAnnotationAtPoint(m_menuPoint); }
void QYLPDFPageView::inkWriting() { drawInkAtPoint(m_menuPoint); }

void QYLPDFPageView::pageViewDidEditAnnotation(QYLPDFAnnotationPtr)
{
    // Text selection and annotation editing don't go together, so an edit drops the selection.
    // During background rendering the page is left alone.
    if (!isRenderingInBackground() && m_page && m_page->hasSelection()) m_page->clearSelection();
}

QRectF QYLPDFPageView::zoomRectForScale(double scale, const QPointF &center) const
{
    // The result is the area that fills the view at the given scale, centred on the point. For an
    // 800 by 600 view, scale 2 and centre (400, 300) it is 400 by 300 with its corner at (200,
    // 150). The scale must not be zero.
    const QSizeF size(frame().width() / scale, frame().height() / scale);
    return QRectF(center.x() - size.width() / 2, center.y() - size.height() / 2, size.width(), size.height());
}
