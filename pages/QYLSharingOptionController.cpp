/*
 * Asks whether the selected files go out annotated or flattened, then either hands the choice
 * straight to the delegate (save to documents, cloud upload) or makes the copies first.
 * Preparation is a chain of steps: performUploadData() sends one item to a background queue, and
 * the report returns to the main thread in fileStepEnded(), which moves on, skips the item or asks
 * the user. m_processingArray, m_targets and m_downloaded are parallel lists indexed by
 * m_processingIndex. A change of m_generation makes late reports void, while the shared
 * m_cancelled flag tells the chain to stop. completeDoingAction() ends each run and, unless it was
 * cancelled, passes the copies to the delegate.
 */
#include "pages/QYLSharingOptionController.h"

#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLiCloudFileManager.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLSwitch.h"
#include "widgets/QYLWidgetSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>

namespace {

constexpr const char *kOutlineKey = "QYLOutlineExportOption";
constexpr const char *kNoteKey = "QYLNoteExportOption";
// The chooser images' size on tablets (phones show two thirds of it).
constexpr QSizeF kChooserImageSize(150, 180);

// The name goes in after the look-up, because the key has to be looked up with its %@ still in
// place.
QString withName(const char *key, const QString &name) { return QYLLocalized(key).replace(QStringLiteral("%@"), name); }

QLabel *makeLabel(QWidget *parent, const QString &text, int pixelSize, bool bold, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    // Shows the text as it stands; by default QLabel would guess whether it is rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::darkGray);
    label->setPalette(pal);
    label->setAlignment(alignment);
    return label;
}

// What one background step needs, gathered on the main thread before it starts, so that the worker
// does not read controller members that may change meanwhile.
struct StepInput {
    QYLFileDU item;
    int option = 0;
    QString target;
    QString password;
    bool check = false;      // the item's status is 0
    bool download = false;   // not yet downloaded
    std::shared_ptr<QYLFileManager> manager;
    // Shared, not a reference to the controller's member: a step can outlive the controller and
    // must still be able to read the flag.
    std::shared_ptr<std::atomic<bool>> cancelled;
};

} // namespace

QYLSharingOptionController::QYLSharingOptionController(qint64 documentType, QWidget *parent)
    : QWidget(parent), m_documentType(documentType),
      m_fileManager(QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(documentType)))
{
    setObjectName(QStringLiteral("QYLSharingOptionController"));
    m_cancelled->store(false);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    m_cancelButton = new QPushButton(QYLLocalized("Cancel"));
    m_cancelButton->setObjectName(QStringLiteral("SharingCancel"));
    connect(m_cancelButton, &QPushButton::clicked, this, &QYLSharingOptionController::doCancel);
    NavigationController::setLeftBarItem(this, m_cancelButton);

    // Has to come before the switches are set below, since it creates them.
    buildControls();
    removeOldShareFolders();
    // Both switches start on at every showing, whatever was chosen last time.
    m_switchNote->setOn(true);
    m_switchBookmark->setOn(true);
    // Written explicitly, so the stored options agree with the switches even if setOn() made no
    // change to report.
    UserDefaults::standard().setBool(QLatin1String(kOutlineKey), true);
    UserDefaults::standard().synchronize();
    UserDefaults::standard().setBool(QLatin1String(kNoteKey), true);
    setSharingService(0);
}

QYLSharingOptionController::~QYLSharingOptionController()
{
    // A step still running drops its reports.
    m_cancelled->store(true);
    ++m_generation;
}

void QYLSharingOptionController::setSharingService(int service)
{
    m_sharingService = service;
    QString title;
    // Cloud services are tested first and win over the fixed numbers below. A number that matches
    // nothing leaves the title empty.
    if (VUQCloudServiceFactory::isSupportedCloudService(service))
        title = QStringLiteral("Upload to %1").arg(VUQCloudServiceFactory::serviceName(service));
    else if (service == 0) title = QYLLocalized("Save to Documents");
    else if (service == 1 || service == 2) title = QYLLocalized("Email");
    else if (service == 3 || service == 4) title = QYLLocalized("Open-In");
    else if (service == 6) title = QYLLocalized("Print");
    setWindowTitle(title);
    // A screen already inside a navigation controller gets its bar updated at once.
    if (NavigationController *nav = NavigationController::of(this)) nav->navigationBar()->setTitle(title);
}

QString QYLSharingOptionController::tempFolderPath()
{
    return QDir(AppPaths::tmp()).filePath(QStringLiteral("ExportingTmp"));
}

// Makes the name a single path component: "a/b.pdf" becomes "a_b.pdf". An empty name, "." or ".."
// becomes "Untitled" with the cleaned extension, as in "Untitled.pdf". For any other name the
// extension argument is not used.
QString QYLSharingOptionController::safeFileName(const QString &name, const QString &extension)
{
    QString safe = name;
    safe.replace(QLatin1Char('/'), QLatin1Char('_'));
    safe.replace(QChar(0), QLatin1Char('_'));
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String("..")) {
        safe = QStringLiteral("Untitled");
        QString ext = extension;
        ext.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QChar(0), QLatin1Char('_'));
        if (!ext.isEmpty()) safe += QLatin1Char('.') + ext;
    }
    return safe;
}

void QYLSharingOptionController::removeOldShareFolders()
{
    // Only this screen's own sub-folders, and only those a day old: a mail being written
    // may still attach a newer copy. Links are never followed.
    const QDir root(tempFolderPath());
    if (!root.exists()) return;
    const QDateTime limit = QDateTime::currentDateTime().addDays(-1);
    for (const QFileInfo &info : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks)) {
        // The prefix must match the folder template in prepareForExportingFiles(); if the two
        // drift apart, old copies are no longer removed.
        if (!info.fileName().startsWith(QLatin1String("share-")) || info.isSymLink()) continue;
        if (info.lastModified() < limit) QDir(info.absoluteFilePath()).removeRecursively();
    }
}

// ---- building ---------------------------------------------------------------------------------

void QYLSharingOptionController::buildControls()
{
    const bool phone = DeviceProfile::current().isPhone();
    QWidget *parent = this;
    // On phones the controls go into a scrolled content widget, on tablets directly on the screen.
    // layoutControls() later tells the two apart by whether m_scroll is set.
    if (phone) {
        m_scroll = new QScrollArea(this);
        m_scroll->setObjectName(QStringLiteral("SharingScroll"));
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_content = new QWidget;
        m_content->setAutoFillBackground(true);
        m_content->setPalette(palette());
        m_scroll->setWidget(m_content);
        // layoutControls() sizes the content itself, so the scroll area must not resize it.
        m_scroll->setWidgetResizable(false);
        parent = m_content;
    }
    // Phones get 100 × 120 instead of 150 × 180.
    m_imageSize = phone ? kChooserImageSize * (2.0 / 3.0) : kChooserImageSize;
    const int choiceFont = phone ? 11 : 17;
    const int textFont = phone ? 12 : 14;

    m_heading = makeLabel(parent, QYLLocalized("Choose the file format"), 17, true, Qt::AlignCenter);
    // The choice buttons are siblings of the box, not its children. It is created before them
    // because later siblings are stacked on top; otherwise its white ground would cover them.
    m_box = new QWidget(parent);
    m_box->setObjectName(QStringLiteral("ChoiceBox"));
    m_box->setAttribute(Qt::WA_StyledBackground, true);
    // The selector names this one object, so the border and radius do not spread to other widgets.
    m_box->setStyleSheet(QStringLiteral("#ChoiceBox { background: white; border: %1px solid lightgray; border-radius: 6px; }")
                             .arg(QYLWidgetSupport::onePixelBorderWidth()));
    // Returns the button and hands its caption back through `label`. The image name also serves as
    // the button's object name.
    const auto makeChoice = [&](const char *image, const char *name, QLabel *&label) {
        auto *button = new QPushButton(parent);
        button->setObjectName(QString::fromLatin1(image));
        button->setFlat(true);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"
                                             "QPushButton:pressed { background: rgba(0, 0, 0, 30); border-radius: 6px; }"));
        QIcon icon;
        const QString path = QYLNamedImage::pathForName(QString::fromLatin1(image));
        // Without an image the button stays empty but can still be clicked, and its caption tells
        // what it is.
        if (!path.isEmpty()) icon.addFile(path);
        button->setIcon(icon);
        button->setIconSize(m_imageSize.toSize());
        label = makeLabel(parent, QYLLocalized(name), choiceFont, true, Qt::AlignCenter);
        return button;
    };
    m_annotatedButton = makeChoice("chooser-annotated", "Annotated", m_annotatedLabel);
    m_flattenedButton = makeChoice("chooser-flattened", "Flattened", m_flattenedLabel);
    connect(m_annotatedButton, &QPushButton::clicked, this, &QYLSharingOptionController::annotatedChoose);
    connect(m_flattenedButton, &QPushButton::clicked, this, &QYLSharingOptionController::flattenedChoose);
    m_description = makeLabel(parent,
                              QYLLocalized("💡Annotated PDFs contain embedded, editable annotations & form fields.\n\n"
                                           "💡Flattened PDFs contain visible but unmodifiable annotations & form fields "
                                           "directly in the PDF page content."),
                              textFont, false, Qt::AlignLeft | Qt::AlignTop);
    m_description->setWordWrap(true);
    m_noteLabel = makeLabel(parent, QYLLocalized("☞ Ignore notes when flattening"), textFont, false, Qt::AlignLeft | Qt::AlignVCenter);
    m_noteLabel->setWordWrap(true);
    m_switchNote = new QYLSwitch(parent);
    m_switchNote->setObjectName(QStringLiteral("switchNote"));
    m_outlineLabel = makeLabel(parent, QYLLocalized("☞ Include the custom bookmarks serving as PDF Outline"), textFont, false,
                               Qt::AlignLeft | Qt::AlignVCenter);
    m_outlineLabel->setWordWrap(true);
    m_switchBookmark = new QYLSwitch(parent);
    m_switchBookmark->setObjectName(QStringLiteral("switchBookmark"));
    // Neither switch is passed on in the delegate call or the export calls; their values go out
    // through the user defaults, so each flip is stored at once.
    connect(m_switchBookmark, &QYLSwitch::valueChanged, this,
            [](bool on) { UserDefaults::standard().setBool(QLatin1String(kOutlineKey), on); });
    connect(m_switchNote, &QYLSwitch::valueChanged, this,
            [](bool on) { UserDefaults::standard().setBool(QLatin1String(kNoteKey), on); });
    resize(540, 576);
    // Called directly because resizing a widget that is not yet shown puts off its resize event
    // until it is.
    layoutControls();
}

void QYLSharingOptionController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutControls();
}

void QYLSharingOptionController::layoutControls()
{
    // A resize that arrives before buildControls() has nothing to place.
    if (!m_heading) return;
    const bool phone = m_scroll != nullptr;
    if (phone) {
        m_scroll->setGeometry(rect());
        // The width follows the screen but the height is fixed, so a shorter phone scrolls, and
        // only vertically.
        m_content->resize(width(), 416);
    }
    const double W = width();
    const double H = phone ? 416 : height();
    const QSizeF s = m_imageSize;
    m_heading->setGeometry(QRectF(5, 10, W - 10, 35).toRect());
    const QRectF box(20, 50, W - 40, s.height() + (phone ? 40 : 70));
    m_box->setGeometry(box.toRect());
    // Splits the spare width into three equal gaps: left, middle and right. On a tablet 540 wide
    // the box is 500, the images take 300, and each gap is about 66.7, which puts the images at x
    // of about 86.7 and 303.3.
    const double g = (box.width() - 2 * s.width()) / 3;
    const QRectF annotated(box.x() + g, box.y() + (phone ? 10 : 20), s.width(), s.height());
    m_annotatedButton->setGeometry(annotated.toRect());
    m_annotatedLabel->setGeometry(QRectF(annotated.x(), annotated.y() + s.height(), s.width(), 35).toRect());
    const QRectF flattened(annotated.x() + s.width() + g, annotated.y(), s.width(), s.height());
    m_flattenedButton->setGeometry(flattened.toRect());
    m_flattenedLabel->setGeometry(QRectF(flattened.x(), flattened.y() + s.height(), s.width(), 35).toRect());
    m_description->setGeometry(QRectF(20, box.bottom(), W - 40, 200).toRect());
    if (phone) {
        // These fixed positions equal the tablet formulas below for a height of 416 (416 - 85 =
        // 331, 416 - 50 = 366). If the content height changes, they have to change with it.
        m_noteLabel->setGeometry(QRectF(20, 331, W - 120, 40).toRect());
        m_switchNote->setGeometry(QRectF(W - 100, 336, 50, 30).toRect());
        m_outlineLabel->setGeometry(QRectF(20, 366, W - 120, 40).toRect());
        m_switchBookmark->setGeometry(QRectF(W - 100, 371, 50, 30).toRect());
    } else {
        // On tablets the two switch rows hang from the bottom edge and move with the height.
        m_noteLabel->setGeometry(QRectF(20, H - 85, W - 120, 40).toRect());
        m_switchNote->setGeometry(QRectF(W - 100, H - 80, 50, 30).toRect());
        m_outlineLabel->setGeometry(QRectF(20, H - 50, W - 120, 40).toRect());
        m_switchBookmark->setGeometry(QRectF(W - 100, H - 45, 50, 30).toRect());
    }
}

// ---- choosing ---------------------------------------------------------------------------------

void QYLSharingOptionController::annotatedChoose() { choose(0); }
// 0 means annotated and 1 flattened. The same number goes to the delegate and selects the export
// call in performUploadData().
void QYLSharingOptionController::flattenedChoose() { choose(1); }

void QYLSharingOptionController::choose(int option)
{
    // A second tap is ignored while copies are being made. After a cancel a new choice is allowed
    // even if the last step has not reported yet, because the new run's generation voids that
    // report.
    if (m_dismissed || (m_preparing && !m_cancelled->load())) return;
    UserDefaults::standard().setBool(QLatin1String(kOutlineKey), m_switchBookmark->isOn());
    UserDefaults::standard().synchronize();
    AnalyticsHelper::trackEvent(option == 0 ? QStringLiteral("ExportAnnotated") : QStringLiteral("ExportFlattened"));
    if (m_sharingService == 0 || VUQCloudServiceFactory::isSupportedCloudService(m_sharingService)) {
        // The upload screen makes the copies itself.
        QYLSharingOptionControllerDelegate *delegate = m_delegate;
        // Everything the delegate needs is read before the dismissal, which can schedule this
        // object for deletion. The entries describe the selected files themselves, not copies.
        const QList<QYLFileDU> files = QYLFileDU::itemsWithFileEntities(m_selectedFiles);
        const int service = m_sharingService;
        dismissViewControllerWithAnnimated(false);
        if (delegate) delegate->QYLSharingOptionControllerDoExportPDF(files, option, service, QString());
        return;
    }
    m_sharingOption = option;
    prepareForExportingFiles();
}

void QYLSharingOptionController::doCancel() { dismissViewControllerWithAnnimated(true); }

void QYLSharingOptionController::dismissViewControllerWithAnnimated(bool animated)
{
    // Cancel, a finished run and a direct hand-over all end here, and the form must be closed only
    // once.
    if (m_dismissed) return;
    m_dismissed = true;
    m_cancelled->store(true);
    // Reports already on their way carry the old number and are dropped, so no question or alert
    // comes up after the screen has closed.
    ++m_generation;
    // The overlay was added to the host window, not to this screen, so it has to be hidden
    // separately.
    if (m_hudHost) QYLProgressOverlay::hideFor(m_hudHost, false);
    QWidget *holder = NavigationController::of(this);
    if (!holder) holder = this;
    // When there is no form sheet to dismiss, the holder is deleted instead. Deletion is deferred
    // because this can run inside the click handler of one of its own buttons.
    if (!QYLFormSheet::dismiss(holder, animated)) holder->deleteLater();
}

void QYLSharingOptionController::cancelGesture()
{
    if (m_hudHost) QYLProgressOverlay::hideFor(m_hudHost, true);
    // Unlike a dismissal, this leaves the generation alone and the screen open. The running step
    // can still report, and performUploadData() then sees the flag and ends the run.
    m_cancelled->store(true);
}

bool QYLSharingOptionController::eventFilter(QObject *watched, QEvent *event)
{
    // prepareForExportingFiles() installs this filter on the overlay, whose label announces the
    // double tap.
    if (watched == m_hud.data() && event->type() == QEvent::MouseButtonDblClick) {
        cancelGesture();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- preparing the copies ---------------------------------------------------------------------

void QYLSharingOptionController::prepareForExportingFiles()
{
    // With nothing selected no folder is made, no overlay appears and preparationFinished is not
    // emitted.
    if (m_selectedFiles.isEmpty()) return;
    // A fresh private folder for this preparation: copies of earlier shares stay where
    // their mail or application may still read them.
    QDir().mkpath(tempFolderPath());
    // Only the owner may enter or list the folder. Set on every run, since mkpath() leaves an
    // existing folder's permissions unchanged.
    QFile::setPermissions(tempFolderPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QTemporaryDir folder(QDir(tempFolderPath()).filePath(QStringLiteral("share-XXXXXX")));
    // Without a folder the run does not start: the user is told, and the screen stays open for
    // another try.
    if (!folder.isValid()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("None of the files could be prepared, so nothing was shared."), 0);
        return;
    }
    // Otherwise the folder would be deleted when this function returns, while the steps still have
    // to write into it. Removal is left to removeOldShareFolders().
    folder.setAutoRemove(false);
    m_shareFolder = folder.path();
    m_sharingFiles.clear();
    m_processingArray = QYLFileDU::itemsWithFileEntities(m_selectedFiles);
    // One entry for each item in m_processingArray; an empty target means that no name has been
    // chosen yet.
    m_targets = QList<QString>(m_processingArray.size());
    m_downloaded = QList<bool>(m_processingArray.size(), false);
    m_usedNames.clear();
    m_cancelled->store(false);
    // Raised before the first step, so that a report left over from a cancelled run cannot be
    // taken for one of this run.
    ++m_generation;
    m_preparing = true;
    // The host is remembered because hiding the overlay later needs the same window.
    m_hudHost = window();
    m_hud = QYLProgressOverlay::showAddedTo(m_hudHost, true);
    if (m_hud) {
        m_hud->setObjectName(QStringLiteral("ExportingOverlay"));
        m_hud->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
        m_hud->setLabelText(QYLLocalized("Exporting..."));
        m_hud->setDetailsLabelText(QYLLocalized("(Double tap to cancel)"));
        m_hud->setProgress(0);
        m_hud->installEventFilter(this);
    }
    m_processingIndex = 0;
    performUploadData();
}

QString QYLSharingOptionController::targetForCurrentItem()
{
    QString &target = m_targets[m_processingIndex];
    // The name is chosen once and then kept. An item tried again after a question writes to the
    // same path; a new choice would find its own name in m_usedNames and number it.
    if (!target.isEmpty()) return target;
    const QYLFileDU &item = m_processingArray[m_processingIndex];
    const QString safe = safeFileName(item.fileName, QFileInfo(item.filePath).suffix());
    // Two files of one name (from different folders) get distinct copies.
    const QFileInfo info(safe);
    // A name with a leading dot is taken whole: a second ".notes" becomes ".notes 1", where
    // splitting it would give " 1.notes".
    const QString base = safe.startsWith(QLatin1Char('.')) ? safe : info.completeBaseName();
    const QString suffix = safe.startsWith(QLatin1Char('.')) ? QString() : info.suffix();
    QString name = safe;
    // Three files called "plan.pdf" become "plan.pdf", "plan 1.pdf" and "plan 2.pdf". Names are
    // compared in lower case, since "Plan.pdf" and "plan.pdf" are one file on a file system that
    // ignores case.
    for (int n = 1; m_usedNames.contains(name.toLower()); ++n)
        name = suffix.isEmpty() ? QStringLiteral("%1 %2").arg(base).arg(n) : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(suffix);
    m_usedNames.insert(name.toLower());
    target = QDir(m_shareFolder).filePath(name);
    return target;
}

void QYLSharingOptionController::performUploadData()
{
    const int count = int(m_selectedFiles.size());
    // Counts the items already dealt with: at the start of the third of four files the ring stands
    // at 2 / 4 = 0.5.
    if (m_hud && count > 0) m_hud->setProgress(float(m_processingIndex) / float(count));
    // Both the end of the list and a cancel lead to completeDoingAction(), which tells them apart
    // by the flag.
    if (m_processingIndex >= m_processingArray.size() || m_cancelled->load()) {
        completeDoingAction();
        return;
    }
    StepInput in;
    in.item = m_processingArray[m_processingIndex];
    in.option = m_sharingOption;
    in.target = targetForCurrentItem();
    if (m_filePassword.isNull()) m_filePassword = QLatin1String("");
    // A password entered for one file is kept and tried on the items after it too.
    in.password = m_filePassword;
    // An item may go through several steps. Once its protection has been checked or accepted its
    // status is 1, and once downloaded it is marked so; a retry after a question then does neither
    // again.
    in.check = in.item.status == 0;
    in.download = !m_downloaded[m_processingIndex];
    in.manager = m_fileManager;
    in.cancelled = m_cancelled;
    const quint64 generation = m_generation;
    const int index = m_processingIndex;
    // Copied freely in the worker but dereferenced only in the blocks sent to the main thread,
    // where it is null once the screen is gone.
    QPointer<QYLSharingOptionController> self(this);
    DispatchQueue::global()->async([self, in, generation, index, count] {
        StepResult result = StepResult::Made;
        bool checked = !in.check;
        bool downloaded = !in.download;
        const auto report = [&](StepResult r) {
            // Takes the values of `checked` and `downloaded` at the moment of the report, so what
            // was done before a question is remembered for the retry.
            dispatchMainAsync([self, generation, index, r, checked, downloaded] {
                // Drops the report if the screen is gone, if another run has begun or the screen
                // was dismissed, or if the chain has moved on to another item.
                if (!self || self->m_generation != generation || index != self->m_processingIndex) return;
                if (checked) self->m_processingArray[index].status = 1;
                if (downloaded) self->m_downloaded[index] = true;
                self->fileStepEnded(generation, r);
            });
        };
        if (in.cancelled->load()) {
            report(StepResult::Stop);
            return;
        }
        // Whatever an earlier attempt left at the target (inside this preparation's own folder).
        if (QFileInfo(in.target).isFile() || QFileInfo(in.target).isSymLink()) QFile::remove(in.target);
        if (in.check) {
            if (in.option == 1 && in.item.isPDF) {
                const std::shared_ptr<PDFReaderDocument> document = PDFReaderDocument::openFile(in.item.filePath);
                // Asked only when flattening a PDF. A document that cannot be opened here raises
                // no question; the export call below decides its fate.
                if (document && (document->isEncrypted() || !document->allowsCopying() || !document->allowsPrinting())) {
                    report(StepResult::AskProtection);
                    return;
                }
            }
            // Not reached when the question is raised, so the status stays 0 until the user's
            // answer sets it.
            checked = true;
        }
        if (in.download) {
            // An item without a manager or an entity is treated as needing no download, and the
            // step goes on to the export.
            if (const QYLEntityFilePtr entity = in.manager ? in.manager->fileWithPath(in.item.fileID) : nullptr) {
                if (in.manager->needDownloadContentOfFile(*entity)) {
                    const bool ok = in.manager->documentType() == QYLDocumentTypeICloud
                                        ? QYLiCloudFileManager::downloadPDFFileURL(entity->fileURL())
                                        : QYLFileManager::downloadPDFFileURL(entity->fileURL());
                    if (!ok) {
                        report(StepResult::DownloadFailed);
                        return;
                    }
                }
            }
            downloaded = true;
        }
        const auto progress = [self, generation, index, count, cancelled = in.cancelled](const QString &, float fraction) {
            if (cancelled->load()) return;
            dispatchMainAsync([self, generation, index, count, fraction] {
                if (!self || self->m_generation != generation || self->m_cancelled->load() || !self->m_hud) return;
                // Adds the part of the current file to the finished ones: with the third of four
                // files half done, (2 + 0.5) / 4 = 0.625.
                self->m_hud->setProgress((float(index) + fraction) / float(count));
            });
        };
        int code = 0;
        if (!in.manager) {
            code = -3;
        } else if (in.option == 1 && in.item.isPDF) {
            code = in.manager->exportFlatenPDFFileWithID(in.item.filePath, in.target, in.password, progress);
            // The code -1 has this meaning for flattening only; from the annotated export below it
            // ends as NotExported.
            if (code == -1) result = StepResult::NotAllowed;
        } else {
            code = in.manager->exportPDFFileWithID(in.item.filePath, in.target, in.password, progress);
        }
        // Only a written copy is shared: a failed write (-3) or anything unknown is left out.
        if (result != StepResult::NotAllowed) result = code == 1 ? StepResult::Made : code == 0 ? StepResult::AskPassword
                                                                                              : StepResult::NotExported;
        report(result);
    });
}

void QYLSharingOptionController::fileStepEnded(quint64 generation, StepResult result)
{
    // Past this point the index refers to an item of the current run.
    if (generation != m_generation) return;
    const QString name = m_processingArray[m_processingIndex].fileName;
    switch (result) {
    case StepResult::Stop: completeDoingAction(); return;
    // The two questions return without moving the index. The answer either starts the same item
    // again or skips it.
    case StepResult::AskProtection: askProtection(); return;
    case StepResult::AskPassword: showPasswordPrompt(); return;
    case StepResult::Made: {
        // Works on a copy of the entry, so that only the shared one points to the new file and
        // m_processingArray keeps the source path.
        QYLFileDU item = m_processingArray[m_processingIndex];
        item.filePath = m_targets[m_processingIndex];
        m_sharingFiles << item;
        ++m_processingIndex;
        performUploadData();
        return;
    }
    case StepResult::NotAllowed: showSkipAlert(withName("File \"%@\" is not allowed to flatten", name)); break;
    case StepResult::NotExported: showSkipAlert(withName("File \"%@\" could not be exported.", name)); break;
    case StepResult::DownloadFailed:
        showSkipAlert(withName("Error occurred when downloading file \"%@\".Please try again later", name));
        break;
    }
    // A file that fails does not end the run: its alert is shown and the next item starts.
    skipFile();
}

void QYLSharingOptionController::showSkipAlert(const QString &message)
{
    // Over the window the screen was shown from: the screen may go before the user reads it.
    QWidget *sheet = window();
    // The sheet's parent window, if there is one; otherwise the alert gets no parent.
    QWidget *below = sheet && sheet != this && sheet->parentWidget() ? sheet->parentWidget()->window() : nullptr;
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("OK"), {}, below);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTag(0);
    alert->show();
}

// Nothing is added to m_sharingFiles, so the item is simply missing from the result.
void QYLSharingOptionController::skipFile()
{
    ++m_processingIndex;
    performUploadData();
}

void QYLSharingOptionController::askProtection()
{
    const QString name = m_processingArray[m_processingIndex].fileName;
    auto *alert = new AlertView(name,
                                QYLLocalized("PDF is encrypted. Exporting file may be unsuccessful.\n") +
                                    QYLLocalized("Do you want to continue exporting this file?"),
                                nullptr, QString(), { QYLLocalized("YES"), QYLLocalized("NO") }, window());
    alert->setObjectName(QStringLiteral("ProtectionQuestion"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    const quint64 generation = m_generation;
    const int index = m_processingIndex;
    QPointer<QYLSharingOptionController> self(this);
    alert->setButtonHandler([self, generation, index](AlertView *, int button) {
        // An answer counts only for the run and the item it was asked about; a late one must not
        // change another entry.
        if (!self || self->m_generation != generation || self->m_processingIndex != index) return;
        if (button == 0) {
            // Status 1 makes the next step pass over the protection check, which would otherwise
            // raise the same question again.
            self->m_processingArray[index].status = 1;
            self->performUploadData();
        } else {
            self->m_processingArray[index].status = 0;
            self->skipFile();
        }
    });
    alert->show();
}

void QYLSharingOptionController::showPasswordPrompt()
{
    auto *prompt = new QYLAlertPrompt(QYLLocalized("Password protected"), QStringLiteral("\n"), this, QYLLocalized("Skip"),
                                      QYLLocalized("OK"), window());
    prompt->setObjectName(QStringLiteral("PasswordPrompt"));
    prompt->setProperty("tag", kPasswordPromptTag);
    // The call-back receives only the prompt, so the prompt itself carries the run it belongs to.
    prompt->setProperty("generation", QVariant::fromValue(m_generation));
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    prompt->textField()->setEchoMode(QLineEdit::Password);
    prompt->show();
}

void QYLSharingOptionController::alertViewClickedButtonAtIndex(QYLAlertPrompt *prompt, int index)
{
    if (!prompt || prompt->property("tag").toInt() != kPasswordPromptTag) return;
    // Ignores a prompt left over from an earlier run, or one answered after the run has ended.
    if (prompt->property("generation").value<quint64>() != m_generation || !m_preparing) return;
    if (index == 1) {
        // The same item is tried again with the new password. If the export still returns 0, the
        // prompt comes back, until the user enters another or skips the file.
        m_filePassword = prompt->enteredText();
        performUploadData();
    } else {
        skipFile();
    }
}

void QYLSharingOptionController::completeDoingAction()
{
    m_preparing = false;
    if (m_hudHost) QYLProgressOverlay::hideFor(m_hudHost, true);
    // After a cancel the delegate is not called and the screen stays open, ready for another
    // choice.
    if (m_cancelled->load()) {
        emit preparationFinished();
        return;
    }
    // Copied to locals before the signal and the dismissal, since either may lead to changes in
    // this object or to its deletion.
    QYLSharingOptionControllerDelegate *delegate = m_delegate;
    const QList<QYLFileDU> files = m_sharingFiles;
    const int option = m_sharingOption;
    const int service = m_sharingService;
    const QString mailto = m_mailToURI;
    emit preparationFinished();
    dismissViewControllerWithAnnimated(false);
    // Called last, with the copies in the order of the selection. Skipped files are left out, so
    // the list is empty when every file was skipped.
    if (delegate) delegate->QYLSharingOptionControllerDoExportPDF(files, option, service, mailto);
}
