#pragma once
// Sizes of a label's text.
#include <QSize>

class QLabel;

class VUQUILabelHelper {
public:
    // The size the label's text needs in its font, wrapped at the label's width, with
    // no limit on the height.
    static QSize maximumTextSize(const QLabel *label);
    static int maximumTextHeight(const QLabel *label) { return maximumTextSize(label).height(); }
};
