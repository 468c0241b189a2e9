#pragma once

#include "platform/ui/UIViewController.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"
#include "shell/CustomCheckbox.h"

#include <memory>

namespace daymark {

class NavHeaderView;
class UIAlertView;
class UIButton;
class UILabel;
class UIRichTextLabel;

// The personal information of the safe-period tracker: the shortest cycle
// and the average menstrual days, each typed on its picker or taken from
// the recent averages of the user's own period marks (a box per length,
// disabled while no average is known). Saving writes the settings record,
// uploads it and has the calendar views reload their plug-in rows, as the
// cycle settings do; a refused write keeps the screen with an alert.
// Registered as "SafePeriodPeriodSettingViewController".
class SafePeriodPeriodSettingViewController : public UIViewController,
                                              public SafePeriodLengthPickers,
                                              public CustomCheckboxDelegate {
public:
    static constexpr const char* kClassName = "SafePeriodPeriodSettingViewController";
    static constexpr const char* kUploadName = "SafePeriod";
    // The number in a blue deep enough to read on the pale pink panel.
    static constexpr const char* kRecentFormat = "使用近期均值 <font color=#006ab4>%d</font> 天";
    static constexpr const char* kNoRecentData = "暂无近期数据";
    static constexpr CGFloat kScreenHeight = 460;

    SafePeriodPeriodSettingViewController() = default;
    ~SafePeriodPeriodSettingViewController() override;

    static void registerScreen();

    // 0 while the period marks give no average.
    int recentShortestMenstrualCycle { 0 };
    int recentAverageMenstrualDays { 0 };

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void useRecentShortestMenstrualCycle();
    void useRecentMenstrualDays();
    void checkboxValueChanged(CustomCheckbox& sender) override;
    void search();
    void back();

    const std::shared_ptr<NavHeaderView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UIView>& settingsBackgroundView() const { return m_settingsBackgroundView; }
    const std::shared_ptr<CustomCheckbox>& averageRecentMenstrualCycleCheckbox() const { return m_averageRecentMenstrualCycleCheckbox; }
    const std::shared_ptr<CustomCheckbox>& averageRecentMenstrualDaysCheckbox() const { return m_averageRecentMenstrualDaysCheckbox; }
    const std::shared_ptr<UILabel>& shortestMenstrualCycleLabel() const { return m_shortestMenstrualCycleLabel; }
    const std::shared_ptr<UILabel>& averageMenstrualDaysLabel() const { return m_averageMenstrualDaysLabel; }
    const std::shared_ptr<UIRichTextLabel>& averageRecentMenstrualCycleLabel() const { return m_averageRecentMenstrualCycleLabel; }
    const std::shared_ptr<UIRichTextLabel>& averageRecentMenstrualDaysLabel() const { return m_averageRecentMenstrualDaysLabel; }
    const std::shared_ptr<UILabel>& dayLabel1() const { return m_dayLabel1; }
    const std::shared_ptr<UILabel>& dayLabel2() const { return m_dayLabel2; }
    const std::shared_ptr<UIButton>& searchButton() const { return m_searchButton; }

protected:
    UIView& lengthPickerHost() override { return *view(); }

private:
    void showRecent(CustomCheckbox& box, UIRichTextLabel& label, int recent);
    bool storeSettings() const;

    std::shared_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UIView> m_settingsBackgroundView;
    std::shared_ptr<CustomCheckbox> m_averageRecentMenstrualCycleCheckbox;
    std::shared_ptr<CustomCheckbox> m_averageRecentMenstrualDaysCheckbox;
    std::shared_ptr<UILabel> m_shortestMenstrualCycleLabel;
    std::shared_ptr<UILabel> m_averageMenstrualDaysLabel;
    std::shared_ptr<UIRichTextLabel> m_averageRecentMenstrualCycleLabel;
    std::shared_ptr<UIRichTextLabel> m_averageRecentMenstrualDaysLabel;
    std::shared_ptr<UILabel> m_dayLabel1;
    std::shared_ptr<UILabel> m_dayLabel2;
    std::shared_ptr<UIButton> m_searchButton;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
