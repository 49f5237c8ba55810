#pragma once
// The one road that unpacks a zip archive into a store, shared by the open-in import and the
// file-open helper. Each unpacking gets a fresh private folder under the temporary folder's
// "unzip" (mode 0700), so two archives of one name never meet and nothing can be put in the
// way; the archive is unpacked there on a background queue, then the folder named after the
// archive (without its extension) is imported into the destination folder of the store
// (under a unique name), and the private folder is removed on every outcome. The password
// question comes only when the archive asks for a password; any other failure ends with
// its alert. Main thread; the completions run on it.
#include "foundation/QYLZipExtractor.h"
#include "store/QYLEntityFile.h"
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QWidget;
class QYLFileManager;

class QYLUnzipImport {
public:
    using UnzipCompletion = std::function<void(bool success)>;
    using ImportCompletion = std::function<void(const QYLEntityFilePtr &folder)>;
    // Where alerts and the password question go (asked when each is shown).
    using AlertParent = std::function<QWidget *()>;

    struct Options {
        QYLZipLimits limits;
        AlertParent alertParent;
        // The object name of the failure alerts (tests find them by it).
        QString alertName = QStringLiteral("UnzipErrorAlert");
        // The window that shows "Unzipping..." while the archive is unpacked and copied.
        QPointer<QWidget> progressWindow;
    };

    // The folder under which every unpacking folder is made.
    static QString unzipRoot();
    // The name of the unpacked folder: the archive's name without its extension.
    static QString unpackingName(const QString &archivePath);
    static QString invalidFileMessage(const QString &fileName);

    // Unpacks the archive into `folder` (removed and made afresh) on a background queue. The
    // completion gets true on success; false when the user gave up at the password question or
    // the archive cannot be unpacked (the user has been told why).
    static void unzipAndImportFileAtPath(const QString &archivePath, const QString &folder, const QString &password,
                                         const UnzipCompletion &completion, const Options &options);

    // The whole road: unpacks into a private folder and imports the unpacked folder into
    // `destination` of `manager` (on a background queue). The completion gets the new
    // folder, or none when nothing was imported (the user gave up or was told why); the
    // private folder is gone by then.
    static void importArchive(const QString &archivePath, const QYLEntityFilePtr &destination,
                              const std::shared_ptr<QYLFileManager> &manager, const Options &options,
                              const ImportCompletion &completion);
};
