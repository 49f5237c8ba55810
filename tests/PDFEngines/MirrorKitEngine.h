#pragma once
// A display engine for the hybrid engine's page-edit tests: over the platform reader, it
// keeps a page mapping that follows the page edits it is told about (as a kit engine with
// a page-number mapping does) and records every such call, so that a test sees both what
// the display shows and what the hybrid engine told it.
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFReaderDisplayEngine.h"

#include <QList>
#include <QStringList>
#include <memory>

class MirrorKitEngine : public QYLPDFReaderDisplayEngine {
public:
    // A mapped page: a page of the opened file (index), or one added by an insertion
    // (file -1 for a template page, else the number of the imported file, from 1).
    struct Entry {
        int file = 0;
        qint64 page = 0;
        int rotation = -1;  // -1: the file's own
        bool operator==(const Entry &o) const = default;
    };

    explicit MirrorKitEngine(const QString &path);

    bool tryToUnlockWithPassword(const QString &password) override;
    qint64 pageCount() override;
    int pageRotate(qint64 page) override;

    bool deletePage(qint64 page) override;
    bool pushPagesFrom(qint64 from, qint64 to) override;
    bool rotatePageAtIndex(qint64 page, int angle) override;
    bool insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate, qint64 index,
                                         QYLError *error = nullptr) override;
    quint64 insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *error = nullptr) override;

    // The calls, e.g. "delete 2", "push 0 3", "rotate 1 90", "template 0 <path>", "import 1 <path>".
    const QStringList &calls() const { return m_calls; }
    const QList<Entry> &mapping() { fill(); return m_mapping; }
    // Whether each imported file existed when it was handed over, and its path.
    const QStringList &importedFiles() const { return m_importedFiles; }
    bool importedFileExisted() const { return m_importedFileExisted; }

private:
    void fill();

    bool m_filled = false;
    QList<Entry> m_mapping;
    QStringList m_calls;
    QStringList m_importedFiles;
    bool m_importedFileExisted = true;
};

// Installs MirrorKitEngine as the display engine while it lives.
class MirrorKitEngineScope {
public:
    MirrorKitEngineScope();
    ~MirrorKitEngineScope();
    MirrorKitEngineScope(const MirrorKitEngineScope &) = delete;
    MirrorKitEngineScope &operator=(const MirrorKitEngineScope &) = delete;
    // The display engine of a hybrid engine made while the scope lives.
    static std::shared_ptr<MirrorKitEngine> of(const QYLPDFEnginePtr &engine);
};
