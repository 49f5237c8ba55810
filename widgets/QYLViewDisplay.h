#pragma once
// Widget additions (Display): frame accessors (the geometry in the parent's coordinates)
// and look-ups in the widget tree.
#include <QModelIndex>
#include <QPointF>
#include <QRect>
#include <QWidget>

namespace Display {

inline int x(const QWidget *w) { return w->geometry().x(); }
inline int y(const QWidget *w) { return w->geometry().y(); }
inline int width(const QWidget *w) { return w->geometry().width(); }
inline int height(const QWidget *w) { return w->geometry().height(); }
inline QPoint origin(const QWidget *w) { return w->geometry().topLeft(); }
inline QSize size(const QWidget *w) { return w->geometry().size(); }
void setX(QWidget *w, int x);
void setY(QWidget *w, int y);
void setWidth(QWidget *w, int width);
void setHeight(QWidget *w, int height);
void setOrigin(QWidget *w, const QPoint &origin);
void setSize(QWidget *w, const QSize &size);
// The centre of the widget's own rectangle.
QPointF centerBounds(const QWidget *w);
// The root of the widget's tree (the widget itself without a parent).
QWidget *topMostView(QWidget *w);
// The nearest ancestor (never the widget itself) that is a `meta` or a subclass of it.
QWidget *fetchSuperviewIsKindOfClass(const QWidget *w, const QMetaObject &meta);
template <typename T> T *fetchSuperviewIsKindOfClass(const QWidget *w)
{
    return static_cast<T *>(fetchSuperviewIsKindOfClass(w, T::staticMetaObject));
}
// The item of a list or table that holds the widget: the nearest widget (the widget
// itself or an ancestor) placed in an item view's viewport as an item's widget, and that
// item's index. Table views are QTableView, QTreeView and a QListView in list mode;
// collection views are a QListView in icon mode and any other item view. Invalid when
// there is no such cell or view.
QModelIndex indexPathIfSuperviewIsTableView(const QWidget *w);
QModelIndex indexPathIfSuperviewIsCollectionView(const QWidget *w);
// Sets the "contentScaleFactor" of the widget and of every widget below it; drawing code
// reads it with contentScaleFactor().
void setScaleFactorIncludeAllSubview(QWidget *w, double scale);
double contentScaleFactor(const QWidget *w);

}
