/*
 * Takes a user name or e-mail address and an access level from a two-section table, has the server
 * look the entry up and passes the member to the calendar screen. A tap on the add row runs
 * addUser(), whose checks end in startSearch(), at once or after the user confirms the
 * first-e-mail alert. The connection callbacks gather the reply, and connectionDidFinishLoading()
 * reads it by the action set before the search. userName, accessType and action must therefore be
 * settled before the request goes out. The parent is held weakly and shows the warnings, so it is
 * locked anew wherever it is needed.
 */
#include "accounts/InvitationViewController.h"

#include "accounts/CalendarManagerViewController.h"
#include "accounts/RemoteCalendarManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UISyncAlertView.h"

#include <optional>
#include <regex>

namespace daymark {

namespace {

// Shared by both access controls; x is 100, the left edge of the name field in the row above.
constexpr CGPoint kInvitationAccessOrigin { 100, 12 };

std::string lowered(std::string text)
{
    // The cast to unsigned char matters: tolower() is undefined for a negative char, which the
    // bytes of UTF-8 text beyond ASCII can be.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}

// The connection, the alert, the text field and the segments were handed this screen as a plain
// pointer and may outlive it, so each link is cut here.
InvitationViewController::~InvitationViewController()
{
    if (m_connection)
        m_connection->cancel();
    // The parent's alert may by now belong to someone else; its delegate is cleared only while it
    // is still this screen.
    if (auto parent = m_parent.lock(); parent && parent->shownAlert() && parent->shownAlert()->delegate() == this)
        parent->shownAlert()->setDelegate(nullptr);
    if (m_nameTxt)
        m_nameTxt->setDelegate(nullptr);
    if (m_accessSegmentsV1)
        m_accessSegmentsV1->setDelegate(nullptr);
    if (m_accessSegmentsV2)
        m_accessSegmentsV2->setDelegate(nullptr);
    detachNavTable();
}

void InvitationViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "InvitationViewController", [] { return std::make_shared<InvitationViewController>(); });
}

bool InvitationViewController::validateEmailWithString(const std::string& email)
{
    static const std::regex pattern(kEmailPattern);
    return std::regex_match(email, pattern);
}

void InvitationViewController::loadView()
{
    loadRootView()->setBackgroundColor(SkinManager::mainBgColor());
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void InvitationViewController::viewDidLoad() { UINavViewController::viewDidLoad(); }

void InvitationViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // source must be set before the screen appears: it picks this title, and nameCell() uses it
    // for the label and placeholder.
    setHeadViewTitle(source == kAccountSource ? L("Daymark User") : L("Email invitation"));
    // Each appearance starts again from level 2, the level that the selection set in accessCell()
    // also stands for.
    accessType = 2;
    if (navTableVw())
        navTableVw()->reloadData();
}

// ---- Table ----

int InvitationViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

// Section 0 holds the name and access rows, section 1 the add row; the cell and selection methods
// below rely on this layout.
int InvitationViewController::tableViewNumberOfRowsInSection(UITableView&, int section) { return section == 0 ? 2 : 1; }

CGFloat InvitationViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> InvitationViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section == 0)
        return indexPath.row == 0 ? nameCell(tableView) : accessCell(tableView);
    return addCell(tableView);
}

std::shared_ptr<UITableViewCell> InvitationViewController::nameCell(UITableView& tableView)
{
    auto cell = createTableViewCell(tableView, "Invitation Name Cell");
    clearCellContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->contentView()->addSubview(
        skinRowLabel(CGRectMake(10, 10, 85, 30), formatString("%@：", L(source == kAccountSource ? "Name" : "Email"))));
    // The field is made once and put into each newly built cell, so a reload keeps what was typed.
    // Its placeholder and first text are taken only at that moment.
    if (!m_nameTxt) {
        m_nameTxt = std::make_shared<UITextField>(CGRectMake(100, 15, 200, 22));
        m_nameTxt->setTag(kNameFieldTag);
        m_nameTxt->setDelegate(this);
        m_nameTxt->returnKeyType = UIReturnKeyType::Done;
        m_nameTxt->keyboardType = UIKeyboardType::EmailAddress;
        m_nameTxt->autocapitalizationType = UITextAutocapitalizationType::None;
        m_nameTxt->setFont(UIFont::systemFontOfSize(16));
        m_nameTxt->setPlaceholder(source == kAccountSource ? L("Input here") : "name@example.com");
        m_nameTxt->setText(userName);
    }
    // Set on every build, unlike the rest, so that the kept field follows a change of skin.
    m_nameTxt->setTextColor(SkinManager::mainTextColor());
    cell->contentView()->addSubview(m_nameTxt);
    return cell;
}

std::shared_ptr<UITableViewCell> InvitationViewController::accessCell(UITableView& tableView)
{
    auto cell = createTableViewCell(tableView, "Invitation Access Cell");
    clearCellContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(1));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->contentView()->addSubview(skinRowLabel(CGRectMake(10, 10, 85, 30), L("Access:")));
    std::map<std::string, std::string> options;
    // Without a parent the map stays empty, and the lookups below then yield empty labels instead
    // of failing.
    if (auto parent = m_parent.lock())
        options = parent->accessOptions;
    if (twoLevels()) {
        if (!m_accessSegmentsV1) {
            m_accessSegmentsV1 = std::make_shared<CustomSegment>(
                kInvitationAccessOrigin, std::vector<std::string> { options["1"], options["2"] });
            m_accessSegmentsV1->setDelegate(this);
        }
        // Position 1 becomes level 2 in addUser(), which adds one to this control's index. Every
        // build of the cell selects it again.
        m_accessSegmentsV1->setSelectedIdx(1);
        cell->contentView()->addSubview(m_accessSegmentsV1);
    } else {
        if (!m_accessSegmentsV2) {
            m_accessSegmentsV2 = std::make_shared<CustomSegmentV2>(
                kInvitationAccessOrigin, std::vector<std::string> { options["1"], options["2"], options["3"] });
            m_accessSegmentsV2->setDelegate(this);
        }
        // Here the index is used as the level unchanged, so position 2 also stands for level 2.
        m_accessSegmentsV2->setSelectedIdx(2);
        cell->contentView()->addSubview(m_accessSegmentsV2);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> InvitationViewController::addCell(UITableView& tableView)
{
    auto cell = createTableViewCell(tableView, "Invitation Add Cell");
    clearCellContent(*cell);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(0));
    // The row acts as a button, so it shows a highlight, which the two input rows suppress.
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    auto icon = std::make_shared<UIImageView>(UIImage::imageNamed("new_calendar_icon.png"));
    icon->setFrame(CGRectMake(10, 10, 30, 30));
    cell->contentView()->addSubview(icon);
    cell->contentView()->addSubview(skinRowLabel(CGRectMake(50, 10, 200, 30), L("Add user")));
    return cell;
}

void InvitationViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section == 1) {
        addUser();
        tableView.deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // A tap on the access row outside its segments still ends typing.
    if (indexPath.row == 1)
        hideKeyboard();
    tableView.deselectRowAtIndexPath(indexPath, false);
}

// ---- Adding ----

void InvitationViewController::addUser()
{
    // The parent checks for duplicates, shows the warnings and receives the member, so nothing can
    // be done without it.
    auto parent = m_parent.lock();
    if (!parent)
        return;
    // userName is refreshed from the field first, because every check below and the request itself
    // read it.
    takeNameFromField();
    if (source == kAccountSource) {
        // The length is counted in UTF-16 units, not bytes: 4 to 20 pass, so "anna" is accepted
        // and "ann" is not.
        const std::size_t length = utf16Length(userName);
        if (length < 4 || length > 20) {
            warn("Please type the DAYMARK user name");
            return;
        }
    } else if (userName.empty()) {
        warn("Please type the email address");
        return;
    } else if (!validateEmailWithString(userName)) {
        warn("Invalide email address");
        return;
    }
    hideKeyboard();
    // The chosen level is stored now, so the search can also start later from the alert. A control
    // that was never built counts as level 2, the same as its initial selection.
    accessType = twoLevels() ? (m_accessSegmentsV1 ? m_accessSegmentsV1->getSelectedIdx() + 1 : 2)
                             : (m_accessSegmentsV2 ? m_accessSegmentsV2->getSelectedIdx() : 2);
    // The key joins source and name, as in "-100#anna", so an account name and an e-mail address
    // are looked up separately. A result of 1 means already present.
    if (parent->checkUser(std::to_string(source) + "#" + userName) == 1) {
        warn("The user is alreay in your share list");
        return;
    }
    if (source == kEmailSource) {
        action = kSearchEmail;
        // The first e-mail invitation waits for consent: this call ends here, and
        // alertViewClickedButtonAtIndex() starts the search on button 0.
        if (parent->isFirstEmailInvitation()) {
            parent->showWarning("Using E-mail to invite friends will send reminder emails. Continue?", kFirstEmailTag, this);
            return;
        }
    } else {
        const std::string own = NSUserDefaults::standardUserDefaults().stringForKey("username").value_or("");
        // Compared without regard to case, so "Anna" is refused when the signed-in user is "anna".
        // With no stored user name the own name is empty and cannot match, as at least 4 units
        // were required above.
        if (lowered(userName) == lowered(own)) {
            warn("Current user");
            return;
        }
        action = kSearchName;
    }
    startSearch();
}

void InvitationViewController::startSearch()
{
    // An earlier request is cancelled before the buffer is emptied, so that its data does not mix
    // with the new reply.
    if (m_connection)
        m_connection->cancel();
    m_responseData.clear();
    m_connection = RemoteCalendarManager::checkUser(userName, this);
    m_progressAlert = UISyncAlertView::initWithLabel(L("Checking"));
    m_progressAlert->show();
}

// Leaves at once when nothing was entered; otherwise the parent asks first, and button 0 of that
// alert does the pop. With the parent gone there is nobody to ask, so the screen just closes.
void InvitationViewController::back(UIControl*)
{
    takeNameFromField();
    if (userName.empty()) {
        pop();
        return;
    }
    if (auto parent = m_parent.lock())
        parent->showWarning("Confirm to cancel the invitation?", kCancelTag, this);
    else
        pop();
}

void InvitationViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // Button 0 is the one that goes ahead in both alerts, and the tag tells which alert it was.
    // Other buttons leave the screen and its input as they are.
    if (buttonIndex != 0)
        return;
    if (alertView.tag() == kCancelTag) {
        pop();
    } else if (alertView.tag() == kFirstEmailTag) {
        action = kSearchEmail;
        startSearch();
    }
}

void InvitationViewController::selectedIdxHasChanged(CustomSegment&) { hideKeyboard(); }

void InvitationViewController::selectedIdxHasChangedV2(CustomSegmentV2&) { hideKeyboard(); }

bool InvitationViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

void InvitationViewController::takeNameFromField()
{
    if (m_nameTxt)
        userName = m_nameTxt->text();
}

void InvitationViewController::hideKeyboard()
{
    if (m_nameTxt)
        m_nameTxt->resignFirstResponder();
}

void InvitationViewController::pop()
{
    // Popping may drop the navigation stack's reference to this screen, so one is held until the
    // method returns.
    auto keep = shared_from_this();
    hideKeyboard();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void InvitationViewController::warn(const std::string& message)
{
    // The message goes to the parent's alert, which can stay up after this screen is popped; with
    // no parent it is dropped.
    if (auto parent = m_parent.lock())
        parent->showWarning(message);
}

// ---- Reply ----

void InvitationViewController::connection(NSURLConnection&, const NSHTTPURLResponse&) { m_responseData.clear(); }

void InvitationViewController::connection(NSURLConnection&, const Bytes& data)
{
    // A body can come in several pieces, so they are joined and parsed only once loading has
    // finished.
    m_responseData.insert(m_responseData.end(), data.begin(), data.end());
}

void InvitationViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // The screen may be popped further down, and this reference keeps the members valid until the
    // end.
    auto keep = shared_from_this();
    m_connection = nullptr;
    // Moving the pointer out leaves the member empty before dismiss() runs, so the alert is
    // dismissed once.
    if (auto alert = std::move(m_progressAlert))
        alert->dismiss();
    auto reply = Value::fromJson(
        std::string_view(reinterpret_cast<const char*>(m_responseData.data()), m_responseData.size()));
    m_responseData.clear();
    auto parent = m_parent.lock();
    if (!parent)
        return;
    // Catches text that is not JSON as well as JSON of another kind, such as an array; the screen
    // stays open for another try.
    if (!reply || !reply->isDictionary()) {
        warn("Check user info failed");
        return;
    }
    const std::string state = (*reply)["state"].stringValue();
    // A name search needs an existing account: only "ok" adds the member and closes, and any other
    // state warns and leaves the input in place.
    if (action == kSearchName) {
        if (state == "ok") {
            parent->addUser(userName, accessType, "-1", "-100");
            pop();
        } else {
            warn(state == "currentUser" ? "Current user" : "No exist");
        }
        return;
    }
    // The address belongs to an account, so the member is added under the account name from the
    // reply, with "-100", the account source.
    if (state == "ok") {
        const std::string owner = (*reply)["userName"].stringValue();
        warn(formatString(L("Existed user%@"), owner));
        parent->addUser(owner, accessType, "-1", "-100");
        pop();
    } else if (state == "currentUser") {
        warn("Current user email");
    } else {
        // Any other state counts as an address without an account: the address itself is added,
        // with "-300", the e-mail source.
        parent->addUser(userName, accessType, "-1", "-300");
        pop();
    }
}

void InvitationViewController::connection(NSURLConnection&, const NSError&)
{
    // Held for the same reason as in connectionDidFinishLoading(), though this path leaves the
    // screen open.
    auto keep = shared_from_this();
    m_connection = nullptr;
    m_responseData.clear();
    if (auto alert = std::move(m_progressAlert))
        alert->dismiss();
    // A failed e-mail search is told the same way as a failed name search,
    // rather than closing without a word.
    warn("Check user info failed");
}

}
