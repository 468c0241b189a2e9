#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIButton.h"

namespace daymark {

// The base of a view that draws one plug-in value of a day cell, 320 x 50.
// The base ignores the data; a derived view keeps and draws it.
class PluginCellView : public UIButton {
public:
    explicit PluginCellView(const CGRect& frame) : UIButton(frame) { }
    explicit PluginCellView(const Value& pluginData);
    ~PluginCellView() override = default;

    static constexpr CGRect pluginCellFrame { { 0, 0 }, { 320, 50 } };
};

}
