#pragma once

#include <compare>

namespace daymark {

// A row of a sectioned list: the section, then the row within it.
struct NSIndexPath {
    int section { 0 };
    int row { 0 };

    static NSIndexPath indexPathForRow(int row, int section) { return { section, row }; }

    auto operator<=>(const NSIndexPath&) const = default;
};

}
