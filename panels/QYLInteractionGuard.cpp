/*
 * Counts the live guards in g_holders and shares one event filter between them. The first guard
 * installs it and the last one to go removes and deletes it, so guards may overlap and end in any
 * order. The count is a plain int without locking, so guards have to be made and destroyed on one
 * thread.
 */
#include "panels/QYLInteractionGuard.h"
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {
class InputFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::ContextMenu:
        case QEvent::NativeGesture:
            // Returning true ends delivery here; paint, timer and other events fall through, so
            // drawing and animations go on.
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

int g_holders = 0;
InputFilter *g_filter = nullptr;
}

QYLInteractionGuard::QYLInteractionGuard()
{
    // The count rises even without an application object; g_filter then stays null, which the
    // destructor checks.
    if (g_holders++ == 0 && QCoreApplication::instance()) {
        g_filter = new InputFilter;
        QCoreApplication::instance()->installEventFilter(g_filter);
    }
}

QYLInteractionGuard::~QYLInteractionGuard()
{
    if (--g_holders == 0 && g_filter) {
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(g_filter);
        delete g_filter;
        g_filter = nullptr;
    }
}

std::unique_ptr<QYLInteractionGuard> QYLInteractionGuard::beginIgnoringInteractionEvents()
{
    return std::make_unique<QYLInteractionGuard>();
}

bool QYLInteractionGuard::isIgnoringInteractionEvents() { return g_holders > 0; }
