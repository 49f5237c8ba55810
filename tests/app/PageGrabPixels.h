#pragma once
// Pixel probes of a launched window over a page rectangle.
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QImage>
#include <QString>

// How many dark pixels the window shows inside a page rectangle; saves the grab under
// FOLIVEX_TEST_GRABS when it is set.
inline int darkPixels(QYLPDFPageView *pv, const QRectF &pageRect, const QString &grabName)
{
    QWidget *top = pv->window();
    const QImage shot = top->grab().toImage();
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/" + grabName);
    const QRect r = ViewGeometry::convertRect(pv->convertRectFromPage(pageRect), pv, top).toAlignedRect() & shot.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() < 90 && c.green() < 90 && c.blue() < 90) ++n;
        }
    return n;
}
