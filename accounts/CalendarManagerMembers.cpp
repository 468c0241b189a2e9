// The calendar manager screen's members: the kind and change maps, the
// member rows, and where new members come from (invitation, Weibo friends,
// phone contacts), with the Weibo binding page and the SMS notice.
#include "accounts/CalendarManagerViewController.h"

#include "accounts/InvitationViewController.h"
#include "accounts/RemoteCalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NSStringBase64.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "social/ShareToOthersViewController.h"
#include "social/WeiboFriendListViewControllerV2.h"

#include <algorithm>
#include <cctype>

namespace daymark {

namespace {

// The kinds serve both as the accountType of a member and as the first part of its key. They are
// compared as texts, so the minus sign belongs to them.
constexpr const char* kAccountKind = "-100";
constexpr const char* kWeiboKind = "-200";
constexpr const char* kEmailKind = "-300";
constexpr const char* kContactKind = "-400";
constexpr const char* kBindPage = "/weibo/m-bind.do?userId=%@&password=%@";
constexpr const char* kSuccessPath = "/weibo/m-success.do?";
constexpr const char* kFailedPath = "/weibo/m-failed.do?code=4&";
constexpr CGPoint kMemberAccessOrigin { 150, 12 };

// For example, kind "-200" and id "42" give "-200#42", the form of key that the member and change
// maps share.
std::string memberKey(std::string_view kind, std::string_view id) { return std::string(kind) + "#" + std::string(id); }

// rfind from position 0 can match only at the start. The "#" keeps a kind from matching a longer
// one, so "-1000#x" is not of kind "-100".
bool hasKind(const std::string& key, std::string_view kind) { return key.rfind(std::string(kind) + "#", 0) == 0; }

// A null member and a missing field both read as an empty text, so callers cannot tell them from a
// field that is empty.
std::string field(const CalendarManagerViewController::Member& member, const char* name)
{
    if (!member)
        return {};
    auto found = member->find(name);
    return found == member->end() ? std::string() : found->second.stringValue();
}

bool allDigits(std::string_view text)
{
    // The unsigned char matters: isdigit is undefined for the negative values that a plain char
    // can have with non-ASCII text. An empty text counts as all digits.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// What follows a result prefix in a longer address, or nothing.
std::optional<std::string> afterPrefix(const std::string& url, const std::string& prefix)
{
    if (url.size() > prefix.size() && url.compare(0, prefix.size(), prefix) == 0)
        return url.substr(prefix.size());
    return std::nullopt;
}

std::string cut(const std::string& field, std::string_view name)
{
    // Cuts by length without comparing the name, so the caller must pass the field that the name
    // belongs to: "token=abc" without "token=" gives "abc", and a bare "token=" gives an empty
    // text.
    return field.size() > name.size() ? field.substr(name.size()) : std::string();
}

}

// ---- The maps ----

CalendarManagerViewController::MemberMap* CalendarManagerViewController::kindMap(const std::string& key)
{
    // The result is null for a key of no known kind, the empty key included. removeUser and
    // changeAccess rely on this to ignore a row that has no key.
    if (hasKind(key, kAccountKind))
        return &daymarkDict;
    if (hasKind(key, kWeiboKind))
        return &weiboDict;
    if (hasKind(key, kEmailKind))
        return &emailDict;
    if (hasKind(key, kContactKind))
        return &contactDict;
    return nullptr;
}

// The new member goes into the map of its kind and into userAddDict as one shared dictionary, so a
// later change of access shows in both. Accounts and e-mails are keyed by name, Weibo friends by
// account id. Phone contacts do not come through here; didChangeContacts adds them.
void CalendarManagerViewController::addUser(
    const std::string& name, std::int32_t access, const std::string& accountId, const std::string& accountType)
{
    auto member = std::make_shared<ValueDictionary>();
    (*member)["accountType"] = Value(accountType);
    (*member)["accountName"] = Value(name);
    (*member)["accessType"] = Value(std::to_string(access));
    std::string key;
    if (accountType == kAccountKind) {
        key = memberKey(kAccountKind, name);
        daymarkDict[key] = member;
    } else if (accountType == kEmailKind) {
        key = memberKey(kEmailKind, name);
        emailDict[key] = member;
    } else if (accountType == kWeiboKind) {
        (*member)["accountId"] = Value(accountId);
        key = memberKey(kWeiboKind, accountId);
        weiboDict[key] = member;
        // A friend who was removed and then picked again must not stay queued for removal.
        userRemoveDict.erase(key);
    } else {
        return;
    }
    userAddDict[key] = member;
}

// Takes in a member that the calendar already has. No change map is touched, so the member counts
// as unchanged until changeAccess or removeUser is called for it.
void CalendarManagerViewController::addExistUser(const ValueDictionary& user)
{
    auto text = [&](const char* name) {
        auto found = user.find(name);
        return found == user.end() ? std::string() : found->second.stringValue();
    };
    auto member = std::make_shared<ValueDictionary>();
    const std::string kind = text("accountType");
    (*member)["accountType"] = Value(kind);
    (*member)["accountId"] = Value(text("accountId"));
    (*member)["accessType"] = Value(text("accessType"));
    // The name keeps its Value as it came and is null when missing, while the other fields are
    // turned into texts.
    auto name = user.find("accountName");
    (*member)["accountName"] = name == user.end() ? Value() : name->second;
    // The key must be built from the same field as elsewhere: the name for accounts and e-mails,
    // the account id for Weibo, the phone number for contacts. A member of another kind is
    // dropped.
    if (kind == kAccountKind) {
        daymarkDict[memberKey(kind, text("accountName"))] = member;
    } else if (kind == kWeiboKind) {
        (*member)["invitationId"] = Value(text("invitationId"));
        weiboDict[memberKey(kind, text("accountId"))] = member;
    } else if (kind == kEmailKind) {
        (*member)["invitationId"] = Value(text("invitationId"));
        emailDict[memberKey(kind, text("accountName"))] = member;
    } else if (kind == kContactKind) {
        (*member)["invitationId"] = Value(text("invitationId"));
        (*member)["cellPhone"] = Value(text("cellPhone"));
        contactDict[memberKey(kind, text("cellPhone"))] = member;
    }
}

void CalendarManagerViewController::removeUser(const std::string& key)
{
    MemberMap* kind = kindMap(key);
    if (!kind)
        return;
    Member member;
    // The member is copied out before the erase, which ends the iterator, because userRemoveDict
    // may need it below.
    if (auto found = kind->find(key); found != kind->end()) {
        member = found->second;
        kind->erase(found);
    }
    // Adding and removing cancel out: a member still queued for adding just leaves that queue. One
    // that was there before loses its pending change and is queued for removal instead.
    if (userAddDict.erase(key))
        return;
    userModifyDict.erase(key);
    if (member)
        userRemoveDict[key] = member;
}

void CalendarManagerViewController::changeAccess(const std::string& key, const std::string& access)
{
    MemberMap* kind = kindMap(key);
    if (!kind)
        return;
    auto found = kind->find(key);
    if (found == kind->end() || !found->second)
        return;
    (*found->second)["accessType"] = Value(access);
    // The dictionary is changed in place, so the rows show the new access at once. A member still
    // queued for adding stays there with the new value and is not queued as a change too; one
    // loaded by addExistUser goes into userModifyDict.
    if (userAddDict.count(key))
        userAddDict[key] = found->second;
    else
        userModifyDict[key] = found->second;
}

// Gives 1 for an account or e-mail that is already a member and 2 otherwise, which includes a
// Weibo friend or contact who is one.
std::int32_t CalendarManagerViewController::checkUser(const std::string& key) const
{
    if (hasKind(key, kAccountKind) && daymarkDict.count(key))
        return 1;
    if (hasKind(key, kEmailKind) && emailDict.count(key))
        return 1;
    return 2;
}

std::string CalendarManagerViewController::removeSubString(const std::string& text, const std::string& subStr)
{
    // An empty subStr would be found at the same position again and again, and the loop below
    // would not end.
    if (subStr.empty())
        return text;
    std::string out;
    std::size_t at = 0;
    // The search goes on behind each match, so a match that forms only through a removal stays:
    // "aabb" without "ab" gives "ab".
    for (std::size_t found; (found = text.find(subStr, at)) != std::string::npos; at = found + subStr.size())
        out.append(text, at, found - at);
    out.append(text, at, std::string::npos);
    return out;
}

// Brings a number into the form used in contact keys. "+86 100-1234-5678" becomes
// "008610012345678" and, with its prefix "0086" cut, "10012345678". "+1 202 555 0100" becomes
// "0012025550100"; its prefix "00" is not one of the three, so it stays whole.
std::string CalendarManagerViewController::processPhoneNumber(const std::string& number)
{
    std::string out = number;
    // Looked at before the spaces are taken out, so a plus counts only as the very first
    // character.
    if (!out.empty() && out.front() == '+')
        out = "00" + out.substr(1);
    out = removeSubString(removeSubString(out, " "), "-");
    // Only a Chinese mobile number ("1" and ten digits) behind "0086", "86"
    // or a trunk "0" is cut to its eleven digits; cutting every long number
    // to its last eleven characters sent foreign numbers' texts to a
    // stranger.
    constexpr std::size_t kMobile = 11;
    if (out.size() > kMobile && allDigits(out)) {
        const std::string prefix = out.substr(0, out.size() - kMobile);
        if ((prefix == "0086" || prefix == "86" || prefix == "0") && out[prefix.size()] == '1')
            return out.substr(prefix.size());
    }
    return out;
}

// ---- Rows ----

std::pair<std::string, CalendarManagerViewController::Member> CalendarManagerViewController::memberAtRow(int row) const
{
    // Member rows start at 1, and row 0 must not be passed, as index -1 would get through the size
    // test. The kinds follow each other as accounts, e-mails, Weibo friends, contacts. With two
    // accounts and three e-mails, row 4 gives index 3, then 3 - 2 = 1, the second e-mail.
    int index = row - 1;
    for (const MemberMap* map : { &daymarkDict, &emailDict, &weiboDict, &contactDict }) {
        if (index < static_cast<int>(map->size())) {
            auto it = std::next(map->begin(), index);
            return { it->first, it->second };
        }
        index -= static_cast<int>(map->size());
    }
    // A row behind the last member gives an empty key and a null member, which memberCell shows as
    // a bare cell.
    return {};
}

std::shared_ptr<UITableViewCell> CalendarManagerViewController::memberCell(UITableView& tableView, int row)
{
    auto cell = createTableViewCell(tableView, "Calendar Member Cell");
    // The cell may have served another row, so its old content and accessory go before anything
    // new is added.
    clearCellContent(*cell);
    cell->setAccessoryView(nullptr);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    auto [key, member] = memberAtRow(row);
    if (!member)
        return cell;
    // The controls of the row carry only the row number as their tag; remove and the two access
    // callbacks turn it back into a member key through this map. It has to be written whenever a
    // row is built, since adding or removing members shifts the rows.
    keyRowDict[std::to_string(row)] = key;
    const std::string name = field(member, "accountName");
    // atoi gives 0 for an empty or non-numeric text, where std::stoi would throw.
    const std::int32_t level = std::atoi(field(member, "accessType").c_str());
    // Without the right to edit, the row gets an icon in place of the delete button and a disabled
    // segment with neither tag nor delegate, so it cannot start a change.
    if (!isEditable()) {
        auto icon = std::make_shared<UIImageView>(SkinManager::viewCalendarIconImg());
        icon->setFrame(CGRectMake(10, 15, 20, 20));
        cell->contentView()->addSubview(icon);
        cell->contentView()->addSubview(skinRowLabel(CGRectMake(40, 10, 105, 30), name));
        auto access = std::make_shared<CustomSegmentV2>(
            kMemberAccessOrigin, std::vector<std::string> { accessOptions["1"], accessOptions["2"], accessOptions["3"] });
        access->setSelectedIdx(level);
        access->setEnabled(false);
        cell->contentView()->addSubview(access);
        return cell;
    }
    auto del = std::make_shared<UIButton>(CGRectMake(5, 10, 30, 30));
    del->setImage(UIImage::imageNamed("delete_1_btn.png"), UIControlStateNormal);
    del->setImage(UIImage::imageNamed("delete_2_btn.png"), UIControlStateSelected);
    del->setTag(row);
    del->addTarget(this, [this](UIControl& sender) { remove(static_cast<UIButton&>(sender)); }, UIControlEventTouchUpInside);
    cell->contentView()->addSubview(del);
    cell->contentView()->addSubview(skinRowLabel(CGRectMake(40, 10, 105, 30), name));
    // A primary calendar that is not new offers two access levels, in the other segment class; the
    // remaining cases offer three.
    if (!isNew && isPrimary) {
        auto access = std::make_shared<CustomSegment>(
            kMemberAccessOrigin, std::vector<std::string> { accessOptions["1"], accessOptions["2"] });
        // This segment takes the level less one, so access "1" is index 0, and
        // selectedIdxHasChanged adds the one back. CustomSegmentV2 takes the level itself, and
        // selectedIdxHasChangedV2 passes its index on unshifted. The two pairs must be changed
        // together.
        access->setSelectedIdx(level - 1);
        access->setTag(row);
        access->setDelegate(this);
        cell->contentView()->addSubview(access);
    } else {
        auto access = std::make_shared<CustomSegmentV2>(
            kMemberAccessOrigin, std::vector<std::string> { accessOptions["1"], accessOptions["2"], accessOptions["3"] });
        access->setSelectedIdx(level);
        access->setTag(row);
        access->setDelegate(this);
        cell->contentView()->addSubview(access);
    }
    return cell;
}

void CalendarManagerViewController::selectedIdxHasChanged(CustomSegment& sender)
{
    startEditingMode();
    // A row without an entry in keyRowDict yields an empty key here, which changeAccess ignores.
    changeAccess(keyRowDict[std::to_string(sender.tag())], std::to_string(sender.getSelectedIdx() + 1));
}

void CalendarManagerViewController::selectedIdxHasChangedV2(CustomSegmentV2& sender)
{
    startEditingMode();
    changeAccess(keyRowDict[std::to_string(sender.tag())], std::to_string(sender.getSelectedIdx()));
}

// Removes nothing yet. The key and the pressed button are kept in members while the alert asks, so
// its answer, told apart by kDeleteMemberTag, can find them. shared_from_this needs a button owned
// by a shared_ptr, as memberCell makes it.
void CalendarManagerViewController::remove(UIButton& sender)
{
    sender.setSelected(true);
    m_deleteBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    userkeyToDelete = keyRowDict[std::to_string(sender.tag())];
    showWarning("Confrim to delete?", kDeleteMemberTag, this);
}

// ---- Source menu ----

void CalendarManagerViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    // Keeps the button indexes of any other action sheet from being read as choices of the source
    // menu.
    if (actionSheet.tag() != kSourceMenuTag)
        return;
    takeNameFromField();
    // The cases follow the positions of the menu's buttons, so a change of the menu's order has to
    // be repeated here. An index outside 0 to 3 does nothing.
    switch (buttonIndex) {
    case 0:
        showInvitationView(InvitationViewController::kAccountSource);
        break;
    case 1:
        inviteWeiboFriends();
        break;
    case 2:
        showInvitationView(InvitationViewController::kEmailSource);
        break;
    case 3:
        inviteContacts();
        break;
    default:
        break;
    }
}

void CalendarManagerViewController::showInvitationView(std::int32_t source)
{
    auto screen = std::dynamic_pointer_cast<InvitationViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("InvitationViewController"));
    // The cast gives null for a null controller or one of another class, and then no screen is
    // opened.
    if (!screen)
        return;
    screen->source = source;
    screen->userName.clear();
    screen->setParentController(std::static_pointer_cast<CalendarManagerViewController>(shared_from_this()));
    screen->isNew = isNew;
    screen->isPrimary = isPrimary;
    if (auto* navigation = navigationController())
        navigation->pushViewController(screen, true);
}

void CalendarManagerViewController::inviteWeiboFriends()
{
    auto* app = DaymarkAppDelegate::shared();
    // The checks run in order, and the first that fails shows its alert and ends the call:
    // network, then a bound Weibo account, then its token. Having no app object counts as having
    // no network.
    if (!app || app->getReachabilityStatus() == 0) {
        showWarning("No available network connection");
        return;
    }
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.stringForKey("weibo_id").value_or("").empty()) {
        showWarning("Please bind the weibo to invite weibo friends", kBindWeiboTag, this);
        return;
    }
    if (defaults.stringForKey("weibo_state").value_or("") == "te") {
        showWarning(formatString(L("Binding account %@ token invalid. Please bind the weibo at Account Manager again"),
            defaults.stringForKey("weibo_nickname").value_or("")));
        return;
    }
    // A friend request still running is given up first, as m_connection holds just one.
    if (m_connection)
        m_connection->cancel();
    action = kWeiboFriends;
    m_connection = RemoteCalendarManager::getWeiboFriendList(this);
    showProgress("Loading");
}

void CalendarManagerViewController::weiboFriendsReplied(const std::optional<Value>& reply)
{
    // No reply at all brings up the alert, a state other than "ok" ends quietly, and an "ok"
    // without a "users" array still opens the picker, with an empty list.
    if (!reply) {
        showWarning("Load weibo friends failed, please check your weibo account at Account Manager and try again");
        return;
    }
    if ((*reply)["state"].stringValue() != "ok")
        return;
    WeiboFriendList friends;
    if (const ValueArray* users = (*reply)["users"].array()) {
        for (const Value& user : *users) {
            auto one = std::make_shared<WeiboFriend>();
            one->setAccountId(user["userId"].stringValue());
            // The friend's user id is the full member key, such as "-200#42", so it can be
            // compared with the keys of weiboDict, which the picker is given below.
            one->setUserId(memberKey(kWeiboKind, one->accountId));
            one->setScreenName(user["screenName"].stringValue());
            const Value& image = user["profileImageUrl"];
            // The image address comes in parts. Only the protocol gets a separator, so the file
            // part has to bring its own leading slash.
            if (image.isDictionary())
                one->setProfileImageUrl(image["protocol"].stringValue() + "://" + image["host"].stringValue()
                    + image["file"].stringValue());
            friends.push_back(std::move(one));
        }
    }
    auto picker = std::dynamic_pointer_cast<WeiboFriendListViewControllerV2>(
        ViewControllerRegistry::shared().controllerWithClassName("WeiboFriendListViewControllerV2"));
    if (!picker)
        return;
    picker->setFriendArr(std::move(friends));
    picker->setWeiboDict(weiboDict);
    picker->setParentController(std::static_pointer_cast<CalendarManagerViewController>(shared_from_this()));
    if (auto* navigation = navigationController())
        navigation->pushViewController(picker, true);
}

void CalendarManagerViewController::inviteContacts()
{
    // Inviting a contact means texting them, so a device that cannot send texts stops here.
    if (!MFMessageComposeViewController::canSendText()) {
        showWarning("Sorry, device cant support message, cant share.");
        return;
    }
    // The array is filled afresh from contactDict, so contacts of an earlier visit to the picker
    // do not appear twice. didChangeContacts later reads the same array as the new selection.
    m_scheduleShareArray.clear();
    for (const auto& [key, member] : contactDict) {
        auto contact = std::make_shared<ContactInfo>();
        contact->setFullname(field(member, "accountName"));
        contact->setPhoneNumber(field(member, "cellPhone"));
        auto item = std::make_shared<ShareToObject>();
        item->setObjectType(ShareToObject::kContact);
        item->setObject(contact);
        item->setShowTitle(contact->fullname);
        m_scheduleShareArray.push_back(std::move(item));
    }
    auto picker = std::dynamic_pointer_cast<ShareToOthersViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("ShareToOthersViewController"));
    if (!picker)
        return;
    picker->setParams(true, this);
    if (auto* navigation = navigationController())
        navigation->pushViewController(picker, true);
}

// Compares the new selection with the contacts held so far. With A and B before and A and C
// selected, A keeps its member, C is queued for adding and for a text message, and B, left in
// leftOver, is dropped.
void CalendarManagerViewController::didChangeContacts()
{
    // Both copies must be taken before contactDict is cleared. They share the member dictionaries
    // with it, so a contact that is kept is the same object as before.
    const MemberMap before = contactDict;
    MemberMap leftOver = contactDict;
    contactDict.clear();
    for (const auto& item : m_scheduleShareArray) {
        if (!item)
            continue;
        std::string number;
        std::string name;
        if (item->objectType == ShareToObject::kContact) {
            auto contact = item->contactObject();
            if (!contact)
                continue;
            number = contact->phoneNumber;
            name = contact->fullname;
        } else if (item->objectType == ShareToObject::kTypedNumber) {
            // A typed number has no contact behind it and serves as its own name, in the form in
            // which it was typed.
            number = name = item->showTitle;
        } else {
            continue;
        }
        // Must come before the key is built, so that one number written in two ways, with and
        // without "+86" for instance, ends up as one contact.
        number = processPhoneNumber(number);
        const std::string key = memberKey(kContactKind, number);
        if (auto known = before.find(key); known != before.end()) {
            // Reuses the old member, which keeps its access level and invitation id, and queues no
            // change for it.
            contactDict[key] = known->second;
            leftOver.erase(key);
        } else {
            // A contact not held before starts with access "2". If the same new number is selected
            // twice, the second entry replaces the first under the same key.
            auto member = std::make_shared<ValueDictionary>();
            (*member)["accountType"] = Value(kContactKind);
            (*member)["accountName"] = Value(name);
            (*member)["accessType"] = Value("2");
            (*member)["cellPhone"] = Value(number);
            contactDict[key] = member;
            userAddDict[key] = member;
            recipientsDict[key] = number;
        }
        // Takes back a removal queued on an earlier visit to the picker.
        userRemoveDict.erase(key);
    }
    for (const auto& [key, member] : leftOver) {
        // erase tells whether the contact was still waiting to be added. If so, leaving that queue
        // is enough; otherwise it is queued for removal and its pending change is dropped.
        if (!userAddDict.erase(key)) {
            userRemoveDict[key] = member;
            userModifyDict.erase(key);
        }
        // Done in both cases, so that a contact who was dropped gets no text message.
        recipientsDict.erase(key);
    }
}

// ---- Weibo binding page ----

void CalendarManagerViewController::bindingWeiboAccount()
{
    auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
    if (!page)
        return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    page->setTitleStr("绑定微博");
    // The peer takes the stored password digest in the address itself.
    page->setUrlStr(ServerHosts::shared().url(ServerHosts::web,
        formatString(kBindPage, defaults.stringForKey("userid").value_or(""),
            defaults.stringForKey("password").value_or(""))));
    // The outcome of the binding comes back through this delegate: shouldStartLoadRequest
    // recognises the address of the result page.
    page->setWebVwDelegate(this);
    m_bindingPage = page;
    if (auto* navigation = navigationController())
        navigation->pushViewController(page, true);
}

// Returns true to let the page load and false once a binding result has been taken from the
// address and stored. With no named account signed in, results are not looked at.
bool CalendarManagerViewController::shouldStartLoadRequest(const NSURLRequest& request)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (defaults.stringForKey("username").value_or("").empty() || defaults.boolForKey("account_init"))
        return true;
    if (!request.URL())
        return true;
    const std::string& url = request.URL()->absoluteString();
    // The same base as the page's own address, so an https server matches.
    const std::string base = ServerHosts::shared().baseURL(ServerHosts::web);
    auto rest = afterPrefix(url, base + kSuccessPath);
    if (!rest)
        rest = afterPrefix(url, base + kFailedPath);
    if (!rest)
        return true;
    // The fields are told apart by position alone:
    // "token=a&token_secret=b&weiboId=7&screen_name=QQ==" gives the token "a", the secret "b", the
    // id "7" and the name "A". Splitting at "&" only leaves the "=" padding of the name whole.
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (std::size_t amp; (amp = rest->find('&', at)) != std::string::npos; at = amp + 1)
        fields.push_back(rest->substr(at, amp - at));
    // The last field has no "&" behind it, so the loop leaves it over.
    fields.push_back(rest->substr(at));
    // With any other number of fields nothing is stored, and the address loads as an ordinary
    // page.
    if (fields.size() != 4)
        return true;
    const std::string encodedName = cut(fields[3], "screen_name=");
    // The name comes as Base64; a server that also percent-encodes it
    // (its "=" padding) is read too.
    auto nickname = decodeBase64WithString(encodedName, NSStringEncoding::UTF8);
    if (!nickname) {
        if (auto unescaped = percentDecode(encodedName))
            nickname = decodeBase64WithString(*unescaped, NSStringEncoding::UTF8);
    }
    // Token, secret and id are stored as they stand in the address. A name that could not be
    // decoded is stored empty and does not stop the binding.
    defaults.setObject(Value(cut(fields[0], "token=")), "weibo_token");
    defaults.setObject(Value(cut(fields[1], "token_secret=")), "weibo_token_secret");
    defaults.setObject(Value(cut(fields[2], "weiboId=")), "weibo_id");
    defaults.setObject(Value(nickname.value_or("")), "weibo_nickname");
    // Also overwrites a "te" left from an invalid token, so inviteWeiboFriends gets past its token
    // check again.
    defaults.setObject(Value("ok"), "weibo_state");
    defaults.removeObjectForKey("has_notice_follow_us");
    defaults.synchronize();
    showWarning("Bind weibo suncessfully");
    return false;
}

// ---- SMS notice ----

void CalendarManagerViewController::sendNotifySMS()
{
    // recipientsDict holds just the contacts added by didChangeContacts and not dropped there
    // since. When there are some and the device can text, the screen stays open for the answer to
    // the alert; otherwise it closes at once.
    if (!recipientsDict.empty() && MFMessageComposeViewController::canSendText()) {
        showWarning("Send the contact share to phone contacts via SMS?", kSmsNoticeTag, this);
        return;
    }
    pop();
}

void CalendarManagerViewController::sendSMS()
{
    std::vector<std::string> recipients;
    for (const auto& [key, number] : recipientsDict)
        recipients.push_back(number);
    const std::string domain = NSBundle::mainBundle().objectForInfoDictionaryKey("WebSiteDomain").stringValue();
    // Held in a member, so the composer outlives this call while it is shown.
    m_smsComposer = std::make_shared<MFMessageComposeViewController>();
    m_smsComposer->setMessageComposeDelegate(this);
    m_smsComposer->navigationBar().setTintColor(UIColor::blackColor());
    m_smsComposer->setRecipients(recipients);
    // The arguments fill the placeholders in order: calendar name, web domain, share address. A
    // translation has to keep that order.
    m_smsComposer->setBody(formatString(
        L("I create the group calendar:%@ in %@ at %@. Please drop by to check our common schedules!"), calendarName,
        domain, calendarShareUrl));
    presentModalViewController(m_smsComposer, true);
}

// Takes the same way out whether the message was sent, cancelled or failed, so the result
// parameter has no name.
void CalendarManagerViewController::messageComposeViewControllerDidFinishWithResult(
    MFMessageComposeViewController& controller, MessageComposeResult)
{
    // pop may release the last outside reference to this screen, so a reference is held until the
    // function ends.
    auto keep = shared_from_this();
    // Cleared before the screen closes, so the composer no longer points to a delegate that may be
    // gone.
    controller.setMessageComposeDelegate(nullptr);
    controller.dismissModalViewControllerAnimated(false);
    pop();
}

}
