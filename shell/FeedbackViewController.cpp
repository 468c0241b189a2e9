/*
 * Shows a two-section table, a text box above a submit row, and posts the text as a form.
 * Submitting checks the network, puts up a progress alert and starts a connection that reports
 * back to this screen. The response leaves its status code behind, and the end of the connection
 * or its error leads to finishSending, which takes the alert down and either closes the screen or
 * leaves it open for another try. The connection pointer doubles as the "sending" flag.
 */
#include "shell/FeedbackViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextView.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "shell/TableCells.h"

namespace daymark {

namespace {

// The fallback serves for an empty value as well as for one that is not there.
std::string packageText(std::string_view key, std::string_view fallback)
{
    std::string text = NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
    return text.empty() ? std::string(fallback) : text;
}

// Takes a key, not finished text: the lookup through L happens here, so callers must not translate
// it first.
void warn(const std::string& messageKey)
{
    UIAlertView::initWithTitle(L("Warning"), L(messageKey), nullptr, L("Confirm"), {})->show();
}

constexpr int kPinkSkin = 2;

}

std::string FeedbackViewController::verifyCode() { return packageText("FeedbackVerifyCode", "tundra"); }

std::string FeedbackViewController::prefilledText()
{
    // The line names the system the program really runs on, not the phone
    // system version it answers the other code with.
    return formatString("%@ %@%@ %@ %@：\n", packageText("CFBundleDisplayName", "Daymark"), L("Version"),
        ServerRequest::bundleVersion(), UIDevice::currentDevice().operatingSystem(), L("Feedback"));
}

void FeedbackViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<FeedbackViewController>(); });
}

FeedbackViewController::~FeedbackViewController()
{
    // The connection was given this screen as its delegate, so it is cancelled before the screen
    // goes. The alert is closed without animation, since no later callback would be left to take
    // it down.
    if (m_connection)
        m_connection->cancel();
    if (m_progress)
        m_progress->dismissWithClickedButtonIndex(0, false);
    detachNavTable();
}

void FeedbackViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height), UITableViewStyle::Grouped);
}

void FeedbackViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Feedback"));
}

void FeedbackViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    // The text view is built with its row, when the table first lays out,
    // and can take the keyboard only once the screen is in the window.
    view()->layoutIfNeeded();
    // No keyboard while a post is under way, when the progress alert is showing.
    if (m_feedbackTextVw && !m_connection)
        m_feedbackTextVw->becomeFirstResponder();
}

void FeedbackViewController::back(UIControl*)
{
    dismissModalViewControllerAnimated(true);
}

void FeedbackViewController::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    if (m_feedbackTextVw)
        m_feedbackTextVw->resignFirstResponder();
    UINavViewController::touchesBegan(touches, event);
}

int FeedbackViewController::numberOfSectionsInTableView(UITableView&)
{
    return 2;
}

int FeedbackViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return 1;
}

CGFloat FeedbackViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    return indexPath.section == 0 ? kTextRowHeight : kSubmitRowHeight;
}

std::shared_ptr<UITableViewCell> FeedbackViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    // Two rows that never scroll away: each is made once, for its section.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    if (indexPath.section == 0) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        // The text view belongs to the screen, not to the cell. Should the table ask for this row
        // again, the new cell gets the same view with what the user has typed, and the prefilled
        // line is not put back.
        if (!m_feedbackTextVw) {
            m_feedbackTextVw = std::make_shared<UITextView>(kTextViewFrame);
            m_feedbackTextVw->setBackgroundColor(UIColor::clearColor());
            m_feedbackTextVw->setTextColor(SkinManager::mainTextColor());
            m_feedbackTextVw->setFont(UIFont::boldSystemFontOfSize(14));
            m_feedbackTextVw->setText(prefilledText());
        }
        cell->contentView()->addSubview(m_feedbackTextVw);
        m_feedbackTextVw->becomeFirstResponder();
        return cell;
    }
    // This skin draws the submit row as a button with its own action; the others use a plain
    // centred cell and submit through row selection. Both ways end in submitFeedbackRequest.
    if (SkinManager::skinIndex() == kPinkSkin) {
        addSkinCellButton(*cell, kSubmitButtonFrame, L("Submit feedback"), [this] { submitFeedbackRequest(); })
            ->setTag(kSubmitButtonTag);
        return cell;
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->setBackgroundColor(SkinManager::listViewCellBgColor());
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    cell->textLabel()->setText(L("Submit feedback"));
    return cell;
}

void FeedbackViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    if (indexPath.section == 1)
        submitFeedbackRequest();
}

void FeedbackViewController::submitFeedbackRequest()
{
    // One post at a time: a second tap while sending does nothing. The text view exists only once
    // its row has been built, and without it there is nothing to send.
    if (m_connection || !m_feedbackTextVw)
        return;
    auto* app = DaymarkAppDelegate::shared();
    // Status 0 counts as no network. The check comes before any state changes, so the user can
    // simply submit again.
    if (!app || app->getReachabilityStatus() == 0) {
        warn("No available network connection");
        return;
    }
    // The version is appended directly to the prefix: "2.1" would be sent as "iPhone2.1".
    const FormEncoding form { { "feedback", m_feedbackTextVw->text() }, { "verifyCode", verifyCode() },
        { "ref", "iPhone" + ServerRequest::bundleVersion() } };
    // Neither the User-Agent nor the login goes with feedback.
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, kSubmitPath), "POST");
    request.setFormBody(form).setTimeoutInterval(kSubmitTimeout);
    // Cleared so that a code left by an earlier attempt cannot count for this one; a connection
    // that finishes without a response stays at 0 and is treated as failed.
    m_status = 0;
    m_feedbackTextVw->resignFirstResponder();
    m_progress = UISyncAlertView::initWithLabel(L("Sending..."));
    m_progress->show();
    m_connection = NSURLConnection::initWithRequest(request.urlRequest(), this);
}

void FeedbackViewController::connection(NSURLConnection&, const NSHTTPURLResponse& response)
{
    m_status = response.statusCode();
}

void FeedbackViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // Finishing only means that the exchange ended; the status decides. 200 or 204 counts as sent,
    // 302, 404 or 500 as failed.
    finishSending(m_status >= 200 && m_status < 300);
}

void FeedbackViewController::connection(NSURLConnection&, const NSError&)
{
    finishSending(false);
}

void FeedbackViewController::finishSending(bool sent)
{
    // Cleared before anything else, so isSending() is false and a new submit is possible while the
    // message shows.
    m_connection.reset();
    if (m_progress) {
        m_progress->dismissWithClickedButtonIndex(0, false);
        m_progress.reset();
    }
    if (!sent) {
        warn("Feedback sending failed");
        return;
    }
    // The thanks use the same alert as the errors, title included. The string is a lookup key, so
    // its spelling must match the string table.
    warn("Your feedback has be submitted, thank you for you support");
    dismissModalViewControllerAnimated(true);
}

}
