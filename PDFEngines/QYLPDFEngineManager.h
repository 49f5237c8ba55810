#pragma once
// The factory of engines: a document (or an export that needs an engine of its own) asks
// it for the engine of a path and always gets a hybrid engine. The hybrid engine asks it
// for its display (kit) engine, so the kit's engine plugs in here.
#include "PDFEngines/QYLPDFEngine.h"
#include "PDFEngines/QYLPDFKitEngine.h"

#include <functional>

class QYLPDFEngineManager {
public:
    using KitEngineFactory = std::function<QYLPDFKitEnginePtr(const QString &path)>;

    // A new hybrid engine on `path`, or nullptr when the file cannot be opened, not even as
    // an encrypted document.
    static QYLPDFEnginePtr newEngineWithPath(const QString &path);
    static QYLPDFEnginePtr engineWithPath(const QString &path) { return newEngineWithPath(path); }

    // A new display engine on `path`: the installed factory's, else the kit engine
    // (QYLPSPDFEngine).
    static QYLPDFKitEnginePtr newKitEngineWithPath(const QString &path);
    // Installs the factory of display engines (an empty one restores the default).
    // Install it at start-up, before the first document opens.
    static void setKitEngineFactory(KitEngineFactory factory);
};
