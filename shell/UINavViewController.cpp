/*
 * Builds the common frame of the secondary screens and runs their closing. viewDidLoad puts the
 * header on the root view and colours the table if one is already set, so a screen that wants
 * those colours calls addNavTable first. Header taps go through back or confirm to closeIf, which
 * asks the delegate and then pops the navigation stack. viewWillAppear refreshes a Default header
 * and its shadow strip when the app object has flagged a skin change, then clears that shared
 * flag. The rest is table defaults and small factories for derived screens.
 */
#include "shell/UINavViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/NavHeaderView.h"
#include "shell/NavViewDelegate.h"
#include "shell/SkinAppDelegate.h"
#include "shell/SkinManager.h"


namespace daymark {

UINavViewController::~UINavViewController() = default;

void UINavViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    auto header = std::make_shared<NavHeaderView>();
    // The screen's own setters only store a value, so a mode or type set after this point does not
    // reach the header.
    header->setBSaveCancelModel(m_bSaveCancelModel);
    header->setHeader_type(m_navHeaderType);
    // The view can outlive the screen (a superview may still hold it).
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The closure uses the weak pointer alone: once the screen has gone, lock() gives null and the
    // tap does nothing. A successful lock also keeps the screen alive while back pops it.
    header->backBtn()->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<UINavViewController>(weak.lock()))
            self->back(&sender);
    }, UIControlEventTouchUpInside);
    header->confirmBtn()->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<UINavViewController>(weak.lock()))
            self->confirm(&sender);
    }, UIControlEventTouchUpInside);
    // The member is a weak pointer, so the local shared pointer must last until addSubview has
    // given the view its own share.
    m_headerVw = header;
    view()->addSubview(header);

    switch (m_navHeaderType) {
    case NavHeaderView::Birthday:
        view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("birthday_view_bg.jpg")));
        if (m_navTableVw) {
            m_navTableVw->setBackgroundColor(UIColor::whiteColor());
            // The 255.0 makes this a floating-point division, giving a grey of 0.8; with two
            // integers it would give 0.
            m_navTableVw->setSeparatorColor(UIColor::colorWithRed(204 / 255.0, 204 / 255.0, 204 / 255.0, 1));
        }
        break;
    case NavHeaderView::Default:
        if (SkinManager::skinIndex() == SkinManager::White)
            addShadowView();
        view()->setBackgroundColor(SkinManager::contentViewBgColor());
        if (m_navTableVw) {
            m_navTableVw->setBackgroundColor(UIColor::clearColor());
            m_navTableVw->setSeparatorColor(SkinManager::tableViewSepColor());
        }
        break;
    default:
        // The Friend screens bring their own background.
        break;
    }
}

void UINavViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);

    // The first base screen to come into view after a skin change takes the
    // new header; screens deeper in the stack keep theirs until laid out
    // again for another reason.
    SkinAppDelegate* app = currentSkinAppDelegate();
    if (!app || !app->shouldReloadThemeNavView())
        return;
    // The other header types skip the refresh but still reach the line that clears the flag.
    if (m_navHeaderType == NavHeaderView::Default) {
        if (auto header = headerVw())
            header->setNeedsLayout();
        // The old strip goes first, so White to White does not leave two, and a change from White
        // to another skin leaves none.
        if (auto shadow = view()->viewWithTag(shadowViewTag))
            shadow->removeFromSuperview();
        if (SkinManager::skinIndex() == SkinManager::White)
            addShadowView();
    }
    app->setShouldReloadThemeNavView(false);
}

// Covers y 48 to 55 over the full 320 points. The tag is what lets viewWillAppear find the strip
// again, as no member keeps it.
void UINavViewController::addShadowView()
{
    auto shadow = std::make_shared<UIImageView>(shadowViewFrame);
    shadow->setTag(shadowViewTag);
    shadow->setImage(SkinManager::shadowImage());
    view()->addSubview(shadow);
}

// The member pointer says which question to ask, so both buttons share one path. The null test
// stands first in the condition and guards the call through the delegate. Without a navigation
// controller the delegate is still asked, but nothing is popped.
void UINavViewController::closeIf(bool (NavViewDelegate::*ask)())
{
    if (m_delegate && !(m_delegate->*ask)())
        return;
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void UINavViewController::back(UIControl*) { closeIf(&NavViewDelegate::onBackBtnClick); }
void UINavViewController::confirm(UIControl*) { closeIf(&NavViewDelegate::onSaveBtnClick); }

// Installs the view as well as returning it, so addNavTable, which adds to view(), can follow at
// once.
std::shared_ptr<UIView> UINavViewController::loadRootView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, screenHeight));
    setView(root);
    return root;
}

std::shared_ptr<UITableView> UINavViewController::addNavTable(const CGRect& frame, UITableViewStyle style)
{
    auto table = std::make_shared<UITableView>(frame, style);
    table->setDataSource(this);
    table->setDelegate(this);
    view()->addSubview(table);
    setNavTableVw(table);
    return table;
}

void UINavViewController::detachNavTable()
{
    if (!m_navTableVw)
        return;
    // The table was given plain pointers to this screen; cleared, they cannot be followed after
    // the screen is destroyed.
    m_navTableVw->setDataSource(nullptr);
    m_navTableVw->setDelegate(nullptr);
}

void UINavViewController::setHeadViewTitle(const std::string& title)
{
    if (auto header = headerVw())
        header->titleLbl()->setText(title);
}

void UINavViewController::setTableViewHeight(std::int32_t height)
{
    if (!m_navTableVw)
        return;
    CGRect frame = m_navTableVw->frame();
    // Only the height changes in the copied frame, so origin and width stay as they were.
    frame.size.height = static_cast<CGFloat>(height);
    m_navTableVw->setFrame(frame);
}

void UINavViewController::popToFirst(const std::function<bool(const UIViewController&)>& matches)
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // Reverse iterators rather than a reversed view: clang 14, which builds
    // the fuzz targets, cannot compile libstdc++ 12's views.
    const auto& screens = navigation->viewControllers();
    // The last element is the top of the stack. With A, B, C and a match for B, C is tested first,
    // then B, and the pop removes C. The top screen is tested too, so a search that matches it
    // stops there.
    for (auto screen = screens.rbegin(); screen != screens.rend(); ++screen) {
        if (matches(**screen)) {
            navigation->popToViewController(screen->get(), true);
            // Leaves the loop right after the pop, which changes the stack being walked.
            return;
        }
    }
}

// With no rows the null cell below is not asked for; a screen that returns rows must override the
// cell method too.
int UINavViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 0; }
CGFloat UINavViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 45; }

std::shared_ptr<UITableViewCell> UINavViewController::tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return nullptr;
}

std::shared_ptr<UITableViewCell> UINavViewController::createTableViewCell(UITableView& tableView, const std::string& cellID)
{
    // A reused cell still carries its earlier content, so the caller must set everything it shows.
    if (auto cell = tableView.dequeueReusableCellWithIdentifier(cellID))
        return cell;
    return std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, cellID);
}

std::shared_ptr<UILabel> UINavViewController::createDefaultLabel(
    const CGRect& frame, std::int32_t fontSize, std::shared_ptr<UIColor> fontColor, const std::string& title)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Left);
    label->setFont(UIFont::systemFontOfSize(fontSize));
    label->setTextColor(std::move(fontColor));
    label->setText(title);
    return label;
}

std::shared_ptr<UIButton> UINavViewController::createDefaultCheckBtn(const CGRect& frame, const std::string& btnImg, bool status)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(UIImage::imageNamed(btnImg), UIControlStateNormal);
    // The status goes into the tag alone; the image is the same either way, so the caller passes
    // the one that fits the state.
    button->setTag(status ? 1 : 0);
    return button;
}

}
