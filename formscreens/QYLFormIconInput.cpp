// The filler's button icon input: a push button's script asks for an icon; the user picks a
// picture (a file, or the camera where there is one) and a size, and the picture becomes the
// button's normal icon (/MK /I), a form XObject over the image that the engine writes.
#include "formscreens/QYLFormInteractive.h"

#include "PDFEngines/QYLPDFEngine.h"
#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "frame/UtilUI.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "tools/QYLCameraCaptureController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"

#include <QToolBar>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QImageReader>
#include <QThread>

namespace {

QYLFormButtonWidget *pushButton(const std::shared_ptr<QYLFormWidget> &widget)
{
    auto *button = dynamic_cast<QYLFormButtonWidget *>(widget.get());
    return button && button->btnType() == QYLFormFieldButton::PushButton ? button : nullptr;
}

} // namespace

void QYLFormInteractive::formFieldButtonDidImportIcon()
{
    // Only a script of this filler's push button, run on the main thread, has a widget to
    // take the icon; a script at the document's start or on the calculation queue has none.
    if (QThread::currentThread() != QCoreApplication::instance()->thread() || !m_runningButtonScript) return;
    if (!pushButton(m_selectedWidget)) return;
    m_iconWidget = m_selectedWidget;
    QStringList titles { QStringLiteral("Photo Library") };
    if (DeviceProfile::current().cameraAvailable) titles << QStringLiteral("Camera");
    presentSheet(newSheet(kIconSourceSheetTag, titles), kIconSourceSheetTag, activePageView());
}

void QYLFormInteractive::chooseIconSource(int index)
{
    if (!pushButton(m_iconWidget.lock()) || index < 0 || index > 1) return;
    if (m_imagePicker) delete m_imagePicker.data();
    QPointer<QYLFormInteractive> self(this);
    QWidget *parent = viewerView() ? viewerView()->window() : nullptr;
    if (index == 1) {
        auto *capture = new QYLCameraCaptureController(parent);
        capture->setObjectName(QStringLiteral("FormIconCamera"));
        capture->setAttribute(Qt::WA_DeleteOnClose);
        connect(capture, &QYLCameraCaptureController::imageCaptured, this, [self](const QImage &image) {
            if (self) self->imagePickerDidFinishPickingImage(image);
        });
        m_imagePicker = capture;
        capture->open();
        return;
    }
    auto *dialog = new QFileDialog(parent, QYLLocalized("Photo Library"), QDir::homePath(),
                                   QYLLocalized("Images") + QStringLiteral(" (*.png *.jpg *.jpeg *.bmp *.gif *.webp *.tif *.tiff)"));
    dialog->setObjectName(QStringLiteral("FormIconPicker"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &path) {
        if (self) self->imagePickerDidFinishPickingFile(path);
    });
    m_imagePicker = dialog;
    dialog->open();
}

void QYLFormInteractive::imagePickerDidFinishPickingFile(const QString &path)
{
    const quint64 token = ++m_imageReadToken;
    QPointer<QYLFormInteractive> self(this);
    DispatchQueue::global()->async([self, token, path] {
        // The header's size is checked first: a picture too large to hold is never decoded.
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage image = QYLStampDrawer::readImageWithinLimit(reader);
        dispatchMainAsync([self, token, image] {
            if (!self || token != self->m_imageReadToken) return;
            if (image.isNull()) {
                UtilUI::displayAlertWithMessage(QYLLocalized("The image cannot be opened."), 0);
                return;
            }
            self->imagePickerDidFinishPickingImage(image);
        });
    });
}

void QYLFormInteractive::imagePickerDidFinishPickingImage(const QImage &image)
{
    QYLFormButtonWidget *button = pushButton(m_iconWidget.lock());
    const QYLPDFAnnotationPtr annotation = button ? button->annot() : nullptr;
    if (image.isNull() || !annotation || !annotation->annotRef()) return;
    annotation->annotRef()->setIcon(VUQExtra::scaleWithMaxSize(image, 1024, VUQInterpolationQuality::Default));
    presentSheet(newSheet(kIconSizeSheetTag, { QStringLiteral("Small Size"), QStringLiteral("Medium Size"), QStringLiteral("Large Size") }),
                 kIconSizeSheetTag, activePageView());
}

void QYLFormInteractive::chooseIconSize(int index)
{
    if (m_imagePicker) m_imagePicker->close();
    const std::shared_ptr<QYLFormWidget> widget = m_iconWidget.lock();
    QYLFormButtonWidget *button = pushButton(widget);
    const QYLPDFAnnotationPtr annotation = button ? button->annot() : nullptr;
    const std::shared_ptr<QYLPDFDocument> doc = m_document.lock();
    if (index < 0 || index > 2 || !annotation || !annotation->annotRef() || !doc) return;
    const QYLIndirectObjectPtr object = annotation->annotRef();
    QImage picture = object->icon();
    if (picture.isNull()) return;
    if (index < 2) {
        const double width = VUQExtra::pointSize(picture).width();
        picture = VUQExtra::scaleWithMaxSize(picture, width * (index == 0 ? 25 : 50) / 100, VUQInterpolationQuality::Default);
    }
    m_importedIconPicture = picture;
    const QImage icon = button->iconImageFromOriginalImage(picture);
    if (icon.isNull()) return;
    object->setIcon(icon);
    QYLStreamObjectPtr stream;
    doc->inPDFEngineThreadSafe([&stream, &object, &icon](QYLPDFEngine &engine) { stream = engine.streamObjectFromAnnotation(object, icon); });
    if (!stream) return;
    QVariantMap mk = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK"))).toMap();
    mk.insert(QStringLiteral("I"), QYLPDFValue::fromObject(stream));
    annotation->setObject(mk, QStringLiteral("MK"));
    // The form writes its field tree back when it is stored: the field's own object of a
    // merged field and widget carries the icon too, as the page's annotation object does.
    const QYLFormField *field = button->field();
    if (const QYLIndirectObjectPtr own = field ? field->objectDict() : nullptr;
        own && own != object && own->num() == annotation->num() && own->gen() == annotation->gen())
        own->setValueForKey(QStringLiteral("MK"), mk);
    // Stored now, and handed to the engine with the page's changed widgets when filling ends.
    button->setModified(true);
    if (const std::shared_ptr<QYLPDFPage> page = annotation->page()) page->updateAnnotation(annotation);
    button->refreshDrawState();
    redrawPage(activePageView());
    NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"),
                                             NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(button)));
}
