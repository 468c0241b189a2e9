#pragma once

#include "plugins/almanac/AlmanacPickerView.h"
#include "plugins/almanac/AlmanacView.h"
#include "plugins/almanac/LuckyDayView.h"
#include "plugins/date_tools/ToolHostViewController.h"

namespace daymark {

// The almanac tab: a picked day becomes the page's day.
class AlmanacViewController : public ToolHostViewController {
public:
    AlmanacViewController();
    ~AlmanacViewController() override;
    const std::shared_ptr<AlmanacView>& page() const { return m_page; }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_page->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<AlmanacView> m_page;
};

// The lucky-day tab. A picked end (type 1) before the start becomes the
// start and searches; a picked start after the end becomes the end and
// leaves the results as they were. A confirmed activity searches.
class LuckyDayViewController : public ToolHostViewController {
public:
    LuckyDayViewController();
    ~LuckyDayViewController() override;
    const std::shared_ptr<LuckyDayView>& search() const { return m_search; }

    void showAlmanacPicker(const Value& type, const Value& withCondition) override;
    void confirmAlmanacPicker(const Value& picker) override;
    std::shared_ptr<AlmanacPickerView> almanacPicker() const { return m_almanacPicker.lock(); }

protected:
    std::shared_ptr<UIView> loadTool() override;
    void customInitTool() override { m_search->customInit(); }
    void applyPickedDate(int type, NSDate date) override;

private:
    std::shared_ptr<LuckyDayView> m_search;
    std::weak_ptr<AlmanacPickerView> m_almanacPicker;
};

}
