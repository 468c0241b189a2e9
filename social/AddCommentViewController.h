#pragma once

#include "platform/foundation/HttpConnection.h"
#include "platform/ui/UIAlertView.h"
#include "shell/UINavViewController.h"
#include "social/CommentComposerScreen.h"

#include <memory>
#include <string>

namespace daymark {

class NSTimer;
class UITextView;
class UISyncAlertView;

// The small modal screen on which one comment on a shared schedule is
// written and sent. After a sent comment the opener reloads its comments
// and the screen closes half a second later; a refusal or a failed
// connection only takes the progress panel away and keeps the text.
class AddCommentViewController : public UINavViewController,
                                 public CommentComposerScreen,
                                 public NSURLConnectionDelegate {
public:
    static constexpr double kCloseDelay = 0.5;

    AddCommentViewController() = default;
    ~AddCommentViewController() override;
    static void registerScreen();

    void setCommentOpener(CommentOpener* opener) override { m_delegate = opener; }
    void setScheduleUuid(std::string uuid) override { m_uuid = std::move(uuid); }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void sendComment();
    void back(UIControl* sender) override;
    void dismissAlertAndBack();

    const std::shared_ptr<UITextView>& commentTextVw() const { return m_commentTextVw; }
    const std::shared_ptr<UISyncAlertView>& progressAlert() const { return m_progressAlert; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void dropProgress();

    std::shared_ptr<UITextView> m_commentTextVw;
    std::shared_ptr<UISyncAlertView> m_progressAlert;
    std::shared_ptr<UIAlertView> m_shownAlert;
    std::string m_uuid;
    Bytes m_receivedData;
    CommentOpener* m_delegate { nullptr };
    std::shared_ptr<NSURLConnection> m_connection;
    std::shared_ptr<NSTimer> m_closeTimer;
    bool m_wantsKeyboard { false };
};

}
