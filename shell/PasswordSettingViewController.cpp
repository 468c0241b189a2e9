/*
 * Runs the screen that sets, changes or removes the startup password. viewDidLoad reads the stored
 * value once, and this decides whether an old password field exists, how many field rows there are
 * and how the switch starts. The Confirm row, or the button one skin puts in it, leads to
 * setPasswordAction, which checks the fields, updates the user defaults and leaves the screen. A
 * refused entry shows an alert and returns before anything is written, so the user stays on the
 * screen and can correct it.
 */
#include "shell/PasswordSettingViewController.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/PasswordViewController.h"
#include "shell/SkinManager.h"
#include "shell/TableScreen.h"
#include "shell/TableCells.h"

namespace daymark {

namespace {

constexpr int kPinkSkin = 2;

}

void PasswordSettingViewController::registerScreen()
{
    // Registers a factory under the class name, so the screen can be created through the registry
    // without its type being known there.
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<PasswordSettingViewController>(); });
}

PasswordSettingViewController::~PasswordSettingViewController()
{
    // The switch, the fields and the table hold plain pointers to this controller, and cells or
    // other owners may keep them alive longer than it. The pointers are cleared here so that no
    // call reaches a destroyed object.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_cSwitch)
        m_cSwitch->setDelegate(nullptr);
    for (const auto& field : { m_oldPwdFld, m_pwdFld, m_confirmFld }) {
        // The fields are null if the view never loaded, and the old password field is also null
        // when no password was stored.
        if (field)
            field->setDelegate(nullptr);
    }
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void PasswordSettingViewController::loadView()
{
    loadRootView();
    addNavTable(kTableFrame);
}

std::shared_ptr<UITextField> PasswordSettingViewController::makeField() const
{
    auto field = std::make_shared<UITextField>(kFieldFrame);
    field->secureTextEntry = true;
    field->returnKeyType = UIReturnKeyType::Done;
    field->autocapitalizationType = UITextAutocapitalizationType::None;
    field->autocorrectionType = UITextAutocorrectionType::No;
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    // The method is const but the delegate has to be a mutable pointer, hence the cast. As
    // delegate, the controller closes the keyboard when Done is pressed.
    field->setDelegate(const_cast<PasswordSettingViewController*>(this));
    return field;
}

void PasswordSettingViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Set startup password"));

    // The shape is decided here, once, by what is stored now.
    auto stored = NSUserDefaults::standardUserDefaults().stringForKey(PasswordViewController::startupPasswordKey);
    // An empty stored string counts as no password, so m_pwdStr is left unset.
    if (stored && !stored->empty())
        m_pwdStr = *stored;

    m_cSwitch = std::make_shared<CustomSwitch>(CGRectMake(200, 12, CustomSwitch::size.width, CustomSwitch::size.height));
    m_cSwitch->setTag(kSwitchTag);
    // The switch starts on when a password is stored, so this has to come after the stored value
    // is read.
    m_cSwitch->setOn(hasStoredPassword());
    m_cSwitch->setDelegate(this);

    // Left null when there is no old password to prove; later code tests the pointer for this.
    if (hasStoredPassword())
        m_oldPwdFld = makeField();
    m_pwdFld = makeField();
    m_confirmFld = makeField();
    // Needs both new password fields to exist, since it uses them without a null check.
    letFieldsTakeTyping(m_cSwitch->isOn());
    fitTableToKeyboard(*this, kTableFrame, kTableFrameWithKeyboard);
}

int PasswordSettingViewController::numberOfSectionsInTableView(UITableView&)
{
    return SectionCount;
}

int PasswordSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The count has to agree with fieldOfRow: old, new and confirm with a stored password,
    // otherwise only new and confirm.
    if (section == FieldsSection)
        return hasStoredPassword() ? 3 : 2;
    return 1;
}

CGFloat PasswordSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

// Maps a row to its field and to the untranslated key of its label. With a stored password row 0
// is the old one, and rows 1 and 2 are lowered to 0 and 1, so the rest of the mapping is the same
// in both shapes.
std::pair<std::shared_ptr<UITextField>, std::string> PasswordSettingViewController::fieldOfRow(int row) const
{
    if (hasStoredPassword()) {
        if (row == 0)
            return { m_oldPwdFld, "Old password" };
        --row;
    }
    if (row == 0)
        return { m_pwdFld, "Startup password" };
    return { m_confirmFld, "Confirm password" };
}

std::shared_ptr<UITableViewCell> PasswordSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = dequeueBareCell(tableView, kCellIdentifier);
    auto& content = *cell->contentView();
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto& label = *cell->textLabel();
    label.setFont(UIFont::boldSystemFontOfSize(18));
    label.setBackgroundColor(UIColor::clearColor());
    label.setTextColor(SkinManager::scheduleTextColor());
    label.setTextAlignment(UITextAlignment::Left);
    // Starts the label empty, because the confirm row sets no label text when it holds a button
    // instead.
    label.setText("");

    switch (indexPath.section) {
    case SwitchSection:
        label.setText(L("Enable"));
        // The switch and the fields belong to the controller and are only placed into cells, so
        // their state and typed text do not depend on which cell shows them.
        content.addSubview(m_cSwitch);
        break;
    case FieldsSection: {
        auto [field, key] = fieldOfRow(indexPath.row);
        label.setText(formatString("%@：", L(key)));
        content.addSubview(field);
        break;
    }
    case ConfirmSection:
        configureConfirmCell(*cell);
        break;
    default:
        break;
    }
    return cell;
}

void PasswordSettingViewController::configureConfirmCell(UITableViewCell& cell)
{
    // This skin shows a button that runs the same action as selecting the row. Returning here
    // leaves out the selectable row look used by the other skins.
    if (SkinManager::skinIndex() == kPinkSkin) {
        addSkinCellButton(cell, kConfirmButtonFrame, L("Confirm"), [this] { setPasswordAction(); });
        return;
    }
    cell.setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell.setBackgroundColor(SkinManager::listViewCellBgColor());
    cell.textLabel()->setTextAlignment(UITextAlignment::Center);
    cell.textLabel()->setTextColor(SkinManager::mainTextColor());
    cell.textLabel()->setText(L("Confirm"));
}

void PasswordSettingViewController::tableViewDidSelectRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (indexPath.section != ConfirmSection)
        return;
    // Deselected first, because the action may show an alert or leave the screen.
    tableView.deselectRowAtIndexPath(indexPath, false);
    setPasswordAction();
}

void PasswordSettingViewController::switchValueChanged(CustomSwitch& sender)
{
    const bool on = sender.isOn();
    // The new password fields are unlocked before one of them is given the focus below.
    letFieldsTakeTyping(on);
    // Turning it off proves the old password first; without one stored
    // there is nothing to prove.
    if (on)
        m_pwdFld->becomeFirstResponder();
    else if (m_oldPwdFld)
        m_oldPwdFld->becomeFirstResponder();
}

// Locks or unlocks the two new password fields and explains the lock in their placeholder. The old
// password field is left out on purpose: it must take typing while the switch is off, since
// removing the password requires it.
void PasswordSettingViewController::letFieldsTakeTyping(bool on)
{
    for (const auto& field : { m_pwdFld, m_confirmFld }) {
        field->setUserInteractionEnabled(on);
        field->setPlaceholder(on ? std::string() : L("Turn Enable on first"));
    }
}

bool PasswordSettingViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

// Shows a warning under the localized key. Returning nothing lets setPasswordAction end with
// "return refuse(...)" in one statement.
void PasswordSettingViewController::refuse(const std::string& messageKey)
{
    UIAlertView::initWithTitle(L("Warning"), L(messageKey), nullptr, L("Confirm"))->show();
}

// Four cases follow from the stored password and the switch: stored and on changes it, stored and
// off removes it, none and on sets one, none and off only shows a notice. The checks run before
// any write, so a refusal leaves the stored value as it was.
void PasswordSettingViewController::setPasswordAction()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const bool on = m_cSwitch->isOn();
    const std::string& typed = m_pwdFld->text();
    if (hasStoredPassword()) {
        const std::string& old = m_oldPwdFld->text();
        // Asked for both when changing and when removing; the new password fields are looked at
        // only with the switch on.
        if (old.empty())
            return refuse("Please type old password");
        if (on) {
            if (typed.empty())
                return refuse("Please type password");
            if (m_confirmFld->text() != typed)
                return refuse("Two password not same");
        }
        // Compared last when changing, so that a mistyped new password is
        // reported first.
        if (!passwordMatches(old, *m_pwdStr))
            return refuse("Wrong old password");
        // What is stored is the hash of the typed text, not the text. Removing the key instead
        // makes the next viewDidLoad find no password and build the shorter form.
        if (on)
            defaults.setObject(Value(passwordHash(typed)), PasswordViewController::startupPasswordKey);
        else
            defaults.removeObjectForKey(PasswordViewController::startupPasswordKey);
        defaults.synchronize();
    } else if (on) {
        if (typed.empty())
            return refuse("Please type password");
        if (m_confirmFld->text() != typed)
            return refuse("Two password not same");
        defaults.setObject(Value(passwordHash(typed)), PasswordViewController::startupPasswordKey);
        defaults.synchronize();
    } else {
        // Nothing to set: the user is told so rather than left to guess
        // why no password is asked for at the next start.
        UIAlertView::initWithTitle(
            L("No startup password set"), L("Enable is off: no password was set"), nullptr, L("Confirm"))
            ->show();
    }
    // Reached after a change and also after the notice that nothing was set, but not after a
    // refusal. The keyboard is dismissed before the screen goes away.
    for (const auto& field : { m_oldPwdFld, m_pwdFld, m_confirmFld }) {
        if (field)
            field->resignFirstResponder();
    }
    // Without a navigation controller the screen stays, though any change has already been saved.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
