#pragma once

#include "platform/foundation/NSThread.h"
#include "platform/ui/UIWindow.h"
#include "shell/UISyncAlertView.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace daymark::test {

// A window that records its new children: on which thread each came and
// how many progress alerts were up then (alerts raised off the main
// thread, or a result shown after its progress closed, show here).
class RecordingWindow : public UIWindow {
public:
    using UIWindow::UIWindow;
    void didAddSubview(UIView* subview) override
    {
        std::lock_guard lock(mutex);
        std::size_t progress = 0;
        for (const auto& child : subviews())
            if (!child->subviews().empty() && dynamic_cast<UISyncAlertView*>(child->subviews().front().get()))
                ++progress;
        added.push_back({ NSThread::isMainThread(), progress, subview });
    }
    struct Added {
        bool onMain;
        std::size_t progressUp;
        UIView* view;
    };
    std::mutex mutex;
    std::vector<Added> added;
};

}
