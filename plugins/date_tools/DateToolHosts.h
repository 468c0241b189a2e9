#pragma once

#include "plugins/date_tools/CalcDateView.h"
#include "plugins/date_tools/CalcSLView.h"
#include "plugins/date_tools/CalcWeekdayView.h"
#include "plugins/date_tools/DayCountView.h"
#include "plugins/date_tools/LunarPickerView.h"
#include "plugins/date_tools/ToolHostViewController.h"

namespace daymark {

// Day count: the date just picked (type 0 start, 1 end) takes the other
// one's value when it would cross it; the rows reload, nothing is counted.
class DayCountViewController : public ToolHostViewController {
public:
    DayCountViewController();
    ~DayCountViewController() override;
    const std::shared_ptr<DayCountView>& tool() const { return m_tool; }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_tool->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<DayCountView> m_tool;
};

// Date offset: the picked date becomes the start.
class CalcDateViewController : public ToolHostViewController {
public:
    CalcDateViewController();
    ~CalcDateViewController() override;
    const std::shared_ptr<CalcDateView>& tool() const { return m_tool; }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_tool->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<CalcDateView> m_tool;
};

// Weekday and week of year: the picked date is the one asked about.
class CalcWeekdayViewController : public ToolHostViewController {
public:
    CalcWeekdayViewController();
    ~CalcWeekdayViewController() override;
    const std::shared_ptr<CalcWeekdayView>& tool() const { return m_tool; }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_tool->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<CalcWeekdayView> m_tool;
};

// The solar-lunar converter: a Gregorian or a lunar date picked becomes
// the converter's day.
class CalcSLViewController : public ToolHostViewController, public LunarPickerHost {
public:
    CalcSLViewController();
    ~CalcSLViewController() override;
    const std::shared_ptr<CalcSLView>& tool() const { return m_tool; }

    void showLunarPicker(const LunarDate& date) override;
    void confirmLunarPicker(LunarPickerView& picker) override;
    std::shared_ptr<LunarPickerView> lunarPicker() const { return m_lunarPicker.lock(); }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_tool->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<CalcSLView> m_tool;
    std::weak_ptr<LunarPickerView> m_lunarPicker;
};

}
