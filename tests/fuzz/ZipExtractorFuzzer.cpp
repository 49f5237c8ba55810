// libFuzzer target: arbitrary bytes unpacked as a zip archive of the open-in import. The
// extractor must answer a status without crashing, hanging or writing anything outside
// its folder, any link, or more than its cap; a broken promise aborts with its text.
#include "tests/fuzz/ZipExtractorFuzzBody.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
// In the temporary folder (TMPDIR=/dev/shm keeps it in memory); removed at exit.
const QString &workDir()
{
    static QTemporaryDir dir;
    if (!dir.isValid()) std::abort();
    static const QString path = dir.path();
    return path;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString problem = ZipExtractorFuzz::exerciseZipExtractor(input, workDir());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "zip extractor: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
