#pragma once
// QYLFormInteractive: the form filler of one viewer, made by the viewer at the first tap on a
// form widget and kept for the life of the open document.
//
// A tap on a text widget opens an in-place input over it (a QLineEdit, or a QYLTextView for a
// multi-line field) in a holder on the page view (on the canvas in continuous mode). Every
// edit of a single-line input runs the field's keystroke script before it lands; the value
// is committed on focus loss and on Return, through the keystroke (commit) and validate
// scripts, into the form model, and "QYLFormFieldValueChanged" is posted so that the form
// runs its calculations. Date and time fields get a date and time wheel at the bottom in
// place of the keyboard. While a widget is filled a keyboard bar (Previous, Next, Reset
// Field, Done) sits above the keyboard or at the bottom of the viewer, the page scrolls the
// widget into view above it, and Previous, Next, Tab and Return move between fields (across
// loaded neighbour pages in continuous mode). Every way out of filling stores the page's
// changed widgets into the document's annotation cache.
//
// A tap on a check box or radio button toggles it and posts "QYLFormFieldValueChanged".
// A choice widget gets the choice entry screen in a popover beside it (on a tablet; the
// toolbar stays usable meanwhile), or its wheel at the bottom of the viewer with the bar
// sliding above it (on a phone). A rich-text field opens the rich-text screen over the window
// and stays selected after it. A push button's link, print and mail actions run, and its
// submit action sends the form (QYLFormSubmission). A signature widget offers the user's own
// or a custom signature, or its removal, in an action sheet; a push button whose script
// imports an icon asks for a picture and its size in action sheets and takes it as its /MK /I.
//
// Everything runs on the main thread.
#include "formscreens/QYLFormChoiceController.h"
#include "formscreens/QYLFormRichTextController.h"
#include "platform/NotificationCenter.h"
#include "tools/QYLSignatureController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

class LogicalView;
#include <QDateTimeEdit>
class QPropertyAnimation;
class QToolBar;
class QWidget;
class QYLFormWidget;
class QYLFormWidgetText;
class QYLFormWidgetChoice;
class QYLFormField;
class QYLLinkActionResetForm;
class QYLLinkActionSubmitForm;
class QYLActionSheet;
class QYLLinkActionJavaScript;
class QYLPDFAnnotation;
class QYLPDFDocument;
class QYLPDFDocumentController;
class QYLPDFPageView;

// The desktop's stand-in for the on-screen keyboard's notices: "QYLKeyboardWillShowNotification"
// and "QYLKeyboardWillHideNotification", with the keyboard's end frame in window pixels under
// "QYLKeyboardFrameEndUserInfoKey" (a QRectF) and the duration in seconds under
// "QYLKeyboardAnimationDurationUserInfoKey". Posted from QInputMethod where a virtual keyboard
// exists, and by the date wheel.
namespace QYLKeyboard {
QString willShowNotification();
QString willHideNotification();
QString frameEndKey();
QString durationKey();
void postWillShow(const QRectF &endFrameInWindow, double duration = 0.25);
void postWillHide(double duration = 0.25);
// Follows the platform's input method once for the process.
void followInputMethod();
} // namespace QYLKeyboard

class QYLFormInteractive : public QObject,
                           public AlertViewDelegate,
                           public QYLFormChoiceControllerDelegate,
                           public QYLFormRichTextControllerDelegate,
                           public QYLPopoverControllerDelegate,
                           public QYLSignatureControllerDelegate,
                           public QYLSignatureControllerMySignatureDelegate {
    Q_OBJECT
public:
    static constexpr int kResetFieldAlertTag = 5000;
    static constexpr int kResetFormAlertTag = 6000;
    // The action sheets of signatures and button icons.
    static constexpr int kIconSourceSheetTag = 1000;
    static constexpr int kIconSizeSheetTag = 2000;
    static constexpr int kSignKindSheetTag = 3000;
    static constexpr int kSignDeleteSheetTag = 4000;
    static constexpr double kToolbarHeight = 44;
    static constexpr double kWheelHeight = 216;

    // What the date and time wheel shows for a field's keystroke script.
    enum class WheelMode { None, Date, DateAndTime, Time };
    static WheelMode wheelModeForKeystroke(const QString &keystrokeScript);

    explicit QYLFormInteractive(QYLPDFDocumentController *controller);
    ~QYLFormInteractive() override;

    QYLPDFDocumentController *documentController() const;
    bool isActive() const { return !m_activePageView.isNull(); }
    QYLPDFPageView *activePageView() const;
    std::shared_ptr<QYLFormWidget> selectedWidget() const { return m_selectedWidget; }
    QRectF widgetRectInPage() const { return m_widgetRectInPage; }
    QString oldFieldValue() const { return m_oldFieldValue; }

    // A tap on a widget of a page view; also how navigation activates a widget.
    void pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLPDFAnnotation> &widget);
    void pageViewDidTapWidget(QYLPDFPageView *pageView, const std::shared_ptr<QYLFormWidget> &widget);
    // Done, or a tap on the page outside the widgets: commits the input and ends filling.
    void finishFormFilling();
    // Ends filling without the date reformatting: stores the page, drops the selection.
    void deselectWidgetAndHideKeyboardInActivePageView();
    void formWillBeginZooming();
    void formDidEndZooming();
    void correctScrollViewContentSize();
    void scrollPageViewToSelectedWidget();
    // Resets every field that is not read-only and stores the form.
    void doResetAllField(QObject *);
    // Resets the fields a reset-form action selects and stores the form.
    void doResetForm(const std::shared_ptr<QYLLinkActionResetForm> &action);
    // The fields of `fields` and their descendants that a reset or submit action's /Fields
    // entries (`names`) select, depth first, into `out`. An entry selects a field by its
    // partial or full name, or as a reference to its dictionary; a field without /T of its
    // own follows its parent. With no entries every field with a partial name is selected.
    static void collectFormFieldRecursive(const QList<std::shared_ptr<QYLFormField>> &fields, const QVariantList &names,
                                          bool exclude, QList<QYLFormField *> &out);
    // A submit action: a mail of the document (format 1), the HTML-only notice (format 2),
    // or, for the HTML form, a check of the target and the required fields, then a
    // confirmation whose "YES" sends (formscreens/QYLFormSubmission.cpp).
    void doSubmitForm(const std::shared_ptr<QYLLinkActionSubmitForm> &action);
    AlertView *submitAlert() const { return m_submitAlert; }

    // Signatures and button icons (formscreens/QYLFormSignatureInput.cpp, QYLFormIconInput.cpp).
    // The open sheet and its tag; every answer goes to actionSheetDidDismissWithButtonIndex
    // (-1 for Cancel).
    QYLActionSheet *actionSheet() const { return m_sheet; }
    int actionSheetTag() const { return m_sheet ? m_sheetTag : 0; }
    void actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex);
    // The tapped signature widget's sheet, at once or, with the keyboard up, 0.3 s after it
    // goes down.
    void processWidgetSign(const std::shared_ptr<QYLFormWidget> &widget, QYLPDFPageView *pageView);
    void showSignMenu(QYLPDFPageView *pageView);
    // The ink dictionary of an archived signature, or nothing when the data does not give
    // an ink dictionary with a four-number /Rect.
    static std::optional<QVariantMap> signatureFromArchive(const QByteArray &data);
    QYLSignatureController *signatureController() const { return m_signatureController; }
    void signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *controller, const QByteArray &data,
                                                                    const QPointF &point) override;
    void signatureControllerCreateMySignatureDoneWithData(QYLSignatureController *controller, const QByteArray &data) override;
    // "runJSButtonImportIcon" during a push button's script: the picture source sheet.
    void formFieldButtonDidImportIcon();
    // A picture file chosen for the icon: read off the main thread under the pictures'
    // allocation limit; one that cannot be read shows "The image cannot be opened.".
    void imagePickerDidFinishPickingFile(const QString &path);
    // A picture for the icon: reduced to 1024 on its longer side, kept as the widget's
    // object's icon, then the size sheet.
    void imagePickerDidFinishPickingImage(const QImage &image);
    QWidget *imagePicker() const { return m_imagePicker; }
    // The picture of the chosen size the last icon was made of.
    QImage importedIconPicture() const { return m_importedIconPicture; }

    // The in-place input (a QLineEdit or a QYLTextView), its holder, the bar, the wheel.
    QWidget *activeTextField() const { return m_activeText; }
    QWidget *activeTextView() const { return m_activeText; }
    QWidget *textViewHolder() const;
    QToolBar *widgetToolBar() const { return m_toolBar; }
    QWidget *dateWheel() const { return m_wheel; }
    QDateTimeEdit *dateTimeEdit() const { return m_dateEdit; }
    double keyboardHeight() const { return m_keyboardHeight; }

    // The bar's commands.
    void keyboardToolBarDoCancel();
    void keyboardToolBarDoResetField();
    void changeField(bool back);
    bool startFillNextFormPage();
    bool startFillPrevFormPage();
    void scrollPageViewToVisibleRect(const QRectF &rect);

    // The keystroke step of a single-line input: whether replacing `length` characters at
    // `start` of `before` by `replacement` is accepted.
    bool shouldChangeCharacters(const QString &before, int start, int length, const QString &replacement);
    // The commit of the single-line input's text.
    void textFieldDidEndEditing();
    // Return in the single-line input: the next field.
    void textFieldDidEndOnExit();
    // The wheel's date into the input, as the field's format gives it.
    void updateTextField();

    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;

    // The choice entry screen of the selected choice widget, in its popover (tablet).
    QYLFormChoiceController *choiceController() const { return m_choiceController; }
    QYLPopoverController *choicePopover() const { return m_popover; }
    // The choice entry screen whose wheel is up (phone).
    QYLFormChoiceController *pickerController() const { return m_pickerController; }
    void dismissPopoverAndChoiceController(bool animated);
    void formChoiceControllerDidUpdateValue(QYLFormWidgetChoice *widget, bool moveToNextField) override;
    void formChoiceControllerWillShowPickerViewWithFrame(const QRect &frame) override;
    void formChoiceControllerWillHidePickerViewWithFrame(const QRect &frame) override;
    bool popoverControllerShouldDismissPopover(QYLPopoverController *popover) override;

    // The rich-text screen of the selected rich-text field while it is open.
    QYLFormRichTextController *richTextController() const { return m_richTextController; }
    void formRichTextControllerDidFinishEditTextFrom(QYLFormRichTextController *controller) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void processWidgetText(const std::shared_ptr<QYLFormWidget> &widget, QYLPDFPageView *pageView);
    // A check box or radio button toggles; a push button runs its action.
    void processWidgetChoice(const std::shared_ptr<QYLFormWidget> &widget, QYLPDFPageView *pageView);
    void processWidgetButton(const std::shared_ptr<QYLFormWidget> &widget, QYLPDFPageView *pageView);
    void showWidgetToolbar();
    void placeToolbar(double y);
    // Moves the bar to `y` in 0.3 s; a later placement stops the move.
    void slideToolbar(double y);
    QRect toolbarFrame() const;
    void removeTextInputField();
    void adjustFontSizeActiveTextField();
    void textFieldDidBeginEditing();
    void textViewDidEndEditing();
    void showDateWheel(WheelMode mode);
    void hideDateWheel();
    void keyboardWillShow(const QYLNotification &notification);
    void keyboardWillHide(const QYLNotification &notification);
    void fieldDidFinishCalculate();
    void doTab();
    void didTapWidgetByKeyboard();
    // Takes the focus to the overlay view, which commits an open input.
    void focusOverlay();
    void redrawPage(QYLPDFPageView *view) const;
    QWidget *overlayView() const;
    QWidget *viewerView() const;
    QRectF holderFrameFor(const std::shared_ptr<QYLFormWidget> &widget) const;
    bool inputIsDateOrTime() const;
    void performButtonAction(const std::shared_ptr<QYLPDFAnnotation> &widget);
    // Shows `sheet` (tag `tag`) at widgetRectInPage of the page view on a tablet, in it on a phone.
    void presentSheet(QYLActionSheet *sheet, int tag, QYLPDFPageView *pageView);
    QYLActionSheet *newSheet(int tag, const QList<QString> &titles);
    void presentSignatureController(int mode);
    void storeSignature(const std::shared_ptr<QYLFormWidget> &widget, const QVariantMap &signature);
    void chooseIconSource(int index);
    void chooseIconSize(int index);
    // A push button's script action: its text, or a stream's UTF-8 text, run on the field.
    void runButtonScript(const std::shared_ptr<QYLPDFAnnotation> &annotation,
                         const std::shared_ptr<QYLLinkActionJavaScript> &action);

    QPointer<QObject> m_controller;
    QPointer<QObject> m_activePageView;
    std::shared_ptr<QYLFormWidget> m_selectedWidget;
    std::weak_ptr<QYLPDFDocument> m_document;
    QPointer<QToolBar> m_toolBar;
    QPointer<QWidget> m_holder;
    QPointer<QWidget> m_activeText;
    QPointer<QWidget> m_wheel;
    QPointer<QDateTimeEdit> m_dateEdit;
    QPointer<AlertView> m_resetAlert;
    QPointer<AlertView> m_resetFormAlert;
    QPointer<AlertView> m_submitAlert;
    QPointer<QYLActionSheet> m_sheet;
    int m_sheetTag = 0;
    QPointer<QYLSignatureController> m_signatureController;
    QPointer<QWidget> m_imagePicker;
    std::weak_ptr<QYLFormWidget> m_iconWidget;   // the push button an icon import is for
    QImage m_importedIconPicture;
    quint64 m_imageReadToken = 0;
    bool m_runningButtonScript = false;
    std::shared_ptr<QYLLinkActionResetForm> m_actionResetForm;   // waits for the reset question's answer
    QPointer<QYLPopoverController> m_popover;
    QPointer<QYLFormChoiceController> m_choiceController;
    QPointer<QYLFormChoiceController> m_pickerController;
    QPointer<QYLFormRichTextController> m_richTextController;
    QPointer<QPropertyAnimation> m_toolbarAnimation;
    QSizeF m_pageViewOriginalContentSize;
    QRectF m_widgetRectInPage;   // the pressed push button's rectangle while its script runs
    bool m_hilightFormFields = true;
    double m_keyboardHeight = 0;
    QString m_oldFieldValue;
    bool m_editing = false;         // an event of the single-line input is open
    bool m_committing = false;
    std::vector<QYLObserverToken> m_observers;
};
