/*
 * Gives the engine tests their files on disk and a display engine whose annotations they control.
 * Files go into temporary folders held by function statics, so they outlast the single test, and a
 * counter keeps their names apart. The fake engine puts its entries into the storage of its base
 * class, both for preset annotations and for added ones. FakeKitEngineScope has to exist before a
 * test opens a document, because the factory is asked when an engine is made.
 */
#include "EngineTestSupport.h"

#include "TestSupport.h"

#include "PDFEngines/QYLPDFHybridEngine.h"

#include <poppler/PDFDoc.h>
#include <poppler/goo/GooString.h>

#include <QDir>
#include <QFile>

namespace EngineTestSupport {

// Saved with a forced rewrite, so the copy is written out whole rather than as an appended update.
std::unique_ptr<PDFDoc> savedCopyOf(QYLPDFHybridEngine &engine)
{
    static QTemporaryDir dir;
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("saved-%1.pdf").arg(++counter));
    const GooString name(QFile::encodeName(path).constData());
    if (engine.popplerDocument()->saveAs(name, writeForceRewrite) != 0) return nullptr;
    auto doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(name.c_str()));
    if (!doc->isOk()) return nullptr;
    return doc;
}

QString writeTempPdf(const QByteArray &bytes, const QString &name)
{
    static QTemporaryDir dir;
    static int counter = 0;
    const QString path = dir.filePath(QString::number(++counter) + QLatin1Char('-') + name);
    TestSupport::writeFile(path, bytes);
    return path;
}

void FakeKitEngine::preset(qint64 page, const QYLObjectRef &ref, unsigned kind, bool hasAP, const QString &label)
{
    StoredEntry s;
    s.entry.annotation = std::make_shared<FakeKitAnnotation>(kind, hasAP, label);
    s.entry.ref = ref;
    s.entry.kind = kind;
    s.entry.hasAppearanceStream = hasAP;
    storedAnnotations()[page] << s;
}

// The image decides the kind: 256 with a stamp image, 1 without.
KeyedArchivablePtr FakeKitEngine::newKitAnnotation(const QImage &stampImage)
{
    return std::make_shared<FakeKitAnnotation>(stampImage.isNull() ? 1u : 256u, false, QStringLiteral("new"));
}

void FakeKitEngine::psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page)
{
    // Annotations of another class are dropped silently, which keeps the static cast in allOnPage
    // valid for entries added here.
    auto fake = std::dynamic_pointer_cast<FakeKitAnnotation>(annotation);
    if (!fake) return;
    StoredEntry s;
    s.entry.annotation = annotation;
    s.entry.ref = ref;
    s.entry.kind = fake->kind;
    s.entry.hasAppearanceStream = fake->hasAP;
    storedAnnotations()[page] << s;
}

QList<std::pair<QString, bool>> FakeKitEngine::allOnPage(qint64 page)
{
    QList<std::pair<QString, bool>> result;
    for (const StoredEntry &s : storedAnnotations().value(page))
        result << std::make_pair(std::static_pointer_cast<FakeKitAnnotation>(s.entry.annotation)->label, s.deleted);
    return result;
}

namespace {
// Weak, so that remembering the engine does not prolong its life; last gives null once its owners
// are gone.
std::weak_ptr<FakeKitEngine> lastEngine;
}

FakeKitEngineScope::FakeKitEngineScope()
{
    QYLPDFEngineManager::setKitEngineFactory([](const QString &path) -> QYLPDFKitEnginePtr {
        auto engine = std::make_shared<FakeKitEngine>(path);
        lastEngine = engine;
        return engine;
    });
}

FakeKitEngineScope::~FakeKitEngineScope()
{
    QYLPDFEngineManager::setKitEngineFactory({});
}

std::shared_ptr<FakeKitEngine> FakeKitEngineScope::last()
{
    return lastEngine.lock();
}

} // namespace EngineTestSupport
