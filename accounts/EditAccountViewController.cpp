/*
 * Shows a form that either registers an account or changes the stored one, as the user defaults
 * decide at each call. For a stored account a worker thread asks the account manager what may be
 * changed, and the returned number picks the table rows and where the old password comes from.
 * Confirming checks the typed text, sends the edit on another thread and handles the result back
 * on the main thread. The busy flag admits one request at a time. The text fields belong to the
 * controller rather than to the cells, so a table reload keeps what was typed.
 */
#include "accounts/EditAccountViewController.h"

#include "accounts/AccountManager.h"
#include "app/DaymarkAppDelegate.h"
#include "app/RemoteNotificationManager.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"
#include "shell/UISyncAlertView.h"

#include <algorithm>

namespace daymark {

namespace {

NSUserDefaults& defaults() { return NSUserDefaults::standardUserDefaults(); }

// A missing key and a stored empty string give the same result, so callers need only test for
// empty.
std::string storedText(const char* key) { return defaults().stringForKey(key).value_or(""); }

// Counts as unreachable when there is no app delegate to ask, so the callers warn instead of
// starting a request.
bool reachable()
{
    auto* app = DaymarkAppDelegate::shared();
    return app && app->getReachabilityStatus() != 0;
}

// With this skin index the confirm row carries its own button; with the others the row itself is
// tapped.
constexpr int kPinkSkin = 2;
// The field tags run from 100 to 103, and the cell clean-up relies on that range to find fields
// left in a reused cell.
constexpr std::int32_t kNameTag = 100;

// The first failing check of a registration or an edit, in the order the
// user is told about them; lengths count UTF-16 units. An edit may leave
// the new password empty (the old one stays).
const char* failedAccountCheck(const std::string& name, const std::string& requiredPassword,
    const std::string& password, const std::string& confirmation, bool newPasswordOptional)
{
    const std::size_t nameLength = utf16Length(name);
    const std::size_t passwordLength = utf16Length(password);
    // Names of 4 to 20 units pass: "abc" (3) stops here, while a name of 21 units stops at the
    // next check.
    if (nameLength <= 3)
        return "Account can not less than 4 characters";
    if (nameLength >= 21)
        return "Account can not more than 4 characters";
    // Registration passes the new password here too, so an empty one gets this message and not the
    // one about its length. An edit passes the old password, typed or stored.
    if (requiredPassword.empty())
        return "Please type username and password";
    // Compared before the length, so an edit with an empty new password but a filled confirmation
    // fails here and is not taken as keeping the old one.
    if (password != confirmation)
        return "Password can not confirm";
    // A new password has 6 to 20 units; length 0 passes only when the caller made it optional.
    if (passwordLength <= 5 && !(newPasswordOptional && passwordLength == 0))
        return "Password can not less than 6 characters";
    if (passwordLength >= 21)
        return "Password can not more than 20 characters";
    if (!reachable())
        return "No available network connection";
    return nullptr;
}

}

// Read afresh from the defaults at each call, so the form can change from registering to modifying
// while it is open, once the stored values change. Rows, tags and the confirm action all ask here
// rather than keep a copy.
bool EditAccountViewController::isRegisterMode()
{
    return storedText("username").empty() || defaults().boolForKey("account_init");
}

void EditAccountViewController::registerScreen()
{
    // The instance has to be owned by a shared_ptr, because the requests call shared_from_this to
    // keep the screen alive.
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<EditAccountViewController>(); });
}

// The notification blocks capture a raw this, and the alert and the fields hold this as their
// delegate. All of them can outlive the controller, so each link is cut here. The alert is
// released only if it still points to this object.
EditAccountViewController::~EditAccountViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    for (const auto& field : { m_textField1, m_textField2, m_textField3, m_textField4 }) {
        if (field)
            field->setDelegate(nullptr);
    }
    detachNavTable();
}

void EditAccountViewController::loadView()
{
    loadRootView();
    addNavTable(kTableFrame, UITableViewStyle::Grouped);
}

void EditAccountViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    if (isRegisterMode()) {
        setHeadViewTitle(L("Register account"));
    } else {
        setHeadViewTitle(L("Modify account info"));
        // Until the server replies, 2 selects the layout that asks for the old password. It also
        // stays in force when the network is down and no query is made.
        m_accountModifyType = 2;
    }
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(
        this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardDidShow(note); });
    center.addObserver(
        this, UIKeyboardDidHideNotification, [this](const NSNotification& note) { keyboardDidHide(note); });
}

// Runs each time the screen appears, so the modifiable type is asked again on a return to it.
// While the query runs, m_busy makes buttonTapped ignore the confirm row.
void EditAccountViewController::viewDidAppear(bool animated)
{
    UINavViewController::viewDidAppear(animated);
    if (isRegisterMode() || m_busy)
        return;
    if (!reachable()) {
        warn("No available network connection");
        return;
    }
    auto* app = DaymarkAppDelegate::shared();
    auto manager = app ? app->accountManager() : nullptr;
    if (!manager)
        return;
    m_busy = true;
    showProgress("Checking account");
    auto self = std::static_pointer_cast<EditAccountViewController>(shared_from_this());
    // The thread holds self, so the controller lives until the reply has run. Only the query
    // happens on the worker; members and views are touched in the block sent to the main thread.
    NSThread::detachNewThread([self, manager] {
        const int type = manager->getAccountModifiableType();
        dispatchMainAsync([self, type] { self->modifiableTypeReplied(type); });
    }, "AccountModifiableType");
}

// The type is stored before the reload, since the row count and rowAt read it while the table is
// rebuilt.
void EditAccountViewController::modifiableTypeReplied(int type)
{
    m_busy = false;
    m_accountModifyType = type;
    dismissProgress();
    if (navTableVw())
        navTableVw()->reloadData();
}

// ---- Table ----

int EditAccountViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

// The counts must agree with rowAt: type 1 has only the new password and its confirmation, while
// other types and registration have three rows. The second section is the single confirm row.
int EditAccountViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    if (section != 0)
        return 1;
    if (!isRegisterMode() && m_accountModifyType == 1)
        return 2;
    return 3;
}

CGFloat EditAccountViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat EditAccountViewController::tableViewHeightForHeaderInSection(UITableView&, int) { return kHeaderHeight; }

std::shared_ptr<UIView> EditAccountViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    if (section != 0 || isRegisterMode())
        return nullptr;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    auto label = std::make_shared<UILabel>(CGRectMake(20, 0, 260, kHeaderHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(readableTextColor(SkinManager::helperViewTextColor()));
    label->setAdjustsFontSizeToFitWidth(true);
    label->setText(formatString("%@:%@", L("Current account"), storedText("username")));
    header->addSubview(label);
    return header;
}

// Maps a table row to its meaning. Registration and type 0 begin with the name, type 1 drops the
// first row, and any other type begins with the old password. For example, row 1 is NewPassword
// under type 2 but Confirmation under type 1. The remainder keeps the index inside the three-entry
// arrays.
EditAccountViewController::Row EditAccountViewController::rowAt(int row) const
{
    static constexpr Row withName[] = { Row::Name, Row::NewPassword, Row::Confirmation };
    static constexpr Row withOld[] = { Row::OldPassword, Row::NewPassword, Row::Confirmation };
    if (isRegisterMode() || m_accountModifyType == 0)
        return withName[row % 3];
    if (m_accountModifyType == 1)
        return row == 0 ? Row::NewPassword : Row::Confirmation;
    return withOld[row % 3];
}

// Returns a reference to the member, so that fillFieldCell can store a newly made field through
// it.
std::shared_ptr<UITextField>& EditAccountViewController::fieldOf(Row row)
{
    switch (row) {
    case Row::Name:
        return m_textField1;
    case Row::OldPassword:
        return m_textField2;
    case Row::NewPassword:
        return m_textField3;
    case Row::Confirmation:
        break;
    }
    return m_textField4;
}

std::shared_ptr<UITextField> EditAccountViewController::makeField(std::int32_t tag, bool secure)
{
    auto field = std::make_shared<UITextField>(kFieldFrame);
    field->setTag(tag);
    field->secureTextEntry = secure;
    field->autocapitalizationType = UITextAutocapitalizationType::None;
    field->autocorrectionType = UITextAutocorrectionType::No;
    field->setDelegate(this);
    return field;
}

std::shared_ptr<UITableViewCell> EditAccountViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    // Held as a copy, because removeFromSuperview changes the list that the loop would otherwise
    // be walking.
    const auto subviews = cell->contentView()->subviews();
    for (const auto& view : subviews) {
        const auto tag = view->tag();
        // A reused cell may have served another row, so its old field or button goes before the
        // new content is added; otherwise the two would overlap.
        if ((tag >= 100 && tag <= 103) || tag == kConfirmButtonTag)
            view->removeFromSuperview();
    }
    if (indexPath.section == 0)
        fillFieldCell(*cell, rowAt(indexPath.row));
    else
        fillConfirmCell(*cell);
    return cell;
}

void EditAccountViewController::fillFieldCell(UITableViewCell& cell, Row row)
{
    const bool registering = isRegisterMode();
    cell.setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell.setBackgroundColor(SkinManager::tableViewCellBgColor(static_cast<long>(row)));
    auto& label = *cell.textLabel();
    label.setBackgroundColor(UIColor::clearColor());
    label.setTextAlignment(UITextAlignment::Left);
    label.setFont(UIFont::boldSystemFontOfSize(18));
    label.setTextColor(SkinManager::scheduleTextColor());

    auto& field = fieldOf(row);
    // A modify form may have an old password field at tag 101, so the two fields below it move up
    // by one: new password 102 and confirmation 103, against 101 and 102 when registering.
    const std::int32_t modifyShift = registering ? 0 : 1;
    switch (row) {
    case Row::Name:
        if (!field) {
            field = makeField(kNameTag, false);
            // What the user types stays through reloads of the table.
            if (!registering)
                field->setText(storedText("username"));
        }
        label.setText(formatString("%@：", L("Account name")));
        field->returnKeyType = UIReturnKeyType::Next;
        if (registering)
            field->setPlaceholder(L("Please type account name"));
        break;
    case Row::OldPassword:
        if (!field)
            field = makeField(101, true);
        label.setText(formatString("%@：", L("Old password")));
        field->setPlaceholder(L("Please type password"));
        field->returnKeyType = UIReturnKeyType::Next;
        break;
    case Row::NewPassword:
        if (!field)
            field = makeField(101, true);
        // Set at every fill and not just on creation, because the same field can be kept while the
        // form changes from registering to modifying.
        field->setTag(101 + modifyShift);
        label.setText(formatString("%@：", L("New password")));
        field->setPlaceholder(L("Please type new password"));
        field->returnKeyType = UIReturnKeyType::Next;
        break;
    case Row::Confirmation:
        if (!field)
            field = makeField(102, true);
        field->setTag(102 + modifyShift);
        label.setText(formatString("%@：", L("Confirm password")));
        field->setPlaceholder(L("Please type new password"));
        field->returnKeyType = UIReturnKeyType::Done;
        break;
    }
    cell.contentView()->addSubview(field);
}

void EditAccountViewController::fillConfirmCell(UITableViewCell& cell)
{
    const std::string title = L(isRegisterMode() ? "Register account" : "Confirm modify");
    auto& label = *cell.textLabel();
    label.setBackgroundColor(UIColor::clearColor());
    label.setFont(UIFont::boldSystemFontOfSize(18));
    label.setTextColor(SkinManager::mainTextColor());
    label.setTextAlignment(UITextAlignment::Center);
    if (SkinManager::skinIndex() == kPinkSkin) {
        // The button shows the title, so the label is emptied to keep a reused cell from showing
        // it twice. The tag lets the clean-up find the button later.
        label.setText("");
        addSkinCellButton(cell, kConfirmButtonFrame, title, [this] { buttonTapped(); })->setTag(kConfirmButtonTag);
        return;
    }
    cell.setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell.setBackgroundColor(SkinManager::listViewCellBgColor());
    label.setText(title);
}

void EditAccountViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    // With the pink skin the button in the cell sends the request, so selecting the row does
    // nothing more.
    if (indexPath.section == 1 && SkinManager::skinIndex() != kPinkSkin)
        buttonTapped();
}

// ---- Keyboard and focus ----

void EditAccountViewController::textFieldDidBeginEditing(UITextField&)
{
    // A field moves only when the keyboard would cover it, and then no
    // further than it takes: a fixed offset per field would slide the
    // field just clicked from under the pointer, and the next click into
    // another field would land in this one.
    if (navTableVw())
        navTableVw()->scrollEditingRowToVisible(true);
}

// Return moves from the name or old password to the new password, then to the confirmation, and
// there submits. A field whose row has not been built yet is null, and focus then stays where it
// is.
bool EditAccountViewController::textFieldShouldReturn(UITextField& textField)
{
    if (&textField == m_textField4.get()) {
        buttonTapped();
    } else if (m_textField3 && (&textField == m_textField1.get() || &textField == m_textField2.get())) {
        m_textField3->becomeFirstResponder();
    } else if (m_textField4 && &textField == m_textField3.get()) {
        m_textField4->becomeFirstResponder();
    }
    return true;
}

void EditAccountViewController::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    endAllEditing();
    UINavViewController::touchesBegan(touches, event);
}

void EditAccountViewController::endAllEditing()
{
    for (const auto& field : { m_textField1, m_textField2, m_textField3, m_textField4 }) {
        if (field)
            field->resignFirstResponder();
    }
}

void EditAccountViewController::keyboardDidShow(const NSNotification&)
{
    if (!navTableVw())
        return;
    // The table shrinks first, because which rows count as visible depends on its height.
    navTableVw()->setFrame(kTableFrameWithKeyboard);
    navTableVw()->scrollEditingRowToVisible(true);
}

void EditAccountViewController::keyboardDidHide(const NSNotification&)
{
    auto& table = navTableVw();
    if (!table)
        return;
    table->setFrame(kTableFrame);
    // The offsets taken for editing may lie past the end of the rows once
    // the table is tall again; the rows come back down then.
    const CGFloat furthest = std::max<CGFloat>(0, table->contentSize().height - kTableFrame.size.height);
    // For example, content 500 high in a table 400 high allows an offset of at most 100, so 160 is
    // brought back to 100. Content shorter than the table gives a limit of 0.
    if (table->contentOffset().y > furthest)
        table->setContentOffset(CGPointMake(0, furthest), true);
}

// ---- Requests ----

void EditAccountViewController::buttonTapped()
{
    if (m_busy)
        return;
    if (isRegisterMode())
        registerAccount();
    else
        editAccountAndPassword();
}

void EditAccountViewController::registerAccount()
{
    for (const auto& field : { m_textField1, m_textField3, m_textField4 }) {
        if (field)
            field->resignFirstResponder();
    }
    const std::string name = m_textField1 ? m_textField1->text() : "";
    const std::string password = m_textField3 ? m_textField3->text() : "";
    const std::string confirmation = m_textField4 ? m_textField4->text() : "";
    if (const char* failed = failedAccountCheck(name, password, password, confirmation, false))
        return warn(failed);
    // The stored anonymous account is the one to name; before any
    // registration reached the server there is none, and one is made first.
    sendEdit("Register account", name, std::nullopt, md5Hex(password), "Register account success");
}

void EditAccountViewController::editAccountAndPassword()
{
    endAllEditing();
    const std::string storedName = storedText("username");
    // Without a stored name there is no account to modify, and the tap ends without a message.
    if (storedName.empty())
        return;
    std::string name = storedName;
    std::string oldPassword = storedText("password");
    // Type 0 takes the name from the form and the old password from the defaults. Type 1 takes
    // both from the defaults. Other types keep the stored name and need the old password typed.
    if (m_accountModifyType == 0)
        name = m_textField1 ? m_textField1->text() : "";
    else if (m_accountModifyType != 1)
        oldPassword = m_textField2 ? m_textField2->text() : "";
    const std::string password = m_textField3 ? m_textField3->text() : "";
    const std::string confirmation = m_textField4 ? m_textField4->text() : "";
    if (const char* failed = failedAccountCheck(name, oldPassword, password, confirmation, true))
        return warn(failed);
    // An empty new password is sent as empty, since md5Hex would turn it into a digest that looks
    // like a chosen password.
    sendEdit("Modify account info", name, oldPassword, password.empty() ? "" : md5Hex(password),
        "Modify account info success");
}

// An oldPassword of nullopt marks a registration: the account is ensured first and the stored
// password serves as the old one. The caller has already checked the input and that no request is
// running.
void EditAccountViewController::sendEdit(const std::string& progressKey, const std::string& name,
    const std::optional<std::string>& oldPassword, const std::string& newPassword, const std::string& successKey)
{
    auto* app = DaymarkAppDelegate::shared();
    auto manager = app ? app->accountManager() : nullptr;
    if (!manager)
        return warn("Unknown error");
    m_busy = true;
    showProgress(progressKey);
    auto self = std::static_pointer_cast<EditAccountViewController>(shared_from_this());
    // Everything is captured by value, because this function returns while the thread is still
    // working.
    NSThread::detachNewThread([self, manager, name, oldPassword, newPassword, successKey] {
        std::string result = oldPassword ? "ok" : manager->ensureAccount();
        // The edit is skipped when ensureAccount fails, and its result goes to editReplied as the
        // error. The stored password is read here, after ensureAccount, so that a password it has
        // just stored is the one used.
        if (result == "ok")
            result = manager->editAccount(name, oldPassword.value_or(storedText("password")), newPassword);
        dispatchMainAsync([self, result, successKey] { self->editReplied(result, successKey); });
    }, "EditAccount");
}

// Runs on the main thread. The busy flag and the progress alert are cleared before the result is
// examined, so each failure leaves the form ready for another try with its text intact.
void EditAccountViewController::editReplied(const std::string& result, const std::string& successKey)
{
    m_busy = false;
    dismissProgress();
    if (result == "exist")
        return warn("Username exist");
    if (result == "wrongpass")
        return warn("Wrong old password");
    if (result != "ok")
        return warn(AccountManager::failureMessageKey(result));

    if (auto token = defaults().stringForKey("device_token"); token && !token->empty()) {
        // Sent from its own thread to keep the main thread free; the success message does not wait
        // for it or depend on its outcome.
        NSThread::detachNewThread(
            [token = *token] { RemoteNotificationManager::defaultManager().registerUserToServerWithToken(token); },
            "push token registration");
    }
    // The destructor detaches only the alert held in m_shownAlert, so an earlier one must lose its
    // delegate before it is replaced.
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(successKey), this, L("Confirm"));
    m_shownAlert->setTag(kSuccessAlertTag);
    m_shownAlert->show();
    if (navTableVw())
        navTableVw()->reloadData();
    if (auto* app = DaymarkAppDelegate::shared())
        app->setShouldReloadMultiCalView(true);
}

void EditAccountViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int)
{
    // Only the success alert closes the screen.
    if (alertView.tag() != kSuccessAlertTag)
        return;
    alertView.setDelegate(nullptr);
    // Holds a reference until this method returns, in case leaving the screen drops the last other
    // one.
    auto keep = shared_from_this();
    back(nullptr);
}

// ---- Messages ----

void EditAccountViewController::warn(const std::string& messageKey)
{
    if (m_shownAlert && m_shownAlert->delegate() == this)
        m_shownAlert->setDelegate(nullptr);
    // Made without a delegate, so dismissing a warning leaves the user on the form.
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(messageKey), nullptr, L("Confirm"));
    m_shownAlert->show();
}

void EditAccountViewController::showProgress(const std::string& labelKey)
{
    m_progress = UISyncAlertView::initWithLabel(L(labelKey));
    m_progress->show();
}

void EditAccountViewController::dismissProgress()
{
    // Moving the pointer out empties m_progress before the alert is dismissed, so a repeated call
    // finds nothing to do.
    if (auto progress = std::move(m_progress))
        progress->dismissWithClickedButtonIndex(0, false);
}

}
