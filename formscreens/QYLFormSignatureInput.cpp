// The filler's signature input: the sheets of a signature widget, the user's saved signature,
// the drawing screen's results, and the sheets shared with the icon input.
#include "formscreens/QYLFormInteractive.h"

#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "widgets/QYLActionSheet.h"

#include <QToolBar>
#include <QGuiApplication>
#include <QInputMethod>

namespace {

void markEditing(const std::shared_ptr<QYLFormWidget> &widget)
{
    // A null widget, or one that is not a field widget, fails the cast and is left unmarked.
    if (auto *w = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(widget.get())) w->setIsEditing(true);
}

void postValueChanged(const QYLFormWidget *widget)
{
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"), NotificationCenter::objectFor(widget));
}

} // namespace

// ---- sheets ----------------------------------------------------------------------------------------

QYLActionSheet *QYLFormInteractive::newSheet(int tag, const QList<QString> &titles)
{
    // One sheet at a time: an older one is dismissed before its replacement is built.
    if (m_sheet) m_sheet->dismiss();
    auto *sheet = new QYLActionSheet(QString(), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("FormSheet%1").arg(tag));
    // The button handlers live in the sheet, so they hold this object weakly and do nothing once
    // it is gone.
    QPointer<QYLFormInteractive> self(this);
    // Each handler captures the index by value, so it keeps its own position: "My Signature"
    // reports 0 and "Custom Signature" reports 1, the numbers that
    // actionSheetDidDismissWithButtonIndex tests.
    int index = 0;
    for (const QString &title : titles) {
        sheet->addButtonWithTitle(QYLLocalized(title), QImage(), [self, tag, index] {
            if (self) self->actionSheetDidDismissWithButtonIndex(tag, index);
        });
        ++index;
    }
    m_sheet = sheet;
    m_sheetTag = tag;
    return sheet;
}

void QYLFormInteractive::presentSheet(QYLActionSheet *sheet, int tag, QYLPDFPageView *pageView)
{
    (void)tag;
    QWidget *host = pageView ? static_cast<QWidget *>(pageView) : viewerView();
    if (!sheet || !host) return;
    // A phone shows the sheet in the host view and needs no anchor, so no pin is made there.
    if (DeviceProfile::current().isPhone()) {
        sheet->showInView(host);
        return;
    }
    // The sheet points at a pin over the widget, which goes with the sheet.
    auto *pin = new QWidget(host);
    pin->setObjectName(QStringLiteral("FormSheetPin"));
    // The pin lies over the widget, so it must let mouse events through to the page.
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The caller sets m_widgetRectInPage first, as showSignMenu does. Rounding goes outwards so
    // the pin covers the whole widget: x 10.4 with width 30.2 becomes 10 to 41.
    const QRect anchor = m_widgetRectInPage.toAlignedRect();
    // An empty rectangle still needs something to point at, so the pin becomes one pixel at its
    // top left corner.
    pin->setGeometry(anchor.isEmpty() ? QRect(anchor.topLeft(), QSize(1, 1)) : anchor);
    pin->show();
    connect(sheet, &QObject::destroyed, pin, &QObject::deleteLater);
    sheet->presentFromPinView(pin, host, true);
}

void QYLFormInteractive::actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex)
{
    if (buttonIndex < 0) return;
    // This copy keeps the widget alive through the whole case, even if the selection changes
    // meanwhile.
    const std::shared_ptr<QYLFormWidget> widget = m_selectedWidget;
    switch (tag) {
    case kSignKindSheetTag: {
        // The selection is checked again, since it is read when the button is pressed and not when
        // the sheet was made.
        if (!dynamic_cast<QYLFormWidgetSign *>(widget.get())) return;
        if (buttonIndex == 0) {
            // "My Signature" reuses the stored archive when signatureFromArchive accepts it. With
            // nothing stored, or with an archive it rejects, the drawing screen opens in mode 0
            // instead.
            const QByteArray stored =
                UserDefaults::standard().objectForKey(QString::fromLatin1(QYLSignatureController::kSignatureKey)).toByteArray();
            if (const std::optional<QVariantMap> signature = signatureFromArchive(stored)) {
                storeSignature(widget, *signature);
                return;
            }
            presentSignatureController(0);
        } else if (buttonIndex == 1) {
            presentSignatureController(1);
        }
        return;
    }
    case kSignDeleteSheetTag: {
        auto *sign = dynamic_cast<QYLFormWidgetSign *>(widget.get());
        if (!sign || buttonIndex != 0) return;
        // The signature is removed first, so that the page update, the redraw and the notification
        // below all see the widget without it.
        sign->deleteSign();
        const QYLPDFAnnotationPtr annotation = sign->annot();
        // An annotation can be absent or have no page; the page update is then skipped, but the
        // redraw and the notification still follow.
        if (const std::shared_ptr<QYLPDFPage> page = annotation ? annotation->page() : nullptr) {
            page->updateAnnotation(annotation);
            page->updateFormChangeIntoDatabase();
        }
        redrawPage(activePageView());
        postValueChanged(sign);
        return;
    }
    case kIconSourceSheetTag: chooseIconSource(buttonIndex); return;
    case kIconSizeSheetTag: chooseIconSize(buttonIndex); return;
    default: return;
    }
}

// ---- signatures ------------------------------------------------------------------------------------

void QYLFormInteractive::processWidgetSign(const std::shared_ptr<QYLFormWidget> &widget, QYLPDFPageView *pageView)
{
    // The widget is marked, selected and redrawn at once, while the menu waits for a timer. The
    // selection must be set before the timer fires, because the closure compares it with the
    // widget captured here.
    markEditing(widget);
    m_selectedWidget = widget;
    redrawPage(pageView);
    QPointer<QYLFormInteractive> self(this);
    QPointer<QYLPDFPageView> view(pageView);
    const auto show = [self, view, widget] {
        // Only for the widget still selected on that page.
        if (self && view && self->m_selectedWidget == widget) self->showSignMenu(view);
    };
    if (m_keyboardHeight > 0) {
        // The keyboard goes down first.
        if (QWidget *overlay = overlayView()) overlay->clearFocus();
        if (QInputMethod *input = QGuiApplication::inputMethod()) input->hide();
        // The menu waits 300 ms after the keyboard is told to hide; the closure checks the
        // selection again, as it can change in that time.
        ClockTimer::singleShot(300, this, show);
        return;
    }
    ClockTimer::singleShot(0, this, show);
}

void QYLFormInteractive::showSignMenu(QYLPDFPageView *pageView)
{
    auto *sign = dynamic_cast<QYLFormWidgetSign *>(m_selectedWidget.get());
    if (!sign || !pageView) return;
    // The anchor is computed just before the sheet is presented, because presentSheet places its
    // pin from it.
    m_widgetRectInPage = pageView->convertPageRectToScreenRect(sign->rect());
    // A signed widget only offers deletion; an unsigned one offers the two ways to sign. newSheet
    // also sets m_sheetTag, which the next call reads.
    QYLActionSheet *sheet = sign->hasSign() ? newSheet(kSignDeleteSheetTag, { QStringLiteral("Delete") })
                                            : newSheet(kSignKindSheetTag, { QStringLiteral("My Signature"), QStringLiteral("Custom Signature") });
    presentSheet(sheet, m_sheetTag, pageView);
}

// Gate for every signature archive, stored or fresh from the screen: it must unarchive to a
// dictionary whose Subtype is Ink and whose Rect has four numbers. A Rect of 10, 20, 110, 60
// passes; 10, 20, 110 gives nullopt.
std::optional<QVariantMap> QYLFormInteractive::signatureFromArchive(const QByteArray &data)
{
    if (data.isEmpty()) return std::nullopt;
    bool ok = false;
    // Only the PDF values' archive classes are read.
    const QVariant value = QYLPDFValue::unarchive(data, &ok);
    if (!ok || !QYLPDFValue::isDictionary(value)) return std::nullopt;
    const QVariantMap dict = value.toMap();
    if (QYLPDFValue::content(dict.value(QStringLiteral("Subtype"))) != QLatin1String("Ink")) return std::nullopt;
    const QVariantList rect = QYLPDFValue::arrayOf(dict.value(QStringLiteral("Rect")));
    if (rect.size() != 4) return std::nullopt;
    for (const QVariant &n : rect)
        if (!QYLPDFValue::isNumber(QYLPDFValue::resolved(n))) return std::nullopt;
    return dict;
}

void QYLFormInteractive::storeSignature(const std::shared_ptr<QYLFormWidget> &widget, const QVariantMap &signature)
{
    auto *sign = dynamic_cast<QYLFormWidgetSign *>(widget.get());
    // A null widget or one of another kind stores nothing and posts no change.
    if (!sign) return;
    sign->saveSignatureWithData(signature);
    const QYLPDFAnnotationPtr annotation = sign->annot();
    // The page takes the new annotation before the redraw.
    if (const std::shared_ptr<QYLPDFPage> page = annotation ? annotation->page() : nullptr) page->updateAnnotation(annotation);
    redrawPage(activePageView());
    postValueChanged(sign);
}

void QYLFormInteractive::presentSignatureController(int mode)
{
    QYLPDFDocumentController *controller = documentController();
    if (!controller) return;
    auto *screen = new QYLSignatureController(mode);
    screen->setObjectName(QStringLiteral("FormSignatureController"));
    screen->setPageView(activePageView());
    screen->setDelegate(this);
    QPointer<QYLPDFDocumentController> viewer(controller);
    QPointer<QYLSignatureController> weak(screen);
    // Either side may be gone when the screen is dismissed, so both are held weakly. The viewer
    // normally closes the screen; without a viewer the screen deletes itself.
    screen->setDismissHandler([viewer, weak](bool) {
        if (viewer) viewer->signatureControllerDidCancel(weak);
        else if (weak) weak->deleteLater();
    });
    m_signatureController = screen;
    controller->presentModalViewController(screen, true);
}

// The signature goes to the widget selected now, not to one remembered when the screen opened.
// Data that signatureFromArchive rejects leaves the widget as it was.
void QYLFormInteractive::signatureControllerCreateMySignatureDoneWithData(QYLSignatureController *, const QByteArray &data)
{
    // The screen has saved the signature and closes itself.
    if (const std::optional<QVariantMap> signature = signatureFromArchive(data)) storeSignature(m_selectedWidget, *signature);
}

void QYLFormInteractive::signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller,
                                                                                   const QByteArray &data, const QPointF &)
{
    if (const std::optional<QVariantMap> signature = signatureFromArchive(data)) storeSignature(m_selectedWidget, *signature);
    // The screen is closed whether or not the data was accepted, through the viewer when there is
    // one.
    if (QYLPDFDocumentController *viewer = documentController()) viewer->signatureControllerDidCancel(controller);
    else if (controller) controller->deleteLater();
}
