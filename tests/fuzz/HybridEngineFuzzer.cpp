// libFuzzer target: arbitrary bytes opened as a PDF file by the hybrid engine's Poppler
// side, and the objects of the first pages converted to the kit's values and back. Every
// call must answer (a value, nothing, or the depth failure it catches) without crashing
// or hanging, and an annotation written back must read as it did; a broken promise aborts
// with its text. The display engine is left out: the kit's parser has a fuzzer of its own.
#include "tests/fuzz/HybridEngineFuzzBody.h"

#include "PDFEngines/QYLPDFEngineManager.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// In the temporary folder (TMPDIR=/dev/shm keeps it in memory); removed at exit.
const QString &inputPath()
{
    static QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    static const QString path = QDir(dir.path()).filePath(QStringLiteral("input.pdf"));
    return path;
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_hybrid_engine";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    QYLPDFEngineManager::setKitEngineFactory([](const QString &) { return QYLPDFKitEnginePtr(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString problem = HybridEngineFuzz::exerciseHybridEngine(input, inputPath());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "hybrid engine: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
