#pragma once
// QYLPDFOSAnnotation: the kit's model of one annotation of a page: its kind, rectangle,
// colours, border, texts, dates, the place it holds in the page's /Annots array and whether
// it has an appearance stream. Base of the stamp, free-text and widget annotations.
//
// Kinds. Each kind is one bit (QYLPDFOSAnnotationType), so a set of kinds is a mask; an
// annotation belongs to a mask when its kind and the mask share a bit, and
// QYLPDFOSAnnotationTypeAll (all 32 low bits) takes every kind. The base class itself makes
// only the plain kind 1; subclasses pass their own kind to the protected constructor.
//
// Dirty flag. Setters of the values that are written into the file (box, quad rectangles,
// colours, alpha, contents, name, line width, deleted) set the flag when the value changes.
// Every change of the flag, either way, stamps lastModified with the current time; setting
// the value it already has does nothing. Reading a dictionary applies /C through setColor()
// and so normally leaves the annotation dirty, its lastModified the time of reading.
//
// Positions. indexOnPage is the annotation's position in the page's /Annots array, -1 for an
// annotation never written there; previousIndexOnPage the position of the annotation a
// changed copy replaces; popupIndex the position of its popup.
//
// Identity of values. Where the design compares "the very object", values are compared:
// setColor() does nothing when given exactly the stored colour (RGB, alpha 1), and strings
// and arrays mark dirty when their value differs.
//
// Model. The property keys (propertyKeysInFormat) are "type", "typeString", "boundingBox",
// "rects", "indexOnPage", "popupIndex", "page", "deleted", "color", "alpha", "fillColor",
// "contents", "name", "user", "lineWidth", "borderStyle", "dashArray", "lastModified",
// "creationDate", "rotation", and for the plain form (empty format, used for copying)
// "documentProvider", "previousIndexOnPage", "overlay", "hasAppearanceStream", "userInfo".
// External forms go through the transformers lastModified (ISO 8601 text), borderStyle (the
// /BS /S name), color and fillColor (the kit's colour property text), and boundingBox and
// rects (the rectangle text "{{x, y}, {w, h}}", since archives hold no rectangle values).
// Call staticModelClass() once before archives of annotations are decoded.
//
// Threads: no lock guards the annotation as a whole; contents and userInfo are read and
// written atomically.
#include "pdfkit/annotations/QYLPDFOSAnnotationDocumentProvider.h"
#include "pdfkit/values/QYLPDFOSModel.h"
#include "pdfkit/parser/QYLPDFOSWritableAnnotation.h"
#include "platform/graphics/QYLColor.h"
#include "platform/pdf/PDFReaderObject.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QMetaType>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

class QYLDrawingContext;
class QYLPDFOSAnnotation;
using QYLPDFOSAnnotationPtr = std::shared_ptr<QYLPDFOSAnnotation>;
Q_DECLARE_METATYPE(std::shared_ptr<QYLPDFOSAnnotation>)

// Kinds of kit annotations (single bits).
enum QYLPDFOSAnnotationType : quint64 {
    QYLPDFOSAnnotationTypePlain = 1,   // no subtype name; every annotation the base class makes
    QYLPDFOSAnnotationTypeLink = 2,
    QYLPDFOSAnnotationTypeHighlight = 4,
    QYLPDFOSAnnotationTypeFreeText = 8,
    QYLPDFOSAnnotationTypeInk = 16,
    QYLPDFOSAnnotationTypeSquare = 32,
    QYLPDFOSAnnotationTypeLine = 64,
    QYLPDFOSAnnotationTypeText = 128,
    QYLPDFOSAnnotationTypeStamp = 256,
    QYLPDFOSAnnotationTypeRichMedia = 1024,
    QYLPDFOSAnnotationTypeScreen = 2048,
    QYLPDFOSAnnotationTypeWidget = 4096,
};
// The mask of every kind.
inline constexpr quint64 QYLPDFOSAnnotationTypeAll = 4294967295u;

// The subtype name of a kind ("Link" for 2 ...); a null QString for 1 and for any other value.
QString QYLPDFOSAnnotationSubtypeNameForType(quint64 type);
// Whether an annotation of kind `type` belongs to the set `mask`.
inline bool QYLPDFOSAnnotationTypeMatchesMask(quint64 type, quint64 mask) { return (type & mask) != 0; }

// Border styles and their /BS /S names.
enum QYLPDFOSAnnotationBorderStyle : quint64 {
    QYLPDFOSAnnotationBorderStyleNone = 0,       // no name (an empty name reads as this)
    QYLPDFOSAnnotationBorderStyleSolid = 1,      // "S"; also /BS without /S
    QYLPDFOSAnnotationBorderStyleDashed = 2,     // "D"
    QYLPDFOSAnnotationBorderStyleBeveled = 3,    // "B"
    QYLPDFOSAnnotationBorderStyleInset = 4,      // "I"
    QYLPDFOSAnnotationBorderStyleUnderline = 5,  // "U"
    QYLPDFOSAnnotationBorderStyleUnknown = 6,    // any other non-empty name (writes no name)
};

// The change notification and its user info keys.
inline const QString QYLPDFOSAnnotationChangedNotification = QStringLiteral("QYLPDFOSAnnotationChangedNotification");
// QStringList of the properties that changed.
inline const QString QYLPDFOSAnnotationChangedNotificationKeyPathKey =
    QStringLiteral("QYLPDFOSAnnotationChangedNotificationKeyPathKey");
// bool.
inline const QString QYLPDFOSAnnotationChangedNotificationIgnoreUpdateKey =
    QStringLiteral("QYLPDFOSAnnotationChangedNotificationIgnoreUpdateKey");
// QYLPDFOSAnnotationPtr: the annotation before the change.
inline const QString QYLPDFOSAnnotationChangedNotificationOriginalAnnotationKey =
    QStringLiteral("QYLPDFOSAnnotationChangedNotificationOriginalAnnotationKey");

// Options of imageWithSize(): bool, and QMarginsF (left, top, right, bottom).
inline const QString kQYLPDFOSAnnotationDrawCentered = QStringLiteral("kQYLPDFOSAnnotationDrawCentered");
inline const QString kQYLPDFOSAnnotationMargin = QStringLiteral("kQYLPDFOSAnnotationMargin");

// A weak reference to a document provider as it travels in the plain dictionary form.
struct QYLPDFOSAnnotationProviderRef {
    QYLPDFOSAnnotationDocumentProviderWeakPtr provider;
    bool operator==(const QYLPDFOSAnnotationProviderRef &o) const
    {
        return !provider.owner_before(o.provider) && !o.provider.owner_before(provider);
    }
};
Q_DECLARE_METATYPE(QYLPDFOSAnnotationProviderRef)

class QYLPDFOSAnnotation : public QYLPDFOSModel,
                           public QYLPDFOSWritableAnnotation,
                           public std::enable_shared_from_this<QYLPDFOSAnnotation> {
    QYLPDFOS_MODEL(QYLPDFOSAnnotation)

public:
    // The plain kind (1), with the defaults.
    QYLPDFOSAnnotation();
    ~QYLPDFOSAnnotation() override;
    QYLPDFOSAnnotation(const QYLPDFOSAnnotation &) = delete;
    QYLPDFOSAnnotation &operator=(const QYLPDFOSAnnotation &) = delete;

    // ---- class operations
    // The subtype names the class handles (none for the base).
    static QStringList supportedTypes() { return {}; }
    // Whether the kind can be written back (no for the base). Subclasses redefine both.
    static bool isWriteable() { return false; }
    virtual bool classIsWriteable() const { return isWriteable(); }
    // Rectangles to and from the rectangle text "{{x, y}, {w, h}}"; entries of another kind
    // are dropped; nothing gives nothing.
    static std::optional<QStringList> stringsFromRectsArray(const std::optional<QList<QRectF>> &rects);
    static std::optional<QList<QRectF>> rectsFromStringsArray(const std::optional<QStringList> &strings);
    // The class's transformers (built once per process).
    static QYLPDFOSValueTransformerPtr lastModifiedTransformer();
    static QYLPDFOSValueTransformerPtr borderStyleTransformer();
    static QYLPDFOSValueTransformerPtr colorTransformer();
    static QYLPDFOSValueTransformerPtr fillColorTransformer();
    // The /BS /S name of a border style value, a null QString for 0, 6 and unknown values.
    static QString borderStyleName(quint64 style);
    // The value of a /BS /S name (upper-cased first): empty 0, S 1, D 2, B 3, I 4, U 5, else 6.
    static quint64 borderStyleForName(const QString &name);

    // ---- making annotations
    // An annotation of `type`; nullptr for a type other than 1 (subclasses make their own kind).
    static QYLPDFOSAnnotationPtr createWithType(quint64 type);
    // An annotation of `type` read from `dictionary` (Annots: the page's /Annots array or an
    // invalid array); nullptr for a type other than 1.
    static QYLPDFOSAnnotationPtr createWithAnnotationDictionary(const PDFReaderDictionary &dictionary,
                                                                const PDFReaderArray &annots = {},
                                                                quint64 type = QYLPDFOSAnnotationTypePlain);
    // Reads the dictionary into this annotation (an invalid dictionary reads as "none"). The
    // kind stays the one the annotation was made with. Subclasses read their own entries
    // after calling this.
    virtual void initWithAnnotationDictionary(const PDFReaderDictionary &dictionary, const PDFReaderArray &annots);
    // Reads the older archive form (no external representation); false refuses it.
    virtual bool initWithLegacyCoder(KeyedUnarchiver &coder);
    // A hook called once a freshly read annotation has its page, position and provider.
    virtual void parse() {}

    // ---- properties
    quint64 type() const { return m_type; }
    bool isOverlay() const { return m_overlay; }
    void setOverlay(bool v) { m_overlay = v; }
    bool isEditable() const { return m_editable.value_or(classIsWriteable()); }
    void setEditable(bool v) { m_editable = v; }
    QString typeString() const { return m_typeString; }
    void setTypeString(const QString &v) { m_typeString = v; }
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // RGB colours; an invalid QYLColor is "none".
    QYLColor color() const;
    void setColor(const QYLColor &color);
    QYLColor colorWithAlpha() const;
    QYLColor fillColor() const;
    void setFillColor(const QYLColor &color);
    QYLColor fillColorWithAlpha() const;
    QString contents() const;
    void setContents(const QString &contents);
    QString name() const { return m_name; }
    void setName(const QString &name);
    QDateTime lastModified() const { return m_lastModified; }
    void setLastModified(const QDateTime &date) { m_lastModified = date; }
    QDateTime creationDate() const { return m_creationDate; }
    void setCreationDate(const QDateTime &date) { m_creationDate = date; }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    quint64 borderStyle() const { return m_borderStyle; }
    void setBorderStyle(quint64 style) { m_borderStyle = style; }
    std::optional<QList<qreal>> dashArray() const { return m_dashArray; }
    void setDashArray(const std::optional<QList<qreal>> &dashes) { m_dashArray = dashes; }
    bool isDeleted() const override { return m_deleted; }
    void setDeleted(bool deleted);
    // Page space; the zero rectangle by default.
    QRectF boundingBox() const { return m_boundingBox; }
    void setBoundingBox(const QRectF &box);
    quint64 rotation() const { return m_rotation; }
    void setRotation(quint64 degrees) { m_rotation = degrees; }
    std::optional<QList<QRectF>> rects() const { return m_rects; }
    void setRects(const std::optional<QList<QRectF>> &rects);
    QString user() const { return m_user; }
    void setUser(const QString &user) { m_user = user; }
    // The page index within the document provider.
    quint64 page() const { return m_page; }
    void setPage(quint64 page) { m_page = page; }
    // page plus the document's offset of the provider; the setter stores the reverse.
    quint64 absolutePage() const;
    void setAbsolutePage(quint64 page);
    bool isDirty() const override { return m_dirty; }
    void setDirty(bool dirty) override;
    QYLPDFOSAnnotationDocumentProviderWeakPtr documentProvider() const { return m_documentProvider; }
    // Also takes pageRotation from the provider's page info for page().
    void setDocumentProvider(const QYLPDFOSAnnotationDocumentProviderWeakPtr &provider);
    // The provider's document. setDocument() keeps a reference that document() does not read.
    std::shared_ptr<QYLPDFOSAnnotationDocument> document() const;
    void setDocument(const std::weak_ptr<QYLPDFOSAnnotationDocument> &document) { m_documentSet = document; }
    qint64 pageRotation() const { return m_pageRotation; }
    void setPageRotation(qint64 degrees) { m_pageRotation = degrees; }
    bool hasAppearanceStream() const override { return m_hasAppearanceStream; }
    void setHasAppearanceStream(bool v) { m_hasAppearanceStream = v; }
    std::optional<QVariantMap> userInfo() const;
    void setUserInfo(const std::optional<QVariantMap> &info);
    qint64 indexOnPage() const override { return m_indexOnPage; }
    void setIndexOnPage(qint64 index) override { m_indexOnPage = index; }
    qint64 previousIndexOnPage() const override { return m_previousIndexOnPage; }
    void setPreviousIndexOnPage(qint64 index) { m_previousIndexOnPage = index; }
    qint64 popupIndex() const override { return m_popupIndex; }
    void setPopupIndex(qint64 index) override { m_popupIndex = index; }

    // ---- operations
    bool isMovable() const { return classIsWriteable(); }
    bool isResizable() const { return true; }
    // Quad points to rectangles: a count that is no multiple of 8 gives an empty list; a
    // group holding something other than numbers is left out.
    static QList<QRectF> rectsFromQuadPointsInArray(const PDFReaderArray &array);
    // Exactly four numbers x1 y1 x2 y2 give the standardised rectangle; anything else the
    // null rectangle.
    static QRectF rectFromPDFArray(const PDFReaderArray &array);

    virtual void drawInContext(QYLDrawingContext *context);
    virtual void drawInContextWithOptions(QYLDrawingContext *context, const QVariantMap &options);
    // Strokes the box for a border style other than 0 and a line width above 0 (PDF draws no
    // border of width 0).
    void drawBorderInContext(QYLDrawingContext *context);
    void prepareBorderStyleInContext(QYLDrawingContext *context);
    // An image of `size` points at the screen's scale showing the annotation fitted in.
    QImage imageWithSize(const QSizeF &size, const QVariantMap &options);
    // The box mapped from the page into the view rectangle `rect` through the page's rotation,
    // clamped to it.
    QRectF rectForPageRect(const QRectF &rect) const;
    // Inside the box or on its edges.
    bool hitTest(const QPointF &point) const;
    // -1 when `other` comes after the receiver (the higher one first, on one line the one
    // further right), +1 when before, 0 for the same place.
    int compareByPositionOnPage(const QYLPDFOSAnnotation &other) const;
    // The receiver when it was never written; otherwise a copy (previousIndexOnPage the
    // receiver's position, indexOnPage -1), the receiver marked deleted with a change
    // notification, and the copy added to the receiver's page. nullptr when no copy can be made.
    QYLPDFOSAnnotationPtr copyAndDeleteOriginalIfNeeded();
    // A new annotation of the same class holding what the keyed archive keeps of this one:
    // what a new instance given this one's dictionaryValueInFormat(archive format) holds,
    // made from the properties directly, their values shared as they are (no dictionary, no
    // property look-ups). nullptr for a class that does not make one; such a class is copied
    // through its dictionary.
    virtual QYLPDFOSAnnotationPtr archivedPropertyCopy() const;
    // Takes what drawing the appearance stream reads beside the archived properties: the
    // document provider (no page info is asked for), the page rotation, whether there is an
    // appearance stream and the previous position on the page. A copy given these draws its
    // appearance as the original does.
    void takeAppearanceLinksFrom(const QYLPDFOSAnnotation &other);

    // Same provider, page, box and kind.
    bool isEqualToAnnotation(const QYLPDFOSAnnotation &other) const;
    // Same object, or an annotation of this class or a subclass for which isEqualToAnnotation holds.
    bool isEqual(const QYLPDFOSModel *other) const;
    size_t hash() const;
    // "<Class 0x...: type:1(Square) ..." without the closing bracket; subclasses add theirs.
    virtual QString description() const;

    // ---- the annotation's PDF text (see QYLPDFOSAnnotationDictionaryWriter.h)
    // The dictionary first ("<<...>>"), then further objects; the base class writes nothing.
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &options) override;
    QString pdfRectString() const;
    QString pdfColorString() const;
    QString pdfColorWithAlphaString() const;
    QString pdfFillColorString() const;
    QString pdfQuadPointsString() const;
    QString pdfBorderString() const;
    static QString appearanceStreamDictForObjectNumber(quint64 objectNumber);
    // The common tail: appearance reference, /M, /CreationDate, /Rotate, /Contents, /T, /NM.
    void appendEscapedContents(QByteArray &data, const QVariantMap &streamOptions) const;

    // ---- the writer's view
    unsigned annotationKind() const override { return unsigned(m_type); }

protected:
    // An annotation of any kind, for subclasses.
    explicit QYLPDFOSAnnotation(quint64 type);
    // Sets the archived properties of `other` on this annotation through their setters, in
    // the archive's key order, as initWithDictionary sets a dictionary of them.
    void setArchivedPropertiesFrom(const QYLPDFOSAnnotation &other);

private:
    void markDirty() { setDirty(true); }

    quint64 m_type = QYLPDFOSAnnotationTypePlain;
    bool m_overlay = false;
    std::optional<bool> m_editable;
    QString m_typeString;
    double m_alpha = 1;
    QYLColor m_color;   // opaque black
    QYLColor m_fillColor = QYLColor::fromQColor(QColor());
    QString m_contents = QStringLiteral("");
    QString m_name;
    QDateTime m_lastModified;
    QDateTime m_creationDate;
    double m_lineWidth = 1;
    quint64 m_borderStyle = QYLPDFOSAnnotationBorderStyleNone;
    std::optional<QList<qreal>> m_dashArray;
    bool m_deleted = false;
    QRectF m_boundingBox;
    quint64 m_rotation = 0;
    std::optional<QList<QRectF>> m_rects;
    QString m_user;
    quint64 m_page = 0;
    bool m_dirty = false;
    QYLPDFOSAnnotationDocumentProviderWeakPtr m_documentProvider;
    std::weak_ptr<QYLPDFOSAnnotationDocument> m_documentSet;
    qint64 m_pageRotation = 0;
    bool m_hasAppearanceStream = false;
    std::optional<QVariantMap> m_userInfo;
    qint64 m_indexOnPage = -1;
    qint64 m_previousIndexOnPage = -1;
    qint64 m_popupIndex = -1;
    mutable std::mutex m_atomicLock;   // contents and userInfo
};
