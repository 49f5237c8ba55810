/*
 * Moves and resizes widgets through their geometry, and answers questions by climbing from a
 * widget through its parents. The cell look-up climbs until it meets an item view's viewport, asks
 * the view which item lies there, and falls back to searching the model. The scale factor travels
 * as a dynamic property, written on a whole subtree and read back one widget at a time.
 */
#include "widgets/QYLViewDisplay.h"
#include <QAbstractItemView>
#include <QListView>
#include <QTableView>
#include <QTreeView>

namespace Display {

// moveLeft and moveTop shift the rectangle and keep its size; QRect::setLeft or setTop would move
// one edge and change the size.
void setX(QWidget *w, int x) { QRect g = w->geometry(); g.moveLeft(x); w->setGeometry(g); }
void setY(QWidget *w, int y) { QRect g = w->geometry(); g.moveTop(y); w->setGeometry(g); }
void setWidth(QWidget *w, int width) { QRect g = w->geometry(); g.setWidth(width); w->setGeometry(g); }
void setHeight(QWidget *w, int height) { QRect g = w->geometry(); g.setHeight(height); w->setGeometry(g); }
void setOrigin(QWidget *w, const QPoint &origin) { QRect g = w->geometry(); g.moveTopLeft(origin); w->setGeometry(g); }
void setSize(QWidget *w, const QSize &size) { w->setGeometry(QRect(w->geometry().topLeft(), size)); }

QPointF centerBounds(const QWidget *w) { return QPointF(w->width() / 2.0, w->height() / 2.0); }

QWidget *topMostView(QWidget *w)
{
    // A dialog's parentWidget() is its owner, so the climb goes on past window borders up to the
    // owner's root.
    if (!w) return nullptr;
    while (w->parentWidget()) w = w->parentWidget();
    return w;
}

QWidget *fetchSuperviewIsKindOfClass(const QWidget *w, const QMetaObject &meta)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p->metaObject()->inherits(&meta)) return p;
    return nullptr;
}

namespace {
bool isTableKind(const QAbstractItemView *view)
{
    if (qobject_cast<const QTableView *>(view) || qobject_cast<const QTreeView *>(view)) return true;
    if (auto *list = qobject_cast<const QListView *>(view)) return list->viewMode() == QListView::ListMode;
    return false;
}

// Searches the model breadth first from the view's root index, comparing each item's widget with
// the cell. It may visit every item the model reports, so it serves only as the fallback of
// indexOfCell.
QModelIndex findIndexWidget(QAbstractItemView *view, const QWidget *cell)
{
    QAbstractItemModel *model = view->model();
    if (!model) return QModelIndex();
    QList<QModelIndex> parents{view->rootIndex()};
    while (!parents.isEmpty()) {
        const QModelIndex parent = parents.takeFirst();
        const int rows = model->rowCount(parent);
        const int columns = model->columnCount(parent);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const QModelIndex index = model->index(r, c, parent);
                if (view->indexWidget(index) == cell) return index;
                // Child rows hang under column 0 by Qt's model convention; asking the other
                // columns could queue the same children twice.
                if (c == 0 && model->hasChildren(index)) parents.append(index);
            }
    }
    return QModelIndex();
}

// Climbs until `cell` is a direct child of an item view's viewport. The first such view settles
// the answer: if it is of the other kind the result is invalid, even when a matching view lies
// further out.
QModelIndex indexOfCell(const QWidget *w, bool table)
{
    for (const QWidget *cell = w; cell; cell = cell->parentWidget()) {
        const QWidget *viewport = cell->parentWidget();
        if (!viewport) return QModelIndex();
        auto *view = qobject_cast<QAbstractItemView *>(viewport->parentWidget());
        if (!view || view->viewport() != viewport) continue;
        if (isTableKind(view) != table) return QModelIndex();
        const QModelIndex index = view->indexAt(cell->geometry().center());
        // The position only suggests an item; the widget comparison confirms that this cell really
        // belongs to it.
        if (index.isValid() && view->indexWidget(index) == cell) return index;
        // Not laid out yet: look the cell up among the items.
        return findIndexWidget(view, cell);
    }
    return QModelIndex();
}
}

QModelIndex indexPathIfSuperviewIsTableView(const QWidget *w) { return indexOfCell(w, true); }
QModelIndex indexPathIfSuperviewIsCollectionView(const QWidget *w) { return indexOfCell(w, false); }

void setScaleFactorIncludeAllSubview(QWidget *w, double scale)
{
    if (!w) return;
    w->setProperty("contentScaleFactor", scale);
    // The value is written once to the widgets present now; children added later do not receive
    // it.
    for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindChildrenRecursively))
        child->setProperty("contentScaleFactor", scale);
}

double contentScaleFactor(const QWidget *w)
{
    const QVariant v = w ? w->property("contentScaleFactor") : QVariant();
    // A stored factor wins, then the widget's device pixel ratio; without a widget the answer is
    // 1.0.
    if (v.isValid()) return v.toDouble();
    return w ? w->devicePixelRatioF() : 1.0;
}

}
