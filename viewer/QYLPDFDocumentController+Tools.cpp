// The viewer's tools: the dispatch of a tool tag into a new annotation and its editor, tips,
// image and named stamps, the favourites and stamp screens, the end of link creation, and
// the undo and redo buttons.
#include "viewer/QYLPDFDocumentController.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/editors/QYLUndoManager.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "foundation/QYLGlobalState.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLToast.h"
#include "frame/UtilUI.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLCameraCaptureController.h"
#include "tools/QYLSoundPlayerController.h"
#include "tools/QYLStampStyleController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QImageReader>
#include <QBuffer>
#include <QSaveFile>

namespace {
// Holds the source sheet's anchor in the user defaults while the sheet is open.
// toolBarDidShowImageStampPicker() writes it on devices other than phones, and
// actionSheetDidDismissWithButtonIndex() reads and clears it.
const QString kStampImagePositionKey = QStringLiteral("QYLStampImagePositionKey");

// Tips are shown at most this many times per tool and process run.
constexpr int kMaxTipShows = 3;
// Keyed by tool tag and shared by all viewers in the process. A tag that has no entry yet starts
// at 0 on first access.
QHash<int, int> &tipCounters()
{
    static QHash<int, int> counters;
    return counters;
}
// Image stamps and named stamps do not use the counters: each has a flag, so its tip appears once
// per run.
bool g_imageTipShown = false;
bool g_namedStampTipShown = false;

// The stamp the Stamp tool places: the one last picked in the stamp chooser in this run, else
// the stamp a stamp without a name shows. A stamp is never made without a name: the file
// would hold "/Name /", which no style answers once the document is read again.
QString &lastPickedStampName()
{
    static QString name;
    return name;
}
QString stampToolName()
{
    // Gives "Draft" until a stamp has been picked, so the result is never empty and can be used as
    // a stamp name as it is.
    const QString &picked = lastPickedStampName();
    return picked.isEmpty() ? QStringLiteral("Draft") : picked;
}

// The tool table: the analytics event and the tip of each tag (none: nullptr).
struct ToolEntry {
    const char *event;
    const char *tip;
};
// A null member switches that part off: tag 9 shows a tip but sends no event. Tags not listed,
// among them the signature tools 12 and 19, get neither.
ToolEntry toolEntry(int tag)
{
    switch (tag) {
    case -4: return { "MakeHighlightByDragging", "Drag over text or Tap any word to highlight" };
    case -3: return { "MakeUnderlineByDragging", "Drag over text or Tap any word to underline" };
    case -2: return { "MakeStrikeoutByDragging", "Drag over text or Tap any word to cross out" };
    case -1: return { "MakeSquigglyByDragging", "Drag over text or Tap any word to squiggle" };
    case 0: return { "MakeLine", "Drag to make a line" };
    case 1: return { "MakeRect", "Drag to make a rectangle" };
    case 2: return { "MakeOval", "Drag to make an oval" };
    case 3: return { "MakeInk", "Drag your finger to draw. Use two fingers to scroll and zoom." };
    case 4: return { "MakeFreeText", "Drag a rectangle for RTF Freetext or Touch anywhere for a plain Freetext." };
    case 5: return { "MakeStickyNote", "Tap where you want to make a Note." };
    case 6: return { "MakeSound", "Tap where you want to place a sound annotation" };
    case 7: return { "MakePolygon", "Tap to make points, then tap Done to finish the polygon" };
    case 8: return { "MakePolyline", "Tap to make points, then tap Done to finish the Polyline" };
    case 9: return { nullptr, "Drag a rectangle to create the link's boundary." };
    case 13: return { "InkUseEraserTool", "Draw a line or path cross/over Inks/Pen Highlithers to erase" };
    case 14: return { "InkUseLassoTool", "Draw a path over Inks to select." };
    case 15: return { "MakeFreeText", "Drag a rectangle to create a RTF Callout or Touch anywhere to create a plain Callout." };
    case 16: return { "MakeStamp", "Tap where you want to place a stamp" };
    case 17: return { "MakeStamp", "Tap where you want to place an image" };
    case 20: return { "MakeInk", "Drag your finger to highlight. Use two fingers to scroll and zoom." };
    default: return { nullptr, nullptr };
    }
}

// The components run from 0 to 1, which is why colours known as bytes are written below as
// fractions such as 122.0 / 255.
QYLColor rgb(double r, double g, double b) { return QYLColor::rgb(r, g, b); }
// "No colour": an invalid colour, written as an empty "C".
QYLColor noColor() { return QYLColor::fromComponents(QYLColor::Model::RGB, {}); }

// The image picked for a stamp, read under the stamp pictures' allocation limit: the
// header's size first, so a picture too large to hold is never decoded.
QImage readPickedImage(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so a photo taken with the camera turned comes
    // out upright.
    reader.setAutoTransform(true);
    return QYLStampDrawer::readImageWithinLimit(reader);
}
}

// Also forgets the picked stamp, so the stamp name falls back to "Draft" as in a fresh run.
void QYLPDFDocumentController::resetToolTipsForTesting()
{
    tipCounters().clear();
    g_imageTipShown = false;
    g_namedStampTipShown = false;
    lastPickedStampName().clear();
}

// Only builds the path. The folder is created when the first picture is written to it.
QString QYLPDFDocumentController::customStampFolder() { return QDir(AppPaths::library()).filePath(QStringLiteral("stamps")); }

void QYLPDFDocumentController::showTip(int tag, const char *tip)
{
    // Returns before counting, so a tool without a tip, or one used while tips are off, does not
    // use up any of its showings.
    if (!tip || !m_bEnableTips) return;
    if (tag == 17) {
        if (g_imageTipShown) return;
        g_imageTipShown = true;
    } else {
        // The reference points into the table, so the increment is kept. With a limit of 3 the tip
        // appears at counts 0, 1 and 2, and from the fourth use on the tool is silent.
        int &count = tipCounters()[tag];
        if (count >= kMaxTipShows) return;
        ++count;
    }
    QYLToast::showMessage(this, QYLLocalized(tip));
}

void QYLPDFDocumentController::dismissViewerPopover(bool animated)
{
    if (!m_wepopoverController) return;
    // The member is cleared before the popover is told to close. A call that comes back here
    // during the dismissal finds nothing to do, and a popover opened meanwhile is not overwritten
    // by a late reset.
    QPointer<QYLPopoverController> popover = m_wepopoverController;
    m_wepopoverController = nullptr;
    popover->dismissPopoverAnimated(animated);
}

// ---- dispatch -----------------------------------------------------------------------------------

void QYLPDFDocumentController::toolBarDidCallActionAtIndex(int tag) { toolBarDidCallActionAtIndex(tag, std::nullopt); }

// An entry without "annotData" gives an empty map, which ends up the same as choosing the tool
// from the plain toolbar.
void QYLPDFDocumentController::toolBarDidCallFavoritesActionAtIndex(int tag, const QVariantMap &entry)
{
    toolBarDidCallActionAtIndex(tag, entry.value(QStringLiteral("annotData")).toMap());
}

// Handles a tool choice in a fixed order: close the picker, give the page the focus, send the
// event, branch off for signatures, show the tip, commit the open editor, then build an empty
// annotation and present its editor. The favourite's saved settings, if any, travel with the
// annotation.
void QYLPDFDocumentController::toolBarDidCallActionAtIndex(int tag, const std::optional<QVariantMap> &favoriteDict)
{
    if (DeviceProfile::current().isTablet()) dismissViewerPopover(true);
    // The keyboard goes back to the page from the picker that chose the tool.
    focusPage();

    const ToolEntry entry = toolEntry(tag);
    if (entry.event) AnalyticsHelper::trackEvent(QString::fromLatin1(entry.event));

    // The signature tools leave the open editor as it is.
    if (tag == 12) {
        // With a stored signature the next tap places it, so only the waiting state is set.
        // Without one the signature screen comes first, with no page view and no real point, since
        // nothing has been tapped yet.
        if (UserDefaults::standard().objectForKey(QStringLiteral("QYLCurrentSignature")).isValid()) {
            QYLToast::showMessage(this, QYLLocalized("Tap where you want to place your signature"));
            m_waitState = 1;
        } else {
            pageViewAddMySignatureAtTouchPoint(nullptr, QPointF(0, 0));
        }
        return;
    }
    if (tag == 19) {
        pageViewAddCustomSignatureAtTouchPoint(nullptr, QPointF(0, 0));
        return;
    }
    showTip(tag, entry.tip);

    // The open editor is committed before the new annotation is built, so its changes are kept and
    // two editors never compete for the active place.
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->doDone(nullptr);

    // Stays null for a tag the switch does not know. The method then ends early, though the editor
    // that was open has already been committed.
    std::shared_ptr<QYLPDFAnnotation> annotation;
    const QYLColor red = rgb(1, 0, 0);
    switch (tag) {
    case -4: annotation = QYLAnnotationBuilder::highlightAnnotationInPage(nullptr); break;
    case -3: annotation = QYLAnnotationBuilder::underlineAnnotationInPage(nullptr); break;
    case -2: annotation = QYLAnnotationBuilder::strikeoutAnnotationInPage(nullptr); break;
    case -1: annotation = QYLAnnotationBuilder::squigglyAnnotationInPage(nullptr); break;
    case 0:
        // The start and end points and the rectangles below are empty because nothing has been
        // drawn yet; colour and width are the tool's defaults.
        annotation = QYLAnnotationBuilder::lineAnnotationWithStartPoint(QPointF(0, 0), QPointF(0, 0), rgb(0, 122.0 / 255, 1), 2);
        break;
    case 1: annotation = QYLAnnotationBuilder::shapeAnnotationWithRect(QRectF(), red, 2, QStringLiteral("Square")); break;
    case 2: annotation = QYLAnnotationBuilder::shapeAnnotationWithRect(QRectF(), red, 2, QStringLiteral("Circle")); break;
    case 3: annotation = QYLAnnotationBuilder::inkAnnotationWithColor(rgb(0.2, 58.0 / 255, 67.0 / 255), 2); break;
    case 4: annotation = QYLAnnotationBuilder::textAnnotationWithRect(QRectF(), noColor(), 0, QString()); break;
    case 5: annotation = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(), QString()); break;
    case 6:
        // The shared player stops and a running recording is kept.
        QYLSoundPlayerController::shareInstance().stop();
        // Runs whether or not something records, as stopSoundRecording() returns at once without a
        // recorder. The earlier sound is therefore settled before the new annotation exists.
        stopSoundRecording(false);
        annotation = QYLAnnotationBuilder::soundAnnotationWithRect(QRectF(), rgb(1, 1, 0), QStringLiteral("Speaker"));
        break;
    case 7: annotation = QYLAnnotationBuilder::polygonAnnotationWithColor(red, 2); break;
    case 8: annotation = QYLAnnotationBuilder::polyLineAnnotationWithColor(red, 2); break;
    case 9: {
        // The link is built with the page in view, or with none when no page view is current.
        QYLPDFPageView *pv = currentPageView();
        annotation = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(), QVariant(), pv ? pv->page() : nullptr,
                                                                  rgb(127.0 / 255, 127.0 / 255, 127.0 / 255), 1);
        break;
    }
    case 13: annotation = QYLAnnotationBuilder::eraseAnnotation(); break;
    case 14: annotation = QYLAnnotationBuilder::lassoAnnotation(); break;
    case 15:
        // The setting is written and flushed before the callout is built, so code that reads it
        // from then on finds the callout mode.
        UserDefaults::standard().setInteger(QStringLiteral("CalloutTextCreation"), 1);
        UserDefaults::standard().synchronize();
        annotation = QYLAnnotationBuilder::freeTextCalloutAnnotationWithRect(QRectF(), noColor(), 1, QString());
        break;
    // An empty stamp: its editor asks for the stamp at the first tap, and the pick takes its
    // place, so no stamp without a name reaches the page.
    case 16: annotation = QYLAnnotationBuilder::stampAnnotationWithRect(QRectF(), rgb(1, 1, 0), QString()); break;
    case 17: annotation = QYLAnnotationBuilder::customStampAnnotationWithRect(QRectF()); break;
    case 20:
        // The highlighter pen is an ink annotation with other values: a wide pale yellow line, a
        // marker entry that tells it from plain ink, and an opacity of 0.75 in "CA". Its type is
        // still Ink, so it also goes through the zoom writing step below.
        annotation = QYLAnnotationBuilder::inkAnnotationWithColor(rgb(0.99, 0.93, 0.55), 12);
        annotation->setObject(QYLPDFValue::name(QStringLiteral("X")), QStringLiteral("InkHighlighter"));
        annotation->setObject(0.75, QStringLiteral("CA"));
        break;
    default: break;
    }
    if (!annotation) return;

    // Ends the wait for a signature tap that tag 12 may have started; otherwise the next tap could
    // still be taken for the signature.
    m_waitState = 0;
    // Marks an annotation that has no content yet. The same mark is set on the stamps created
    // further down, before their editors are made.
    annotation->setIsEmpty(true);
    // Without a favourite an empty map is stored, so no settings are carried over to the new
    // annotation.
    annotation->setSavedFavoriteDict(favoriteDict.value_or(QVariantMap()));
    // The editor covers the whole canvas, because the user may start drawing anywhere on it.
    // Before a canvas exists the rectangle is empty.
    QYLAnnotationEditor *editor =
        QYLEditorFactory::editorForAnnot(annotation, m_canvas ? QRectF(m_canvas->rect()) : QRectF(), nullptr, true);
    editor->presentEditorInDocument(this);

    // Must come after the editor is presented, since the manager is given m_activeAnnotationEditor
    // and not the local pointer.
    if (annotation->type() == QYLAnnotType::Ink) {
        if (m_zoomInManager) {
            m_zoomInManager->changeInkEditor(m_activeAnnotationEditor);
            // The zoomed writing pad (zoomView) redraws itself once it exists.
        } else {
            // The first ink tool creates the manager and shows its toolbar. The manager is kept in
            // the member, so later ink tools only hand it their new editor.
            m_zoomInManager = std::make_shared<QYLZoomInManager>(this);
            m_zoomInManager->showZoomInToolbar();
            m_zoomInManager->changeInkEditor(m_activeAnnotationEditor);
        }
    }
}

void QYLPDFDocumentController::startZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView)
{
    // The stored mode is switched off and flushed before the Ink tool starts, so the tool does not
    // begin with an older setting.
    UserDefaults::standard().setBool(QStringLiteral("ZoomInMode"), false);
    UserDefaults::standard().synchronize();
    // Choosing tag 3 opens an ink editor and creates the zoom manager if there is none yet, which
    // is why the manager is used only on the next line.
    toolBarDidCallActionAtIndex(3);
    if (m_zoomInManager) m_zoomInManager->beginZoomInWritingAtPoint(point, pageView);
}

// ---- signatures ---------------------------------------------------------------------------------

// The signature screens are presented from viewer/QYLPDFDocumentController+Links.cpp.

// ---- image stamps -------------------------------------------------------------------------------

void QYLPDFDocumentController::toolBarDidShowImageStampPicker(QWidget *view, const QRect &rect)
{
    // A second request while a sheet is open is ignored, so the first sheet and its stored anchor
    // stay as they are.
    if (m_imageStampSheet) return;
    auto *sheet = new QYLActionSheet(QString(), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("ImageStampSourceSheet"));
    QPointer<QYLPDFDocumentController> self(this);
    // Shared between the button handlers and the destroyed handler, which each hold a copy of the
    // pointer. A plain bool captured by value would not let one see what the other set.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [self, answered](int index) {
        *answered = true;
        if (self) self->actionSheetDidDismissWithButtonIndex(kImageStampSourceSheetTag, index);
    };
    sheet->addButtonWithTitle(QYLLocalized("Choose Existing"), QImage(), [answer] { answer(0); });
    // On a device without a camera the sheet offers only existing pictures, so index 1 cannot be
    // answered there.
    if (DeviceProfile::current().cameraAvailable)
        sheet->addButtonWithTitle(QYLLocalized("Take a photo"), QImage(), [answer] { answer(1); });
    // A sheet that goes without an answer reports -1. The shared handler needs this call even for
    // a cancel, because it is what clears the stored anchor.
    connect(sheet, &QObject::destroyed, this, [self, answered] {
        if (self && !*answered) self->actionSheetDidDismissWithButtonIndex(kImageStampSourceSheetTag, -1);
    });
    m_imageStampSheet = sheet;
    QWidget *host = m_rootView ? m_rootView : this;
    if (DeviceProfile::current().isPhone()) {
        sheet->showInView(host);
        return;
    }
    // A rectangle given with a view is in that view's coordinates and is converted; without a view
    // it is taken to be in the host's already.
    const QRect anchor = view ? ViewGeometry::convertRect(QRectF(rect), view, host).toAlignedRect() : rect;
    UserDefaults::standard().setObject(kStampImagePositionKey, QYLRectToNumberArray(QRectF(anchor)));
    UserDefaults::standard().synchronize();
    // The sheet points at a pin over the anchor, which goes with the sheet.
    auto *pin = new QWidget(host);
    pin->setObjectName(QStringLiteral("ImageStampSheetPin"));
    pin->setAttribute(Qt::WA_TransparentForMouseEvents);
    // An empty anchor would leave a pin without area, so it becomes one pixel at the same corner.
    pin->setGeometry(anchor.isEmpty() ? QRect(anchor.topLeft(), QSize(1, 1)) : anchor);
    pin->show();
    connect(sheet, &QObject::destroyed, pin, &QObject::deleteLater);
    sheet->presentFromPinView(pin, host, true);
}

// Turns the button into a rectangle in the host's coordinates and passes it on. Without a button
// the rectangle is empty; a picture chosen this way is not saved to the stamp folder.
void QYLPDFDocumentController::createCustomStampAnnotationWithImageByTakePhoto(bool camera, QWidget *fromButton)
{
    QWidget *host = m_rootView ? m_rootView : this;
    const QRect rect = fromButton ? ViewGeometry::convertRect(QRectF(fromButton->rect()), fromButton, host).toAlignedRect() : QRect();
    createCustomStampAnnotationWithImageByTakePhoto(camera, rect, false);
}

void QYLPDFDocumentController::createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save)
{
    (void)position;
    dismissViewerPopover(false);
    // Kept until the size sheet is answered, which is when the picture is final and can be
    // written. Each new pick sets it again, so a value left by a cancelled one does not carry
    // over.
    m_needSaveCustomStamp = save;
    // A picker still open is deleted at once, so its signals cannot deliver a picture for a
    // request that has been replaced.
    if (m_imagePicker) delete m_imagePicker.data();
    QPointer<QYLPDFDocumentController> self(this);
    if (camera) {
        auto *capture = new QYLCameraCaptureController(window());
        capture->setAttribute(Qt::WA_DeleteOnClose);
        // The camera hands over a finished image, so it skips the background read that a chosen
        // file goes through.
        connect(capture, &QYLCameraCaptureController::imageCaptured, this, [self](const QImage &image) {
            if (self) self->imagePickerControllerDidFinishPickingImage(image);
        });
        m_imagePicker = capture;
        capture->open();
        return;
    }
    auto *dialog = new QFileDialog(window(), QYLLocalized("Choose Existing"), QDir::homePath(),
                                   QYLLocalized("Images") + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff)"));
    dialog->setObjectName(QStringLiteral("ImageStampPicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        // Passes on just the path; the file is opened and decoded on another thread, so a large
        // picture does not block the window.
        if (self) self->imagePickerControllerDidFinishPickingFile(path);
    });
    m_imagePicker = dialog;
    dialog->open();
}

void QYLPDFDocumentController::imagePickerControllerDidFinishPickingFile(const QString &path)
{
    // Numbers the reads so that the latest pick wins. If file A gets 1 and file B gets 2 while A
    // is still being decoded, A's result finds 2 in the member and is dropped, even if it arrives
    // after B's.
    const quint64 token = ++m_imageReadToken;
    QPointer<QYLPDFDocumentController> self(this);
    DispatchQueue::global()->async([self, token, path] {
        const QImage image = readPickedImage(path);
        // The viewer is touched only after the return to the main thread, where it may have been
        // closed or destroyed in the meantime. The worker just carries the guarded pointer along.
        dispatchMainAsync([self, token, image] {
            if (!self || self->isClosed() || token != self->m_imageReadToken) return;
            if (image.isNull()) {
                UtilUI::displayAlertWithMessage(QYLLocalized("The image cannot be opened."), 0);
                return;
            }
            self->imagePickerControllerDidFinishPickingImage(image);
        });
    });
}

void QYLPDFDocumentController::imagePickerControllerDidFinishPickingImage(const QImage &image)
{
    if (image.isNull()) return;
    // Limits the picture to 1024 before the size question, so "Large" means this limited picture
    // and not the file's full size.
    m_selectedStampImage = VUQExtra::scaleWithMaxSize(image, 1024, VUQInterpolationQuality::Default);
    showImageSizeSheet();
}

void QYLPDFDocumentController::showImageSizeSheet()
{
    // Unlike the source sheet, an open sheet is replaced here: the question belongs to the picture
    // just picked.
    if (m_imageStampSheet) m_imageStampSheet->dismiss();
    auto *sheet = new QYLActionSheet(QString(), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("ImageStampSizeSheet"));
    QPointer<QYLPDFDocumentController> self(this);
    auto answered = std::make_shared<bool>(false);
    int index = 0;
    for (const char *title : { "Small Size", "Medium Size", "Large Size" }) {
        // The index is captured by value. A reference to the loop's counter would give each button
        // its final value, 3, and leave it dangling once this method returns.
        sheet->addButtonWithTitle(QYLLocalized(title), QImage(), [self, answered, index] {
            *answered = true;
            if (self) self->actionSheetDidDismissWithButtonIndex(kImageStampSizeSheetTag, index);
        });
        ++index;
    }
    // Closing the sheet without a choice is reported as -1, so the handler can put the pickers
    // away and place nothing.
    connect(sheet, &QObject::destroyed, this, [self, answered] {
        if (self && !*answered) self->actionSheetDidDismissWithButtonIndex(kImageStampSizeSheetTag, -1);
    });
    m_imageStampSheet = sheet;
    sheet->showInView(m_rootView ? m_rootView : this);
}

// The shared end of three sheets, told apart by tag. Buttons count from 0, and -1 stands for an
// image sheet that closed without an answer.
void QYLPDFDocumentController::actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex)
{
    if (tag == kSoundSaveSheetTag) {
        soundSaveSheetAnswered(buttonIndex);
        return;
    }
    if (tag == kImageStampSourceSheetTag) {
        // The anchor lives only while the sheet is open, whatever the answer.
        UserDefaults &defaults = UserDefaults::standard();
        // Read before it is cleared on the next line. On a phone no anchor was stored, and the
        // value only serves as the position passed on below.
        const QRectF anchor = QYLRectFromNumberArray(defaults.objectForKey(kStampImagePositionKey));
        defaults.setObject(kStampImagePositionKey, QVariant());
        defaults.synchronize();
        if (buttonIndex == 0 || buttonIndex == 1)
            createCustomStampAnnotationWithImageByTakePhoto(buttonIndex == 1, anchor.toAlignedRect(), false);
    } else if (tag == kImageStampSizeSheetTag) {
        if (DeviceProfile::current().isTablet()) dismissViewerPopover(true);
        if (m_imagePicker) m_imagePicker->close();
        // Comes after the popover and the picker are closed, so a cancel tidies up as well but
        // creates no stamp.
        if (buttonIndex < 0 || buttonIndex > 2 || m_selectedStampImage.isNull()) return;
        if (buttonIndex < 2) {
            // Small and Medium scale to a quarter and a half of the width in points: a picture
            // 1000 points wide is limited to 250 or 500. Large (2) skips this step and keeps the
            // picture as it was limited after the pick.
            const float width = float(VUQExtra::pointSize(m_selectedStampImage).width());
            const float maxSize = width * (buttonIndex == 0 ? 25 : 50) / 100;
            m_selectedStampImage = VUQExtra::scaleWithMaxSize(m_selectedStampImage, double(maxSize), VUQInterpolationQuality::Default);
        }
        if (m_needSaveCustomStamp) {
            // Cleared as it is used, so one request to save writes one picture.
            m_needSaveCustomStamp = false;
            // The block has a copy of its own; a write that fails (a full disk) leaves no file.
            const QImage picture = m_selectedStampImage.copy();
            const QString folder = customStampFolder();
            // Taken now and not in the background block, so the name shows when the user answered.
            // Three decimals keep the milliseconds: 1500.25 seconds gives stamp_1500.250.png.
            const double seconds = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
            DispatchQueue::global(DispatchQueue::Priority::Low)->async([picture, folder, seconds] {
                QDir().mkpath(folder);
                const QString path = QString::asprintf("%s/stamp_%.3f.png", folder.toUtf8().constData(), seconds);
                // The picture is encoded in memory first. If the encoding fails, the block ends
                // before a file has been opened.
                QByteArray png;
                QBuffer buffer(&png);
                if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) return;
                // QSaveFile writes to a temporary file and puts it under the final name only in
                // commit(), so a reader of the folder does not come across a half-written stamp.
                QSaveFile file(path);
                if (!file.open(QIODevice::WriteOnly)) return;
                if (file.write(png) != png.size()) {
                    file.cancelWriting();
                    return;
                }
                file.commit();
            });
        }
        // Does not wait for the file: the stamp is made from the image in memory, and a failed
        // save does not affect it.
        createCustomStampAnnotationWithImage(m_selectedStampImage);
    }
}

// Takes one of two ways. If the active stamp editor is waiting for a pick, it receives the picture
// and no new annotation is made; otherwise a new empty stamp is created, and its editor places it
// at the next tap.
void QYLPDFDocumentController::createCustomStampAnnotationWithImage(const QImage &image)
{
    // A stamp editor that asked for the picture places it where it asked.
    if (auto *stamp = qobject_cast<QYLStampEditor *>(m_activeAnnotationEditor.data()); stamp && stamp->isAwaitingPick()) {
        if (DeviceProfile::current().isTablet()) dismissViewerPopover(true);
        stamp->createCustomStampAnnotationWithImage(image);
        return;
    }
    if (DeviceProfile::current().isTablet()) dismissViewerPopover(true);
    AnalyticsHelper::trackEvent(QStringLiteral("MakeStamp"));
    if (m_bEnableTips) QYLToast::showMessage(this, QYLLocalized("Tap where you want to place your stamp"));
    // The open editor is committed first, as every other tool does.
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->doDone(nullptr);
    const std::shared_ptr<QYLPDFAnnotation> annotation = QYLAnnotationBuilder::customStampAnnotationWithRect(QRectF());
    annotation->setIsEmpty(true);
    QYLAnnotationEditor *editor =
        QYLEditorFactory::editorForAnnot(annotation, m_canvas ? QRectF(m_canvas->rect()) : QRectF(), nullptr, true);
    // The picture is set before the editor is presented, so the stamp already has its image when
    // the editor opens.
    if (auto *stamp = qobject_cast<QYLStampEditor *>(editor)) stamp->setStampImage(image);
    editor->presentEditorInDocument(this);
}

void QYLPDFDocumentController::createStampAnnotationWithName(const QString &name)
{
    AnalyticsHelper::trackEvent(QStringLiteral("MakeStamp"));
    if (m_bEnableTips && !g_namedStampTipShown) {
        g_namedStampTipShown = true;
        QYLToast::showMessage(this, QYLLocalized("Tap where you want to place the stamp"));
    }
    if (DeviceProfile::current().isTablet()) dismissViewerPopover(true);
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->doDone(nullptr);
    // Only a real name replaces the remembered one. An empty name leaves it as it is and uses it
    // for this stamp, or "Draft" if none has been picked in this run.
    if (!name.isEmpty()) lastPickedStampName() = name;
    const std::shared_ptr<QYLPDFAnnotation> annotation =
        QYLAnnotationBuilder::stampAnnotationWithRect(QRectF(), rgb(1, 1, 0), name.isEmpty() ? stampToolName() : name);
    // The stamp has its name already but no place on a page, so it still counts as empty when its
    // editor is made.
    annotation->setIsEmpty(true);
    QYLAnnotationEditor *editor =
        QYLEditorFactory::editorForAnnot(annotation, m_canvas ? QRectF(m_canvas->rect()) : QRectF(), nullptr, true);
    editor->presentEditorInDocument(this);
}

// ---- favourites and stamp screens ---------------------------------------------------------------

void QYLPDFDocumentController::toolBarDidChangeFavorite()
{
    if (m_rightToolBar) m_rightToolBar->refreshContent();
}

void QYLPDFDocumentController::toolBarDidShowHideFavorite()
{
    if (!m_rightToolBar) return;
    // Taken before the bar is shown or hidden, to find out afterwards whether its column changed.
    // If the width is the same, the page is not laid out again.
    const int column = m_rightToolBar->barWidth();
    if (QYLAnnotButtonFavoritesController::isShowFavoriteToolbar()) m_rightToolBar->forceShowToolBar();
    else m_rightToolBar->forceHideToolBar();
    // The page takes the bar's column, or gives it back, as after a resize.
    if (m_rightToolBar->barWidth() != column && m_rootView) {
        layoutRootChildren();
        // The root view itself keeps its size here, so the remembered size is cleared to make
        // canvasDidResize() treat the new layout as a change.
        m_lastRootSize = QSize();
        canvasDidResize();
    }
}

// The returned function may be called after the viewer has gone, in which case it does nothing. It
// closes a popover on a tablet and a modal screen elsewhere, which must match the way
// presentToolScreen() opens them.
std::function<void()> QYLPDFDocumentController::toolScreenDismissHandler()
{
    QPointer<QYLPDFDocumentController> self(this);
    return [self] {
        if (!self) return;
        if (DeviceProfile::current().isTablet()) self->dismissViewerPopover(true);
        else self->dismissModalViewControllerAnimated(true);
    };
}

// Shows a favourites or stamp screen inside a navigation controller, as a popover on a tablet and
// as a modal screen elsewhere. The anchor follows the same rule as for the image sheet: it is
// converted only if a view comes with it.
void QYLPDFDocumentController::presentToolScreen(QWidget *content, QWidget *view, const QRect &rect)
{
    QWidget *host = m_rootView ? m_rootView : this;
    const QRect anchor = view ? ViewGeometry::convertRect(QRectF(rect), view, host).toAlignedRect() : rect;
    dismissViewerPopover(false);
    auto *navigation = new QYLNavigationController(content);
    const std::function<void()> dismiss = toolScreenDismissHandler();
    // The anchor and the dismiss handler go to the screen itself, before it is shown, because the
    // viewer closes the wrapper around it and the screen needs a way to ask for that. Content of
    // another type is shown without them.
    if (auto *screen = qobject_cast<QYLAnnotButtonFavoritesController *>(content)) {
        screen->setPopupPosition(anchor);
        screen->setDismissHandler(dismiss);
    } else if (auto *stamps = qobject_cast<QYLStampStyleController *>(content)) {
        stamps->setPopupPosition(anchor);
        stamps->setDismissHandler(dismiss);
    }
    if (DeviceProfile::current().isTablet()) {
        auto *popover = new QYLPopoverController(navigation);
        if (qobject_cast<QYLStampStyleController *>(content)) popover->setPopoverContentSize(QSize(320, 460));
        popover->setDelegate(this);
        // Stored before it is presented, so that dismissViewerPopover() and the screen's dismiss
        // handler can find it.
        m_wepopoverController = popover;
        popover->presentPopoverFromRect(anchor, host, QYLPopoverController::ArrowAny, true);
    } else {
        presentModalViewController(navigation, true);
    }
}

void QYLPDFDocumentController::toolBarDidShowEditFavorite(QWidget *view, const QRect &rect)
{
    auto *screen = new QYLAnnotButtonFavoritesController;
    screen->setDelegate(this);
    presentToolScreen(screen, view, rect);
}

void QYLPDFDocumentController::toolBarDidShowStampOption(QWidget *view, const QRect &rect)
{
    auto *screen = new QYLStampStyleController;
    screen->setDelegate(this);
    presentToolScreen(screen, view, rect);
    m_stampController = nullptr;
}

// ---- the end of link creation -------------------------------------------------------------------

namespace {
// The open link editor of `link` hears the screen's answer first (its menu comes back).
void tellLinkEditor(QYLAnnotationEditor *editor, const std::shared_ptr<QYLPDFAnnotation> &link, bool editingMode)
{
    // The cast gives null for no editor as well as for another kind, and the pointer comparison
    // keeps the answer from an editor that is open on a different link.
    auto *linkEditor = qobject_cast<QYLLinkAnnotationEditor *>(editor);
    if (linkEditor && link && linkEditor->annotation() == link) linkEditor->createLinkScreenDidAnswer(editingMode);
}
}

void QYLPDFDocumentController::QYLCreateLinkControllerDidUpdateLinkAnnotation(const std::shared_ptr<QYLPDFAnnotation> &link,
                                                                               bool editingMode)
{
    tellLinkEditor(m_activeAnnotationEditor, link, editingMode);
    // When an existing link is edited, telling its editor is enough. What follows is for a new
    // link, which still has to be added and given its undo step.
    if (editingMode || !link) return;
    QYLPDFPageView *pv = currentPageView();
    std::shared_ptr<QYLPDFPage> page = pv ? pv->page() : link->page();
    // A link drawn with the Link tool is still its editor's: the editor's commit adds it now
    // that it has a target (and records the add step replaced below).
    if (m_activeAnnotationEditor && m_activeAnnotationEditor->annotation() == link) {
        // The editor's page wins over the one in view, as the user may have scrolled on while the
        // link screen was open. It is read before doDone(), after which the editor may no longer
        // be there.
        if (m_activeAnnotationEditor->page()) page = m_activeAnnotationEditor->page();
        m_activeAnnotationEditor->doDone(nullptr);
    }
    // Only a link its page holds gets the step: a refused add leaves nothing to undo.
    if (!m_undoManager || !page || !page->annotations().contains(link)) return;
    m_undoManager->registerUndoWithObject(link, page, 1, true);
}

void QYLPDFDocumentController::QYLCreateLinkControllerDidCancelCreateLinkAnnotation(const std::shared_ptr<QYLPDFAnnotation> &link,
                                                                                    bool editingMode)
{
    tellLinkEditor(m_activeAnnotationEditor, link, editingMode);
    if (editingMode || !link) return;
    if (m_activeAnnotationEditor) {
        // The open editor still owns the unfinished link, so cancelling it is enough. Without an
        // editor the link is taken off the current page directly and the page's links are redrawn.
        m_activeAnnotationEditor->doCancel(nullptr);
        return;
    }
    if (QYLPDFPageView *pv = currentPageView()) {
        if (pv->page()) pv->page()->removeAnnotation(link);
        pv->redrawLinkAnnots();
    }
}

// ---- undo and redo ------------------------------------------------------------------------------

void QYLPDFDocumentController::rightToolBarDidTapUndoButton()
{
    AnalyticsHelper::trackEvent(QStringLiteral("Undo"));
    if (m_bEnableTips) {
        QYLToastSettings &settings = QYLToastSettings::shared();
        // The duration belongs to settings shared by all toasts, so it is set to one second for
        // this message and put back straight afterwards; other tips keep their own length.
        const int duration = settings.durationMs;
        settings.durationMs = 1000;
        QYLToast::showMessage(this, QYLLocalized("Undo"));
        settings.durationMs = duration;
    }
    // Outside the tips block, so the step is undone even when tips are switched off.
    if (m_undoManager) m_undoManager->undo();
}

void QYLPDFDocumentController::rightToolBarDidTapRedoButton()
{
    AnalyticsHelper::trackEvent(QStringLiteral("Redo"));
    if (m_bEnableTips) {
        // The shared duration is borrowed and restored in the same way as for the undo message.
        QYLToastSettings &settings = QYLToastSettings::shared();
        const int duration = settings.durationMs;
        settings.durationMs = 1000;
        QYLToast::showMessage(this, QYLLocalized("Redo"));
        settings.durationMs = duration;
    }
    if (m_undoManager) m_undoManager->redo();
}

// The result tells whether a further undo is possible, not whether this one changed anything.
// After the last step has been undone it is false, the same as without an undo manager.
bool QYLPDFDocumentController::undoMarkupText()
{
    if (!m_undoManager) return false;
    m_undoManager->undoMarkupText(true);
    return m_undoManager->canUndo();
}

bool QYLPDFDocumentController::redoMarkupText()
{
    if (!m_undoManager) return false;
    m_undoManager->redoMarkupText(true);
    // Asked after the step, so it reports what is still left to redo.
    return m_undoManager->canRedo();
}

void QYLPDFDocumentController::documentDidRedrawAnnotationOfPage(qint64 page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                                                 bool markupText)
{
    // Pages that are not loaded have no view here and are skipped.
    for (QYLPDFPageView *pv : loadedPageViews())
        if (pv->pageNumber() == page) pv->redrawAnnotation(annotation);
    // For changes other than text markup, the open editor is committed after the redraw. The
    // buttons are updated last, so they reflect any undo step that the commit records.
    if (!markupText && m_activeAnnotationEditor) m_activeAnnotationEditor->doDone(nullptr);
    updateRedoUndoButtonState();
}

// ---- small hooks --------------------------------------------------------------------------------

void QYLPDFDocumentController::rightToolBarViewMenuControllerIfNeed()
{
    QYLPDFPageView *pv = currentPageView();
    // The menu belongs to a selection, so without a page or a selection it stays hidden. A menu
    // already on screen is left as it is.
    if (!pv || !pv->page() || !pv->page()->hasSelection()) return;
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    if (!menu.isMenuVisible()) menu.setMenuVisible(true, true);
}

// Unlike endSoundRecording(), this neither stores the sound nor cancels the annotation, since the
// undo is already taking it away.
void QYLPDFDocumentController::removeRecordingControllerIfNeed()
{
    // The sound's addition is undone: a recording for it stops and goes.
    if (QPointer<QYLRecordingAudioController> recorder = m_recorderController) {
        recorder->stopRecoding();
        recorder->hideRecodingIndicator();
        // The temporary file is removed here because this path hands it to no annotation. The
        // recorder has been stopped by then, so it is no longer writing to it.
        if (!recorder->recordedTmpFile().isEmpty()) QFile::remove(recorder->recordedTmpFile());
        m_recorderController = nullptr;
        recorder->deleteLater();
    }
    // Cleared even when no recorder was found, so the shared flag cannot stay on after the undo.
    QYLGlobalState::shareState().setRecordingSound(false);
}
