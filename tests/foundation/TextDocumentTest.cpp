// Rich text from documents loads no resources.
#include "foundation/QYLTextDocument.h"
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

int redPixels(QTextDocument &doc)
{
    QImage image(400, 400, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter);
    painter.end();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == qRgb(255, 0, 0))
                ++red;
    return red;
}

} // namespace

TEST(TextDocument, LocalImagesAreNeitherReadNorDrawn)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("secret.png"));
    QImage red(100, 100, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(picture));
    const QString html = QStringLiteral("<b>x</b><img src=\"%1\">").arg(QUrl::fromLocalFile(picture).toString());

    // A plain text document would read and draw the file: the fixture shows it.
    QTextDocument plain;
    plain.setHtml(html);
    ASSERT_GT(redPixels(plain), 1000);

    QYLTextDocument doc;
    doc.setHtml(html);
    EXPECT_EQ(redPixels(doc), 0);
    EXPECT_GE(doc.refusedResourceCount(), 1);
    EXPECT_TRUE(doc.toPlainText().startsWith(QLatin1Char('x')));
}
