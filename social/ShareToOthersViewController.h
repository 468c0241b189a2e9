#pragma once

#include "shell/UINavViewController.h"
#include "social/ContactInfo.h"
#include "social/ShareRecipientsDelegate.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIButton;
class UITextField;

// The recipient picker: the address book's phone numbers with check
// marks and a field for a number typed by hand. It starts from the
// parent's recipients; confirm hands a changed choice back through
// setScheduleShareArray and didChangeContacts and pops. Friends already
// among the parent's recipients stay as they are. Registered as
// "ShareToOthersViewController".
class ShareToOthersViewController : public UINavViewController {
public:
    static constexpr CGFloat kRowHeight = 44;
    static constexpr CGFloat kInputHeight = 44;

    ShareToOthersViewController() = default;
    ~ShareToOthersViewController() override;
    static void registerScreen();

    // phoneOnly: only phone contacts are offered (the only kind this
    // picker has); parent is not owned.
    void setParams(bool phoneOnly, ShareRecipientsDelegate* parent);

    // One row: an address-book number or a typed one.
    struct Row {
        std::shared_ptr<ContactInfo> contact;
        bool typed { false };
        bool checked { false };
    };
    const std::vector<Row>& rows() const { return m_rows; }
    const std::shared_ptr<UITextField>& numberField() const { return m_numberField; }
    const std::shared_ptr<UIButton>& addBtn() const { return m_addBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }
    const std::shared_ptr<UIButton>& cancelBtn() const { return m_cancelBtn; }

    void loadView() override;
    void viewDidLoad() override;
    // Adds the typed number as a checked row (nothing for an empty text).
    void addTypedNumber();
    void confirmChoice();
    void cancel();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    void loadRows();
    ShareToObjectList chosenList() const;

    bool m_phoneOnly { true };
    ShareRecipientsDelegate* m_parent { nullptr };
    ShareToObjectList m_initial;
    std::vector<Row> m_rows;
    std::shared_ptr<UITextField> m_numberField;
    std::shared_ptr<UIButton> m_addBtn;
    std::shared_ptr<UIView> m_navRightVw;
    std::shared_ptr<UIButton> m_confirmBtn;
    std::shared_ptr<UIButton> m_cancelBtn;
};

}
