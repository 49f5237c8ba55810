#pragma once
// One command of the edit command pad: its title (shown as written), its template icon and
// the action number reported to the pad's delegate. The target-action pair is kept for
// callers; the pad dispatches by number only.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

class QYLCommand {
public:
    static QYLCommand commandWithTitle(const QString &title, const QImage &image)
    {
        QYLCommand command;
        command.title = title;
        command.iconImage = image;
        return command;
    }
    void setTarget(QObject *object, const char *member)
    {
        target = object;
        selector = member;
    }

    QString title;
    QImage iconImage;
    quint64 action = 0;
    QPointer<QObject> target;
    const char *selector = nullptr;
};
