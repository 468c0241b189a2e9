/*
 * Lets the user write a schedule comment and sends it. loadView makes the table and the text view;
 * the send row, or the button that fills it in one skin, calls sendComment, which checks network
 * and text, shows the waiting panel and starts a connection that reports back here. The reply
 * gathers in m_receivedData and is judged when the connection finishes. Success has the delegate
 * reload its comments and closes the screen after a short delay; failure removes the panel and
 * leaves the text for another try.
 */
#include "social/AddCommentViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSTimer.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "social/ScheduleCommentManager.h"

namespace daymark {

namespace {

constexpr CGFloat kTableTop = 55;

}

// Stops what could still call into this screen: the connection and the table both hold it as a
// plain pointer.
AddCommentViewController::~AddCommentViewController()
{
    if (m_connection)
        m_connection->cancel();
    if (m_closeTimer)
        m_closeTimer->invalidate();
    if (auto& table = navTableVw()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
}

void AddCommentViewController::registerScreen()
{
    // Ties the class name to a factory, so the screen can be made by name; this has to run before
    // the first such request.
    ViewControllerRegistry::shared().registerClass(
        CommentComposerScreen::kClassName, [] { return std::make_shared<AddCommentViewController>(); });
}

void AddCommentViewController::loadView()
{
    // Comes first because addNavTable adds its table to the view installed here.
    loadRootView();
    addNavTable(tableFrameFrom(kTableTop), UITableViewStyle::Grouped);

    // Made once here rather than with its cell, so the typed text does not depend on cell reuse
    // and sendComment can read it directly. It ends at y 100, inside the row's 105.
    m_commentTextVw = std::make_shared<UITextView>(CGRectMake(10, 5, 280, 95));
    m_commentTextVw->setFont(UIFont::boldSystemFontOfSize(14));
    m_commentTextVw->setBackgroundColor(UIColor::clearColor());
}

void AddCommentViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Send schedule comment"));
    m_commentTextVw->setTextColor(SkinManager::mainTextColor());
    navTableVw()->reloadData();
    // The text view can refuse the keyboard while its view is not yet in a window. The refusal is
    // remembered, and viewDidAppear tries again.
    m_wantsKeyboard = !m_commentTextVw->becomeFirstResponder();
}

void AddCommentViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    // The flag falls only on success, so a second refusal is retried at the next appearance. Once
    // granted, later appearances leave the keyboard alone.
    if (m_wantsKeyboard && m_commentTextVw->becomeFirstResponder())
        m_wantsKeyboard = false;
}

int AddCommentViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int AddCommentViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 1; }

CGFloat AddCommentViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    return indexPath.section == 0 ? 105 : 50;
}

std::shared_ptr<UITableViewCell> AddCommentViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section == 0) {
        auto cell = createTableViewCell(tableView, "CommentTextCell");
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // A reused cell may already hold the text view; otherwise addSubview moves it here from
        // wherever it was.
        if (m_commentTextVw->superview() != cell->contentView().get())
            cell->contentView()->addSubview(m_commentTextVw);
        return cell;
    }
    auto cell = createTableViewCell(tableView, "CommentSendCell");
    // Walks a copy, since each removal changes the cell's own list. This clears a button left from
    // an earlier use of the cell, which would otherwise pile up; the text label stays because both
    // branches below use it.
    for (auto subview : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        if (subview != cell->textLabel())
            subview->removeFromSuperview();
    if (SkinManager::skinIndex() == 2) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // A reused cell may still carry the title from the other branch, which would show along
        // with the button's.
        cell->textLabel()->setText("");
        auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 300, 50));
        if (auto image = SkinManager::cellBtnImage())
            button->setBackgroundImage(image, UIControlStateNormal);
        button->setTitle(L("Send schedule comment"), UIControlStateNormal);
        button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        button->addTarget(this, [this](UIControl&) { sendComment(); }, UIControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
        return cell;
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->textLabel()->setText(L("Send schedule comment"));
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    return cell;
}

void AddCommentViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section != 1)
        return;
    tableView.deselectRowAtIndexPath(indexPath, false);
    sendComment();
}

void AddCommentViewController::sendComment()
{
    auto* app = DaymarkAppDelegate::shared();
    // A missing app object counts as no network.
    if (!app || app->getReachabilityStatus() == NotReachable) {
        m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L("No available network connection"), nullptr, L("Confirm"));
        m_shownAlert->show();
        return;
    }
    const std::string text = m_commentTextVw->text();
    if (text.empty()) {
        m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L("Please type schedule comment"), nullptr, L("Confirm"));
        m_shownAlert->show();
        return;
    }
    // A new send replaces a running one. The old connection is cancelled before the buffer is
    // cleared, so bytes of two replies do not mix.
    if (m_connection)
        m_connection->cancel();
    m_progressAlert = UISyncAlertView::initWithLabel(L("Sending..."));
    m_progressAlert->show();
    m_receivedData.clear();
    m_connection = ScheduleCommentManager::addComment(m_uuid, text, this);
}

void AddCommentViewController::connection(NSURLConnection&, const Bytes& data)
{
    // A reply may arrive in several pieces, so each is appended and nothing is parsed until the
    // connection finishes.
    m_receivedData.insert(m_receivedData.end(), data.begin(), data.end());
}

void AddCommentViewController::connectionDidFinishLoading(NSURLConnection&)
{
    m_connection = nullptr;
    auto json = Value::fromJson(
        std::string_view(reinterpret_cast<const char*>(m_receivedData.data()), m_receivedData.size()));
    // The tests run in order, each guarding the next: parsed at all, a dictionary, then its state.
    // Only "ok" is success, so {"state":"error"} ends here with the panel removed and the screen
    // still open.
    if (!json || !json->isDictionary() || (*json)["state"].stringValue() != "ok") {
        dropProgress();
        return;
    }
    if (m_progressAlert) {
        m_progressAlert->activityIndicator()->stopAnimating();
        m_progressAlert->setMessage(L("Send success"));
        m_progressAlert->progressMessage()->setText(L("Send success"));
    }
    // Told now rather than at closing, because back clears the delegate.
    if (m_delegate)
        m_delegate->loadComments();
    auto weak = std::weak_ptr<UIViewController>(shared_from_this());
    // Fires once, leaving the success text up for kCloseDelay. The weak pointer keeps the timer
    // from holding the screen, and if the user has already left, nothing happens.
    m_closeTimer = NSTimer::scheduledTimerWithTimeInterval(kCloseDelay, false, [weak] {
        if (auto self = weak.lock())
            static_cast<AddCommentViewController&>(*self).dismissAlertAndBack();
    });
}

// The failure overload, told apart from the data one by its NSError. The text view is not touched,
// so the user can send again.
void AddCommentViewController::connection(NSURLConnection&, const NSError&)
{
    m_connection = nullptr;
    dropProgress();
}

void AddCommentViewController::dropProgress()
{
    if (m_progressAlert)
        m_progressAlert->dismissWithClickedButtonIndex(0, false);
    // With the pointer cleared, a second call finds no panel and does nothing.
    m_progressAlert = nullptr;
}

void AddCommentViewController::dismissAlertAndBack()
{
    dropProgress();
    back(nullptr);
}

// Replaces the base's version: it neither asks the base's delegate nor pops, but dismisses the
// screen as a modal one. The header's back button arrives here through the virtual call, and
// dismissAlertAndBack with a null sender.
void AddCommentViewController::back(UIControl*)
{
    m_commentTextVw->resignFirstResponder();
    // A reply that still comes in while the screen closes no longer reaches the delegate.
    m_delegate = nullptr;
    dismissModalViewControllerAnimated(true);
}

}
