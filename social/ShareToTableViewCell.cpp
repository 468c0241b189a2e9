/*
 * Builds and fills the rows of the recipient lists, one class serving both contacts and friends.
 * Each setter records which kind of person the row now shows, and that kind decides the layout and
 * whom a tap on the check acts on. The check lives on the shared person object and the button is
 * redrawn from it when a row is filled or tapped, so a reused row takes on the new person's state.
 */
#include "social/ShareToTableViewCell.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "social/ContactInfo.h"
#include "social/Friend.h"

#include <optional>
#include <string>
#include <type_traits>

namespace daymark {

namespace {

std::shared_ptr<UIImage> placeholder() { return UIImage::imageNamed(ShareToTableViewCell::kPlaceholderImage); }

}

ShareToTableViewCell::ShareToTableViewCell(const std::string& reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Default, reuseIdentifier)
    , m_checkButton(std::make_shared<UIButton>(CGRectMake(268, 5, 40, 40)))
    , m_photoImg(std::make_shared<UIImageView>(CGRectMake(10, 5, 40, 40)))
    , m_nameLbl(std::make_shared<UILabel>(CGRectMake(60, kContactNameTop, 200, 30)))
    , m_phoneNumLbl(std::make_shared<UILabel>(CGRectMake(60, 27, 200, 20)))
{
    setFrame(CGRectMake(0, 0, 320, kHeight));
    m_nameLbl->setFont(UIFont::boldSystemFontOfSize(16));
    m_nameLbl->setBackgroundColor(UIColor::clearColor());
    m_phoneNumLbl->setFont(UIFont::systemFontOfSize(13));
    m_phoneNumLbl->setBackgroundColor(UIColor::clearColor());
    m_checkButton->addTarget(this, [this](UIControl&) { onCheckClick(); }, UIControlEventTouchUpInside);
    showCheck(false);
    for (const auto& view : { std::static_pointer_cast<UIView>(m_photoImg), std::static_pointer_cast<UIView>(m_nameLbl),
             std::static_pointer_cast<UIView>(m_phoneNumLbl), std::static_pointer_cast<UIView>(m_checkButton) })
        contentView()->addSubview(view);
}

ShareToTableViewCell::~ShareToTableViewCell() = default;

void ShareToTableViewCell::initCellStyle()
{
    m_nameLbl->setTextColor(SkinManager::mainTextColor());
    m_phoneNumLbl->setTextColor(SkinManager::shareToMobileColor());
    m_checkButton->setBackgroundColor(UIColor::clearColor());
}

// A null contact gives a blank row: empty texts, an open check and the placeholder photo. Each
// part is set on every call, since a reused row would otherwise keep the previous person's values.
void ShareToTableViewCell::setContactInfo(std::shared_ptr<ContactInfo> contact)
{
    m_type = kContactRow;
    m_contact = std::move(contact);
    adjustView();
    m_nameLbl->setText(m_contact ? m_contact->fullname : std::string {});
    m_phoneNumLbl->setText(m_contact ? m_contact->phoneNumber : std::string {});
    showCheck(m_contact && m_contact->bChecked);
    if (m_contact && m_contact->photo)
        m_photoImg->setImage(m_contact->photo);
    else
        m_photoImg->setImage(placeholder());
}

void ShareToTableViewCell::setFriendInfo(std::shared_ptr<Friend> person)
{
    // m_contact keeps its old value when a contact row becomes a friend row; m_type tells
    // onCheckClick which of the two is current.
    m_type = kFriendRow;
    m_friend = std::move(person);
    adjustView();
    m_nameLbl->setText(m_friend ? m_friend->showName : std::string {});
    showCheck(friendChecked());
    std::optional<std::string> url;
    if (m_friend && !m_friend->img.empty())
        url = m_friend->img;
    if (url)
        setImageWithURL(*m_photoImg, *url, placeholder());
    else
        m_photoImg->setImage(placeholder());
}

void ShareToTableViewCell::adjustView()
{
    bool friendRow = m_type == kFriendRow;
    m_phoneNumLbl->setHidden(friendRow);
    CGRect name = m_nameLbl->frame();
    // With no number below it, a friend's 30-high name label is centred in the 50-high row (10 +
    // 30 + 10). Both cases set the position, as a row can be reused for the other kind.
    name.origin.y = friendRow ? kFriendNameTop : kContactNameTop;
    m_nameLbl->setFrame(name);
}

void ShareToTableViewCell::onCheckClick()
{
    if (m_type == kContactRow && m_contact) {
        m_contact->bChecked = !m_contact->bChecked;
        showCheck(m_contact->bChecked);
        if (m_delegate)
            m_delegate->onContactCheckStatusChanged(m_contact);
    } else if (m_type == kFriendRow && m_friend) {
        setFriendChecked(!friendChecked());
        showCheck(friendChecked());
        if (m_delegate)
            m_delegate->onFriendCheckStatusChanged(m_friend);
    } else {
        // Reached when the row has no person of its current kind: the check stays open and the
        // delegate is not called.
        showCheck(false);
    }
}

void ShareToTableViewCell::showCheck(bool checked)
{
    m_checkButton->setImage(SkinManager::skinImage(checked ? kCheckedImage : kUncheckedImage), UIControlStateNormal);
    m_checkButton->setTag(checked ? 1 : 0);
}

bool ShareToTableViewCell::friendChecked() const
{
    return m_friend && m_friend->bChecked;
}

void ShareToTableViewCell::setFriendChecked(bool checked)
{
    if (m_friend)
        m_friend->bChecked = checked;
}

}
