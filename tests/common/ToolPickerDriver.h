#pragma once
// Choosing an annotation tool as a user does: the viewer's annotate button opens the tool
// picker, a click on a tab shows the tool's cell and a click on the cell chooses it. For the
// screen test programs (they link the widgets).
#include "TestSupport.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace ToolPickerDriver {

// The tab (segment) that holds a tool, -1 when none does.
inline int segmentOfTag(int tag)
{
    for (int t : { -4, -3, -2, -1, 5, 6, 9 })
        if (t == tag) return 0;
    for (int t : { 0, 1, 2, 7, 8, 4, 15, 17, 16 })
        if (t == tag) return 1;
    for (int t : { 3, 20, 12, 19, 13, 14 })
        if (t == tag) return 2;
    return -1;
}

// Clicks the annotate button of the viewer's tool bar; answers the picker it shows.
inline QYLAnnotButtonManagerControler *openPicker(QYLPDFDocumentController *viewer)
{
    if (!viewer || !viewer->annotateButton()) return nullptr;
    // The viewer's bars come back after an annotation is made.
    if (!TestSupport::waitFor([viewer] { return viewer->annotateButton()->isVisible(); }, 3000)) return nullptr;
    QTest::mouseClick(viewer->annotateButton(), Qt::LeftButton);
    QApplication::processEvents();
    QYLAnnotButtonManagerControler *picker = viewer->toolPicker();
    return picker && picker->isVisible() ? picker : nullptr;
}

// Shows the tab and clicks the cell of `tag` on an open picker. False when there is none.
inline bool clickTool(QYLAnnotButtonManagerControler *picker, int tag, int segment = -2)
{
    if (!picker) return false;
    if (segment == -2) segment = segmentOfTag(tag);
    if (segment < 0 || segment >= picker->segmentButtons().size()) return false;
    QTest::mouseClick(picker->segmentButtons().at(segment), Qt::LeftButton);
    QApplication::processEvents();
    QYLReorderableGridView *grid = picker->gridView();
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        if (picker->tagAtRow(row) != tag) continue;
        const QModelIndex index = grid->model()->index(row, 0);
        grid->scrollTo(index);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        // A phone reports once the picker has closed.
        QApplication::processEvents();
        QApplication::processEvents();
        return true;
    }
    return false;
}

// The user's way to a tool: the annotate button, the tab, the cell.
inline bool pickTool(QYLPDFDocumentController *viewer, int tag)
{
    return clickTool(openPicker(viewer), tag);
}

}
