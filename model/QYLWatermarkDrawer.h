#pragma once
// The watermark of an exported page: its settings' "content" text drawn in their "color",
// centred on the output page, behind the page content or in front of everything
// (`location`). The other settings ("font", "fontMode", "aligement", "opacity", "rotation",
// "position", "image") are not drawn by this drawer.
#include <QColor>
#include <QString>
#include <QVariantMap>

class QYLDrawingContext;

class QYLWatermarkDrawer {
public:
    // initWithWatermarkDict: (empty settings: a drawer that draws nothing).
    explicit QYLWatermarkDrawer(const QVariantMap &settings = QVariantMap());

    // 0: behind the page content; 1: in front of everything. The negation of the settings'
    // "location" (its first value when it is a list); 1 when there is none.
    int location() const { return m_location; }
    // Whether there is any text to draw.
    bool isEmpty() const { return m_content.isEmpty(); }
    const QString &content() const { return m_content; }
    const QColor &color() const { return m_color; }

    // Draws in the output page's space (y down, origin at the top left) of a page of the
    // context's painter device.
    void drawInContext(QYLDrawingContext *context) const;

private:
    QString m_content;
    QColor m_color;
    int m_location = 1;
};
