/*
 * Shows one friend and lets the user act on that friend. loadView creates the views and
 * viewDidLoad fills them from m_frd, so the friend has to be set before the view loads.
 * viewDidLoad also starts a thread whose result comes back to the main thread and becomes the rows
 * of the table. Adding, editing and removing reach the opener through a weak delegate, and the
 * note editor reports back through saveNote.
 */
#include "social/FriendDetailViewController.h"

#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewCell.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/UIColorCategory.h"
#include "social/FriendListViewController.h"
#include "social/FriendsManager.h"

namespace daymark {

namespace {

constexpr CGFloat kButtonWidth = 96;
constexpr CGFloat kButtonHeight = 40;

}

FriendDetailViewController::FriendDetailViewController() { setNav_Header_Type(NavHeaderView::Friend); }

FriendDetailViewController::~FriendDetailViewController()
{
    // The alert was given this screen as its delegate and may still be held elsewhere, so the link
    // is cut before the screen goes.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    detachNavTable();
}

void FriendDetailViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<FriendDetailViewController>(); });
}

// A note that is present but empty counts as no note: "Ann" with "gym" reads "Ann(gym)", while
// "Ann" with an empty note stays "Ann" and not "Ann()".
std::string FriendDetailViewController::showNameText(const Friend& person)
{
    if (person.description && !person.description->empty())
        return formatString("%@(%@)", person.showName, *person.description);
    return person.showName;
}

void FriendDetailViewController::loadView()
{
    auto root = loadRootView();
    m_avatarImgVw = std::make_shared<UIImageView>(kAvatarFrame);
    m_avatarImgVw->setClipsToBounds(true);
    root->addSubview(m_avatarImgVw);
    m_showNameLbl = std::make_shared<UILabel>(kNameFrame);
    m_showNameLbl->setBackgroundColor(UIColor::clearColor());
    m_showNameLbl->setFont(UIFont::boldSystemFontOfSize(17));
    root->addSubview(m_showNameLbl);

    // Three buttons of 96 start at 10, 112 and 214, which leaves gaps of 6 and ends the last at
    // 310, 10 short of the 320 width. A change of kButtonWidth needs new left edges here.
    m_addBtn = std::make_shared<UIButton>(CGRectMake(10, kButtonsTop, kButtonWidth, kButtonHeight));
    m_editBtn = std::make_shared<UIButton>(CGRectMake(112, kButtonsTop, kButtonWidth, kButtonHeight));
    m_delBtn = std::make_shared<UIButton>(CGRectMake(214, kButtonsTop, kButtonWidth, kButtonHeight));
    for (const auto& button : { m_addBtn, m_editBtn, m_delBtn })
        root->addSubview(button);
    // The line lies at 132 + 40 + 6 = 178, between the buttons and the header band that starts at
    // 186.
    m_btnline = std::make_shared<UIImageView>(CGRectMake(10, kButtonsTop + kButtonHeight + 6, 300, 1));
    root->addSubview(m_btnline);

    m_recommendFeedBg = std::make_shared<UIImageView>(CGRectMake(0, kFeedsHeaderTop, 320, 22));
    root->addSubview(m_recommendFeedBg);
    m_recommendFeedLbl = std::make_shared<UILabel>(CGRectMake(10, kFeedsHeaderTop, 300, 22));
    m_recommendFeedLbl->setBackgroundColor(UIColor::clearColor());
    m_recommendFeedLbl->setFont(UIFont::boldSystemFontOfSize(13));
    root->addSubview(m_recommendFeedLbl);

    // The band is 22 high, so the table begins right under it at 186 + 22 = 208. The spinner is
    // added after the table and so is drawn over it.
    addNavTable(tableFrameFrom(kTableTop));
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_aiVw->setHidesWhenStopped(true);
    m_aiVw->setCenter(CGPointMake(160, kTableTop + 60));
    root->addSubview(m_aiVw);
}

// The image argument is a base name: "friend_detail_add_btn" loads that name with ".png" for the
// normal state and with "_hl.png" for the pressed one, so both pictures must exist under this
// pattern. The key is looked up as localized text. Only the green style sets a title shadow. The
// bottom inset of 40 - 30 = 10 matches the top one, which keeps the title centred.
void FriendDetailViewController::styleButton(UIButton& button, const char* image, const char* key, bool white)
{
    const std::string name(image);
    button.setBackgroundImage(UIImage::imageNamed(name + ".png"), UIControlStateNormal);
    button.setBackgroundImage(UIImage::imageNamed(name + "_hl.png"), UIControlStateHighlighted);
    // The pictures carry no glyph, so the title takes the middle.
    button.setTitleEdgeInsets(UIEdgeInsets { 10, 4, kButtonHeight - 30, 4 });
    button.titleLabel()->setFont(UIFont::systemFontOfSize(14));
    button.titleLabel()->setBackgroundColor(UIColor::clearColor());
    button.setTitle(L(key), UIControlStateNormal);
    if (white) {
        button.setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button.setTitleColor(UIColor::whiteColor(), UIControlStateHighlighted);
    } else {
        button.setTitleColor(colorWithHexString("3e7b31"), UIControlStateNormal);
        button.setTitleShadowColor(colorWithHexString("ccfca8"), UIControlStateNormal);
        button.setTitleColor(colorWithHexString("306c22"), UIControlStateHighlighted);
        button.titleLabel()->setShadowOffset(CGSizeMake(0, 1));
    }
}

void FriendDetailViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Friend Detail title"));
    view()->setBackgroundColor(rgb(237, 237, 237));
    navTableVw()->setBackgroundColor(UIColor::clearColor());
    navTableVw()->setSeparatorStyle(UITableViewCellSeparatorStyle::None);

    styleButton(*m_addBtn, "friend_detail_add_btn", "Friend Detail Add", false);
    styleButton(*m_editBtn, "friend_detail_modify_btn", "Friend Detail Modify", false);
    styleButton(*m_delBtn, "friend_detail_del_btn", "Friend Detail Delete", true);
    m_btnline->setImage(UIImage::imageNamed("friend_detail_btn_line.png"));
    // The screen owns the buttons and the buttons own their handlers. A strong pointer in a
    // handler would close that circle and keep the screen alive for good, so each handler holds a
    // weak one and locks it per tap.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto on = [this, weak](UIButton& button, void (FriendDetailViewController::*action)()) {
        button.addTarget(
            this,
            [weak, action](UIControl&) {
                // The static cast is valid because the weak pointer was taken from this very
                // object; after the screen has gone, lock gives null and the tap does nothing.
                if (auto self = std::static_pointer_cast<FriendDetailViewController>(weak.lock()))
                    ((*self).*action)();
            },
            UIControlEventTouchUpInside);
    };
    on(*m_addBtn, &FriendDetailViewController::addBtnTapped);
    on(*m_editBtn, &FriendDetailViewController::editBtnTapped);
    on(*m_delBtn, &FriendDetailViewController::delBtnTapped);

    auto placeholder = UIImage::imageNamed("friend_calendar_default_photo.png");
    // The placeholder is set first, so a friend without a picture address, or no friend at all,
    // still gets an image.
    m_avatarImgVw->setImage(placeholder);
    if (m_frd && !m_frd->img.empty())
        setImageWithURL(*m_avatarImgVw, m_frd->img, placeholder);
    m_showNameLbl->setTextColor(rgb(80, 110, 133));
    m_showNameLbl->setText(m_frd ? showNameText(*m_frd) : std::string());

    m_recommendFeedBg->setImage(UIImage::imageNamed("friend_tableview_section_bg.png"));
    m_recommendFeedLbl->setText(L("Friend Detail Recommended feed"));
    m_recommendFeedLbl->setTextColor(rgb(84, 106, 124));
    m_recommendFeedLbl->setShadowColor(UIColor::whiteColor());
    m_recommendFeedLbl->setShadowOffset(CGSizeMake(0, 1));

    // The spinner runs until getFriendLikeThreadDone stops it, so it has to start before the load
    // does.
    m_aiVw->startAnimating();
    getFriendLikeThread();
}

void FriendDetailViewController::getFriendLikeThread()
{
    // The id is read here on the main thread, so the worker never touches m_frd. Without a friend
    // the request goes out with id 0.
    const auto friendId = static_cast<std::int32_t>(m_frd ? m_frd->followingId : 0);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The thread captures only the weak pointer and the id. Closing the screen during the load
    // therefore does not have to wait for the request, and the late result is dropped.
    startTrackedThread("FriendLikeLoad", [weak, friendId] {
        runThreadBody("FriendLikeLoad", [&] {
            // The list lives on the heap under shared ownership because the main-thread block may
            // run after this body has returned; a reference to a local would dangle by then.
            auto items = std::make_shared<std::vector<FeedItem>>(FeedManager::getFriendLike(friendId));
            // Handed over without waiting: the thread has nothing left to do,
            // and a world that joins its threads on the main thread can.
            performOnMainThread(
                [weak, items] {
                    // The lock happens on the main thread only, so the worker can never hold the
                    // last reference and destroy views from its own thread.
                    if (auto self = std::static_pointer_cast<FriendDetailViewController>(weak.lock()))
                        self->getFriendLikeThreadDone(std::move(*items));
                },
                false);
        });
    });
}

// From here on the optional holds a value, even for an empty list, which tells "loaded, nothing
// liked" from "not loaded yet". The rows must be stored before reloadData, since the table asks
// for its count and cells from this array.
void FriendDetailViewController::getFriendLikeThreadDone(std::vector<FeedItem> items)
{
    m_recommendFeedArr = std::move(items);
    navTableVw()->reloadData();
    m_aiVw->stopAnimating();
}

int FriendDetailViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return m_recommendFeedArr ? static_cast<int>(m_recommendFeedArr->size()) : 0;
}

CGFloat FriendDetailViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> FriendDetailViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = FeedViewCell::dequeueOrMake(tableView);
    // A row outside the loaded list gets a cell that is not filled, instead of a read past the
    // end: with 3 items, rows 0 to 2 are filled.
    if (m_recommendFeedArr && indexPath.row < static_cast<int>(m_recommendFeedArr->size()))
        cell->fill((*m_recommendFeedArr)[indexPath.row], FeedViewCell::Screen::FriendLikes);
    return cell;
}

void FriendDetailViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (m_recommendFeedArr && indexPath.row < static_cast<int>(m_recommendFeedArr->size())) {
        const FeedItem& item = (*m_recommendFeedArr)[indexPath.row];
        auto screen = ViewControllerRegistry::shared().controllerWithClassName("FeedDetailedViewController");
        // The registry makes screens by name, so the class is checked at run time. If the name
        // yields nothing or another class, the tap only clears the selection.
        if (auto page = std::dynamic_pointer_cast<FeedDetailedViewController>(screen)) {
            // The page receives its own copy of the item, so it does not depend on this array
            // staying in place.
            page->setFeedItem(std::make_shared<FeedItem>(item));
            page->setCurrentDate(item.startDate);
            if (navigationController())
                navigationController()->pushViewController(page, true);
        }
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// The schedule editor belongs to the opener, which also knows the selected day; when the opener is
// gone, nothing happens.
void FriendDetailViewController::addBtnTapped()
{
    if (auto parent = m_parentDelegate.lock())
        parent->addScheduleAtCurrentSelectedDate();
}

void FriendDetailViewController::editBtnTapped()
{
    auto screen = std::dynamic_pointer_cast<FriendDetailNote>(
        ViewControllerRegistry::shared().controllerWithClassName(FriendDetailNote::kClassName));
    if (!screen)
        return;
    // A friend without a note opens the editor with an empty field.
    screen->setOld_Note(m_frd && m_frd->description ? *m_frd->description : std::string());
    // This cast goes sideways, from the controller base to the delegate interface of the same
    // object. The editor stores the pointer weakly, so it does not keep this screen alive.
    screen->setNoteDelegate(std::dynamic_pointer_cast<FriendDetailNoteDelegate>(shared_from_this()));
    if (navigationController())
        navigationController()->pushViewController(screen, true);
}

void FriendDetailViewController::delBtnTapped()
{
    // Only the newest alert may answer, so an earlier one is detached before it is replaced.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    // Confirm takes the first button slot and reports index 0, the one index that
    // alertViewClickedButtonAtIndex acts on. Swapping the two titles would make Cancel remove the
    // friend.
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"),
        formatString(L("Friend Detail Delete Alert"), m_frd ? m_frd->showName : std::string()), this, L("Confirm"),
        { L("Cancel") });
    m_shownAlert->show();
}

void FriendDetailViewController::alertViewClickedButtonAtIndex(UIAlertView&, int buttonIndex)
{
    if (buttonIndex == 0)
        removeFriend();
}

// Sends the removal, then returns to the friend list two screens below. If the parent, its service
// or the friend is absent, the request is skipped but the way back is still taken.
void FriendDetailViewController::removeFriend()
{
    auto parent = m_parentDelegate.lock();
    if (parent && parent->friendsManger() && m_frd) {
        // The answer does not matter: the list reloads from the server and
        // so shows the friend again when the removal failed.
        parent->friendsManger()->deleteFriend(*m_frd);
    }
    auto* navigation = navigationController();
    if (!navigation)
        return;
    const auto& screens = navigation->viewControllers();
    // The list is expected third from the top: with a stack of 4 it is index 1. A shorter stack
    // than 3 has no such entry, and the screen stays open.
    if (screens.size() < 3)
        return;
    // Taking a copy of the shared pointer keeps the target alive while the pop changes the stack.
    auto list = screens[screens.size() - 3];
    // The flag is set before the pop, so it is already in place when the list comes back into
    // view. The pop itself does not depend on the class found there.
    if (auto* friends = dynamic_cast<FriendListViewController*>(list.get()))
        friends->setBReloadData(true);
    navigation->popToViewController(list.get(), true);
}

// Called by the note editor on Save. The request is made for the parent's current friend, while
// the label is redrawn from m_frd, so both have to stand for the same person.
void FriendDetailViewController::saveNote(const std::string& note)
{
    auto parent = m_parentDelegate.lock();
    if (!parent || !parent->friendsManger() || !parent->curFrd())
        return;
    // A refused change leaves the friend and the label as they were, so the name line does not
    // show a note that was not saved.
    if (!parent->friendsManger()->ModifyFriendNote(*parent->curFrd(), note))
        return;
    if (m_frd) {
        m_frd->description = note;
        m_showNameLbl->setText(showNameText(*m_frd));
    }
}

}
