#pragma once

#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSDate.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"
#include "plugins/framework/SlideUpPickerView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class LunarPickerView;
class UIBarButtonItem;
class UIButton;
class UIToolbar;

// What a host of the lunar picker answers: on a confirm it reads the
// picked day (`pickedDate`), acts on it and sends `cancel`; the picker
// never leaves by itself on a confirm.
class LunarPickerHost {
public:
    virtual ~LunarPickerHost() = default;
    virtual void confirmLunarPicker(LunarPickerView& picker) = 0;
};

// The slide-up picker of a lunar year (1901-2049), month (正月 to 腊月)
// and day (初一 to 三十). There is no leap-month row: a picked month is
// the ordinary month of its number.
class LunarPickerView : public SlideUpPickerView, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    static constexpr int kFirstYear = 1901;
    static constexpr int kYearCount = 149;

    // Laid out over `bounds` (the host's screen), toolbar and wheel just
    // below the visible area.
    static std::shared_ptr<LunarPickerView> loadFromNib(const CGRect& bounds = CGRectMake(0, 0, 320, 460));
    explicit LunarPickerView(const CGRect& frame = CGRectZero);
    ~LunarPickerView() override;

    // The toolbar's titles and the month and day names.
    void customInit();
    // Selects the date's rows without animation; a leap month selects the
    // ordinary month of its number, a year outside the wheel its nearest.
    void selectLunarDate(const LunarDate& date);
    void confirm();

    // The selected rows as a lunar date, the leap flag off.
    LunarDate pickedLunarDate() const;
    // 00:00 of the picked day's Gregorian date. Every month offers 三十;
    // in a month of 29 days it is taken as the month's last day, 廿九.
    std::optional<NSDate> pickedDate() const;

    LunarPickerHost* delegate() const { return m_delegate; }
    // Not retained; the host clears it before it goes.
    void setDelegate(LunarPickerHost* delegate) { m_delegate = delegate; }

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;

    std::shared_ptr<UIToolbar> toolbar;
    std::shared_ptr<UIPickerView> lunarPicker;
    std::shared_ptr<UIBarButtonItem> titleBBItm;
    std::shared_ptr<UIBarButtonItem> cancelBBItm;
    std::shared_ptr<UIBarButtonItem> confirmBBItm;
    std::vector<std::string> lunarMonthNameArray;
    std::vector<std::string> lunarDayNameArray;

private:
    LunarPickerHost* m_delegate { nullptr };
};

}
