#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UIViewController.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"
#include "shell/MonthPickerViewController.h"

#include <memory>
#include <optional>

namespace daymark {

class NavHeaderView;
class UIAlertView;
class UIButton;
class UIControl;
class UILabel;

// The cycle settings: the start of the last menstruation, the shortest
// cycle and the average menstrual days, each on a button that opens its
// picker. Saving writes the settings record, uploads it and has the
// calendar views reload their plug-in rows; a refused write keeps the
// screen with an alert. In first-time mode (nothing stored yet, opened by
// the month screen) the back button returns past the month screen, which
// would only open this screen again. Registered as
// "SafePeriodSettingViewController".
class SafePeriodSettingViewController : public UIViewController,
                                        public SafePeriodLengthPickers,
                                        public MonthPickerHost {
public:
    static constexpr const char* kClassName = "SafePeriodSettingViewController";
    static constexpr const char* kUploadName = "SafePeriod";
    static constexpr const char* kDateFormat = "yyyy年MM月dd日";
    static constexpr int kDatePickerTag = 103;
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGRect kCoverFrame { { 0, 48 }, { 320, 412 } };
    static constexpr double kSheetDuration = 0.3;

    SafePeriodSettingViewController() = default;
    ~SafePeriodSettingViewController() override;

    static void registerScreen();

    // Filled by the opener before the view loads.
    std::optional<NSDate> lastMenstrualDate;
    bool firstTimeSetting { false };

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void lastMenstrualDateButtonWasTouchedUpInside();
    void searchButtonWasTouchedUpInside(UIControl* sender);
    // sender: the tapped button, nullptr for a leave after saving.
    void back(UIControl* sender);
    void confirm();

    void switchDate() override;
    void dismissPicker() override;

    const std::shared_ptr<NavHeaderView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UILabel>& titleLabel() const;
    const std::shared_ptr<UIButton>& backButton() const;
    const std::shared_ptr<UIButton>& confirmButton() const;
    const std::shared_ptr<UIButton>& lastMenstrualDateButton() const { return m_lastMenstrualDateButton; }
    const std::shared_ptr<UIButton>& searchButton() const { return m_searchButton; }
    const std::shared_ptr<UIButton>& coverButton() const { return m_coverButton; }
    const std::shared_ptr<MonthPickerViewController>& monthPicker() const { return m_monthPicker; }

protected:
    UIView& lengthPickerHost() override { return *view(); }

private:
    // The settings written through the data layer; false when refused.
    bool storeSettings() const;
    void showDate();

    std::shared_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UIButton> m_lastMenstrualDateButton;
    std::shared_ptr<UIButton> m_searchButton;
    std::shared_ptr<UIButton> m_coverButton;
    std::shared_ptr<MonthPickerViewController> m_monthPicker;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
