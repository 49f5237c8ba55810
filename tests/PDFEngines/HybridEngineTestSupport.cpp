/*
 * Opens test documents through the engine manager and examines saved files from outside the
 * engine. openBytes writes its bytes to a file and passes it to openPath, which records the
 * content beside the engine for later comparison. qpdf converts fixtures and checks file
 * structure, while Poppler reports the pages and rotations a reader would see.
 */
#include "HybridEngineTestSupport.h"

#include "PopplerFixtures.h"

#include <poppler/PDFDoc.h>
#include <poppler/Page.h>

#include <gtest/gtest.h>

using namespace PopplerFixtures;

namespace HybridEngineTestSupport {

OpenedEngine openPath(const QString &path, const QString &password)
{
    OpenedEngine f;
    f.path = path;
    // Read before the engine opens the file, so that it is the state before any save.
    f.original = readFile(path);
    f.engine = QYLPDFEngineManager::newEngineWithPath(path);
    if (f.engine && !password.isEmpty()) {
        EXPECT_TRUE(f.engine->tryToUnlockWithPassword(password));
    }
    return f;
}

OpenedEngine openBytes(const QByteArray &bytes)
{
    const QString path = freshFolder() + QLatin1String("/doc.pdf");
    writeFile(path, bytes);
    return openPath(path);
}

QString qpdfVariant(const QByteArray &bytes, const QStringList &options)
{
    const QString folder = freshFolder();
    const QString in = folder + QLatin1String("/in.pdf");
    const QString out = folder + QLatin1String("/doc.pdf");
    writeFile(in, bytes);
    QStringList args = options;
    args << in << out;
    QString text;
    const int code = runQpdf(args, &text);
    // qpdf exits with 3 when it succeeded with warnings; qpdfClean accepts only 0.
    EXPECT_TRUE(code == 0 || code == 3) << text.toStdString();
    return out;
}

bool qpdfClean(const QString &path, const QString &password, QString *output)
{
    QStringList args { QStringLiteral("--check") };
    if (!password.isEmpty()) args << QStringLiteral("--password=") + password;
    args << path;
    return runQpdf(args, output) == 0;
}

std::vector<int> pagesShown(const QString &path, const QByteArray &password)
{
    auto doc = open(path, password);
    // No fixture page has this number, so an unreadable file cannot match an expected order.
    if (!doc->isOk()) return { -100 };
    return pageNumbersShown(doc.get());
}

std::vector<int> rotations(const QString &path, const QByteArray &password)
{
    auto doc = open(path, password);
    std::vector<int> out;
    if (!doc->isOk()) return out;
    for (int i = 1; i <= doc->getNumPages(); ++i) out.push_back(doc->getPage(i) ? doc->getPage(i)->getRotate() : -1);
    return out;
}

QList<MirrorKitEngine::Entry> expectedMapping(const std::vector<int> &shown)
{
    QList<MirrorKitEngine::Entry> out;
    for (int n : shown) out.append(n < 0 ? MirrorKitEngine::Entry { -1, 0, -1 } : MirrorKitEngine::Entry { 0, n, -1 });
    return out;
}

}
