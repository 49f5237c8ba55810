// The hybrid engine fuzzer's seed corpus and every input it found a fault with, through the
// same run as the fuzzer (tests/fuzz/HybridEngineFuzzBody.h): opening, converting the first
// pages' objects, and annotations written back reading as they did.
#include "PDFEngines/QYLPDFEngineManager.h"
#include "tests/fuzz/HybridEngineFuzzBody.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(HybridEngineFuzzInputs, SeedsAndFuzzerFindingsOpenAndConvert)
{
    // As in the fuzzer, without the display engine: the kit's parser has inputs of its own.
    QYLPDFEngineManager::setKitEngineFactory([](const QString &) { return QYLPDFKitEnginePtr(); });
    const QString root = QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR "/fuzz/hybrid_engine");
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString file = QDir(work.path()).filePath(QStringLiteral("input.pdf"));
    int count = 0;
    for (const QString &folder : {QStringLiteral("corpus"), QStringLiteral("regressions")}) {
        for (QDirIterator it(QDir(root).filePath(folder), QDir::Files); it.hasNext();) {
            const QString path = it.next();
            SCOPED_TRACE(path.toStdString());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(HybridEngineFuzz::exerciseHybridEngine(f.readAll(), file).toStdString(), "");
            ++count;
        }
    }
    QYLPDFEngineManager::setKitEngineFactory({});
    EXPECT_GT(count, 0);
}
