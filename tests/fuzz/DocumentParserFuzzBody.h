#pragma once
// One run of the parser fuzzer over some bytes: every reader, then a save over an in-memory
// copy. Shared by the libFuzzer target and the regression test of the inputs it found.
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"
#include "tests/fuzz/FuzzAnnotation.h"

namespace DocumentParserFuzz {
class MemorySource : public QYLPDFOSDocumentParserSource {
public:
    QByteArray bytes;
    QString filePath() const override { return {}; }
    QByteArray data() const override { return bytes; }
    void setData(const QByteArray &d) override { bytes = d; }
};

inline void exerciseDocumentParser(const QByteArray &input)
{
    auto source = std::make_shared<MemorySource>();
    source->bytes = input;
    if (source->bytes.isNull()) source->bytes = QByteArray("");
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    parser->parseDocumentWithError(nullptr);
    parser->numberForNewObject();
    parser->encryptionFilter();

    const QList<qint64> pages = parser->pageObjectNumbers();
    for (qsizetype i = 0; i < pages.size() && i < 64; ++i) {
        parser->objectDictionaryForPageIndex(quint64(i));
        parser->isObjectCompressedForPageIndex(quint64(i));
        parser->annotationReferencesForPageIndex(quint64(i));
    }
    if (auto table = parser->crossReferenceTable()) {
        int n = 0;
        for (auto it = table->constBegin(); it != table->constEnd() && n < 64; ++it, ++n) {
            const QByteArray text = parser->objectDictionaryForNumber(quint64(it.key()));
            parser->scanStringForKey("/Length", text);
            parser->scanNameForKey("/Type", text);
            const QByteArray bytes = parser->indirectObjectDataWithObjectNumber(quint64(it.key()));
            parser->decodeStreamWithData(bytes);
            parser->streamDataForObjectNumber(quint64(it.key()));
        }
        const qint64 root = parser->rootObjectNumber();
        parser->referencedObjectNumbersForObjectNumber(quint64(root));
        parser->objectAndReferencedObjectsForObjectNumber(quint64(root), 1000);
    }

    // A save over the in-memory bytes: one new annotation on the first page, and the entry at
    // index 0 (with a popup at 1) deleted.
    if (!pages.isEmpty()) {
        auto added = std::make_shared<FuzzAnnotation>();
        auto deleted = std::make_shared<FuzzAnnotation>();
        deleted->deleted = true;
        deleted->index = 0;
        deleted->popup = 1;
        QYLPDFOSAnnotationsByPage byPage;
        byPage.insert(0, {added, deleted});
        if (parser->saveAnnotations(byPage, nullptr)) {
            auto again = std::make_shared<QYLPDFOSDocumentParser>(source);
            again->parseDocumentWithError(nullptr);
            again->annotationReferencesForPageIndex(0);
        }
    }
}

} // namespace DocumentParserFuzz
