#pragma once

#include "platform/foundation/HttpConnection.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <string>

namespace daymark {

class UIImageView;
class UILabel;

// The about screen: the application's name and version over the skin's
// header picture, and four rows: the user's own check for a newer version
// on the API server, the feedback screen, the support telephone number and
// the support mail address. The support texts are package settings.
class AboutViewController : public UINavViewController,
                            public UIActionSheetDelegate,
                            public UIAlertViewDelegate,
                            public NSURLConnectionDelegate {
public:
    static constexpr const char* kClassName = "AboutViewController";
    static constexpr const char* kCellIdentifier = "About View Cell";
    static constexpr const char* kUpdatePath = "/zorvikUpdate.do";
    // The web host's page for a newer version when the reply names no
    // address that may be opened.
    static constexpr const char* kFallbackPath = "/iOS_exchange_count.html?id=inAppUpdate";
    static constexpr double kUpdateTimeout = 30;
    static constexpr int kRowCount = 4;
    static constexpr CGFloat kRowHeight = 58;
    static constexpr CGFloat kInfoHeight = 140;
    static constexpr int kUpdateAlertTag = 1;

    enum Row { UpdateRow = 0, FeedbackRow, PhoneRow, MailRow };

    // Package settings ("SupportTelephone", "SupportEmail", "SupportEmail2").
    static std::string supportTelephone();
    static std::string supportEmail();
    static std::string secondSupportEmail();

    static void registerScreen();

    AboutViewController() = default;
    ~AboutViewController() override;

    void loadView() override;
    void viewDidLoad() override;

    const std::shared_ptr<UIImageView>& headerBgView() const { return m_headerBgView; }
    const std::shared_ptr<UILabel>& companyLbl() const { return m_companyLbl; }
    const std::shared_ptr<UILabel>& versionTitle() const { return m_versionTitle; }
    const std::shared_ptr<UILabel>& versionLbl() const { return m_versionLbl; }
    const std::string& itunesUrl() const { return m_itunesUrl; }
    const Bytes& responseData() const { return m_responseData; }

    bool isCheckingUpdate() const { return m_connection != nullptr; }
    // Sends the update request; its reply arrives on the main loop.
    void checkAppUpdateThread();

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

private:
    void offer(int row, const std::string& url, const std::string& shown, const std::string& kind,
        const std::string& action);
    void showUpdateReply();
    void warn(const std::string& messageKey);
    void warnText(const std::string& message);
    std::string updateAddress() const;

    std::shared_ptr<UIImageView> m_headerBgView;
    std::shared_ptr<UILabel> m_companyLbl;
    std::shared_ptr<UILabel> m_versionTitle;
    std::shared_ptr<UILabel> m_versionLbl;
    std::shared_ptr<UILabel> m_infoLbl;
    std::string m_itunesUrl;
    Bytes m_responseData;
    int m_status { 0 };
    std::shared_ptr<NSURLConnection> m_connection;
    std::weak_ptr<UIAlertView> m_alert;
    std::weak_ptr<UIActionSheet> m_sheet;
};

}
