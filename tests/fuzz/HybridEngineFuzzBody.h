#pragma once
// One run of the engine fuzzer over some bytes: the bytes as a PDF file opened by the
// hybrid engine (its Poppler side; the display engine is the caller's choice), and the
// objects of its first pages converted to the kit's values: every entry of each page
// dictionary, with references kept and followed; the annotations as the document model reads
// them, each written back as the model writes a change and read again, which must give the
// same value; the catalog and the form. Shared by the libFuzzer target and the regression
// test of its inputs.
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <poppler/Dict.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

#include <QFile>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace HybridEngineFuzz {

inline constexpr int kPages = 3;

// Whether writing keeps a value read from the file: an indirect object (a stream included)
// is written as a reference, so one without a number it can be referred by is left out (a
// damaged file's stream inside another object, or a reference to object 0).
inline bool writable(const QVariant &v)
{
    const auto object = QYLPDFValue::indirectObject(v);
    return !object || QYLPopplerRefForObject(*object, nullptr) != Ref::INVALID();
}

// Two values read from the file are the same: indirect objects by number and generation
// and, when both carry one, by their value; everything else by kind and content. Entries
// and elements that writing leaves out are not compared.
inline bool sameValue(const QVariant &a, const QVariant &b, int depth = 0)
{
    if (depth > 200) return true;
    const auto ia = QYLPDFValue::indirectObject(a), ib = QYLPDFValue::indirectObject(b);
    if (ia || ib) {
        if (!ia || !ib || ia->num() != ib->num() || ia->gen() != ib->gen()) return false;
        if (QYLPDFValue::isStream(a) != QYLPDFValue::isStream(b)) return false;
        if (!ia->objectData().isValid() || !ib->objectData().isValid()) return true;
        return sameValue(ia->objectData(), ib->objectData(), depth + 1);
    }
    if (QYLPDFValue::isName(a) || QYLPDFValue::isName(b))
        return QYLPDFValue::isName(a) && QYLPDFValue::isName(b) && QYLPDFValue::content(a) == QYLPDFValue::content(b);
    if (QYLPDFValue::isDictionary(a) || QYLPDFValue::isDictionary(b)) {
        if (!QYLPDFValue::isDictionary(a) || !QYLPDFValue::isDictionary(b)) return false;
        QVariantMap ma = a.toMap(), mb = b.toMap();
        ma.removeIf([](const auto &entry) { return !writable(entry.value()); });
        mb.removeIf([](const auto &entry) { return !writable(entry.value()); });
        if (ma.keys() != mb.keys()) return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it)
            if (!sameValue(it.value(), mb.value(it.key()), depth + 1)) return false;
        return true;
    }
    if (QYLPDFValue::isArray(a) || QYLPDFValue::isArray(b)) {
        if (!QYLPDFValue::isArray(a) || !QYLPDFValue::isArray(b)) return false;
        QVariantList la = a.toList(), lb = b.toList();
        la.removeIf([](const QVariant &element) { return !writable(element); });
        lb.removeIf([](const QVariant &element) { return !writable(element); });
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameValue(la[i], lb[i], depth + 1)) return false;
        return true;
    }
    if (a.typeId() != b.typeId()) return false;
    if (QYLPDFValue::isReal(a)) {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    return a == b;
}

// Every entry of a dictionary converted at depth 0 and 1 (a loop answers nothing).
inline void convertEntries(const Object &dict, XRef *xref)
{
    if (!dict.isDict()) return;
    for (int i = 0; i < dict.dictGetLength(); ++i) {
        for (int depth = 0; depth <= 1; ++depth) {
            try {
                QYLValueFromPopplerDictEntry(dict.dictGetKey(i), dict.dictGetValNF(i), depth, xref);
            } catch (const QYLPDFConversionDepthError &) {
            }
        }
    }
}

// Answers what went wrong, or an empty string. `path` is a file the run may write.
inline QString exerciseHybridEngine(const QByteArray &input, const QString &path)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            return QStringLiteral("cannot write the file");
    }
    const auto engine = QYLPDFHybridEngine::create(path);
    if (!engine) return {};
    PDFDoc *doc = engine->popplerDocument();
    if (!doc || !doc->isOk() || !engine->documentEditor()) return {};
    XRef *xref = doc->getXRef();

    QString problem;
    const int pages = std::min(engine->documentEditor()->pageCount(), kPages);
    for (int page = 0; page < pages && problem.isEmpty(); ++page) {
        if (const auto ref = engine->lookupPageRef(page)) {
            convertEntries(xref->fetch(int(ref->num()), int(ref->gen())), xref);
            engine->fetchObjectWithNum(int(ref->num()), int(ref->gen()), true);
        }
        const auto read = engine->annotationsFromPage(page);
        if (!read) continue;
        for (const QYLIndirectObjectPtr &annotation : *read) engine->updateChange(page, annotation);
        const auto reread = engine->annotationsFromPage(page);
        if (!reread || reread->size() != read->size()) {
            problem = QStringLiteral("page %1: the annotations written back do not read again").arg(page);
            break;
        }
        for (qsizetype i = 0; i < read->size(); ++i) {
            const QYLIndirectObjectPtr &before = read->at(i), &after = reread->at(i);
            if (before->num() != after->num() || !sameValue(before->objectData(), after->objectData())) {
                problem = QStringLiteral("page %1, annotation %2 (%3 %4 R): written back, it reads otherwise")
                              .arg(page).arg(i).arg(before->num()).arg(before->gen());
                break;
            }
        }
    }
    const Ref root = xref->getRoot();
    engine->fetchObjectWithNum(root.num, root.gen, true);
    engine->getCatalog();
    engine->getAcroFormDict();
    return problem;
}

} // namespace HybridEngineFuzz
