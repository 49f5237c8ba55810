// Fonts of default-appearance strings. PDF files name fonts by PostScript name
// ("Helvetica-Bold", "TimesNewRomanPS-BoldMT") or by a short form-font name ("Helv");
// here they are looked up among the installed fonts through fontconfig, falling back to
// the families fontconfig substitutes for them ahead of its generic families.
#include "foundation/QYLFontLineHeight.h"
#include "model/QYLAnnotationHelpers.h"
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <fontconfig/fontconfig.h>
#include <cmath>
#include <optional>

namespace {

// What a lookup yields: the family name to give to Qt and the two style traits that are kept.
// Other traits, such as a light or condensed cut, are not carried along.
struct Face {
    QString family;
    bool bold = false;
    bool italic = false;
};

QByteArray utf8(const QString &s) { return s.toUtf8(); }

// Asks fontconfig to apply its substitution rules to a pattern holding only this family and
// returns the resulting family list in order of preference. The names need not be installed.
QStringList familyList(const QString &family)
{
    QStringList out;
    FcPattern *p = FcPatternCreate();
    if (!p) return out;
    const QByteArray name = utf8(family);
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()));
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcChar8 *s = nullptr;
    // The strings belong to the pattern, so they are copied into QStrings before it is destroyed.
    // The loop ends at the first index without a value.
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        out.append(QString::fromUtf8(reinterpret_cast<const char *>(s)));
    FcPatternDestroy(p);
    return out;
}

// Fonts installed whose `object` (FC_FAMILY or FC_POSTSCRIPT_NAME) is `value`.
std::optional<Face> listInstalled(const char *object, const QString &value)
{
    FcPattern *p = FcPatternCreate();
    if (!p) return std::nullopt;
    const QByteArray v = utf8(value);
    FcPatternAddString(p, object, reinterpret_cast<const FcChar8 *>(v.constData()));
    // Limits what is returned for each font to the three properties read below; it doesn't narrow
    // which fonts match.
    FcObjectSet *os = FcObjectSetBuild(FC_FAMILY, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet *fs = os ? FcFontList(nullptr, p, os) : nullptr;
    std::optional<Face> face;
    if (fs && fs->nfont > 0) {
        // Only the first match is used. For a family search its style is that of an arbitrary
        // member, which is why familyInstalled looks only at whether there is a result.
        FcPattern *f = fs->fonts[0];
        FcChar8 *family = nullptr;
        if (FcPatternGetString(f, FC_FAMILY, 0, &family) == FcResultMatch) {
            Face out;
            out.family = QString::fromUtf8(reinterpret_cast<const char *>(family));
            // These defaults stay when the font's pattern has no plain integer for weight or
            // slant.
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(f, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(f, FC_SLANT, 0, &slant);
            // Semi-bold lies below this threshold and counts as not bold, while heavier cuts than
            // bold count as bold.
            out.bold = weight >= FC_WEIGHT_BOLD;
            out.italic = slant != FC_SLANT_ROMAN;
            face = out;
        }
    }
    // The font set owns its patterns and their strings, so it is freed only after the family name
    // has been copied into the face.
    if (fs) FcFontSetDestroy(fs);
    if (os) FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return face;
}

bool familyInstalled(const QString &family)
{
    if (family.isEmpty()) return false;
    // QFontDatabase needs a QGuiApplication, so without one only fontconfig is asked. With one,
    // families known to Qt alone are found as well.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        return true;
    return listInstalled(FC_FAMILY, family).has_value();
}

// The substitutes fontconfig lists for `family` before its generic tail (the families of
// sans-serif, serif or monospace, which every unknown name gets as well).
QStringList specificSubstitutes(const QString &family)
{
    // Built once, on the first call, and kept for the life of the process.
    static const QList<QStringList> generic = [] {
        QList<QStringList> g;
        for (const char *name : {"sans-serif", "serif", "monospace"}) g.append(familyList(QString::fromLatin1(name)));
        return g;
    }();
    const QStringList list = familyList(family);
    // Stays at the list's size when no generic tail is found, and then everything after the first
    // entry is returned.
    qsizetype end = list.size();
    for (qsizetype i = 1; i < list.size() && end == list.size(); ++i) {
        for (const QStringList &g : generic) {
            if (g.size() < 2 || i + 1 >= list.size()) continue;
            // Two neighbouring families must match the head of a generic list; one shared family
            // alone doesn't cut the list. If a generic list starts with A, B and this one is Foo,
            // Bar, A, B, C, end becomes 2 and only Bar is returned.
            if (list[i] == g[0] && list[i + 1] == g[1]) {
                end = i;
                break;
            }
        }
    }
    // Entry 0 is taken to be the requested name itself and is skipped, since the caller has
    // already tried it.
    return list.mid(1, end - 1);
}

// "TimesNewRoman" -> "Times New Roman".
QString spacedName(const QString &s)
{
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A space goes in only between a lower-case letter and a capital, so runs of capitals stay
        // together: "ComicSansMS" becomes "Comic Sans MS".
        if (i > 0 && c.isUpper() && s[i - 1].isLower()) out.append(QLatin1Char(' '));
        out.append(c);
    }
    return out;
}

// Tries ever looser matches: the exact PostScript name, then the family part in several spellings,
// then fontconfig's specific substitutes for those spellings. An empty result tells the caller
// that even these failed, so it can try another name before settling for the system font.
std::optional<Face> resolveFace(const QString &name)
{
    if (name.trimmed().isEmpty()) return std::nullopt;
    // An exact match brings the style of the installed font itself; the later steps take the style
    // from the text of the name.
    if (auto ps = listInstalled(FC_POSTSCRIPT_NAME, name)) return ps;

    // Family part and style of a PostScript-like name: "Family-Style" or "Family,Style".
    QString base = name, style;
    const qsizetype sep = name.indexOf(QRegularExpression(QStringLiteral("[-,]")));
    // Splits at the first separator only, and a separator in first place doesn't count because it
    // would leave an empty family.
    if (sep > 0) {
        base = name.left(sep);
        style = name.mid(sep + 1);
    }
    Face wanted;
    // The short forms "Bd" and "It" are matched with case, since a loose "it" would also be found
    // in a word such as "White".
    wanted.bold = style.contains(QLatin1String("Bold"), Qt::CaseInsensitive)
                  || style.contains(QLatin1String("Bd"), Qt::CaseSensitive);
    wanted.italic = style.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
                    || style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive)
                    || style.contains(QLatin1String("It"), Qt::CaseSensitive);
    QStringList candidates{base};
    QString stripped = base;
    // "MT" has to go before "PS": "TimesNewRomanPSMT" loses both and gives "TimesNewRoman", while
    // the other order would leave "TimesNewRomanPS".
    if (stripped.endsWith(QLatin1String("MT"))) stripped.chop(2);
    if (stripped.endsWith(QLatin1String("PS"))) stripped.chop(2);
    if (!stripped.isEmpty() && !candidates.contains(stripped)) candidates.append(stripped);
    // Iterates over a copy because the loop appends to candidates. For "TimesNewRomanPS-BoldMT"
    // the list ends up as "TimesNewRomanPS", "TimesNewRoman", "Times New Roman PS", "Times New
    // Roman".
    for (const QString &c : QStringList(candidates)) {
        const QString spaced = spacedName(c);
        if (!candidates.contains(spaced)) candidates.append(spaced);
    }
    // All spellings are checked for an installed family before any substitute is considered, so a
    // real match on the last spelling beats a substitute for the first.
    for (const QString &c : candidates) {
        if (familyInstalled(c)) {
            Face f = wanted;
            f.family = c;
            return f;
        }
    }
    for (const QString &c : candidates) {
        for (const QString &s : specificSubstitutes(c)) {
            if (familyInstalled(s)) {
                // The substitute takes the style asked for, so a bold name stays bold in another
                // family.
                Face f = wanted;
                f.family = s;
                return f;
            }
        }
    }
    return std::nullopt;
}

// Remembers the result for each name, failures included, so a font installed while the program
// runs is not found under a name that has already failed. The size is not part of the key because
// it plays no role in choosing the face.
std::optional<Face> cachedFace(const QString &name)
{
    static QMutex mutex;
    static QHash<QString, std::optional<Face>> cache;
    {
        // Held only for the look at the table, so names already known don't wait behind a slow
        // fontconfig lookup. Two threads may therefore resolve the same new name one after the
        // other; the second insert just replaces the first.
        QMutexLocker lock(&mutex);
        auto it = cache.constFind(name);
        if (it != cache.constEnd()) return *it;
    }
    std::optional<Face> face;
    {
        // fontconfig's configuration is shared; one lookup at a time keeps it simple.
        static QMutex fcMutex;
        QMutexLocker lock(&fcMutex);
        // Does nothing once fontconfig has been initialised, so calling it before each lookup
        // costs little.
        FcInit();
        face = resolveFace(name);
    }
    QMutexLocker lock(&mutex);
    cache.insert(name, face);
    return face;
}

QFont systemFont(double size)
{
    QFont base;
    // Without a QGuiApplication the platform's general font can't be asked for, and the family of
    // a default QFont is used.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        base = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont f = LineHeight::fontWithSize(base.family(), size);
    return f;
}

} // namespace

// Returns whether the name resolves to an installed face. `font` may be null when only that answer
// is wanted, and it is left untouched on failure.
bool QYLPlatformFont(const QString &name, double size, QFont *font)
{
    const std::optional<Face> face = cachedFace(name);
    if (!face) return false;
    if (font) {
        QFont f = LineHeight::fontWithSize(face->family, size);
        f.setBold(face->bold);
        f.setItalic(face->italic);
        *font = f;
    }
    return true;
}

double QYLFontSizeOfFont(const QFont &font)
{
    return LineHeight::fontSize(font);
}

// Maps short form-font names and some vendor names to names the lookup can resolve. Keys are
// case-sensitive, and that matters: "HeBo" is bold while "HeBO" is bold oblique. A value is not
// looked up in the table again, so each entry has to name its final target.
const QHash<QString, QString> &QYLFontAliasTable()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("Helv"), QStringLiteral("Helvetica")},
        {QStringLiteral("Cour"), QStringLiteral("Courier")},
        {QStringLiteral("ComicSansMS"), QStringLiteral("Noteworthy")},
        {QStringLiteral("HeBo"), QStringLiteral("Helvetica-Bold")},
        {QStringLiteral("HeOb"), QStringLiteral("Helvetica-Oblique")},
        {QStringLiteral("HeBO"), QStringLiteral("Helvetica-BoldOblique")},
        {QStringLiteral("HelveticaLTStd"), QStringLiteral("Helvetica")},
        {QStringLiteral("HelveticaLTStd-Bold"), QStringLiteral("Helvetica-Bold")},
        {QStringLiteral("HelveticaLTStd-Oblique"), QStringLiteral("Helvetica-Oblique")},
        {QStringLiteral("HelveticaLTStd-BoldOblique"), QStringLiteral("Helvetica-BoldOblique")},
        {QStringLiteral("ZaDb"), QStringLiteral("ZapfDingbatsITC")},
        {QStringLiteral("HelveticaNeueLTStd-Bd"), QStringLiteral("HelveticaNeue-Bold")},
        {QStringLiteral("HelveticaNeueLTStd-It"), QStringLiteral("HelveticaNeue-Italic")},
        {QStringLiteral("TiBo"), QStringLiteral("TimesNewRomanPS-BoldMT")},
    };
    return table;
}

// The last table tried, covering the standard PDF fonts and common comma-style names. An entry
// such as "Arial,Bold" counts only when neither Arial nor a specific substitute for it is
// installed, since resolveFace splits such names itself.
const QHash<QString, QString> &QYLStandardFontNameTable()
{
    static const QHash<QString, QString> table{
        {QStringLiteral("Courier"), QStringLiteral("Courier")},
        {QStringLiteral("Courier-Oblique"), QStringLiteral("Courier-Oblique")},
        {QStringLiteral("Courier-Bold"), QStringLiteral("Courier-Bold")},
        {QStringLiteral("Courier-BoldOblique"), QStringLiteral("Courier-BoldOblique")},
        {QStringLiteral("Times-Roman"), QStringLiteral("TimesNewRomanPSMT")},
        {QStringLiteral("Times-Italic"), QStringLiteral("TimesNewRomanPS-ItalicMT")},
        {QStringLiteral("Times-Bold"), QStringLiteral("TimesNewRomanPS-BoldMT")},
        {QStringLiteral("Times-BoldItalic"), QStringLiteral("TimesNewRomanPS-BoldItalicMT")},
        {QStringLiteral("Symbol"), QStringLiteral("Symbol")},
        {QStringLiteral("ZapfDingbats"), QStringLiteral("ZapfDingbatsITC")},
        {QStringLiteral("CourierNew"), QStringLiteral("Courier")},
        {QStringLiteral("CourierNew,Italic"), QStringLiteral("Courier-Oblique")},
        {QStringLiteral("CourierNew,Bold"), QStringLiteral("Courier-Bold")},
        {QStringLiteral("CourierNew,BoldItalic"), QStringLiteral("Courier-BoldOblique")},
        {QStringLiteral("Arial"), QStringLiteral("Helvetica")},
        {QStringLiteral("Arial,Italic"), QStringLiteral("Helvetica-Oblique")},
        {QStringLiteral("Arial,Bold"), QStringLiteral("Helvetica-Bold")},
        {QStringLiteral("Arial,BoldItalic"), QStringLiteral("Helvetica-BoldOblique")},
        {QStringLiteral("TimesNewRoman"), QStringLiteral("TimesNewRomanPSMT")},
        {QStringLiteral("TimesNewRoman,Italic"), QStringLiteral("TimesNewRomanPS-ItalicMT")},
        {QStringLiteral("TimesNewRoman,Bold"), QStringLiteral("TimesNewRomanPS-BoldMT")},
        {QStringLiteral("TimesNewRoman,BoldItalic"), QStringLiteral("TimesNewRomanPS-BoldItalicMT")},
        {QStringLiteral("ArialMT"), QStringLiteral("Helvetica")},
        {QStringLiteral("ArialMT,Italic"), QStringLiteral("Helvetica-Oblique")},
        {QStringLiteral("ArialMT,Bold"), QStringLiteral("Helvetica-Bold")},
        {QStringLiteral("ArialMT,BoldItalic"), QStringLiteral("Helvetica-BoldOblique")},
        {QStringLiteral("ArialMT-Oblique"), QStringLiteral("Helvetica-Oblique")},
        {QStringLiteral("ArialMT-Bold"), QStringLiteral("Helvetica-Bold")},
        {QStringLiteral("ArialMT-BoldOblique"), QStringLiteral("Helvetica-BoldOblique")},
        {QStringLiteral("CourierStd"), QStringLiteral("Courier")},
        {QStringLiteral("CourierStd-Oblique"), QStringLiteral("Courier-Oblique")},
        {QStringLiteral("CourierStd-Bold"), QStringLiteral("Courier-Bold")},
        {QStringLiteral("CourierStd-BoldOblique"), QStringLiteral("Courier-BoldOblique")},
        {QStringLiteral("CourierStd,Italic"), QStringLiteral("Courier-Oblique")},
        {QStringLiteral("CourierStd,Bold"), QStringLiteral("Courier-Bold")},
        {QStringLiteral("CourierStd,BoldItalic"), QStringLiteral("Courier-BoldOblique")},
    };
    return table;
}

// Picks the font from a default-appearance string and always returns one. In "0 0 1 rg /Helv 14
// Tf" the text after the slash splits into "Helv", "14" and "Tf", which gives the name and the
// size; the colour operators before the slash are ignored.
QFont QYLFontFromDAString(const QString &da)
{
    const QStringList fields = da.split(QLatin1Char('/'));
    if (fields.size() < 2) return systemFont(12);
    const QStringList tokens = fields[1].split(QLatin1Char(' '));
    if (tokens.size() < 2) return systemFont(12);
    // The name as a PDF name: #xx escapes decoded ("DejaVu#20Sans" is "DejaVu Sans").
    const QString name = QYLFontNameFromDAString(da);
    double size = tokens[1].toDouble();   // C-locale digits, as content streams write them
    if (!(size > 0) || !std::isfinite(size)) size = 12;

    QFont font;
    // The name as written comes first, so an installed font wins over both tables. When there is
    // no alias the second attempt repeats the same name and is answered from the cache.
    if (QYLPlatformFont(name, size, &font)) return font;
    if (QYLPlatformFont(QYLFontAliasTable().value(name, name), size, &font)) return font;
    const QString standard = QYLStandardFontNameTable().value(name);
    if (!standard.isEmpty() && QYLPlatformFont(standard, size, &font)) return font;
    // Only the face falls back here; the size read from the string is kept.
    return systemFont(size);
}
