#pragma once
// The favourites editor. So far its one setting, whether the favourites bar is shown, and the
// class operations on the stored favourites that the right tool bar and the tool picker use.
//
// A favourite is a dictionary of "listFavoriteAnnotData2", newest first: "annotType" (the tool
// tag) and "annotData" (the appearance keys of the annotation it was made from). Every write
// synchronises the user defaults. Entries that are not what they should be are read leniently:
// an entry that is not a dictionary, or whose "annotType" is no number, still takes its place
// in the list (an inert row, so that rows stay paired with stored entries), and an "annotData"
// that is not a dictionary counts as empty.
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QCheckBox;
class QToolButton;
class QYLRightToolBarViewDelegate;

class QYLAnnotButtonFavoritesController : public QWidget {
    Q_OBJECT
public:
    explicit QYLAnnotButtonFavoritesController(QWidget *parent = nullptr);
    void setDelegate(QYLRightToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    static constexpr const char *kListKey = "listFavoriteAnnotData2";
    static constexpr const char *kDisplayKey = "listFavoriteAnnotDisplay";

    // The setting "listFavoriteAnnotDisplay" (NO when absent): whether the right tool bar may
    // show. A value stored by earlier versions under "QYLShowFavoriteToolbar" is taken over
    // once, when the new key is absent.
    static bool isShowFavoriteToolbar();
    static void setShowFavoriteToolbar(bool show);

    // Puts the dictionary in front of the stored list (the tag is not stored separately).
    static void addFavorites(int tag, const QVariantMap &data);
    // Removes the first entry whose "annotType" is the tag.
    static void removeFavoritesByType(int tag);
    // Whether an entry has the tag and an "annotData" equal to the dictionary.
    static bool isFavoriteAnnot(int tag, const QVariantMap &annotData);
    // The tools whose favourites keep their appearance.
    static bool shouldSavePropertiesForAnnot(int tag);

    // One new tool button per stored entry, in stored order; the caller owns them. An entry
    // with no tool (no number, or a tag without a button) gets an inert button without
    // image or tag (`tagOfButton` answers kNoTag).
    static QList<QToolButton *> getFavAnnotButtons();
    static constexpr int kNoTag = -1000;
    static int tagOfButton(const QToolButton *button);
    // Entry i with "annotType" and "annotData" (a map, empty when the stored one is none);
    // an empty map for an index outside the list.
    static QVariantMap getAnnotDataAtIndex(int index);
    // The colour of entry i's "annotData" "C": no component gives the clear colour
    // (Qt::transparent), one a grey level, three RGB, four CMYK; anything else an invalid
    // colour (no colour).
    static QColor getAnnotColorAtIndex(int index);
    // The tool's image filled with the colour through its alpha; a null image for no colour,
    // the clear colour or a tag without an image.
    static QImage getAnnotButtonImageByType(int tag, const QColor &color);
    static void removeFavoritesAtIndex(int index);
    // A copy of the stored list; `stored` (when given) tells whether anything is stored.
    static QVariantList getFavAnnotList(bool *stored = nullptr);
    static void saveFavAnnotList(const QVariantList &list);

    QCheckBox *showToolbarSwitch() const { return m_show; }

private:
    QYLRightToolBarViewDelegate *m_delegate = nullptr;
    QRect m_popupPosition;
    QCheckBox *m_show = nullptr;
    std::function<void()> m_dismiss;
};
