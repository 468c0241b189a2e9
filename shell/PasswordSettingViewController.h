#pragma once

#include "platform/ui/UITextField.h"
#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {


// Where the start-up password is set, changed or removed. The screen takes
// one of two shapes when it loads: with a stored password it asks for the
// old one too (three fields), without one it asks only for the new one
// twice. The switch says what the confirm button will do; nothing is
// stored before the button's checks pass. The password is kept as a salted
// hash (passwordHash), never as the typed text.
class PasswordSettingViewController : public UINavViewController,
                                      public CustomSwitchDelegate,
                                      public UITextFieldDelegate {
public:
    static constexpr const char* kClassName = "PasswordSettingViewController";
    // The identifier's misspelling is the established one, kept on purpose.
    static constexpr const char* kCellIdentifier = "Passowrd View Cell";
    static constexpr std::int32_t kSwitchTag = 100;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGRect kTableFrame { { 0, 58 }, { 320, 402 } };
    static constexpr CGRect kTableFrameWithKeyboard { { 0, 58 }, { 320, 186 } };
    static constexpr CGRect kFieldFrame { { 100, 14 }, { 200, 28 } };
    static constexpr CGRect kConfirmButtonFrame { { -2, -2 }, { 304, 54 } };

    enum Section { SwitchSection = 0, FieldsSection, ConfirmSection, SectionCount };

    static void registerScreen();

    PasswordSettingViewController() = default;
    ~PasswordSettingViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    // Whether the screen loaded with a stored password (three fields).
    bool hasStoredPassword() const { return m_pwdStr.has_value(); }
    const std::shared_ptr<CustomSwitch>& cSwitch() const { return m_cSwitch; }
    // Only while a password is stored.
    const std::shared_ptr<UITextField>& oldPwdFld() const { return m_oldPwdFld; }
    const std::shared_ptr<UITextField>& pwdFld() const { return m_pwdFld; }
    const std::shared_ptr<UITextField>& confirmFld() const { return m_confirmFld; }

    // Checks the fields and stores, replaces or removes the password; a
    // refusal is one alert and changes nothing, a success goes back. With
    // no password stored and the switch off it sets nothing, goes back and
    // says so.
    void setPasswordAction();

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void switchValueChanged(CustomSwitch& sender) override;
    bool textFieldShouldReturn(UITextField& textField) override;

private:
    std::shared_ptr<UITextField> makeField() const;
    // The field of a row of the fields section, with its title key.
    std::pair<std::shared_ptr<UITextField>, std::string> fieldOfRow(int row) const;
    void configureConfirmCell(UITableViewCell& cell);
    void refuse(const std::string& messageKey);
    // The new and confirm fields take typing exactly while the switch is
    // on; while they do not, they say what lets them.
    void letFieldsTakeTyping(bool on);

    // The stored text ("startup_password") as the screen loaded.
    std::optional<std::string> m_pwdStr;
    std::shared_ptr<CustomSwitch> m_cSwitch;
    std::shared_ptr<UITextField> m_oldPwdFld;
    std::shared_ptr<UITextField> m_pwdFld;
    std::shared_ptr<UITextField> m_confirmFld;
};

}
