/*
 * Runs an import as a chain of hops between the main thread and a background queue. importArchive
 * prepares the folder and the overlay, then unzipAndImportFileAtPath extracts in the background
 * and handles the outcome on the main thread, calling itself again when a password is typed.
 * Success leads to a second background hop, in which the store copies the folder, and back to the
 * main thread for the result. The queued lambdas capture by value, because both calls return
 * before the work ends.
 */
#include "library/QYLUnzipImport.h"
#include "foundation/Util.h"
#include "frame/QYLProgressOverlay.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLFileNames.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFileManager.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <cstdlib>

namespace {
// A new folder only this user can enter (mode 0700), inside `parent`.
QString makePrivateFolder(const QString &parent)
{
    if (!QDir().mkpath(parent)) return {};
    // mkdtemp overwrites the six X in place, so the pattern is a writable byte array in the file
    // system's encoding and holds the real path afterwards.
    QByteArray pattern = QYLFileNames::encodeName(parent) + "/XXXXXX";
    if (!mkdtemp(pattern.data())) return {};
    return QYLFileNames::decodeName(pattern);
}

void removeItem(const QString &path)
{
    if (path.isEmpty()) return;
    const QFileInfo info(path);
    // isDir follows links, so a link to a folder is deleted as a link here; recursing into it
    // would empty the folder it points at.
    if (info.isDir() && !info.isSymLink()) QDir(path).removeRecursively();
    else QFile::remove(path);
}

QWidget *parentOf(const QYLUnzipImport::Options &options)
{
    return options.alertParent ? options.alertParent() : nullptr;
}

void showAlert(const QString &message, const QYLUnzipImport::Options &options)
{
    auto *alert = new AlertView(Util::productTitle(), message, nullptr, QYLLocalized("Dismiss"), {}, parentOf(options));
    alert->setObjectName(options.alertName);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}
}

QString QYLUnzipImport::unzipRoot() { return QDir(AppPaths::tmp()).filePath(QStringLiteral("unzip")); }

QString QYLUnzipImport::unpackingName(const QString &archivePath)
{
    // Only the last extension is cut: "report.v2.zip" gives "report.v2". A file called ".zip"
    // leaves nothing and "...zip" leaves "..", which as a path part would mean the unzip root
    // instead of a folder inside the private one, so both become "Archive".
    QString base = QFileInfo(archivePath).completeBaseName();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) base = QStringLiteral("Archive");
    return base;
}

QString QYLUnzipImport::invalidFileMessage(const QString &fileName)
{
    return QYLLocalized("The file \"%@\" is invalid or corrupted").replace(QLatin1String("%@"), fileName);
}

void QYLUnzipImport::unzipAndImportFileAtPath(const QString &archivePath, const QString &folder, const QString &password,
                                              const UnzipCompletion &completion, const Options &options)
{
    // A retry comes through here again, so whatever the last attempt wrote is cleared first. mkdir
    // makes one level only: the parent must exist.
    removeItem(folder);
    QDir().mkdir(folder);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([=]() {
        const QYLZipExtractor::Result result = QYLZipExtractor::extract(archivePath, folder, password, options.limits);
        dispatchMainAsync([=]() {
            using Status = QYLZipExtractor::Status;
            const QString name = QFileInfo(archivePath).fileName();
            switch (result.status) {
            case Status::Success:
                if (completion) completion(true);
                return;
            // Leaves without calling the completion; the prompt's answer decides that, so the
            // caller hears one result however often the password is asked.
            case Status::NeedsPassword: {
                auto *prompt = new QYLAlertPrompt(QYLLocalized("Password for Unzip: %@").replace(QLatin1String("%@"), name),
                                                  QString(), nullptr, QStringLiteral("Cancel"), QStringLiteral("OK"),
                                                  parentOf(options));
                prompt->setObjectName(QStringLiteral("UnzipPasswordPrompt"));
                prompt->setAttribute(Qt::WA_DeleteOnClose);
                prompt->textField()->setEchoMode(QLineEdit::Password);
                // The signal comes however the prompt is finished; anything but button 1 counts as
                // giving up.
                QObject::connect(prompt, &QDialog::finished, prompt, [=]() {
                    const bool retry = prompt->clickedButtonIndex() == 1;
                    const QString text = prompt->enteredText();
                    if (retry) unzipAndImportFileAtPath(archivePath, folder, text, completion, options);
                    else if (completion) completion(false);
                });
                prompt->show();
                return;
            }
            case Status::TooLarge:
                showAlert(QYLLocalized("The file \"%@\" expands to more than 2 GB and cannot be unzipped")
                              .replace(QLatin1String("%@"), name),
                          options);
                break;
            case Status::TooManyEntries:
                showAlert(QYLLocalized("The file \"%@\" holds more than 100,000 items and cannot be unzipped")
                              .replace(QLatin1String("%@"), name),
                          options);
                break;
            case Status::Damaged:
            case Status::Unsupported:
            case Status::WriteFailed:
                showAlert(invalidFileMessage(name), options);
                break;
            }
            // Reached only from the failure cases above. Their alert may still be open, since show
            // does not wait for it to close.
            if (completion) completion(false);
        });
    });
}

void QYLUnzipImport::importArchive(const QString &archivePath, const QYLEntityFilePtr &destination,
                                   const std::shared_ptr<QYLFileManager> &manager, const Options &options,
                                   const ImportCompletion &completion)
{
    const QString archiveName = QFileInfo(archivePath).fileName();
    const QString privateFolder = makePrivateFolder(unzipRoot());
    if (privateFolder.isEmpty() || !destination || !manager) {
        removeItem(privateFolder);
        showAlert(invalidFileMessage(archiveName), options);
        if (completion) completion(nullptr);
        return;
    }
    const QString unpacking = privateFolder + QLatin1Char('/') + unpackingName(archivePath);
    // The guarded pointer turns null if the window is destroyed meanwhile, hence the test before
    // each hide. The overlay stays up through password questions and comes down on failure or
    // after the copy.
    const QPointer<QWidget> window = options.progressWindow;
    if (window) {
        if (QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(window, true))
            overlay->setLabelText(QStringLiteral("Unzipping..."));
    }
    unzipAndImportFileAtPath(archivePath, unpacking, QString(), [=](bool ok) {
        if (!ok) {
            if (window) QYLProgressOverlay::hideFor(window, true);
            removeItem(privateFolder);
            if (completion) completion(nullptr);
            return;
        }
        DispatchQueue::global(DispatchQueue::Priority::Default)->async([=]() {
            QYLEntityFilePtr made;
            // `made` is a local filled through a reference and read right after, so the store has
            // to call back before this call returns.
            manager->importFolderFromPath(unpacking, destination, [&made](QYLEntityFilePtr entity) { made = std::move(entity); });
            removeItem(privateFolder);
            dispatchMainAsync([=]() {
                if (window) QYLProgressOverlay::hideFor(window, true);
                if (!made) showAlert(invalidFileMessage(archiveName), options);
                if (completion) completion(made);
            });
        });
    }, options);
}
