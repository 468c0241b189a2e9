#pragma once

#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"
#include "plugins/framework/SlideUpPickerView.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CalendarMonthViewDelegate;
class UIBarButtonItem;
class UIButton;
class UISegmentedControl;
class UIToolbar;

// The slide-up chooser of the lucky-day search: suitable or avoided (the
// segment: 0 宜, 1 忌) and one of sixteen activities, shown by their
// explanations. Confirm hands the picker to the delegate's
// `confirmAlmanacPicker` (as a value holding it); the picker stays until
// the delegate sends `cancel`, and removes itself 0.4 s after that.
class AlmanacPickerView : public SlideUpPickerView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:

    // The picker laid out over `bounds` (the host's screen), its panel just
    // below the visible area.
    static std::shared_ptr<AlmanacPickerView> loadFromNib(const CGRect& bounds = CGRectMake(0, 0, 320, 460));
    explicit AlmanacPickerView(const CGRect& frame = CGRectZero);
    ~AlmanacPickerView() override;

    // The toolbar's titles and the sixteen activities.
    void customInit();
    void confirm();

    // The activity words and their explanations, in picker order.
    static const std::vector<std::string>& activityWords();
    static const std::vector<std::string>& activityExplanations();

    // The host; not retained, cleared by the host before it goes.
    CalendarMonthViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CalendarMonthViewDelegate* delegate) { m_delegate = delegate; }

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;
    // Two lines a row: the longest explanations are twice the picker's width.
    std::shared_ptr<UIView> pickerViewViewForRowForComponentReusingView(
        UIPickerView& pickerView, int row, int component, std::shared_ptr<UIView> reusingView) override;
    std::optional<CGFloat> pickerViewRowHeightForComponent(UIPickerView& pickerView, int component) override;

    std::shared_ptr<UISegmentedControl> yjSeg;
    std::shared_ptr<UIPickerView> almanacPicker;
    std::shared_ptr<UIToolbar> toolbar;
    std::shared_ptr<UIBarButtonItem> pickDateBBItm;
    std::shared_ptr<UIBarButtonItem> cancelBBItm;
    std::shared_ptr<UIBarButtonItem> confirmBBItm;
    std::vector<std::string> typeData;
    std::vector<std::string> typeDesc;

private:
    CalendarMonthViewDelegate* m_delegate { nullptr };
};

}
