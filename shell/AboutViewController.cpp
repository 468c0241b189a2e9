/*
 * Shows the application's name and version above four rows, and runs the user's check for a newer
 * version. The check goes through one connection: the callbacks collect a status and bytes, the
 * finished reply is parsed, and a newer version leads to an alert whose confirm button opens a
 * download address. The telephone and mail rows first ask through an action sheet, whose tag
 * carries the row to the click handler. Connection, alert, sheet and table are all given this
 * object to call back, so the destructor detaches each of them.
 */
#include "shell/AboutViewController.h"

#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/FeedbackViewController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

#include <set>

namespace daymark {

namespace {

// An empty setting counts as a missing one, so the fallback also covers a key that is present but
// blank.
std::string packageText(std::string_view key, std::string_view fallback)
{
    std::string text = NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
    return text.empty() ? std::string(fallback) : text;
}

// Without an application object the answer is 0, which the update row treats as no network.
int reachabilityStatus()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->getReachabilityStatus() : 0;
}

// The reply names the download address; only a web address may leave the
// program from here, never a script, a local file or a store link that no
// program here opens.
bool isDownloadAddress(const std::string& text)
{
    static const std::set<std::string> schemes { "http", "https" };
    auto url = NSURL::URLWithString(text);
    // The order matters: a text that gives no URL stops here before its scheme is read, and the
    // opener is asked about http and https addresses alone.
    return url && schemes.count(url->scheme()) > 0 && URLOpener::shared().canOpenURL(text);
}

}

std::string AboutViewController::supportTelephone() { return packageText("SupportTelephone", "400-000-0000"); }
std::string AboutViewController::supportEmail() { return packageText("SupportEmail", "support@daymark.invalid"); }
// The mail offer's title names this address and its button writes to the
// row's: unless a package sets another on purpose, they are one address.
std::string AboutViewController::secondSupportEmail() { return packageText("SupportEmail2", supportEmail()); }

void AboutViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<AboutViewController>(); });
}

AboutViewController::~AboutViewController()
{
    // A request still under way would otherwise report to a destroyed screen.
    if (m_connection)
        m_connection->cancel();
    // Alert and sheet are held weakly: one that is already gone needs nothing, and one still on
    // screen must forget this object.
    if (auto alert = m_alert.lock())
        alert->setDelegate(nullptr);
    if (auto sheet = m_sheet.lock())
        sheet->setDelegate(nullptr);
    detachNavTable();
}

void AboutViewController::loadView()
{
    auto root = loadRootView();
    const CGFloat top = NavHeaderView::height;

    // The picture spans top + 10 to top + 130, and the table starts at top + kInfoHeight, that is
    // top + 140, which leaves a gap of 10 points.
    m_headerBgView = std::make_shared<UIImageView>(CGRectMake(10, top + 10, 300, 120));
    root->addSubview(m_headerBgView);
    m_companyLbl = std::make_shared<UILabel>(CGRectMake(20, top + 20, 280, 30));
    m_companyLbl->setFont(UIFont::boldSystemFontOfSize(22));
    m_companyLbl->setTextAlignment(UITextAlignment::Center);
    m_versionTitle = std::make_shared<UILabel>(CGRectMake(20, top + 76, 136, 22));
    m_versionTitle->setTextAlignment(UITextAlignment::Right);
    m_versionLbl = std::make_shared<UILabel>(CGRectMake(160, top + 76, 140, 22));
    m_infoLbl = std::make_shared<UILabel>(CGRectMake(20, top + 102, 280, 22));
    m_infoLbl->setTextAlignment(UITextAlignment::Center);
    m_infoLbl->setText("日程 · 农历 · 节气 · 黄历");
    for (const auto& label : { m_companyLbl, m_versionTitle, m_versionLbl, m_infoLbl }) {
        label->setBackgroundColor(UIColor::clearColor());
        // The name keeps the bold 22 point font set above; the other three labels share the
        // smaller one.
        if (label != m_companyLbl)
            label->setFont(UIFont::systemFontOfSize(15));
        root->addSubview(label);
    }

    auto table = addNavTable(tableFrameFrom(top + kInfoHeight));
    // The rows are fixed in number: four of 58 points take 232 points.
    table->setScrollEnabled(false);
}

void AboutViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("About"));
    m_headerBgView->setImage(SkinManager::aboutInfoBgImage());
    m_companyLbl->setText(packageText("CFBundleDisplayName", "Daymark"));
    // The texts lie on the header picture, dark in every skin: each keeps
    // its skin colour where that reads there, else one that does.
    auto picture = SkinManager::aboutInfoBgImage();
    // With a picture, the colour is judged against a pattern made of it; without one, the helper's
    // own default background applies.
    auto onPicture = [&](std::shared_ptr<UIColor> colour) {
        return picture ? readableTextColor(std::move(colour), UIColor(picture)) : readableTextColor(std::move(colour));
    };
    m_companyLbl->setTextColor(onPicture(SkinManager::scheduleTextColor()));
    m_versionTitle->setText(formatString("%@：", L("Version number")));
    m_versionLbl->setText(formatString("version %@", ServerRequest::bundleVersion()));
    for (const auto& label : { m_versionTitle, m_versionLbl, m_infoLbl })
        label->setTextColor(onPicture(SkinManager::helperViewTextColor()));
}

int AboutViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return kRowCount;
}

CGFloat AboutViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> AboutViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // A reused cell may come from another row, so each branch below sets image, text and font,
    // leaving nothing over from its earlier use.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
        cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    }
    const int row = indexPath.row;
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    cell->textLabel()->setTextColor(SkinManager::scheduleTextColor());
    switch (row) {
    case UpdateRow:
        cell->imageView()->setImage(SkinManager::aboutUpdateIconImage());
        cell->textLabel()->setText(L("Software update"));
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        break;
    case FeedbackRow:
        cell->imageView()->setImage(SkinManager::aboutFeedbackIconImage());
        cell->textLabel()->setText(L("Feedback"));
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        break;
    case PhoneRow:
        cell->imageView()->setImage(SkinManager::aboutPhoneIconImage());
        cell->textLabel()->setText(supportTelephone());
        cell->textLabel()->setFont(UIFont::systemFontOfSize(18));
        break;
    // MailRow lands here, as the one row left of kRowCount.
    default:
        cell->imageView()->setImage(SkinManager::aboutMailIconImage());
        cell->textLabel()->setText(supportEmail());
        cell->textLabel()->setFont(UIFont::systemFontOfSize(18));
        break;
    }
    return cell;
}

void AboutViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    switch (indexPath.row) {
    case UpdateRow:
        // Checked before sending, so that a missing network is reported at once and not after the
        // request's timeout of 30 seconds.
        if (reachabilityStatus() == 0)
            warn("No available network connection");
        else
            checkAppUpdateThread();
        break;
    case FeedbackRow:
        presentModalViewController(std::make_shared<FeedbackViewController>(), true);
        break;
    case PhoneRow:
        offer(PhoneRow, "tel://" + supportTelephone(), supportTelephone(), "Telephone", "Call telephone");
        break;
    case MailRow:
        offer(MailRow, "mailto:" + supportEmail(), secondSupportEmail(), "Email", "Send email");
        break;
    default:
        break;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
}

void AboutViewController::offer(
    int row, const std::string& url, const std::string& shown, const std::string& kind, const std::string& action)
{
    // On a device with no program for this kind of address, the tap shows no sheet.
    if (!URLOpener::shared().canOpenURL(url))
        return;
    auto sheet = UIActionSheet::initWithTitle(formatString("%@：", L(kind)) + shown, this, L("Cancel"), L(action));
    // The tag tells actionSheetClickedButtonAtIndex which address to open; the sheet itself
    // carries only the shown text.
    sheet->setTag(row);
    m_sheet = sheet;
    sheet->showInView(*view());
}

void AboutViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    // Index 0 is the action button here, unlike the update alert, where the confirm button has
    // index 1. Any other index, cancelling included, opens nothing.
    if (buttonIndex != 0)
        return;
    // The address is built again from the package settings by row, so this must stay in step with
    // the URLs passed to offer().
    if (actionSheet.tag() == PhoneRow)
        URLOpener::shared().openURL("tel://" + supportTelephone());
    else if (actionSheet.tag() == MailRow)
        URLOpener::shared().openURL("mailto:" + supportEmail());
}

// Starts a check and returns; the outcome comes through the connection callbacks. A second call
// replaces a check still running, so at most one is current.
void AboutViewController::checkAppUpdateThread()
{
    if (m_connection)
        m_connection->cancel();
    // Data callbacks append to this buffer, so it must be empty before the new connection starts,
    // or an earlier reply would precede the new one.
    m_responseData.clear();
    // 0 stands for no response yet, and falls outside the 2xx range tested at the end.
    m_status = 0;
    const FormEncoding query { { "v", ServerRequest::bundleVersion() }, { "p", "ios" } };
    ServerRequest request(ServerHosts::shared().url(ServerHosts::api, std::string(kUpdatePath) + "?" + query.encoded()));
    // Without an application object the request still goes out, under the standard user agent.
    auto* app = DaymarkAppDelegate::shared();
    request.setUserAgent(app ? app->getUserAgent() : ServerRequest::standardUserAgent());
    request.setTimeoutInterval(kUpdateTimeout);
    m_connection = NSURLConnection::initWithRequest(request.urlRequest(), this);
}

void AboutViewController::connection(NSURLConnection&, const NSHTTPURLResponse& response)
{
    m_status = response.statusCode();
}

void AboutViewController::connection(NSURLConnection&, const Bytes& data)
{
    // A body may arrive in several pieces; they are joined in order and parsed once loading has
    // finished.
    m_responseData.insert(m_responseData.end(), data.begin(), data.end());
}

void AboutViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // Released before the status test, so isCheckingUpdate() is false on every way out, the error
    // return included.
    m_connection.reset();
    // A server error page is no statement about the version; its status
    // tells the user (and whoever they ask) which failure it was.
    if (m_status < 200 || m_status >= 300) {
        // The text is already translated and filled in, so it goes to warnText(); warn() would
        // look it up as a key.
        warnText(formatString(L("Update server error %d"), m_status));
        return;
    }
    showUpdateReply();
}

void AboutViewController::connection(NSURLConnection&, const NSError& error)
{
    // A failed transfer ends the check as well; the bytes received so far are not parsed.
    m_connection.reset();
    // Said as the other online screens say it: the server refused or
    // cannot be reached, or kept silent; anything else came but could not
    // be read.
    const char* key = transportFailureKey(error);
    // A null key means the error is not one of the known transport failures.
    warn(key ? key : "Update reply unreadable");
}

void AboutViewController::showUpdateReply()
{
    if (m_responseData.empty())
        return;
    // The parser reads the received bytes in place through a view, so the buffer must not change
    // during this call.
    auto reply = Value::fromJson(std::string_view(reinterpret_cast<const char*>(m_responseData.data()), m_responseData.size()));
    // A page that is no JSON object (a portal's login page, say) says
    // nothing of the version: taking it for "current" would report a
    // failure as success.
    if (!reply || !reply->isDictionary()) {
        warn("Update reply unreadable");
        return;
    }
    // A newer version is announced by the text "true" under "update". A missing entry or another
    // text, such as "false", leads to the up-to-date message.
    const bool newer = (*reply)["update"].isText() && *(*reply)["update"].text() == "true";
    if (!newer) {
        warn("Your software is up to date");
        return;
    }
    // The address is taken from "desc". If that is no text, an empty string replaces any address
    // from an earlier check, and updateAddress() falls back to the web page.
    m_itunesUrl = (*reply)["desc"].isText() ? *(*reply)["desc"].text() : std::string();
    auto alert = UIAlertView::initWithTitle(
        L("Software update"), L("Found new version, please update"), this, L("Cancel"), { L("Confirm") });
    alert->setTag(kUpdateAlertTag);
    // Kept weakly, enough for the destructor to detach the delegate without prolonging the alert's
    // life.
    m_alert = alert;
    alert->show();
}

std::string AboutViewController::updateAddress() const
{
    // The address is judged when the user confirms, not when the reply arrives. An address with a
    // scheme such as "ftp" is passed over for the fallback page.
    if (!m_itunesUrl.empty() && isDownloadAddress(m_itunesUrl))
        return m_itunesUrl;
    return ServerHosts::shared().url(ServerHosts::web, kFallbackPath);
}

void AboutViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // Button 0 is Cancel and 1 is Confirm.
    if (alertView.tag() == kUpdateAlertTag && buttonIndex == 1)
        URLOpener::shared().openURL(updateAddress());
}

void AboutViewController::warn(const std::string& messageKey)
{
    warnText(L(messageKey));
}

void AboutViewController::warnText(const std::string& message)
{
    // There is nothing to do after this alert, so it gets no delegate and may outlive the screen.
    UIAlertView::initWithTitle(L("Warning"), message, nullptr, L("Confirm"), {})->show();
}

}
