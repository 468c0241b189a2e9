#pragma once

#include "feeds/FeedItem.h"
#include "platform/ui/UIAlertView.h"
#include "shell/UINavViewController.h"
#include "social/Friend.h"
#include "social/FriendDetailNote.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class FriendsManager;
class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;

// What the friend detail screen asks of the screen that opened it (the
// friend calendar): the friend service, the current friend, and the
// schedule editor on its selected day.
class FriendDetailParentDelegate {
public:
    virtual ~FriendDetailParentDelegate() = default;
    virtual const std::shared_ptr<FriendsManager>& friendsManger() const = 0;
    virtual const std::shared_ptr<Friend>& curFrd() const = 0;
    virtual void addScheduleAtCurrentSelectedDate() = 0;
};

// One friend: the avatar, the name with the user's own note, three
// buttons (add a schedule to the friend's calendar, edit the note, remove
// the friend) and the subscription contents the friend liked, loaded once
// on a thread of its own. The note change and the removal go through the
// parent's friend service and block the main thread for their request.
// Registered as "FriendDetailViewController".
class FriendDetailViewController : public UINavViewController,
                                   public UIAlertViewDelegate,
                                   public FriendDetailNoteDelegate {
public:
    static constexpr const char* kClassName = "FriendDetailViewController";
    static constexpr CGFloat kRowHeight = 87;
    static constexpr CGRect kAvatarFrame { { 12, 60 }, { 60, 60 } };
    static constexpr CGRect kNameFrame { { 84, 76 }, { 226, 28 } };
    static constexpr CGFloat kButtonsTop = 132;
    static constexpr CGFloat kFeedsHeaderTop = 186;
    static constexpr CGFloat kTableTop = kFeedsHeaderTop + 22;

    FriendDetailViewController();
    ~FriendDetailViewController() override;
    static void registerScreen();

    // The name line: "name(note)", or the name alone without a note.
    static std::string showNameText(const Friend& person);

    const std::shared_ptr<Friend>& frd() const { return m_frd; }
    void setFrd(std::shared_ptr<Friend> person) { m_frd = std::move(person); }
    // Not owned.
    void setParentDelegate(std::weak_ptr<FriendDetailParentDelegate> parent) { m_parentDelegate = std::move(parent); }
    // Nothing until the liked contents have been loaded.
    const std::optional<std::vector<FeedItem>>& recommendFeedArr() const { return m_recommendFeedArr; }

    const std::shared_ptr<UIImageView>& avatarImgVw() const { return m_avatarImgVw; }
    const std::shared_ptr<UILabel>& showNameLbl() const { return m_showNameLbl; }
    const std::shared_ptr<UILabel>& recommendFeedLbl() const { return m_recommendFeedLbl; }
    const std::shared_ptr<UIActivityIndicatorView>& aiVw() const { return m_aiVw; }
    const std::shared_ptr<UIButton>& addBtn() const { return m_addBtn; }
    const std::shared_ptr<UIButton>& editBtn() const { return m_editBtn; }
    const std::shared_ptr<UIButton>& delBtn() const { return m_delBtn; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    void loadView() override;
    void viewDidLoad() override;

    void addBtnTapped();
    void editBtnTapped();
    void delBtnTapped();
    void saveNote(const std::string& note) override;

    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    void styleButton(UIButton& button, const char* image, const char* key, bool white);
    void getFriendLikeThread();
    void getFriendLikeThreadDone(std::vector<FeedItem> items);
    void removeFriend();

    std::shared_ptr<Friend> m_frd;
    std::optional<std::vector<FeedItem>> m_recommendFeedArr;
    std::weak_ptr<FriendDetailParentDelegate> m_parentDelegate;
    std::shared_ptr<UIImageView> m_avatarImgVw;
    std::shared_ptr<UILabel> m_showNameLbl;
    std::shared_ptr<UILabel> m_recommendFeedLbl;
    std::shared_ptr<UIImageView> m_recommendFeedBg;
    std::shared_ptr<UIActivityIndicatorView> m_aiVw;
    std::shared_ptr<UIImageView> m_btnline;
    std::shared_ptr<UIButton> m_addBtn;
    std::shared_ptr<UIButton> m_editBtn;
    std::shared_ptr<UIButton> m_delBtn;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
