// The properties tool bar's more menu: the favourite toggle and the sibling tools.
#include "annotations/editors/QYLAnnotToolbarController.h"

#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QPointer>

namespace {
// One sibling tool in the more menu: the tag, which also yields the title, and the name of its
// image.
struct FamilyEntry {
    int tag;
    const char *image;
};

// The families, in the order their entries show.
const FamilyEntry kMarkupFamily[] = { { -4, "Highlight" }, { -3, "Underline" }, { -2, "Strikeout" }, { -1, "Squiggly" },
                                      { 5, "Sticky Notes" }, { 6, "Record" }, { 9, "Link" } };
const FamilyEntry kDrawingFamily[] = { { 0, "Line" }, { 1, "Rectangle" }, { 2, "Oval" }, { 7, "Polygon" },
                                       { 4, "Freetext" }, { 15, "Call-out" }, { 17, "Image" }, { 16, "Stamp" } };
const FamilyEntry kInkFamily[] = { { 3, "Pen" }, { 20, "Highlighter" }, { 12, "Signature" }, { 19, "Customer-Signature" },
                                   { 13, "Eraser" }, { 14, "Lasso" } };

// These three tests choose the family table a tool's menu shows, so they have to follow the
// tables: a new tag added to a table but not to its test gets no sibling entries in its own menu.
bool isMarkupTag(int tag) { return tag == -4 || tag == -3 || tag == -2 || tag == -1 || tag == 5 || tag == 6 || tag == 9; }
// Tag 8 belongs here without an entry in kDrawingFamily, so its menu lists the whole family.
bool isDrawingTag(int tag)
{
    return tag == 0 || tag == 1 || tag == 2 || tag == 4 || tag == 7 || tag == 8 || tag == 15 || tag == 16 || tag == 17;
}
bool isInkTag(int tag) { return tag == 3 || tag == 12 || tag == 13 || tag == 14 || tag == 19 || tag == 20; }

// The index of the favourite with the tag and an equal style, or -1.
int matchingFavoriteIndex(int tag, const QVariantMap &annotData)
{
    // Entries that aren't maps, or whose type doesn't read as a number, are skipped but still
    // counted, so the index returned fits the stored list and can be given to
    // removeFavoritesAtIndex.
    const QVariantList list = QYLAnnotButtonFavoritesController::getFavAnnotList();
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap entry = list.at(i).toMap();
        const QVariant type = entry.value(QStringLiteral("annotType"));
        bool ok = false;
        const int t = type.toInt(&ok);
        if (!ok || t != tag) continue;
        if (entry.value(QStringLiteral("annotData")) == QVariant(annotData)) return i;
    }
    return -1;
}
} // namespace

// Collects the style that tells one favourite of a tool from another: colours and opacity as plain
// values, the compound entries as archived bytes. Keys the annotation lacks are left out. The map
// is empty when the tool saves no properties or there is no annotation.
QVariantMap QYLAnnotToolbarController::getAnnotData() const
{
    QVariantMap data;
    if (!QYLAnnotButtonFavoritesController::shouldSavePropertiesForAnnot(getAnnotType())) return data;
    const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation();
    if (!annotation || !annotation->annotRef()) return data;
    const QVariantMap dictionary = QYLPDFValue::resolved(annotation->annotRef()->objectData()).toMap();
    for (const char *key : { "C", "IC", "CA" }) {
        const QString k = QString::fromLatin1(key);
        if (dictionary.contains(k)) data.insert(k, dictionary.value(k));
    }
    // Archived: the archiver writes a dictionary's keys in order, so equal styles give equal bytes.
    for (const char *key : { "BE", "BS", "LE", "Border" }) {
        const QString k = QString::fromLatin1(key);
        if (!dictionary.contains(k)) continue;
        const QByteArray archived = QYLPDFValue::archive(dictionary.value(k));
        // An empty archive is left out, so such a key counts as absent when styles are compared.
        if (!archived.isEmpty()) data.insert(k, archived);
    }
    return data;
}

bool QYLAnnotToolbarController::isFavoriteAnnot() const
{
    return QYLAnnotButtonFavoritesController::isFavoriteAnnot(getAnnotType(), getAnnotData());
}

namespace {
// Adds an entry for each tool of the family except the one in use. Tapping an entry finishes the
// present edit with doTapDone and then reports the new tag to the viewer.
void addFamily(QYLAnnotToolbarController *bar, QYLActionSheet *sheet, int annotType, const FamilyEntry *first,
               const FamilyEntry *last)
{
    if (!sheet) return;
    // The sheet's actions run later, when the bar may be gone, so they hold it through a guarded
    // pointer.
    QPointer<QYLAnnotToolbarController> self(bar);
    for (const FamilyEntry *e = first; e != last; ++e) {
        if (e->tag == annotType) continue;
        const int tag = e->tag;
        const QString title = QYLLocalized(QYLAnnotButtonManagerControler::titleAnnotByTag(tag));
        const QImage image = QYLAnnotToolbarController::namedImage(QString::fromLatin1(e->image));
        // The delegate is taken first: Done may end the editor, and the bar with it.
        auto action = [self, tag] {
            if (!self) return;
            QPointer<QYLPDFDocumentController> viewer = self->delegate();
            self->doTapDone(nullptr);
            if (viewer) viewer->annotToolbarDidTapAnnotIndex(tag);
        };
        // The highlight shows its own colours; every other image is a template.
        if (tag == -4) sheet->addButtonWithTitle(title, image, 1, action);
        else sheet->addButtonWithTitle(title, image, action);
    }
}
} // namespace

void QYLAnnotToolbarController::addMarkupButton(QYLActionSheet *sheet, int annotType)
{
    addFamily(this, sheet, annotType, std::begin(kMarkupFamily), std::end(kMarkupFamily));
}

void QYLAnnotToolbarController::addDrawingButton(QYLActionSheet *sheet, int annotType)
{
    addFamily(this, sheet, annotType, std::begin(kDrawingFamily), std::end(kDrawingFamily));
}

void QYLAnnotToolbarController::addInkButton(QYLActionSheet *sheet, int annotType)
{
    addFamily(this, sheet, annotType, std::begin(kInkFamily), std::end(kInkFamily));
}

void QYLAnnotToolbarController::showMoreMenu(QAbstractButton *button)
{
    // A sheet still open from an earlier press is closed, so two of them don't stack up.
    if (m_moreSheet) m_moreSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("More"), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("AnnotToolbarMoreSheet"));
    const int annotType = getAnnotType();
    QPointer<QYLAnnotToolbarController> self(this);

    // The favourite toggle. "UnStar" removes the entry that made it show (the first with this
    // tool and an equal style), not merely the first entry of the tool.
    const QVariantMap annotData = getAnnotData();
    const int favorite = matchingFavoriteIndex(annotType, annotData);
    if (favorite >= 0) {
        sheet->addButtonWithTitle(QYLLocalized("UnStar"), namedImage(QStringLiteral("edit_actions_unstar")),
                                  [self, annotType, annotData] {
                                      // Searched again at the tap: the list may have changed since
                                      // the menu opened, and the old index could then remove
                                      // another entry. The removal doesn't need the bar; only the
                                      // viewer's notice does.
                                      const int index = matchingFavoriteIndex(annotType, annotData);
                                      if (index >= 0) QYLAnnotButtonFavoritesController::removeFavoritesAtIndex(index);
                                      if (self && self->delegate()) self->delegate()->annotToolbarDidChangeFavorite();
                                  });
    } else {
        sheet->addButtonWithTitle(QYLLocalized("Star"), namedImage(QStringLiteral("edit_actions_star")), [self, annotType] {
            // The tool and its style as they are when the entry is tapped.
            const int tag = self ? self->getAnnotType() : annotType;
            // If the bar has gone, the entry is stored for the tool the menu was opened for, with
            // an empty style.
            QVariantMap entry;
            entry.insert(QStringLiteral("annotType"), tag);
            entry.insert(QStringLiteral("annotData"), self ? self->getAnnotData() : QVariantMap());
            QYLAnnotButtonFavoritesController::addFavorites(tag, entry);
            if (self && self->delegate()) self->delegate()->annotToolbarDidChangeFavorite();
        });
    }

    // The families don't overlap, and a tool that is in none of them gets only the favourite
    // toggle.
    if (isMarkupTag(annotType)) addMarkupButton(sheet, annotType);
    else if (isDrawingTag(annotType)) addDrawingButton(sheet, annotType);
    else if (isInkTag(annotType)) addInkButton(sheet, annotType);

    // The bar may be gone once the notification has been posted, so self is tested before a member
    // is used again. Until the sheet is shown it belongs to nobody and has to be deleted by hand.
    NotificationCenter::defaultCenter().post(QStringLiteral("kQYLShowMenuInEditorNotification"));
    if (!self) {
        delete sheet;
        return;
    }
    m_moreSheet = sheet;

    // A tablet shows the sheet pointing at the pressed button, provided the button is visible and
    // the bar sits in a host; otherwise the sheet is shown in the bar.
    QWidget *bar = m_view;
    QWidget *sender = button ? static_cast<QWidget *>(button) : static_cast<QWidget *>(m_moreButton.data());
    if (DeviceProfile::current().isTablet() && sender && bar && bar->parentWidget() && sender->isVisible())
        sheet->presentFromPinView(sender, bar->parentWidget(), true);
    else if (bar)
        sheet->showInView(bar);
    // A sheet with neither a parent nor a popover was not taken over by a presentation, and
    // nothing else would free it.
    if (!sheet->parentWidget() && !sheet->popoverController()) {
        // Nowhere to show it.
        delete sheet;
    }
}
