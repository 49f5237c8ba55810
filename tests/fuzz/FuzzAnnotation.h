/*
 * Gives the document writer an annotation to save whose answers come from plain public fields, so
 * a fuzz run can set up a new or a deleted annotation directly.
 */
#pragma once
// A minimal annotation for the writer: a fixed square dictionary.
#include "pdfkit/parser/QYLPDFOSWritableAnnotation.h"

class FuzzAnnotation : public QYLPDFOSWritableAnnotation {
public:
    bool dirty = true;
    bool deleted = false;
    // A new annotation keeps -1 here; the fuzz body sets index 0 and popup 1 on the one it marks
    // as deleted.
    qint64 index = -1;
    qint64 popup = -1;
    unsigned annotationKind() const override { return 32; }
    bool isDirty() const override { return dirty; }
    void setDirty(bool v) override { dirty = v; }
    bool isDeleted() const override { return deleted; }
    bool hasAppearanceStream() const override { return false; }
    qint64 indexOnPage() const override { return index; }
    void setIndexOnPage(qint64 v) override { index = v; }
    qint64 previousIndexOnPage() const override { return -1; }
    qint64 popupIndex() const override { return popup; }
    void setPopupIndex(qint64 v) override { popup = v; }
    QList<QByteArray> pdfDataRepresentationsWithOptions(const QVariantMap &) override
    {
        return {"<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>"};
    }
};
