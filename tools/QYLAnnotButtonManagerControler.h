#pragma once
// The tool picker and favourites screen: a list of every tool; picking one answers its tool
// tag to the delegate (and records it among the recent tools), "Stamps..." and "Images..."
// open the stamp chooser and the image source through the delegate.
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>

class QListWidget;
class QYLRightToolBarViewDelegate;

class QYLAnnotButtonManagerControler : public QWidget {
    Q_OBJECT
public:
    explicit QYLAnnotButtonManagerControler(QWidget *parent = nullptr);
    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    void setStampDelegate(QYLRightToolBarViewDelegate *delegate) { m_stampDelegate = delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    // Run after the screen answered (the presenter closes it).
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    // The tool's title (untranslated); the empty string for a tag that is no tool.
    static QString titleAnnotByTag(int tag);
    // The tool tag of an existing annotation, from its "Subtype" name (exact, case-sensitive);
    // 0 for any other subtype. Picture stamps, call-outs and highlighter inks answer the tag
    // of their plain kind: callers that need the exact tool refine it.
    static int annotTypeFromSubtype(const QString &subtype);
    // User default "RecentButtonKey": tool tags, newest first, at most four.
    static QList<int> recentTools();
    static void addRecentTool(int tag);

    QListWidget *list() const { return m_list; }
    // Picks the row of a tool tag as a click does.
    void pickTool(int tag);

private:
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QYLRightToolBarViewDelegate *m_stampDelegate = nullptr;
    QRect m_popupPosition;
    QListWidget *m_list = nullptr;
    std::function<void()> m_dismiss;
};
