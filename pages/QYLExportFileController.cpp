/*
 * Carries a share from the request to its end: through an options screen when a PDF is among the
 * files, then to mail, another application, an upload screen or the printer.
 * presentShareWithFile() filters and checks the request; QYLSharingOptionControllerDoExportPDF()
 * takes the prepared files and picks the route. Mail and open-in look for desktop helper programs
 * and take another way when these are missing. Printing works through a queue, one file at a time:
 * the dialog comes first, a worker renders the pages, and progress and result are posted back to
 * the main thread.
 */
#include "pages/QYLExportFileController.h"

#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "foundation/Util.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFDocument.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeDatabase>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <cmath>
#include <optional>

namespace {

// One hook for the whole process, shared by all controllers. While it is empty, printNext() shows
// the real print dialog.
QYLExportFileController::PrintDialogHook &printDialogHook()
{
    static QYLExportFileController::PrintDialogHook hook;
    return hook;
}

// Also shared by the whole process. It receives both links that mailFallback() opens, the mail
// link and the folder; while it is empty, QDesktopServices opens them.
QYLExportFileController::UrlOpener &fallbackOpener()
{
    static QYLExportFileController::UrlOpener opener;
    return opener;
}

// The name goes in after the translation, so the lookup key stays constant. Each "%@" in the text
// is replaced by the same name.
QString withName(const char *key, const QString &name)
{
    return QYLLocalized(key).replace(QStringLiteral("%@"), name);
}

// Pages are rendered at the printer's resolution, up to this many dots per inch (a page
// image at 600 dpi is already some 130 MB).
constexpr int kMaxRenderDpi = 600;

// Refuses a leading dash, which a command line would read as an option, and the characters that
// separate the parts of a mail link, so that one address cannot bring further fields with it.
bool isPlainAddress(const QString &address)
{
    static const QRegularExpression unsafe(QStringLiteral("[:?&=\\s]"));
    return !address.isEmpty() && !address.startsWith(QLatin1Char('-')) && !unsafe.match(address).hasMatch();
}

// Takes a comma-separated list; empty or refused parts are dropped without failing the rest. "one,
// ,two" adds "one" and "two".
void addAddresses(QStringList &list, const QString &text)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString address = part.trimmed();
        if (isPlainAddress(address)) list << address;
    }
}

} // namespace

void QYLExportFileController::setPrintDialogHook(PrintDialogHook hook) { printDialogHook() = std::move(hook); }
void QYLExportFileController::setFallbackMailOpener(UrlOpener opener) { fallbackOpener() = std::move(opener); }

QYLExportFileController::QYLExportFileController(QWidget *host, qint64 documentType, QObject *parent)
    : QObject(parent), m_host(host), m_documentType(documentType)
{
}

// The menu is a child of the host, not of this controller, so it would otherwise stay on screen
// after its actions have lost their receiver.
QYLExportFileController::~QYLExportFileController()
{
    if (m_openInMenu) m_openInMenu->deleteLater();
}

namespace {

// Accepts 0 to 10 without the value that means no service; presentShareWithFile() ignores a
// request with another number.
bool isKnownService(int service) { return service >= 0 && service <= 10 && service != QYLExportFileController::NoService; }

// The groups of a desktop entry or mimeapps.list file: group -> key -> value (unlocalised keys).
using IniGroups = QHash<QString, QHash<QString, QString>>;

// Values are returned raw, with their escapes still in place. A file that cannot be opened gives
// no groups, which callers treat like a file without the wanted entry.
IniGroups readIni(const QString &path)
{
    IniGroups groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return groups;
    QString group;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2);
            continue;
        }
        // Split at the first equals sign, so a value may contain more of them: "Exec=run --a=b"
        // gives the key "Exec" and the value "run --a=b". Lines before the first group header are
        // skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || group.isEmpty()) continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a key wins, also when its group header appears twice in the file.
        if (!groups[group].contains(key)) groups[group].insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const QString &value) { return value.split(QLatin1Char(';'), Qt::SkipEmptyParts); }

// A variable that is set but empty counts as unset and gives the fallback.
QStringList pathList(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    return (value.isEmpty() ? fallback : value).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// The user's own folder comes first. The order matters: readApplication() stops at the first
// folder that holds an entry, and applicationsForMimeType() ranks applications by it.
QStringList dataDirs()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty()) home = QDir::home().filePath(QStringLiteral(".local/share"));
    return QStringList { home } + pathList("XDG_DATA_DIRS", QStringLiteral("/usr/local/share:/usr/share"));
}

// Same order as dataDirs(): the user's folder, then the system's, so the user's defaults are
// listed first.
QStringList configDirs()
{
    QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (home.isEmpty()) home = QDir::home().filePath(QStringLiteral(".config"));
    return QStringList { home } + pathList("XDG_CONFIG_DIRS", QStringLiteral("/etc/xdg"));
}

// A desktop entry's string value with its escapes replaced.
QString unescapeValue(const QString &value)
{
    // Undoes only the string escapes. An unknown pair such as a backslash before a quote keeps its
    // backslash, because in an Exec value it belongs to the quoting that expandExec() resolves
    // afterwards. A lone backslash at the end is kept too.
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        if (n == QLatin1Char('s')) out += QLatin1Char(' ');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
        else out += QLatin1Char('\\') + QString(n);
    }
    return out;
}

// Gives nothing when the entry is missing, hidden, not an application, has no command, or names a
// TryExec program that cannot be found.
std::optional<QYLExportFileController::Application> readApplication(const QString &desktopId)
{
    // The id comes from a configuration file and becomes part of a path, so one with a slash is
    // refused. The ending is needed below, where the name falls back to the id without its last 8
    // characters.
    if (desktopId.contains(QLatin1Char('/')) || !desktopId.endsWith(QLatin1String(".desktop"))) return std::nullopt;
    for (const QString &dir : dataDirs()) {
        QString path = QDir(dir).filePath(QStringLiteral("applications/") + desktopId);
        if (!QFileInfo(path).isFile()) {
            // "vendor-name.desktop" may live in the vendor's sub-folder.
            const qsizetype dash = desktopId.indexOf(QLatin1Char('-'));
            if (dash <= 0) continue;
            // Only the first dash is turned into a folder: "acme-pdf-view.desktop" is looked up as
            // "acme/pdf-view.desktop".
            path = QDir(dir).filePath(QStringLiteral("applications/%1/%2").arg(desktopId.left(dash), desktopId.mid(dash + 1)));
            if (!QFileInfo(path).isFile()) continue;
        }
        // The first folder holding the id decides, whatever it says.
        const IniGroups groups = readIni(path);
        const QHash<QString, QString> entry = groups.value(QStringLiteral("Desktop Entry"));
        // Returning here instead of trying the next folder lets a user's entry with Hidden=true
        // switch off the system's entry of the same id.
        if (entry.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
        if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true")) return std::nullopt;
        const QString exec = entry.value(QStringLiteral("Exec"));
        if (exec.isEmpty()) return std::nullopt;
        const QString tryExec = unescapeValue(entry.value(QStringLiteral("TryExec")));
        if (!tryExec.isEmpty() && QStandardPaths::findExecutable(tryExec).isEmpty() &&
            !(QFileInfo(tryExec).isAbsolute() && QFileInfo(tryExec).isExecutable()))
            return std::nullopt;
        QYLExportFileController::Application application;
        application.desktopId = desktopId;
        application.desktopFile = QFileInfo(path).absoluteFilePath();
        application.name = unescapeValue(entry.value(QStringLiteral("Name")));
        if (application.name.isEmpty()) application.name = desktopId.chopped(8);
        application.exec = unescapeValue(exec);
        application.icon = unescapeValue(entry.value(QStringLiteral("Icon")));
        return application;
    }
    return std::nullopt;
}

} // namespace

// ---- starting a share -------------------------------------------------------------------------

void QYLExportFileController::presentShareWithFile(const QList<QYLEntityFilePtr> &files, int service, const QString &mailto)
{
    // The checks run from cheap to visible: unknown service, no usable file, mail size, and only
    // then a screen. Null files are dropped, and a request with nothing left ends silently.
    if (!isKnownService(service)) return;
    m_service = service;
    QList<QYLEntityFilePtr> entities;
    for (const QYLEntityFilePtr &file : files)
        if (file) entities << file;
    if (entities.isEmpty()) return;
    const QList<QYLFileDU> items = QYLFileDU::itemsWithFileEntities(entities);
    const bool anyPDF = std::any_of(items.begin(), items.end(), [](const QYLFileDU &item) { return item.isPDF; });
    // Measured on the files as they are now, before any options are applied, so a mail that is too
    // large is refused before the user chooses anything.
    if ((service == EmailFiles || service == EmailDocument) && !canSendEmailWithAttachedFiles(entities)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("The attachment exceeds 10MB limit. Sorry"), 0);
        return;
    }
    // The options screen is only for PDFs. Without one among the files the export step is called
    // directly with option 0.
    if (!anyPDF) {
        QYLSharingOptionControllerDoExportPDF(items, 0, service, mailto);
        return;
    }
    // Comes after the direct route above, so an open options screen blocks only another share that
    // would need it.
    if (sharingOptionController()) return;   // one share at a time
    auto *options = new QYLSharingOptionController(m_documentType);
    options->setDelegate(this);
    options->setSharingService(service);
    options->setSelectedFiles(entities);
    options->setMailToURI(mailto);
    m_optionController = options;
    presentModal(options);
}

// The title is set on the navigation controller and on the sheet, since either may be the one that
// shows it. The sheet can be null and is checked before use.
void QYLExportFileController::presentModal(QWidget *screen)
{
    // In a navigation controller of its own, as a form sheet over the host's window.
    auto *navigation = new QYLNavigationController(screen);
    navigation->setWindowTitle(screen->windowTitle());
    QYLFormSheet *sheet = QYLFormSheet::present(m_host, navigation, true);
    if (sheet) sheet->setWindowTitle(screen->windowTitle());
}

// Null entries and files without a local copy count as nothing, so they cannot cause a refusal.
bool QYLExportFileController::canSendEmailWithAttachedFiles(const QList<QYLEntityFilePtr> &files)
{
    qint64 total = 0;
    for (const QYLEntityFilePtr &file : files) {
        if (!file) continue;
        // A cloud file is measured by its local copy.
        const QFileInfo info(file->readingPath());
        if (!info.exists()) continue;
        // Each file is rounded to whole megabytes before adding. One file of 10.4 MB counts as 10
        // and passes, one of 10.5 MB counts as 11 and is refused; 6 and 5 together are refused as
        // well.
        total += std::llround(double(info.size()) / 1048576.0);
        if (total >= 11) return false;
    }
    return true;
}

// Judges by the file name alone and does not read the file. An unknown ending gives an empty
// string instead of the generic type, and applicationsForMimeType() answers that with no
// applications.
QString QYLExportFileController::mimetypeFromFile(const QString &fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) return QString();
    return type.name();
}

void QYLExportFileController::QYLSharingOptionControllerDoExportPDF(const QList<QYLFileDU> &files, int option, int service,
                                                                    const QString &mailto)
{
    // These services work on the files themselves and need at least one; the open-in branch calls
    // files.last(), which must not run on an empty list. The upload services go on to their screen
    // even with an empty list.
    const bool handsOn = service == EmailFiles || service == EmailDocument || service == OpenInFromBrowser ||
                         service == OpenInFromViewer || service == Print;
    if (handsOn && files.isEmpty()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("None of the files could be prepared, so nothing was shared."), 0);
        return;
    }
    switch (service) {
    case Print: printFiles(files); break;
    case SaveToDocuments:
    case UploadDropbox:
    case UploadGoogleDrive:
    case UploadOneDrive:
    case UploadBox: {
        auto *upload = new QYLUploadVC(files, m_documentType);
        upload->setDelegate(this);
        upload->setSharingService(service);
        upload->setSharingChoser(option);
        m_uploadController = upload;
        presentModal(upload);
        break;
    }
    case EmailFiles:
    case EmailDocument:
        m_preparedExportingFiles = files;
        m_exportingFileOption = option;
        // Only a document's mail uses the link's recipients and text; mailing files from the
        // browser starts with empty fields.
        doSendEmailTo(service == EmailDocument ? mailto : QString());
        break;
    case OpenInFromBrowser:
    case OpenInFromViewer:
        m_preparedExportingFiles = files;
        m_exportingFileOption = option;
        // Open-in hands over a single file, the last of the list.
        doOpenInFileWithPath(files.last().filePath, files.last().fileName);
        break;
    default: break;
    }
}

// ---- e-mail -----------------------------------------------------------------------------------

QYLExportFileController::MailFields QYLExportFileController::mailFieldsFromMailto(const QString &mailto)
{
    // An empty or different link returns empty fields, so callers can pass whatever they have.
    // Recipients from the path and from "to", "cc" and "bcc" items add up, while a repeated
    // subject or body replaces the earlier one. Other items of the link are ignored.
    MailFields fields;
    const QUrl url(mailto, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().toLower() != QLatin1String("mailto")) return fields;
    addAddresses(fields.to, url.path(QUrl::FullyDecoded));
    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString name = key.toLower();
        if (name == QLatin1String("to")) addAddresses(fields.to, value);
        else if (name == QLatin1String("cc")) addAddresses(fields.cc, value);
        else if (name == QLatin1String("bcc")) addAddresses(fields.bcc, value);
        else if (name == QLatin1String("subject")) fields.subject = value;
        else if (name == QLatin1String("body")) fields.body = value;
    }
    return fields;
}

// Builds a list of separate arguments, not a shell line, so quotes or blanks in a subject or file
// name need no escaping. Empty fields leave out their option, and the recipients come last because
// they have none.
QStringList QYLExportFileController::xdgEmailArguments(const MailFields &fields, const QStringList &attachments)
{
    // Every value follows its option, so none can be read as an option of its own; the
    // recipients are plain addresses.
    QStringList args { QStringLiteral("--utf8") };
    for (const QString &cc : fields.cc) args << QStringLiteral("--cc") << cc;
    for (const QString &bcc : fields.bcc) args << QStringLiteral("--bcc") << bcc;
    if (!fields.subject.isEmpty()) args << QStringLiteral("--subject") << fields.subject;
    if (!fields.body.isEmpty()) args << QStringLiteral("--body") << fields.body;
    for (const QString &file : attachments) args << QStringLiteral("--attach") << file;
    args << fields.to;
    return args;
}

// Starts xdg-email without waiting for it; the result arrives later through finish(). Nothing is
// signalled when no files were prepared.
void QYLExportFileController::doSendEmailTo(const QString &mailto)
{
    MailFields fields = mailFieldsFromMailto(mailto);
    const QList<QYLFileDU> files = m_preparedExportingFiles;
    if (files.isEmpty()) return;
    // The defaults go into this local copy only. mailFallback() parses the link again and so
    // starts without the file name as subject and without the note.
    if (fields.subject.isEmpty()) fields.subject = files.first().fileName;
    const QString product = QString::fromLatin1(Util::kProductName);
    const QString note = QYLLocalized("Annotations in the attached document(s) can be seen in PDF viewers that show annotations. "
                                      "For their best appearance, please use %@")
                             .replace(QStringLiteral("%@"), product) +
                         QStringLiteral("\n\n") + QYLLocalized("Sent from %@").replace(QStringLiteral("%@"), product);
    fields.body = fields.body.isEmpty() ? note : fields.body + QStringLiteral("\n\n") + note;
    // The two lists can differ: an unreadable file is not attached, but its name stays in the
    // message that mailFallback() shows.
    QStringList attachments, names;
    for (const QYLFileDU &file : files) {
        names << file.fileName;
        const QFileInfo info(file.filePath);
        if (info.isFile() && info.isReadable()) attachments << info.absoluteFilePath();
    }
    const QString folder = QFileInfo(files.first().filePath).absolutePath();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        mailFallback(mailto, names, folder);
        return;
    }
    // Owned by the application, not by this controller: xdg-email may wait for the mail
    // client, which must not be stopped when the document closes meanwhile.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(xdgEmailArguments(fields, attachments));
    // With the null device as input, the helper cannot wait for or consume what is typed into the
    // application's own terminal.
    process->setStandardInputFile(QProcess::nullDevice());
    QPointer<QYLExportFileController> self(this);
    // A crash raises both errorOccurred and finished, and a failed start raises only
    // errorOccurred. Both connections hold a copy of finish(), so the flag has to be shared for
    // the first report to count and the second to be ignored.
    auto done = std::make_shared<bool>(false);
    auto finish = [self, process, done, mailto, names, folder](bool ok) {
        if (*done) return;
        *done = true;
        // Deleted later, not at once, because this runs inside a signal of the process itself. It
        // comes before the test of self, so that the process is freed even when the controller is
        // gone.
        process->deleteLater();
        if (!self) return;
        if (!ok) {
            self->mailFallback(mailto, names, folder);
            return;
        }
        // Exit code 0 means that the mail was passed on to a mail client, not that it was sent.
        if (self->m_mailDelegate) self->m_mailDelegate->mailComposeControllerDidFinishWithResult(QYLMailComposeResult::HandedOff);
        emit self->mailFinished(true);
    };
    connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        // Other errors do not end the process, so the decision is left to its exit code.
        if (error == QProcess::FailedToStart || error == QProcess::Crashed) finish(false);
    });
    connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    process->start();
}

// A mailto link carries no attachment, so this opens a new mail with the link's own fields, shows
// the folder of the files and asks the user to attach them by hand.
void QYLExportFileController::mailFallback(const QString &mailto, const QStringList &names, const QString &folder)
{
    MailFields fields = mailFieldsFromMailto(mailto);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(fields.to.join(QLatin1Char(',')));
    QUrlQuery query;
    // QUrlQuery expects values that are already percent-encoded; "50% off" must go in as
    // "50%25%20off", or its percent sign could be read as the start of an escape. The "@" of an
    // address is left readable.
    const auto address = [](const QString &a) { return QString::fromLatin1(QUrl::toPercentEncoding(a, "@")); };
    for (const QString &cc : fields.cc) query.addQueryItem(QStringLiteral("cc"), address(cc));
    for (const QString &bcc : fields.bcc) query.addQueryItem(QStringLiteral("bcc"), address(bcc));
    if (!fields.subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(fields.subject)));
    if (!fields.body.isEmpty())
        query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(fields.body)));
    if (!query.isEmpty()) url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    const auto open = [](const QUrl &target) { return fallbackOpener() ? fallbackOpener()(target) : QDesktopServices::openUrl(target); };
    // Only the mail link decides which message appears; whether the folder could be shown is not
    // looked at.
    const bool opened = open(url);
    // The copies live in a temporary folder the user would not find: show it.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) open(QUrl::fromLocalFile(folder));
    const QString list = names.join(QStringLiteral(", "));
    UtilUI::displayAlertWithMessage(
        opened ? withName("The mail application could not take the attachment. Please attach \"%@\" to the new mail yourself.", list)
               : withName("No mail application could be started to send \"%@\".", list),
        0);
    if (m_mailDelegate)
        m_mailDelegate->mailComposeControllerDidFinishWithResult(opened ? QYLMailComposeResult::HandedOff
                                                                        : QYLMailComposeResult::Failed);
    // The signal carries false on this path even when the mail link opened. Only the delegate is
    // told the difference, as HandedOff or Failed.
    emit mailFinished(false);
}

// ---- open-in ----------------------------------------------------------------------------------

QList<QYLExportFileController::Application> QYLExportFileController::applicationsForMimeType(const QString &mimeType)
{
    // Collects ids in order of preference: defaults from the mimeapps.list files, then added
    // associations, then the cached list of installed applications. An id found in several places
    // keeps its first position, so the menu shows each one once.
    QList<Application> applications;
    if (mimeType.isEmpty()) return applications;
    QStringList ids, removed;
    const auto add = [&](const QStringList &more) {
        for (const QString &id : more)
            if (!ids.contains(id)) ids << id;
    };
    QStringList lists;
    for (const QString &dir : configDirs()) lists << QDir(dir).filePath(QStringLiteral("mimeapps.list"));
    for (const QString &dir : dataDirs()) lists << QDir(dir).filePath(QStringLiteral("applications/mimeapps.list"));
    // Kept apart until all the lists are read, so that a default from a later list still comes
    // before an association added in an earlier one.
    QStringList added;
    for (const QString &list : lists) {
        const IniGroups groups = readIni(list);
        add(listValue(groups.value(QStringLiteral("Default Applications")).value(mimeType)));
        for (const QString &id : listValue(groups.value(QStringLiteral("Added Associations")).value(mimeType)))
            if (!added.contains(id)) added << id;
        removed << listValue(groups.value(QStringLiteral("Removed Associations")).value(mimeType));
    }
    add(added);
    for (const QString &dir : dataDirs())
        add(listValue(readIni(QDir(dir).filePath(QStringLiteral("applications/mimeinfo.cache")))
                          .value(QStringLiteral("MIME Cache"))
                          .value(mimeType)));
    for (const QString &id : ids) {
        // A removal in any of the lists hides the application, even if another list names it as
        // the default. Ids whose entry cannot be used drop out in the next step.
        if (removed.contains(id)) continue;
        if (const std::optional<Application> application = readApplication(id)) applications << *application;
    }
    return applications;
}

// Turns the command of a desktop entry into a program followed by its arguments. With the name "My
// Viewer" and the file /tmp/a.pdf, the command view -t "%c" %f becomes view, -t, My Viewer and
// /tmp/a.pdf. An empty result means that the command cannot be used.
QStringList QYLExportFileController::expandExec(const Application &application, const QString &file)
{
    // Split into arguments: blanks separate them, double quotes group them, and inside
    // quotes a backslash escapes '"', '`', '$' and '\'.
    QStringList tokens;
    // Runs parallel to the tokens: the two lists must grow together. A token counts as quoted if
    // any part of it was.
    QList<bool> quoted;
    QString current;
    bool inQuotes = false, inToken = false, wasQuoted = false;
    const QString &exec = application.exec;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size() && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = inToken = wasQuoted = true;
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            // A run of several blanks ends only one argument, while a pair of quotes with nothing
            // between them still counts as one, because the opening quote sets inToken.
            if (inToken) {
                tokens << current;
                quoted << wasQuoted;
            }
            current.clear();
            inToken = wasQuoted = false;
        } else {
            current += c;
            inToken = true;
        }
    }
    // An unclosed quote makes the whole command unusable; launchApplication() then reports the
    // failure.
    if (inQuotes) return {};
    if (inToken) {
        tokens << current;
        quoted << wasQuoted;
    }
    QStringList args;
    bool fileGiven = false;
    for (int t = 0; t < tokens.size(); ++t) {
        const QString &token = tokens[t];
        if (!quoted[t]) {
            if (token == QLatin1String("%f") || token == QLatin1String("%F")) {
                // The file is passed once, by the first file or address code; later ones are
                // dropped.
                if (!fileGiven) args << file;
                fileGiven = true;
                continue;
            }
            if (token == QLatin1String("%u") || token == QLatin1String("%U")) {
                if (!fileGiven) args << QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
                fileGiven = true;
                continue;
            }
            if (token == QLatin1String("%i")) {
                if (!application.icon.isEmpty()) args << QStringLiteral("--icon") << application.icon;
                continue;
            }
        }
        // Field codes inside an argument: only the name, the entry's file and "%%" stay.
        QString arg;
        for (qsizetype i = 0; i < token.size(); ++i) {
            // A percent sign at the very end has no code after it and is kept as it is.
            if (token[i] != QLatin1Char('%') || i + 1 >= token.size()) {
                arg += token[i];
                continue;
            }
            const QChar code = token[++i];
            if (code == QLatin1Char('%')) arg += QLatin1Char('%');
            else if (code == QLatin1Char('c')) arg += application.name;
            else if (code == QLatin1Char('k')) arg += application.desktopFile;
        }
        // An argument that held nothing but dropped codes disappears, whereas one written as an
        // empty pair of quotes is passed on empty.
        if (!arg.isEmpty() || quoted[t]) args << arg;
    }
    // Tested before the file is appended; otherwise, with nothing left of the command, the file
    // would end up as the program to run.
    if (args.isEmpty()) return {};
    if (!fileGiven) args << file;
    return args;
}

// Shows the menu and returns at once; the launch happens later, from the chosen action. Openin
// finishes without the signal when no application is found or the menu is closed without a choice.
void QYLExportFileController::doOpenInFileWithPath(const QString &path, const QString &fileName)
{
    QRect anchor;
    if (QWidget *view = m_openInTempView; view && m_host)
        anchor = QRect(m_host->mapFromGlobal(view->mapToGlobal(QPoint(0, 0))), view->size());
    // The anchor view serves one request only; a later one without a view of its own opens the
    // menu at the centre of the host.
    m_openInTempView = nullptr;
    const QList<Application> applications = applicationsForMimeType(mimetypeFromFile(fileName));
    if (applications.isEmpty()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("No application support open your PDF file"), QYLLocalized("Open-In"), 0);
        return;
    }
    // A menu that is still open from an earlier request would offer the earlier file.
    if (m_openInMenu) m_openInMenu->deleteLater();
    auto *menu = new QMenu(m_host);
    menu->setObjectName(QStringLiteral("OpenInMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTitle(QYLLocalized("Open-In"));
    for (const Application &application : applications) {
        QAction *action = menu->addAction(application.name);
        action->setData(application.desktopId);
        // Everything the action needs is captured by value, since the list of applications and the
        // arguments are gone by the time the user chooses. With this controller as context, the
        // connection ends when it is deleted.
        connect(action, &QAction::triggered, this, [this, application, path, fileName] { launchApplication(application, path, fileName); });
    }
    m_openInMenu = menu;
    QPoint at = anchor.isNull() ? (m_host ? m_host->rect().center() : QPoint()) : anchor.bottomLeft();
    menu->popup(m_host ? m_host->mapToGlobal(at) : at);
}

// Prefers the gio helper, which reads the desktop file itself; only without it is the command
// expanded here.
void QYLExportFileController::launchApplication(const Application &application, const QString &path, const QString &fileName)
{
    QString program;
    QStringList args;
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (!gio.isEmpty()) {
        program = gio;
        args = QStringList { QStringLiteral("launch"), application.desktopFile, path };
    } else {
        args = expandExec(application, path);
        // An empty result leaves the program empty, which counts as a failed start below.
        if (!args.isEmpty()) program = args.takeFirst();
    }
    // Detached, so the viewer keeps running after this application quits. Success means only that
    // the program started, not that it could read the file; a failure it reports later goes
    // unnoticed.
    const bool started = !program.isEmpty() && QProcess::startDetached(program, args);
    if (!started) {
        QString text = QYLLocalized("\"%@\" could not be opened with %@.");
        const qsizetype first = text.indexOf(QLatin1String("%@"));
        if (first >= 0) text.replace(first, 2, fileName);
        // Searching on from the end of the inserted file name keeps a "%@" inside that name from
        // being taken for the second placeholder. With the first one at position 1 and the name
        // "a%@.pdf" of 7 characters, the search resumes at 8.
        const qsizetype second = first >= 0 ? text.indexOf(QLatin1String("%@"), first + fileName.size()) : -1;
        if (second >= 0) text.replace(second, 2, application.name);
        UtilUI::displayAlertWithMessage(text, 0);
    }
    emit openInFinished(started);
}

// ---- printing ---------------------------------------------------------------------------------

void QYLExportFileController::printFiles(const QList<QYLFileDU> &files)
{
    // Files that do not exist are left out silently. When a print is already running, the new
    // files only join the queue, and the running chain reaches them through printNext().
    for (const QYLFileDU &file : files)
        if (QFileInfo(file.filePath).isFile()) m_printQueue << file;
    if (!m_printing) printNext();
}

// Handles one file and is called again when that file is done or was cancelled, until the queue is
// empty and m_printing is cleared.
void QYLExportFileController::printNext()
{
    if (m_printQueue.isEmpty()) {
        m_printing = false;
        return;
    }
    // Set before the dialog opens: its exec() keeps handling events, so printFiles() can be called
    // meanwhile and must then only add to the queue.
    m_printing = true;
    const QYLFileDU file = m_printQueue.takeFirst();
    const QString path = file.filePath;
    const QString name = file.fileName;
    // Shared, because the worker goes on using the printer after this method has returned.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(name);
    bool accepted = false;
    if (const auto &hook = printDialogHook()) {
        accepted = hook(printer.get());
    } else {
        QPrintDialog dialog(printer.get(), m_host);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted) {
        // Cancelling skips this file only; the next one gets its own dialog, and printFinished is
        // not emitted for the skipped one.
        printNext();
        return;
    }

    // The open document is reused if it is the same file, compared by canonical path so that links
    // to it match too. Holding it shared keeps it alive until the worker is done; for another file
    // the worker opens its own.
    std::shared_ptr<QYLPDFDocument> document = m_openDocument;
    if (document && QFileInfo(document->filePath()).canonicalFilePath() != QFileInfo(path).canonicalFilePath()) document.reset();

    QPointer<QWidget> host(m_host);
    if (QYLProgressOverlay *hud = host ? QYLProgressOverlay::showAddedTo(host, true) : nullptr) {
        hud->setObjectName(QStringLiteral("PrintingOverlay"));
        hud->setLabelText(QYLLocalized("Printing..."));
        hud->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
        hud->setProgress(0);
    }
    // The worker only passes the guarded pointers on. They are tested in the blocks on the main
    // thread, where widgets may be used, so closing the window during a print does no harm to
    // those blocks.
    QPointer<QYLExportFileController> self(this);
    DispatchQueue::global()->async([self, host, printer, document, path, name] {
        std::shared_ptr<QYLPDFDocument> source = document ? document : QYLPDFDocument::create(path, false);
        bool ok = source && source->pageCount() > 0;
        if (ok) {
            const qint64 count = source->pageCount();
            qint64 first = 0, last = count - 1;
            if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
                // The dialog counts pages from 1, the document from 0. For 10 pages, "3 to 5"
                // gives 2 to 4, and "8 to 20" is cut to 7 to 9. Without a last page the range runs
                // to the end, and last cannot fall below first.
                first = std::clamp<qint64>(printer->fromPage() - 1, 0, count - 1);
                last = std::clamp<qint64>(printer->toPage() > 0 ? printer->toPage() - 1 : count - 1, first, count - 1);
            }
            // Limits only the size of the page image. On a 1200 dpi printer the page is rendered
            // at 600 and enlarged when drawn.
            const int dpi = std::min(printer->resolution(), kMaxRenderDpi);
            // Each page on a sheet turned its own way: set before the sheet begins.
            const auto orientationOf = [&](qint64 page) {
                const QSizeF size = source->pageMediaBox(page).size();
                return size.width() > size.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
            };
            printer->setPageOrientation(orientationOf(first));
            QPainter painter;
            ok = painter.begin(printer.get());
            for (qint64 page = first; ok && page <= last; ++page) {
                // begin() has already opened the first sheet, so only later pages ask for a new
                // one, after the orientation is set for it.
                if (page > first) {
                    printer->setPageOrientation(orientationOf(page));
                    if (!printer->newPage()) {
                        ok = false;
                        break;
                    }
                }
                const QSizeF points = source->pageMediaBox(page).size();
                if (points.isEmpty()) {
                    ok = false;
                    break;
                }
                // Page sizes are in points, 72 to the inch: 595 points at 600 dpi give about 4958
                // pixels.
                const QImage image = source->newImageForThumbnailOfPageNumber(page, points * (dpi / 72.0));
                if (image.isNull()) {
                    ok = false;
                    break;
                }
                // Fitted to the sheet's printable area, centred.
                const QRect area(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size());
                // Repeated for each page because turning the sheet swaps its width and height;
                // with the old mapping the page would be stretched.
                painter.setViewport(area);
                painter.setWindow(area);
                // A 100 by 200 image on a 300 by 300 area becomes 150 by 300 and starts 75 from
                // the left.
                const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
                const QRectF target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                                    fitted.width(), fitted.height());
                painter.drawImage(target, image);
                // Counts within the chosen range, so three pages give a third, two thirds and 1,
                // whatever their numbers in the document.
                const float progress = float(page - first + 1) / float(last - first + 1);
                dispatchMainAsync([host, progress] {
                    if (QYLProgressOverlay *hud = host ? QYLProgressOverlay::overlayFor(host) : nullptr) hud->setProgress(progress);
                });
            }
            // Ends the job here after an error in the loop as well; if begin() failed, the painter
            // is not active and there is nothing to end.
            if (painter.isActive() && !painter.end()) ok = false;
        }
        // The overlay goes before the alert and before the next file, which shows its own. The
        // alert does not need the controller, so a failure is reported even if it is gone; the
        // rest of the queue is then dropped with it.
        dispatchMainAsync([self, host, ok, name] {
            if (host) QYLProgressOverlay::hideFor(host, true);
            if (!ok) UtilUI::displayAlertWithMessage(withName("\"%@\" could not be printed.", name), 0);
            if (!self) return;
            emit self->printFinished(ok);
            self->printNext();
        });
    });
}
