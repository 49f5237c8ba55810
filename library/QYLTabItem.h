#pragma once
// One entry of the home tab strip (and, through QYLCommand, of the edit command pad): a
// title and an icon drawn as a template image tinted by its cell.
#include <QImage>
#include <QString>

class QYLTabItem {
public:
    QYLTabItem() = default;
    QYLTabItem(const QString &title, const QImage &image) : title(title), iconImage(image) {}
    static QYLTabItem itemWithTitle(const QString &title, const QImage &image) { return QYLTabItem(title, image); }

    QString title;
    QImage iconImage;
};
