// libFuzzer target: arbitrary bytes through the kit's cross-reference and object reader and
// its writer; every reader must answer (nil, empty, not found) without crashing, hanging or
// reading out of bounds.
#include "tests/fuzz/DocumentParserFuzzBody.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (input.isNull()) input = QByteArray("");
    DocumentParserFuzz::exerciseDocumentParser(input);
    return 0;
}
