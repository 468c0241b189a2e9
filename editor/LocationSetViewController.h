#pragma once

#include "editor/EditorSubScreens.h"
#include "platform/ui/UITextField.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;

// Edits a schedule's location: a field, and under it the user's usual
// locations (those of the other schedules) narrowed to the ones holding
// what the field says. Confirming writes the text into the editor at
// index 0 of the navigation stack. Registered as
// "LocationSetViewController".
class LocationSetViewController : public UINavViewController, public LocationSetScreen, public UITextFieldDelegate {
public:
    static constexpr const char* kCellID = "Friend View Cell";

    LocationSetViewController() = default;
    ~LocationSetViewController() override;

    static void registerScreen();

    void setLocationStr(const std::string& location) override { m_locationStr = location; }
    const std::string& locationStr() const { return m_locationStr; }
    const std::vector<std::string>& usualLocationArr() const { return m_usualLocationArr; }
    const std::vector<std::string>& filteredLocationArr() const { return m_filteredLocationArr; }
    // What the table lists: every usual location while the field is empty.
    const std::vector<std::string>& shownLocations() const;

    const std::shared_ptr<UITextField>& locationFld() const { return m_locationFld; }
    const std::shared_ptr<UIImageView>& textFldBg() const { return m_textFldBg; }
    const std::shared_ptr<UIImageView>& sectionBg() const { return m_sectionBg; }
    const std::shared_ptr<UILabel>& usualLbl() const { return m_usualLbl; }
    const std::shared_ptr<UIView>& navRightVw() const { return m_navRightVw; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;
    void viewDidLoad() override;

    // Runs on every edit of the field.
    void locationFldDidChanged();
    void confirmLocation();
    void cancel();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    bool textFieldShouldReturn(UITextField& textField) override;

private:
    std::string m_locationStr;
    std::vector<std::string> m_usualLocationArr;
    std::vector<std::string> m_filteredLocationArr;

    std::shared_ptr<UITextField> m_locationFld;
    std::shared_ptr<UIImageView> m_textFldBg;
    std::shared_ptr<UIImageView> m_sectionBg;
    std::shared_ptr<UILabel> m_usualLbl;
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
