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

// The friend record's check mark and picture address, read through these
// so that the row follows the record as it grows: a record without a mark
// is checked in the row alone, one without a picture shows the
// placeholder.
template<class F>
constexpr bool hasMark = requires(F f) { f.bChecked = true; };

template<class F>
bool markOf(const F& f, bool rowMark)
{
    if constexpr (hasMark<F>)
        return f.bChecked;
    else
        return rowMark;
}

template<class F>
void setMarkOf(F& f, bool& rowMark, bool checked)
{
    if constexpr (hasMark<F>)
        f.bChecked = checked;
    else
        rowMark = checked;
}

template<class F>
std::optional<std::string> pictureAddress(const F& f)
{
    if constexpr (requires { f.img; }) {
        using T = std::decay_t<decltype(f.img)>;
        if constexpr (std::is_convertible_v<T, std::string>) {
            std::string url = f.img;
            return url.empty() ? std::nullopt : std::optional<std::string>(url);
        } else if constexpr (requires { f.img.has_value(); std::string(*f.img); }) {
            return f.img.has_value() ? std::optional<std::string>(std::string(*f.img)) : std::nullopt;
        } else {
            return std::nullopt;
        }
    } else {
        return std::nullopt;
    }
}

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
    m_type = kFriendRow;
    m_friend = std::move(person);
    m_friendMark = false;
    adjustView();
    m_nameLbl->setText(m_friend ? m_friend->showName : std::string {});
    showCheck(friendChecked());
    std::optional<std::string> url = m_friend ? pictureAddress(*m_friend) : std::nullopt;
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
    return m_friend && markOf(*m_friend, m_friendMark);
}

void ShareToTableViewCell::setFriendChecked(bool checked)
{
    if (m_friend)
        setMarkOf(*m_friend, m_friendMark, checked);
}

}
