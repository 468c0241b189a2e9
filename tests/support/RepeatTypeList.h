#pragma once

#include "editor/RepeatSettingViewController.h"
#include "platform/ui/UITableView.h"
#include "tests/support/ScreenStack.h"

#include <cstdint>
#include <memory>

namespace daymark::test {

// On the repeat type list topmost above `editor`, taps the row of the
// repeat code; the list, or nullptr when it is not on top. The caller
// settles the run loop.
inline std::shared_ptr<RepeatTypeListViewController> chooseRepeatType(const UIViewController& editor, std::int32_t code)
{
    auto list = topScreen<RepeatTypeListViewController>(editor);
    if (!list)
        return nullptr;
    for (std::size_t row = 0; row < RepeatSettingViewController::kCodes.size(); ++row) {
        if (RepeatSettingViewController::kCodes[row] == code)
            list->tableViewDidSelectRowAtIndexPath(*list->navTableVw(), NSIndexPath::indexPathForRow(int(row), 0));
    }
    return list;
}

}
