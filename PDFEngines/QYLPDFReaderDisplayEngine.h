#pragma once
// A display engine over the platform's PDF reader: lock state, page count, page
// rectangles (crop box) and rotations, and the kit annotations given to it in memory. It
// draws no tiles and makes no kit annotations of its own. The engine manager displays
// through the kit engine (QYLPSPDFEngine); this lighter engine is the base of display
// engines that stand in for the kit where only the page-tree side matters.
#include "PDFEngines/QYLPDFKitEngine.h"

#include <QHash>

class PDFReaderDocument;

class QYLPDFReaderDisplayEngine : public QYLPDFKitEngine {
public:
    explicit QYLPDFReaderDisplayEngine(const QString &path);
    ~QYLPDFReaderDisplayEngine() override;

    bool isValidPDFFile() override;
    bool isLocked() override;
    bool tryToUnlockWithPassword(const QString &password) override;
    void reloadDocument() override;
    qint64 pageCount() override;
    QRectF pageMediaBox(qint64 page) override;
    int pageRotate(qint64 page) override;
    QImage newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate) override;

    QList<QYLPDFKitAnnotationEntry> psAnnotationsFromPage(qint64 page) override;
    KeyedArchivablePtr newKitAnnotation(const QImage &stampImage) override;
    void psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page) override;
    void psRemoveAnnotation(const QYLObjectRef &ref, qint64 page) override;

protected:
    // The page's kit annotations, deleted ones included (flag kept beside each).
    struct StoredEntry {
        QYLPDFKitAnnotationEntry entry;
        bool deleted = false;
    };
    QHash<qint64, QList<StoredEntry>> &storedAnnotations() { return m_annotations; }

private:
    std::shared_ptr<PDFReaderDocument> m_document;
    QString m_password;
    QHash<qint64, QList<StoredEntry>> m_annotations;
};
