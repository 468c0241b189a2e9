#pragma once

#include "platform/foundation/HttpConnection.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIAlertView;
class UISyncAlertView;
class UITextView;

// The feedback screen, presented by the about screen: a text that starts
// with the application's name, version and platform, and a submit row that
// posts it to the API server. The progress alert shows while it is sent;
// the screen thanks and closes once the server took it, and keeps the text
// when sending failed.
class FeedbackViewController : public UINavViewController, public NSURLConnectionDelegate {
public:
    static constexpr const char* kClassName = "FeedbackViewController";
    static constexpr const char* kCellIdentifier = "About View Cell";
    static constexpr const char* kSubmitPath = "/submitFeedback.do";
    static constexpr double kSubmitTimeout = 60;
    static constexpr CGFloat kTextRowHeight = 105;
    static constexpr CGFloat kSubmitRowHeight = 50;
    static constexpr CGRect kTextViewFrame { { 10, 5 }, { 280, 95 } };
    static constexpr CGRect kSubmitButtonFrame { { -2, -2 }, { 304, 54 } };
    static constexpr std::int32_t kSubmitButtonTag = 300;

    // The package setting "FeedbackVerifyCode".
    static std::string verifyCode();
    // "<name> <Version><version> iOS<system> <Feedback>：\n".
    static std::string prefilledText();

    static void registerScreen();

    FeedbackViewController() = default;
    ~FeedbackViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void back(UIControl* sender) override;

    const std::shared_ptr<UITextView>& feedbackTextVw() const { return m_feedbackTextVw; }
    // The waiting panel while a post is under way.
    std::shared_ptr<UISyncAlertView> progressAlert() const { return m_progress; }
    bool isSending() const { return m_connection != nullptr; }

    void submitFeedbackRequest();

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void finishSending(bool sent);

    std::shared_ptr<UITextView> m_feedbackTextVw;
    std::shared_ptr<NSURLConnection> m_connection;
    std::shared_ptr<UISyncAlertView> m_progress;
    int m_status { 0 };
};

}
