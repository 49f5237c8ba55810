/*
 * Creates Poppler's process-wide parameters once and remembers the data folder they were given.
 */
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"

#include <poppler/GlobalParams.h>

#include <QFileInfo>
#include <mutex>

namespace {
std::once_flag g_once;
QString g_dataFolder;
} // namespace

void setupGlobalParams()
{
    std::call_once(g_once, [] {
        // In this case the existing object's encoding and error settings stay untouched, and
        // g_dataFolder remains empty whatever folder that object uses.
        if (globalParams) return;  // made by someone else already: keep it
        const QString folder = AppPaths::resource(QStringLiteral("PDFData"));
        const QFileInfo info(folder);
        const QByteArray encoded = QYLFileNames::encodeName(folder);
        if (info.isDir()) {
            g_dataFolder = folder;
            globalParams = std::make_unique<GlobalParams>(encoded.constData());
        } else {
            globalParams = std::make_unique<GlobalParams>();
        }
        globalParams->setTextEncoding("UTF-8");
        globalParams->setErrQuiet(true);
    });
}

QString globalParamsDataFolder()
{
    return g_dataFolder;
}
