#pragma once
// What several benchmarks set up alike: a store rooted at a folder of their own, and a drawer
// that fills an annotation's rectangle in one colour (so that drawing costs the same whatever
// the kind).
#include "model/QYLDrawerFactory.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "store/QYLFileManager.h"
#include <QRectF>
#include <QUrl>

class BenchStore : public QYLFileManager {
public:
    explicit BenchStore(QString root) : m_root(std::move(root)) {}
    QUrl documentDirectoryURL() const override { return QUrl::fromLocalFile(m_root); }

private:
    QString m_root;
};

class BenchFillDrawer : public QYLAnnotationDrawer {
public:
    BenchFillDrawer(QRectF rect, QYLColor colour) : m_rect(rect), m_colour(colour) {}
    void drawInContext(QYLDrawingContext *context) override
    {
        context->setFillColor(m_colour);
        context->fillRect(m_rect);
    }
    void setRenderAnnotationInsideBounds(bool) override {}
    void setFlattenning(bool) override {}
    void setSmoothType(int) override {}
    bool isMarkupDrawer() const override { return false; }
    bool isNeedDisplayInRect(const QRectF &) const override { return true; }

private:
    QRectF m_rect;
    QYLColor m_colour;
};
