#pragma once
// Linux sends applications no memory warnings; this is the synthetic one. post()
// posts kQYLMemoryWarningNotification on the calling thread, and emits received().
#include <QObject>

inline constexpr const char *kQYLMemoryWarningNotification = "UIApplicationDidReceiveMemoryWarningNotification";

class MemoryWarning : public QObject {
    Q_OBJECT
public:
    static MemoryWarning &instance();
    static void post();
signals:
    void received();
};
