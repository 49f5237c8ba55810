/*
 * Asks for a name, either to rename an entity or to create a folder or blank PDF, and reports the
 * result to a delegate. The mode and the entity have to be set before the first show, which fills
 * in the title, text and icon once. Done cleans and checks the name, then renames through the file
 * manager, directly for a store on the device or with a callback for a cloud account. New items
 * are not created here: the delegate receives the name. Each ending goes through close(), which
 * lets just one of them take effect.
 */
#include "library/QYLRenameVC.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLFileNames.h"
#include "platform/QYLLocalized.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLTextField.h"
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QPixmap>
#include <QShowEvent>
#include <QToolButton>

namespace {
const QString kForbidden = QStringLiteral("<>|/:*?\"\\");

// The hint's localisation key: the forbidden characters, then the cloud accounts' patience.
QString hintKey()
{
    // The whole text serves as the lookup key, so any change to it must also be made in the
    // translations.
    return QStringLiteral("A file name can't contain any of the following characters \\ : / * ? \" < > |.\n"
                          "It may take time when renaming a file or folder in cloud services such as Dropbox or "
                          "Google Drive. Please be patient.");
}

// The window the screen is shown over: a form sheet's own frame is not the device's shape.
QWidget *presentingWindow(QWidget *screen)
{
    QWidget *window = screen->window();
    // Orientation is judged by the window under the dialog; a dialog without a parent is judged by
    // itself.
    if (qobject_cast<QDialog *>(window) && window->parentWidget()) return window->parentWidget()->window();
    return window;
}
}

QYLRenameVC::QYLRenameVC(QYLDocumentType documentType, QWidget *parent)
    : QYLRenameVC(QYLFileManagerProvider::fileManagerWithType(documentType), parent)
{
}

// A null manager falls back to the local store's. Only the widgets are built here, because the
// mode and the entity are not known until after construction.
QYLRenameVC::QYLRenameVC(const std::shared_ptr<QYLFileManager> &fileManager, QWidget *parent)
    : QYLBaseViewController(parent), m_fileManager(fileManager ? fileManager : QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal))
{
    setObjectName(QStringLiteral("QYLRenameVC"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const bool phone = DeviceProfile::current().isPhone();

    m_imgFileThumb = new QLabel(this);
    m_imgFileThumb->setObjectName(QStringLiteral("RenameIcon"));
    m_imgFileThumb->setAlignment(Qt::AlignCenter);

    m_txtFileName = new QYLTextField(this);
    m_txtFileName->setObjectName(QStringLiteral("RenameField"));
    m_txtFileName->setEditable(true);
    m_txtFileName->setAlignment(Qt::AlignCenter);
    m_txtFileName->setClearButtonMode(QYLTextField::ClearWhileEditing);
    m_txtFileName->setFrame(true);
    QFont fieldFont = m_txtFileName->font();
    fieldFont.setBold(true);
    fieldFont.setPixelSize(phone ? 14 : 16);
    m_txtFileName->setFont(fieldFont);
    QPalette fieldPalette = m_txtFileName->palette();
    fieldPalette.setColor(QPalette::Text, QColor(90, 90, 90));
    m_txtFileName->setPalette(fieldPalette);
    // The Return key takes the same path as the Done button.
    connect(m_txtFileName, &QLineEdit::returnPressed, this, &QYLRenameVC::doDoneRenaming);

    m_txtLable = new QLabel(QYLLocalized(hintKey()), this);
    m_txtLable->setObjectName(QStringLiteral("RenameHint"));
    m_txtLable->setTextFormat(Qt::PlainText);
    m_txtLable->setWordWrap(true);
    m_txtLable->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont hintFont = m_txtLable->font();
    hintFont.setPixelSize(phone ? 14 : 15);
    m_txtLable->setFont(hintFont);
    QPalette hintPalette = m_txtLable->palette();
    hintPalette.setColor(QPalette::WindowText, Qt::gray);
    m_txtLable->setPalette(hintPalette);

    // Bar items: they go into the navigation bar when the screen is shown in one.
    m_cancel = new QToolButton(this);
    m_cancel->setObjectName(QStringLiteral("RenameCancel"));
    m_cancel->setText(QYLLocalized("Cancel"));
    m_cancel->setAutoRaise(true);
    connect(m_cancel, &QToolButton::clicked, this, &QYLRenameVC::doCancelRenaming);
    m_done = new QToolButton(this);
    m_done->setObjectName(QStringLiteral("RenameDone"));
    m_done->setText(QYLLocalized("Done"));
    m_done->setAutoRaise(true);
    QFont doneFont = m_done->font();
    doneFont.setBold(true);
    m_done->setFont(doneFont);
    connect(m_done, &QToolButton::clicked, this, &QYLRenameVC::doDoneRenaming);

    if (QInputMethod *input = QGuiApplication::inputMethod())
        connect(input, &QInputMethod::keyboardRectangleChanged, this, &QYLRenameVC::inputMethodKeyboardChanged);
    resize(540, 620);
}

QYLRenameVC::~QYLRenameVC()
{
    // The bar items may live in the navigation bar, which outlives the screen for a moment.
    delete m_cancel.data();
    delete m_done.data();
}

bool QYLRenameVC::useAsyncCall() const { return asyncFileManager() != nullptr; }

QYLCloudFileManager *QYLRenameVC::asyncFileManager() const
{
    // The manager's actual class decides between the callback route and the direct one, not the
    // document type passed in.
    return dynamic_cast<QYLCloudFileManager *>(m_fileManager.get());
}

// Forbidden characters are dropped, not replaced: "a/b:c" becomes "abc". The result can be empty,
// so the caller tests for that afterwards.
QString QYLRenameVC::escapeSpecialCharacter(const QString &string)
{
    QString result;
    result.reserve(string.size());
    for (const QChar c : string)
        if (!kForbidden.contains(c)) result.append(c);
    return result;
}

QString QYLRenameVC::refusalForName(const QString &name)
{
    // A leading "." hides the item from every listing (and "." and ".." are no names at all).
    if (name.startsWith(QLatin1Char('.'))) return QStringLiteral("A name can't begin with \".\"");
    // The limit counts bytes of the encoded name, not characters. An empty answer from this method
    // means the name is accepted.
    if (QYLFileNames::encodeName(name).size() > kMaxNameBytes) return QStringLiteral("The name is too long.");
    return QString();
}

void QYLRenameVC::loadViewIfNeeded()
{
    // Runs once, so showing the screen again does not overwrite what the user has typed.
    if (m_loaded) return;
    m_loaded = true;
    QString title, text;
    if (m_isRenameMode) {
        title = QYLLocalized("Rename");
        const QString name = m_fileObj ? m_fileObj->fileName() : QString();
        // A folder keeps its whole name in the field, since the dot in "v1.2" does not start an
        // extension.
        if (m_fileObj && m_fileObj->isDirectory()) {
            m_iconName = QStringLiteral("thumbnail-folder-empty");
            text = name;
        } else {
            m_iconName = QStringLiteral("thumbnail-file-icon-pdf");
            // The extension stays out of the user's reach: it is put back on Done.
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            // "report.v2.pdf" splits into "report.v2" and "pdf". A name with its only dot at the
            // start, or one ending in a dot, has no extension to hide and stays whole.
            if (dot > 0 && dot < name.size() - 1) {
                m_extension = name.mid(dot + 1);
                text = name.left(dot);
            } else {
                text = name;
            }
        }
    } else if (m_isNewFolder) {
        title = QYLLocalized("New Folder");
        text = QYLLocalized("New Folder");
        m_iconName = QStringLiteral("thumbnail-folder-empty");
    } else {
        title = QYLLocalized("New Document");
        text = QYLLocalized("New Document");
        m_iconName = QStringLiteral("thumbnail-file-icon-pdf");
        m_extension = QStringLiteral("pdf");
    }
    setWindowTitle(title);
    m_txtFileName->setText(text);
    applyLayout();
}

// Positions are worked out afresh on each call and the keyboard shift is taken off at the end, so
// repeated calls do not add up.
void QYLRenameVC::applyLayout()
{
    const bool phone = DeviceProfile::current().isPhone();
    QWidget *window = presentingWindow(this);
    m_landscape = window && window->width() > window->height();
    const int width = this->width();
    QRect icon, field;
    int d = 0;
    if (phone && !m_landscape) {
        icon = QRect((width - 98) / 2, 10, 98, 146);
        // On a phone 320 wide held upright, the icon is at x 111 and spans y 10 to 156; the field
        // follows at x 30, y 156, and the hint starts at 156 + 34 = 190, being 270 wide and 94
        // high.
        field = QRect((width - 260) / 2, icon.y() + icon.height(), 260, 34);
        d = 34;
    } else if (phone) {
        icon = QRect(130, 80, 220, 200);
        field = QRect(110, 220, 260, 40);
        d = 34;
    } else if (!m_landscape) {
        icon = QRect((540 - 145) / 2, 80, 145, 228);
        field = QRect(20, 298, 500, 34);
        d = 50;
    } else {
        icon = QRect(160, 80, 220, 200);
        field = QRect(20, 298, 500, 34);
        d = 50;
    }
    icon.translate(0, -m_keyboardShift);
    field.translate(0, -m_keyboardShift);
    m_imgFileThumb->setGeometry(icon);
    const QImage image = m_iconName.isEmpty() ? QImage() : QYLNamedImage::imageNamed(m_iconName);
    if (!image.isNull()) {
        // Aspect fit.
        const qreal ratio = devicePixelRatioF();
        // The image is scaled to device pixels and then marked with the ratio, which keeps it
        // sharp on dense screens at the same size in points.
        QPixmap pixmap = QPixmap::fromImage(image.scaled(icon.size() * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_imgFileThumb->setPixmap(pixmap);
    }
    m_txtFileName->setGeometry(field);
    const QRect hint(field.x(), field.y() + d, field.width() + 10, field.height() + 60);
    m_txtLable->setGeometry(hint);
    // The hint shrinks until its lines fit.
    QFont font = m_txtLable->font();
    // The search starts from the largest size each time, so the text can grow back after a
    // rotation. If even 8 pixels do not fit, 8 is used.
    for (int size = phone ? 14 : 15; size >= 8; --size) {
        font.setPixelSize(size);
        const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, hint.width(), 10000),
                                                             Qt::TextWordWrap | Qt::AlignLeft, m_txtLable->text());
        if (needed.height() <= hint.height()) break;
    }
    m_txtLable->setFont(font);
}

void QYLRenameVC::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    // Spontaneous events come from the window system, for example on restoring a minimised window;
    // acting on them would select the text again while the user is editing.
    if (event->spontaneous()) return;
    loadViewIfNeeded();
    if (NavigationController *nav = NavigationController::of(this)) {
        if (NavigationController::leftBarItem(this) != m_cancel) NavigationController::setLeftBarItem(this, m_cancel);
        // Placed once: the bar lets go of (deletes) the widget it showed before.
        if (!m_barItemsPlaced && nav->topViewController() == this) {
            nav->navigationBar()->setRightWidget(m_done);
            m_done->show();
            m_barItemsPlaced = true;
        }
    } else {
        // Shown on its own: the two buttons sit at the top corners.
        m_cancel->move(8, 8);
        // The size hint is used because the button may not have its final size yet.
        m_done->move(width() - m_done->sizeHint().width() - 8, 8);
        m_cancel->show();
        m_done->show();
    }
    applyLayout();
    // The keyboard opens at once.
    m_txtFileName->setFocus(Qt::OtherFocusReason);
    m_txtFileName->selectAll();
}

void QYLRenameVC::resizeEvent(QResizeEvent *event)
{
    QYLBaseViewController::resizeEvent(event);
    // Resizes before the first load are skipped, as the text and icon are not chosen yet.
    if (m_loaded) applyLayout();
}

void QYLRenameVC::inputMethodKeyboardChanged()
{
    QInputMethod *input = QGuiApplication::inputMethod();
    if (!input || !isVisible()) return;
    const QRectF frame = input->keyboardRectangle();
    // An empty rectangle means that the keyboard is hidden.
    if (frame.isEmpty()) keyboardWillHide();
    else keyboardWillShow(frame);
}

void QYLRenameVC::keyboardWillShow(const QRectF &keyboardFrame)
{
    const int keyboard = int(keyboardFrame.height());
    // The present shift is added back to find where the field would sit unshifted. Without it, a
    // second notice for the same keyboard would compute a different shift.
    const int fieldBottom = m_txtFileName->geometry().bottom() + 1 + m_keyboardShift;
    const int freeSpace = height() - fieldBottom;
    // In a screen 620 high with the field ending at 332, 288 is free. A keyboard of 350 gives 350
    // - 288 + 50 = 112, so the field ends at 220, 50 above the keyboard's top at 270.
    const int shift = keyboard > freeSpace ? keyboard - freeSpace + 50 : 0;
    if (shift == m_keyboardShift) return;
    m_keyboardShift = shift;
    applyLayout();
}

void QYLRenameVC::keyboardWillHide()
{
    if (m_keyboardShift == 0) return;
    m_keyboardShift = 0;
    applyLayout();
}

void QYLRenameVC::alert(const QString &key)
{
    AlertView *alert = UtilUI::displayAlertWithMessage(QYLLocalized(key), 0);
    if (alert) alert->setObjectName(QStringLiteral("RenameAlert"));
}

void QYLRenameVC::close(const std::function<void(QYLRenameVC *)> &then)
{
    // A second tap while the sheet is closing is ignored, so the delegate cannot be told twice.
    if (m_closing) return;
    m_closing = true;
    // Where there is no sheet to dismiss, the screen just hides.
    if (!QYLFormSheet::dismiss(this, true)) hide();
    // The sheet deletes the screen later; the delegate hears of the result once it has closed.
    if (then) then(this);
}

// Without a follow-up function the delegate hears nothing of a cancel.
void QYLRenameVC::doCancelRenaming() { close(nullptr); }

void QYLRenameVC::doDoneRenaming()
{
    // An entity is needed for new items as well: its path is where the name is made unique.
    if (m_closing || !m_fileObj) return;
    // Done may be called before the screen was ever shown; the field and the extension would still
    // be empty.
    loadViewIfNeeded();
    const QString text = escapeSpecialCharacter(m_txtFileName->text().trimmed());
    // The cleaned name is written back, so after a refusal the user sees the text that was
    // actually tested.
    m_txtFileName->setText(text);
    if (text.isEmpty()) {
        alert(QStringLiteral("Please fill file name!"));
        return;
    }
    // The checks run on the full name, so the hidden extension counts towards the length limit.
    const QString candidate = m_extension.isEmpty() ? text : text + QLatin1Char('.') + m_extension;
    if (const QString refusal = refusalForName(candidate); !refusal.isEmpty()) {
        alert(refusal);
        return;
    }

    if (m_isRenameMode) {
        // An unchanged name closes like a cancel, with no rename and no word to the delegate.
        if (candidate == m_fileObj->fileName()) {
            close(nullptr);
            return;
        }
        if (QYLCloudFileManager *cloud = asyncFileManager()) {
            QWidget *top = window();
            // The window and the screen can each disappear before the cloud answers, so both are
            // held by guarded pointers.
            QPointer<QWidget> overlayHost(top);
            QYLProgressOverlay::showAddedTo(top, true);
            QPointer<QYLRenameVC> self(this);
            cloud->renameFile(m_fileObj, candidate, [self, overlayHost](const QYLEntityFilePtr &entity, const QYLError &error) {
                // The overlay goes before the screen is tested; otherwise a window that outlived
                // the screen would stay covered.
                if (overlayHost) QYLProgressOverlay::hideFor(overlayHost, true);
                if (!self) return;
                // A missing entity counts as failure even without an error. The screen stays open
                // so the user can try again.
                if (!entity || !error.isNull()) {
                    self->alert(QStringLiteral("An error occurred. Cannot rename the file"));
                    return;
                }
                // The shared entity takes its new path and name before the delegate is called, so
                // whoever holds it sees the renamed item.
                self->m_fileObj->setPath(entity->path());
                self->m_fileObj->setFileName(entity->fileName());
                const QString path = self->m_fileObj->path();
                self->close([path](QYLRenameVC *screen) {
                    if (QYLRenameVCDelegate *delegate = screen->delegate()) delegate->QYLRenameVCOnFinishRenaming(screen, path);
                });
            });
            return;
        }
        QYLError error;
        // This call answers at once, and a null result means failure. The path for the delegate is
        // read from the entity after the rename, not put together from the candidate.
        if (m_fileManager->renameFile(*m_fileObj, candidate, &error).isNull()) {
            // Gone meanwhile, refused by the file system: the name stays for another try.
            alert(QStringLiteral("An error occurred. Cannot rename the file"));
            return;
        }
        const QString path = m_fileObj->path();
        close([path](QYLRenameVC *screen) {
            if (QYLRenameVCDelegate *delegate = screen->delegate()) delegate->QYLRenameVCOnFinishRenaming(screen, path);
        });
        return;
    }

    // A new item: a store on the device makes the name unique; a cloud account keeps it.
    const QString name = useAsyncCall() ? candidate : m_fileManager->createACopiedNameOfFile(candidate, m_fileObj->path(), false);
    // Checked again because making the name unique can lengthen it past the limit.
    if (const QString refusal = refusalForName(name); !refusal.isEmpty()) {
        alert(refusal);
        return;
    }
    const bool folder = m_isNewFolder;
    // The name and the kind are copied into the function, which therefore needs nothing but the
    // screen it is handed. For a document the name already ends in ".pdf".
    close([name, folder](QYLRenameVC *screen) {
        QYLRenameVCDelegate *delegate = screen->delegate();
        if (!delegate) return;
        if (folder) delegate->QYLRenameVCOnFinishAddNewFolder(screen, name);
        else delegate->QYLRenameVCOnFinishAddNewBlankPDF(screen, name);
    });
}
