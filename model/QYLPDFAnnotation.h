#pragma once
// QYLPDFAnnotation: the model object of one PDF annotation. It wraps the annotation's
// indirect object (object number, generation, objectID, the annotation dictionary as its
// value, the kit annotation drawing its appearance) and adds the annotation type, links to
// its page and document, editing flags, typed style readers and appliers, and snapshots
// for undo, copy and the cache database.
//
// Dictionaries built here hold names as QYLNameObject values and numbers as
// single-precision reals (pdfkit/values/QYLPDFValue.h). Entries of the system's own:
//   "InkHighlighter" (the highlighter writes "X") and "InkSignature" ("Y") in ink
//   annotations; /IT /FreeTextCallout for callouts; /Name /CustomStamp for image stamps.
//
// An annotation has no lock; its users keep concurrent uses apart.
#include "model/QYLAnnotationAppearance.h"
#include "PDFEngines/QYLPDFEngine.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "platform/graphics/QYLColor.h"
#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class QYLDrawingContext;
class QYLPDFPage;
class QYLPDFDocument;
class QYLPDFAnnotation;
using QYLPDFAnnotationPtr = std::shared_ptr<QYLPDFAnnotation>;

// Annotation types, from the dictionary's "Subtype".
namespace QYLAnnotType {
enum : int {
    None = 0,
    Text = 1,
    Link = 2,
    FreeText = 3,
    Line = 4,
    Square = 5,
    Circle = 6,
    Polygon = 7,
    PolyLine = 8,
    Highlight = 9,
    Underline = 10,
    Squiggly = 11,
    StrikeOut = 12,
    Stamp = 13,
    Caret = 14,
    Ink = 15,
    Popup = 16,
    FileAttachment = 17,
    Sound = 18,
    Movie = 19,
    Widget = 20,
    Screen = 21,
    PrinterMark = 22,
    TrapNet = 23,
    Watermark = 24,
    ThreeD = 25,
    // The ink eraser's and the ink lasso's own pseudo-annotations (not PDF subtypes).
    EraseInk = 26,
    LassoInk = 27,
};
}

// QYLNewObjectNumber (2147483647), the object number of an annotation not yet written to
// the file, comes with the engine interface (PDFEngines/QYLPDFEngine.h).

class QYLPDFAnnotation {
public:
    // A new annotation: a fresh indirect object (number 0, generation 0) whose dictionary
    // holds "Type" /Annot and "Subtype" /<subtype>; isNew YES.
    explicit QYLPDFAnnotation(const QString &subtype);
    // Wraps an existing indirect object (not null); isNew NO.
    explicit QYLPDFAnnotation(const QYLIndirectObjectPtr &annot);
private:
    struct CopyTag { explicit CopyTag() = default; };
public:
    // The copy snapshotCopy makes: `annot` wrapped with the type already known.
    QYLPDFAnnotation(CopyTag, const QYLIndirectObjectPtr &annot, int type);
    static QYLPDFAnnotationPtr create(const QString &subtype);
    // nullptr for a null object.
    static QYLPDFAnnotationPtr create(const QYLIndirectObjectPtr &annot);
    // Decodes a cloneAnnotData archive; nullptr for empty or undecodable data.
    static QYLPDFAnnotationPtr createWithData(const QByteArray &data, QYLError *error = nullptr);

    // The type table: a name or a string, compared case-sensitively; 0 for anything else.
    static int annotTypeFromSubtype(const QVariant &subtype);
    static int annotTypeFromSubtype(const QString &subtype);

    // Identity (the indirect object's own fields).
    QString objectID() const { return m_annot->objectID(); }
    void setObjectID(const QString &id) { m_annot->setObjectID(id); }
    qint64 num() const { return m_annot->num(); }
    void setNum(qint64 n) { m_annot->setNum(n); }
    qint64 gen() const { return m_annot->gen(); }
    void setGen(qint64 g) { m_annot->setGen(g); }
    const QYLIndirectObjectPtr &annotRef() const { return m_annot; }

    // Dictionary access. The writers set hasChange.
    QVariant objectForKey(const QString &key) const;
    // An invalid value removes the entry.
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    // The whole dictionary (empty when the value is no dictionary).
    QVariantMap dictionary() const;

    // Snapshots.
    // Keyed archive of the whole indirect object (number, generation, index, objectID,
    // dictionary, appearance annotation). Empty bytes when it cannot be archived.
    QByteArray cloneAnnotData(QYLError *error = nullptr) const;
    // Keyed archive of the dictionary alone.
    QByteArray saveAnnotation(QYLError *error = nullptr) const;
    // Replaces the dictionary by a saveAnnotation archive; no flag, type or subtype
    // changes. Answers NO (and changes nothing) for data that does not decode to one.
    bool restoreAnnotation(const QByteArray &data, QYLError *error = nullptr);
    // Takes the other annotation's indirect object itself; hasChange YES.
    void mergeAnnotData(const QYLPDFAnnotation &other);
    // A deep copy with the same type; no page, document or favourite, page number 0 and
    // every flag NO. nullptr when the object cannot be archived.
    QYLPDFAnnotationPtr copy() const;
    // The same copy as copy(), made by walking the dictionary instead of archiving it: the
    // values that copy on write and the names (which nothing changes once made) are shared,
    // every indirect object and stream in it is copied (shared ones once), a kit appearance
    // annotation as a new object of its class with the archived values and the links through
    // which it draws the file's appearance stream (so the copy draws what the original draws,
    // on any thread). Without `withAppearance` the kit annotations are left out, for a drawer
    // that never reads them.
    QYLPDFAnnotationPtr snapshotCopy(bool withAppearance = true) const;
    // "QYLPDFAnnotation {\n<indirect object>\n}".
    QString description() const;

    // Kind tests.
    bool isMarkupAnnotation() const { return m_type >= QYLAnnotType::Highlight && m_type <= QYLAnnotType::StrikeOut; }
    bool isDrawingAnnotation() const { return m_type >= QYLAnnotType::Line && m_type <= QYLAnnotType::PolyLine; }
    bool isWidget() const { return m_type == QYLAnnotType::Widget; }
    bool isLink() const { return m_type == QYLAnnotType::Link; }
    bool isInkHighlighterAnnotation() const;
    bool isInkSignatureAnnotation() const;
    bool isIRTAnnotation() const;
    bool isFreeTextCallout() const;
    bool isCustomStamp() const;

    // Which style controls apply.
    bool hasBorder() const;
    bool allowZeroBorder() const;
    bool hasLineEndingStyle() const;
    bool hasFillColor() const;
    bool hasOpacity() const;

    // Style readers.
    double borderWidth() const;
    double opacity() const;
    QYLColor borderColor() const;
    QYLColor fillColor() const;
    QDateTime creationDate() const;
    QDateTime lastModifiedDate() const;
    // 0 solid, 1..3 dashed, 4 cloudy.
    qint64 lineStyleIndex() const;
    // 0 none, 1 open arrow, 2 closed arrow, 3 open arrows at both ends.
    qint64 endingStyleIndex() const;

    // Style appliers (through setObject).
    void applyBorderStyle(qint64 index);
    void applyLineEndingStyle(qint64 index);
    void applyBorderThickness(double width);
    void applyOpacity(double percent);
    void applyBorderColor(const QYLColor &color);
    void applyFillColor(const QYLColor &color);
    void restorePropertiesFromFavorite();

    // Appearance, through the kit annotation of the indirect object.
    bool hasAP() const;
    void removeAP();
    // NO without an appearance; otherwise places it at "Rect", draws it and answers YES.
    bool drawInContext(QYLDrawingContext *context) const;
    QImage attachedStampImage() const;

    // Replies: YES when this annotation is no reply itself and one of `comments` has an
    // "IRT" whose objectID is this annotation's.
    bool hasCommentIn(const QList<QYLPDFAnnotationPtr> &comments) const;
    // The same over the page's comment list (the page class must be complete where it is
    // called).
    template <class Page = QYLPDFPage> bool hasComment() const
    {
        const std::shared_ptr<Page> p = std::static_pointer_cast<Page>(m_page.lock());
        return p && hasCommentIn(p->commentAnnotations());
    }

    // Flags and links.
    bool hasChange() const { return m_hasChange; }
    void setHasChange(bool v) { m_hasChange = v; }
    bool isNew() const { return m_isNew; }
    void setIsNew(bool v) { m_isNew = v; }
    bool isEmpty() const { return m_isEmpty; }
    void setIsEmpty(bool v) { m_isEmpty = v; }
    bool isInPDFFile() const { return m_inPDFFile; }
    void setInPDFFile(bool v) { m_inPDFFile = v; }
    int type() const { return m_type; }
    std::shared_ptr<QYLPDFPage> page() const { return m_page.lock(); }
    void setPage(const std::shared_ptr<QYLPDFPage> &page) { m_page = page; }
    qint64 pageNo() const { return m_pageNo; }
    void setPageNo(qint64 n) { m_pageNo = n; }
    // The "Subtype" given at creation or read from the dictionary (a name or a string).
    const QVariant &subtype() const { return m_subtype; }
    QString subtypeName() const;
    void setSubtype(const QVariant &s) { m_subtype = s; }
    const QVariantMap &savedFavoriteDict() const { return m_savedFavoriteDict; }
    void setSavedFavoriteDict(const QVariantMap &d) { m_savedFavoriteDict = d; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }
    void setDocument(const std::shared_ptr<QYLPDFDocument> &d) { m_document = d; }

private:
    QYLColor colorOfEntry(const QString &key) const;
    QYLAnnotationAppearancePtr appearance() const;

    QYLIndirectObjectPtr m_annot;
    bool m_hasChange = false;
    bool m_isNew = false;
    bool m_isEmpty = false;
    bool m_inPDFFile = false;
    int m_type = QYLAnnotType::None;
    std::weak_ptr<QYLPDFPage> m_page;
    qint64 m_pageNo = 0;
    QVariant m_subtype;
    QVariantMap m_savedFavoriteDict;
    std::weak_ptr<QYLPDFDocument> m_document;
};

// The colour array written for a colour: [gray] or [r g b]; empty for a fully transparent
// colour or one of another model. Alpha is not stored.
QVariantList QYLAnnotationColorArray(const QYLColor &color);
