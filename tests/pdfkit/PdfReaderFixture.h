#pragma once
// A written PDF whose first page carries a dictionary /Test of given entries, opened with
// the PDF reader: the tests of the kit's conversion and streams read that dictionary.
#include "PdfFixtures.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <memory>

struct PdfReaderFixture {
    std::shared_ptr<PDFReaderDocument> doc;
    PDFReaderDictionary test;

    explicit PdfReaderFixture(const QByteArray &entries, PdfFixtures::PdfBuilder builder = {})
    {
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withExtraEntries("/Test << " + entries + " >>") };
        doc = PDFReaderDocument::openData(PdfFixtures::makePdf(spec, std::move(builder)));
        if (doc) test = doc->page(1).dictionary().dictionary("Test");
    }
};
