#pragma once
// QYLPDFOSWritableAnnotation: what the kit's annotation writer (QYLPDFOSDocumentParser::
// saveAnnotations) needs of an annotation. The kit annotation class implements it; tests use
// small classes of their own.
//
// Positions count in the page's /Annots array from 0; -1 means "none":
//   indexOnPage          where the annotation stands in /Annots; -1 when never written
//   previousIndexOnPage  where the annotation it replaced stood (a changed copy), else -1
//   popupIndex           where its popup annotation stands, else -1
//
// The writer, for one page:
//   - takes out of /Annots the entry of every deleted annotation with indexOnPage >= 0 and
//     that of its popup (popupIndex >= 0); a dirty, not deleted annotation that still has
//     indexOnPage >= 0 is rewritten in place: the reference to its new object takes its old
//     entry's position (new annotations are appended after the kept entries);
//   - reuses the normal appearance stream of a stamp that has one: the /AP /N number of its
//     own old entry (rewritten in place) or of the entry at previousIndexOnPage (a copy that
//     replaces a written stamp) is passed in kQYLPDFOSRepresentationAPStreamNumber;
//   - asks every dirty, not deleted annotation for its objects through
//     pdfDataRepresentationsWithOptions() and appends them with consecutive numbers (the
//     first block is the annotation dictionary, "<<...>>" without "obj"/"endobj"; an empty
//     list means "nothing to write" and the annotation is left out);
//   - only after the update is on disk: marks the written annotations clean, gives every
//     written annotation its new indexOnPage, and moves indexOnPage/popupIndex of every kept
//     annotation to where its entry now stands (-1 for a popup that was taken out).
// Nothing is changed on the annotations when the save fails.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <memory>

// Option keys of pdfDataRepresentationsWithOptions(); the text of each key is its own name.
// The object number the first block (the annotation dictionary) gets.
inline const QString kQYLPDFOSRepresentationFirstObjectNumber = QStringLiteral("kQYLPDFOSRepresentationFirstObjectNumber");
// The number of an existing normal appearance stream the annotation should refer to.
inline const QString kQYLPDFOSRepresentationAPStreamNumber = QStringLiteral("kQYLPDFOSRepresentationAPStreamNumber");

// Kind bit of a stamp among the kit's annotation kinds; a stamp's old appearance stream is
// reused when the stamp is rewritten (in place or as a copy).
inline constexpr unsigned QYLPDFOSWritableAnnotationStampKind = 256;

class QYLPDFOSWritableAnnotation {
public:
    virtual ~QYLPDFOSWritableAnnotation() = default;

    virtual unsigned annotationKind() const = 0;   // the kit's single-bit kind number
    virtual bool isDirty() const = 0;
    virtual void setDirty(bool dirty) = 0;
    virtual bool isDeleted() const = 0;
    virtual bool hasAppearanceStream() const = 0;

    virtual qint64 indexOnPage() const = 0;
    virtual void setIndexOnPage(qint64 index) = 0;
    virtual qint64 previousIndexOnPage() const = 0;
    virtual qint64 popupIndex() const = 0;
    virtual void setPopupIndex(qint64 index) = 0;

    // The bodies of the annotation's objects, the annotation dictionary first; empty for none.
    virtual QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) = 0;
};
using QYLPDFOSWritableAnnotationPtr = std::shared_ptr<QYLPDFOSWritableAnnotation>;

// Page key (as the document provider counts pages) -> that page's annotations.
using QYLPDFOSAnnotationsByPage = QMap<qint64, QList<QYLPDFOSWritableAnnotationPtr>>;
