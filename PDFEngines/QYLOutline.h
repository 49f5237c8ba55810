#pragma once
// The outline and bookmark trees that the engines read and write. The tree's entries and
// their archive form are filled in with the outline model; the engine interface only
// hands outlines around.
#include <memory>

class QYLOutlineItem;
using QYLOutlineItemPtr = std::shared_ptr<QYLOutlineItem>;

class QYLOutline {
public:
    virtual ~QYLOutline() = default;
};
using QYLOutlinePtr = std::shared_ptr<QYLOutline>;
