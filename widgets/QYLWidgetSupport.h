#pragma once
// Small helpers the generic widgets share: the window that hosts overlays, the house
// fonts by their design names, colours, the hairline width, and weak delegates.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;
class QAbstractScrollArea;

namespace QYLWidgetSupport {

// The window overlays and panels are laid over: the active window, else the first
// visible top-level widget, else nullptr.
QWidget *keyWindow();

// A font from a design name such as "HelveticaNeue-Medium" or "HelveticaNeue-LightItalic":
// the family "Helvetica Neue" when installed, else the system's sans serif face, with the
// weight and slant the name gives. `pointSize` is in points.
QFont fontNamed(const QString &name, qreal pointSize);

// The bold system font of the given size.
QFont boldSystemFont(qreal pointSize);

// One device pixel in points: 1 / the screen scale of the device profile.
qreal onePixelBorderWidth();

// An opaque colour from 0..255 components.
inline QColor rgb(int r, int g, int b) { return QColor(r, g, b); }

// A 1 × 1 image of one colour (stretched as a button background).
QImage imageWithColor(const QColor &color);

// Lets one finger drag the content of a scroll area (mouse users have its scroll bars and
// wheel). The filter belongs to the scroll area.
void enableTouchScrolling(QAbstractScrollArea *area);

// True when the device profile says phone.
bool isPhone();

} // namespace QYLWidgetSupport

// A delegate held weakly. A delegate that is a QObject is watched through QPointer; one
// handed over as a shared_ptr through a weak_ptr. Calls go through get(), which answers
// nullptr once the delegate is gone.
template <class T>
class QYLWeakDelegate {
public:
    void set(T *delegate)
    {
        m_shared.reset();
        m_raw = delegate;
        m_object = dynamic_cast<QObject *>(delegate);
        m_watched = m_object != nullptr;
    }
    void set(const std::shared_ptr<T> &delegate)
    {
        m_raw = nullptr;
        m_object = nullptr;
        m_watched = false;
        m_shared = delegate;
    }
    T *get() const
    {
        if (auto s = m_shared.lock()) return s.get();
        if (m_watched) return m_object ? m_raw : nullptr;
        return m_raw;
    }
    explicit operator bool() const { return get() != nullptr; }

private:
    T *m_raw = nullptr;
    QPointer<QObject> m_object;
    bool m_watched = false;
    std::weak_ptr<T> m_shared;
};
