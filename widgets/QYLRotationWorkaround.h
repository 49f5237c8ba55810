#pragma once
// Screens answer the autorotation queries themselves; a navigation stack passes the
// queries to the screen on top of it. Desktop windows do not turn, but the screens that
// ask for their orientations get the same answers as on a touch device.
#include <QList>
#include <QWidget>

class QYLAutorotating {
public:
    virtual ~QYLAutorotating() = default;
    virtual bool shouldAutorotate() const { return true; }
    virtual Qt::ScreenOrientations supportedInterfaceOrientations() const
    {
        return Qt::PortraitOrientation | Qt::InvertedPortraitOrientation | Qt::LandscapeOrientation |
               Qt::InvertedLandscapeOrientation;
    }
};

namespace RotationWorkaround {
// The answers of the last screen of `stack` (the defaults when it does not answer them).
bool shouldAutorotate(const QList<QWidget *> &stack);
Qt::ScreenOrientations supportedInterfaceOrientations(const QList<QWidget *> &stack);
}
