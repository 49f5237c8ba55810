// libFuzzer target: arbitrary bytes decoded by the keyed unarchiver as the annotation
// cache database's blobs and the kit's annotation archives are. Decoding must answer a
// value or an error without crashing or hanging, and a decoded value must archive again
// stably; a broken promise aborts with its text.
#include "tests/fuzz/KeyedUnarchiverFuzzBody.h"

#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The kit's annotations use QtGui (colours, fonts); the fuzzer's own arguments stay its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_keyed_unarchiver";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    KeyedUnarchiverFuzz::registerClasses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString problem = KeyedUnarchiverFuzz::exerciseKeyedUnarchiver(input);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "keyed unarchiver: %s\n", problem.toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}
