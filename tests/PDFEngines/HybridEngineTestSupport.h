#pragma once
// Helpers of the hybrid engine's page-edit, saving and extraction tests: a fixture file
// opened through the engine manager, and looks at saved files with Poppler and qpdf.
#include "MirrorKitEngine.h"
#include "PDFEngines/QYLPDFEngineManager.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace HybridEngineTestSupport {

struct OpenedEngine {
    QString path;
    QByteArray original;
    QYLPDFEnginePtr engine;
};

// Writes `bytes` to a fresh folder as "doc.pdf" and opens it with the hybrid engine.
OpenedEngine openBytes(const QByteArray &bytes);
// Opens an existing file (with `password` tried when given).
OpenedEngine openPath(const QString &path, const QString &password = {});
// A fixture turned into another form by qpdf (object streams, linearized, encrypted).
QString qpdfVariant(const QByteArray &bytes, const QStringList &options);
// qpdf --check of a file (with a password when given) answers no error and no warning.
bool qpdfClean(const QString &path, const QString &password = {}, QString *output = nullptr);
// The fixture page numbers ("Page <n>", -1 for a page without text) a file shows, and the
// rotation of each of its pages, as Poppler reads them.
std::vector<int> pagesShown(const QString &path, const QByteArray &password = {});
std::vector<int> rotations(const QString &path, const QByteArray &password = {});
// The mapping a display engine that follows the edits should hold for the page order
// `shown` (-1: a page added from a template).
QList<MirrorKitEngine::Entry> expectedMapping(const std::vector<int> &shown);

}
