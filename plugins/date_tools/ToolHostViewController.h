#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIViewController.h"
#include "plugins/date_tools/CalcSLView.h"
#include "shell/TimePickerView.h"

#include <memory>
#include <optional>

namespace daymark {

// The tab of a date-tool home: a plain view that holds one tool view
// (tagged `kToolTag`) and lends it the shared date picker. The picker is
// laid over the whole home (the superview of the tab's view); a confirmed
// date goes to `applyPickedDate` with the picker's type, then the picker
// closes. Derived hosts load their tool and say what a picked date does.
class ToolHostViewController : public UIViewController, public CalcSLViewDelegate, public TimePickerHost {
public:
    static constexpr std::int32_t kToolTag = 1000;
    static constexpr CGSize kAlmanacSize { 320, 412 };
    static constexpr CGSize kDateToolSize { 320, 356 };

    ~ToolHostViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    void showPickerWithType(int type, const Value& withDate) override;
    void confirmDatePicker(TimePickerView& picker) override;

    // The tool view in the tab's view, nullptr before it has loaded.
    std::shared_ptr<UIView> toolView();
    // The date picker from its presentation until it has gone.
    std::shared_ptr<TimePickerView> datePicker() const { return m_datePicker.lock(); }

protected:
    // `toolY` moves the tool to that y; none keeps it where it was loaded.
    ToolHostViewController(CGSize size, std::optional<CGFloat> toolY);

    // The tool loaded from its interface file with this host as delegate.
    virtual std::shared_ptr<UIView> loadTool() = 0;
    virtual void customInitTool() = 0;
    virtual void applyPickedDate(int type, NSDate date) = 0;

    // Where pickers go: the home's view, or the tab's own when it stands
    // alone.
    UIView& pickerParent();

private:
    CGSize m_size;
    std::optional<CGFloat> m_toolY;
    std::weak_ptr<TimePickerView> m_datePicker;
};

}
