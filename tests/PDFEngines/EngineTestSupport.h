#pragma once
// Shared pieces of the engine tests: writing fixture files into a temporary folder and
// a display engine whose kit annotations the test sets.
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFReaderDisplayEngine.h"
#include "PdfFixtures.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class PDFDoc;
class QYLPDFHybridEngine;

namespace EngineTestSupport {

// The hybrid engine's Poppler document as Poppler's saveAs writes it into a new file,
// opened again (nullptr when it could not be written).
std::unique_ptr<PDFDoc> savedCopyOf(QYLPDFHybridEngine &engine);

// A file holding `bytes` in a folder that lives as long as the test process.
QString writeTempPdf(const QByteArray &bytes, const QString &name = QStringLiteral("doc.pdf"));

// A kit annotation of the tests: kind and appearance flag.
class FakeKitAnnotation : public KeyedArchivable {
public:
    FakeKitAnnotation(unsigned kind, bool hasAP, QString label) : kind(kind), hasAP(hasAP), label(std::move(label)) { }
    QString archiveClassName() const override { return QStringLiteral("FakeKitAnnotation"); }
    void encodeWithCoder(KeyedArchiver &) const override { }
    unsigned kind;
    bool hasAP;
    QString label;
};

// A display engine over the platform reader whose page annotations are preset by the test
// (by reference) and which makes FakeKitAnnotation twins.
class FakeKitEngine : public QYLPDFReaderDisplayEngine {
public:
    using QYLPDFReaderDisplayEngine::QYLPDFReaderDisplayEngine;
    void preset(qint64 page, const QYLObjectRef &ref, unsigned kind, bool hasAP, const QString &label);
    KeyedArchivablePtr newKitAnnotation(const QImage &stampImage) override;
    void psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page) override;
    // Every kit annotation of the page with its deleted flag, in order.
    QList<std::pair<QString, bool>> allOnPage(qint64 page);
};

// Installs FakeKitEngine as the display engine while it lives; `last` is the most recent one made.
class FakeKitEngineScope {
public:
    FakeKitEngineScope();
    ~FakeKitEngineScope();
    static std::shared_ptr<FakeKitEngine> last();
};

} // namespace EngineTestSupport
