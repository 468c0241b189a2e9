#pragma once

#include "platform/ui/UITableViewCell.h"

#include <cstdint>
#include <memory>

namespace daymark {

class ContactInfo;
class Friend;
class UIButton;
class UIImageView;
class UILabel;

// Hears a row's check being toggled; the person's bChecked is already the
// new state.
class ShareToTableViewCellCheckDelegate {
public:
    virtual ~ShareToTableViewCellCheckDelegate() = default;
    virtual void onContactCheckStatusChanged(const std::shared_ptr<ContactInfo>& contact) = 0;
    virtual void onFriendCheckStatusChanged(const std::shared_ptr<Friend>& person) = 0;
};

// A row of the recipient picker's lists: photo, name, for a contact the
// phone number, and a round check that shows and toggles whether the
// person is chosen. The chosen state is the person's own bChecked.
class ShareToTableViewCell : public UITableViewCell {
public:
    enum Type : std::int32_t { kContactRow = 0, kFriendRow = 1 };
    static constexpr CGFloat kHeight = 50;
    static constexpr CGFloat kContactNameTop = 1;
    static constexpr CGFloat kFriendNameTop = 10;
    static constexpr const char* kPlaceholderImage = "friend_img_placeholder.png";
    static constexpr const char* kCheckedImage = "Button/checkedbox_btn_circle.png";
    static constexpr const char* kUncheckedImage = "Button/checkbox_btn_circle.png";

    explicit ShareToTableViewCell(const std::string& reuseIdentifier = "ShareToTableViewCell");
    ~ShareToTableViewCell() override;

    // Colours from the current skin; once, after the row is made.
    void initCellStyle();
    void setContactInfo(std::shared_ptr<ContactInfo> contact);
    void setFriendInfo(std::shared_ptr<Friend> person);
    void adjustView();
    // Flips the shown person's check and tells the delegate.
    void onCheckClick();

    const std::shared_ptr<UIButton>& checkButton() const { return m_checkButton; }
    const std::shared_ptr<UIImageView>& photoImg() const { return m_photoImg; }
    const std::shared_ptr<UILabel>& nameLbl() const { return m_nameLbl; }
    const std::shared_ptr<UILabel>& phoneNumLbl() const { return m_phoneNumLbl; }
    ShareToTableViewCellCheckDelegate* delegate() const { return m_delegate; }
    // Not owned: the owner clears it before it goes away.
    void setDelegate(ShareToTableViewCellCheckDelegate* delegate) { m_delegate = delegate; }
    std::int32_t type() const { return m_type; }
    void setType(std::int32_t type) { m_type = type; }
    const std::shared_ptr<ContactInfo>& contact() const { return m_contact; }
    const std::shared_ptr<Friend>& friendInfo() const { return m_friend; }

private:
    void showCheck(bool checked);
    bool friendChecked() const;
    void setFriendChecked(bool checked);

    std::shared_ptr<UIButton> m_checkButton;
    std::shared_ptr<UIImageView> m_photoImg;
    std::shared_ptr<UILabel> m_nameLbl;
    std::shared_ptr<UILabel> m_phoneNumLbl;
    ShareToTableViewCellCheckDelegate* m_delegate { nullptr };
    std::int32_t m_type { kContactRow };
    std::shared_ptr<ContactInfo> m_contact;
    std::shared_ptr<Friend> m_friend;
    // The check of a friend whose record has no mark of its own yet.
};

}
