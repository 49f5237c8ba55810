#include "pages/QYLExportFileController.h"

#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFDocument.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrlQuery>
#include <cmath>

namespace {

QYLExportFileController::PrintDialogHook &printDialogHook()
{
    static QYLExportFileController::PrintDialogHook hook;
    return hook;
}

QYLExportFileController::UrlOpener &fallbackOpener()
{
    static QYLExportFileController::UrlOpener opener;
    return opener;
}

QString withName(const char *key, const QString &name)
{
    return QYLLocalized(key).replace(QStringLiteral("%@"), name);
}

// Pages are rendered at the printer's resolution, up to this many dots per inch (a page
// image at 600 dpi is already some 130 MB).
constexpr int kMaxRenderDpi = 600;

bool isPlainAddress(const QString &address)
{
    static const QRegularExpression unsafe(QStringLiteral("[:?&=\\s]"));
    return !address.isEmpty() && !address.startsWith(QLatin1Char('-')) && !unsafe.match(address).hasMatch();
}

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

void QYLExportFileController::presentShareWithFile(const QList<QYLEntityFilePtr> &files, int service, const QString &mailto)
{
    if (files.isEmpty()) return;
    if (service == Print) printFiles(files);
    else if (service == EmailDocument) sendEmail(files, mailto);
}

bool QYLExportFileController::canSendEmailWithAttachedFiles(const QList<QYLEntityFilePtr> &files)
{
    qint64 total = 0;
    for (const QYLEntityFilePtr &file : files) {
        if (!file) continue;
        const QFileInfo info(file->path());
        if (!info.exists()) continue;
        total += std::llround(double(info.size()) / 1048576.0);
        if (total >= 11) return false;
    }
    return true;
}

// ---- e-mail -----------------------------------------------------------------------------------

QYLExportFileController::MailFields QYLExportFileController::mailFieldsFromMailto(const QString &mailto)
{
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

void QYLExportFileController::sendEmail(const QList<QYLEntityFilePtr> &files, const QString &mailto)
{
    if (!canSendEmailWithAttachedFiles(files)) {
        UtilUI::displayAlertWithMessage(QYLLocalized("The attachment exceeds 10MB limit. Sorry"), 0);
        return;
    }
    QStringList attachments;
    for (const QYLEntityFilePtr &file : files)
        if (file && QFileInfo(file->path()).isFile()) attachments << QFileInfo(file->path()).absoluteFilePath();
    const QString fileName = files.first() ? QFileInfo(files.first()->path()).fileName() : QString();
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty()) {
        mailFallback(mailto, fileName);
        return;
    }
    // Owned by the application, not by this controller: xdg-email may wait for the mail
    // client, which must not be stopped when the document closes meanwhile.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(xdgEmailArguments(mailFieldsFromMailto(mailto), attachments));
    process->setStandardInputFile(QProcess::nullDevice());
    QPointer<QYLExportFileController> self(this);
    auto done = std::make_shared<bool>(false);
    auto finish = [self, process, done, mailto, fileName](bool ok) {
        if (*done) return;
        *done = true;
        process->deleteLater();
        if (!self) return;
        if (!ok) {
            self->mailFallback(mailto, fileName);
            return;
        }
        if (self->m_mailDelegate) self->m_mailDelegate->mailComposeControllerDidFinishWithResult(QYLMailComposeResult::HandedOff);
        emit self->mailFinished(true);
    };
    connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || error == QProcess::Crashed) finish(false);
    });
    connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    process->start();
}

void QYLExportFileController::mailFallback(const QString &mailto, const QString &fileName)
{
    MailFields fields = mailFieldsFromMailto(mailto);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(fields.to.join(QLatin1Char(',')));
    QUrlQuery query;
    const auto address = [](const QString &a) { return QString::fromLatin1(QUrl::toPercentEncoding(a, "@")); };
    for (const QString &cc : fields.cc) query.addQueryItem(QStringLiteral("cc"), address(cc));
    for (const QString &bcc : fields.bcc) query.addQueryItem(QStringLiteral("bcc"), address(bcc));
    if (!fields.subject.isEmpty())
        query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(QUrl::toPercentEncoding(fields.subject)));
    if (!fields.body.isEmpty())
        query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(fields.body)));
    if (!query.isEmpty()) url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    const bool opened = fallbackOpener() ? fallbackOpener()(url) : QDesktopServices::openUrl(url);
    UtilUI::displayAlertWithMessage(
        opened ? withName("The mail application could not take the attachment. Please attach \"%@\" to the new mail yourself.",
                          fileName)
               : withName("No mail application could be started to send \"%@\".", fileName),
        0);
    if (m_mailDelegate)
        m_mailDelegate->mailComposeControllerDidFinishWithResult(opened ? QYLMailComposeResult::HandedOff
                                                                        : QYLMailComposeResult::Failed);
    emit mailFinished(false);
}

// ---- printing ---------------------------------------------------------------------------------

void QYLExportFileController::printFiles(const QList<QYLEntityFilePtr> &files)
{
    // One document at a time: the first whose file is there.
    QYLEntityFilePtr file;
    for (const QYLEntityFilePtr &candidate : files)
        if (candidate && QFileInfo(candidate->path()).isFile()) {
            file = candidate;
            break;
        }
    if (!file) return;
    const QString path = file->path();
    const QString name = QFileInfo(path).fileName();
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
    if (!accepted) return;

    std::shared_ptr<QYLPDFDocument> document = m_openDocument;
    if (document && QFileInfo(document->filePath()).canonicalFilePath() != QFileInfo(path).canonicalFilePath()) document.reset();

    QPointer<QWidget> host(m_host);
    if (QYLProgressOverlay *hud = host ? QYLProgressOverlay::showAddedTo(host, true) : nullptr) {
        hud->setObjectName(QStringLiteral("PrintingOverlay"));
        hud->setLabelText(QYLLocalized("Printing..."));
        hud->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
        hud->setProgress(0);
    }
    QPointer<QYLExportFileController> self(this);
    DispatchQueue::global()->async([self, host, printer, document, path, name] {
        std::shared_ptr<QYLPDFDocument> source = document ? document : QYLPDFDocument::create(path, false);
        bool ok = source && source->pageCount() > 0;
        if (ok) {
            const qint64 count = source->pageCount();
            qint64 first = 0, last = count - 1;
            if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
                first = std::clamp<qint64>(printer->fromPage() - 1, 0, count - 1);
                last = std::clamp<qint64>(printer->toPage() > 0 ? printer->toPage() - 1 : count - 1, first, count - 1);
            }
            const int dpi = std::min(printer->resolution(), kMaxRenderDpi);
            QPainter painter;
            ok = painter.begin(printer.get());
            for (qint64 page = first; ok && page <= last; ++page) {
                if (page > first && !printer->newPage()) {
                    ok = false;
                    break;
                }
                const QSizeF points = source->pageMediaBox(page).size();
                if (points.isEmpty()) {
                    ok = false;
                    break;
                }
                const QImage image = source->newImageForThumbnailOfPageNumber(page, points * (dpi / 72.0));
                if (image.isNull()) {
                    ok = false;
                    break;
                }
                // Fitted to the printable area, centred.
                const QRectF area = painter.viewport();
                QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
                const QRectF target(area.x() + (area.width() - fitted.width()) / 2, area.y() + (area.height() - fitted.height()) / 2,
                                    fitted.width(), fitted.height());
                painter.drawImage(target, image);
                const float progress = float(page - first + 1) / float(last - first + 1);
                dispatchMainAsync([host, progress] {
                    if (QYLProgressOverlay *hud = host ? QYLProgressOverlay::overlayFor(host) : nullptr) hud->setProgress(progress);
                });
            }
            if (painter.isActive() && !painter.end()) ok = false;
        }
        dispatchMainAsync([self, host, ok, name] {
            if (host) QYLProgressOverlay::hideFor(host, true);
            if (!ok) UtilUI::displayAlertWithMessage(withName("\"%@\" could not be printed.", name), 0);
            if (self) emit self->printFinished(ok);
        });
    });
}
