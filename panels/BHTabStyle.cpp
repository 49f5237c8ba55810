/*
 * Builds the default tab style, looking up its two title fonts by name and falling back to a
 * family name when a lookup fails.
 */
#include "panels/BHTabStyle.h"
#include "model/QYLAnnotationHelpers.h"

QFont BHTabStyle::titleFont(const char *postScriptName, double size, QFont::Weight fallbackWeight)
{
    QFont font;
    if (!QYLPlatformFont(QString::fromLatin1(postScriptName), size, &font)) {
        font = QFont(QStringLiteral("Helvetica Neue"));
        // Points of the phone platform are logical pixels here.
        font.setPixelSize(int(size));
    }
    // Applied after a successful lookup too, so the requested weight replaces whatever weight the
    // found font came with.
    font.setWeight(fallbackWeight);
    return font;
}

std::shared_ptr<BHTabStyle> BHTabStyle::defaultStyle()
{
    auto style = std::make_shared<BHTabStyle>();
    style->m_selectedTitleFont = titleFont("HelveticaNeue-Medium", 11, QFont::Medium);
    style->m_unselectedTitleFont = titleFont("HelveticaNeue-Light", 11, QFont::Light);
    return style;
}
