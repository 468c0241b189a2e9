#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITextField.h"
#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>

namespace daymark {


// The note settings: whether today's page of the calendar views shows
// important notes and notes due soon, and how many days count as soon.
// The switches are stored at once; the days only when the user presses the
// return key on a number from 1 to 99, and anything else is refused with
// an alert after which the field keeps the keyboard. Registered as
// "NoteSettingViewController"; the settings screen pushes it.
class NoteSettingViewController : public UINavViewController,
                                  public CustomSwitchDelegate,
                                  public UITextFieldDelegate,
                                  public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "NoteSettingViewController";
    static constexpr const char* kDisableImportantNoteKey = "disable_important_note";
    static constexpr const char* kDisableRecentNoteKey = "disable_recent_note";
    static constexpr const char* kRecentNoteDaysKey = "recent_note_days";
    static constexpr std::int64_t kDefaultRecentDays = 3;
    static constexpr std::int64_t kMaxRecentDays = 99;
    static constexpr std::int32_t kTodaySwitchTag = 101;
    static constexpr std::int32_t kRecentSwitchTag = 102;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGRect kTableFrame { { 0, 58 }, { 320, 402 } };
    static constexpr CGRect kTableFrameWithKeyboard { { 0, 58 }, { 320, 186 } };
    static constexpr CGRect kDayLimitFrame { { 10, 12 }, { 40, 26 } };

    NoteSettingViewController() = default;
    ~NoteSettingViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;

    const std::shared_ptr<CustomSwitch>& todaySwitch() const { return m_todaySwitch; }
    const std::shared_ptr<CustomSwitch>& recentSwitch() const { return m_recentSwitch; }
    const std::shared_ptr<UITextField>& dayLimitFld() const { return m_dayLimitFld; }
    // The refusal of a days value while it is on screen.
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    void switchValueChanged(CustomSwitch& sender) override;
    bool textFieldShouldReturn(UITextField& textField) override;
    // The alert took the keyboard; the field gets it back.
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    void makeSwitches();
    void makeDayLimitField();

    std::shared_ptr<CustomSwitch> m_todaySwitch;
    std::shared_ptr<CustomSwitch> m_recentSwitch;
    std::shared_ptr<UITextField> m_dayLimitFld;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
