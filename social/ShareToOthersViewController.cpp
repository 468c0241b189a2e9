#include "social/ShareToOthersViewController.h"

#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/AddressBook.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "social/InitContactPinyinData.h"

namespace daymark {

namespace {

std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

bool sameList(const ShareToObjectList& a, const ShareToObjectList& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i] || !a[i]->isSameRecipient(*b[i]))
            return false;
    }
    return true;
}

}

ShareToOthersViewController::~ShareToOthersViewController()
{
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void ShareToOthersViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ShareToOthersViewController", [] { return std::make_shared<ShareToOthersViewController>(); });
}

void ShareToOthersViewController::setParams(bool phoneOnly, ShareRecipientsDelegate* parent)
{
    m_phoneOnly = phoneOnly;
    m_parent = parent;
    m_initial = parent ? parent->scheduleShareArray() : ShareToObjectList {};
}

void ShareToOthersViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    const CGFloat top = NavHeaderView::height;
    m_numberField = std::make_shared<UITextField>(CGRectMake(10, top + 7, 230, 30));
    m_numberField->setBorderStyle(UITextBorderStyle::RoundedRect);
    m_numberField->setPlaceholder("输入手机号码");
    root->addSubview(m_numberField);
    m_addBtn = std::make_shared<UIButton>(CGRectMake(250, top + 7, 60, 30));
    m_addBtn->setTitle("添加", UIControlStateNormal);
    m_addBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_addBtn->addTarget(this, [this](UIControl&) { addTypedNumber(); }, UIControlEventTouchUpInside);
    root->addSubview(m_addBtn);
    auto table = std::make_shared<UITableView>(
        CGRectMake(0, top + kInputHeight, 320, 460 - top - kInputHeight));
    table->setDataSource(this);
    table->setDelegate(this);
    root->addSubview(table);
    setNavTableVw(table);
}

void ShareToOthersViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Invite contacts"));
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<ShareToOthersViewController&>(self).confirmChoice(); },
        [](UIViewController& self) { static_cast<ShareToOthersViewController&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;
    loadRows();
}

void ShareToOthersViewController::loadRows()
{
    m_rows.clear();
    for (const auto& person : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate())) {
        const std::string name = InitContactPinyinData::getContactName(person);
        for (const auto& number : InitContactPinyinData::getPhonenums(person)) {
            auto contact = std::make_shared<ContactInfo>();
            contact->setFullname(name);
            contact->setPhoneNumber(number);
            m_rows.push_back({ contact, false, false });
        }
    }
    for (const auto& chosen : m_initial) {
        if (!chosen || chosen->objectType == ShareToObject::kFriend)
            continue;
        bool found = false;
        for (auto& row : m_rows) {
            ShareToObject probe;
            probe.objectType = row.typed ? ShareToObject::kTypedNumber : ShareToObject::kContact;
            if (row.typed)
                probe.showTitle = row.contact->phoneNumber;
            else
                probe.object = row.contact;
            if (probe.isSameRecipient(*chosen)) {
                row.checked = true;
                found = true;
            }
        }
        if (found)
            continue;
        // A chosen number no longer in the address book stays offered.
        auto contact = std::make_shared<ContactInfo>();
        if (auto known = chosen->contactObject()) {
            contact = known->clone();
            m_rows.push_back({ contact, false, true });
        } else {
            contact->setFullname(chosen->showTitle);
            contact->setPhoneNumber(chosen->showTitle);
            m_rows.push_back({ contact, true, true });
        }
    }
    if (navTableVw())
        navTableVw()->reloadData();
}

void ShareToOthersViewController::addTypedNumber()
{
    std::string number = m_numberField->text();
    std::erase(number, ' ');
    if (number.empty())
        return;
    auto contact = std::make_shared<ContactInfo>();
    contact->setFullname(number);
    contact->setPhoneNumber(number);
    m_rows.push_back({ contact, true, true });
    m_numberField->setText("");
    m_numberField->resignFirstResponder();
    navTableVw()->reloadData();
}

ShareToObjectList ShareToOthersViewController::chosenList() const
{
    ShareToObjectList list;
    for (const auto& chosen : m_initial) {
        if (chosen && chosen->objectType == ShareToObject::kFriend)
            list.push_back(chosen);
    }
    for (const auto& row : m_rows) {
        if (!row.checked)
            continue;
        auto item = std::make_shared<ShareToObject>();
        if (row.typed) {
            item->setObjectType(ShareToObject::kTypedNumber);
        } else {
            item->setObjectType(ShareToObject::kContact);
            item->setObject(row.contact);
        }
        item->setShowTitle(row.typed ? row.contact->phoneNumber : row.contact->fullname);
        list.push_back(std::move(item));
    }
    return list;
}

void ShareToOthersViewController::confirmChoice()
{
    ShareToObjectList list = chosenList();
    if (m_parent && !sameList(list, m_initial)) {
        m_parent->setScheduleShareArray(std::move(list));
        m_parent->didChangeContacts();
    }
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ShareToOthersViewController::cancel()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int ShareToOthersViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_rows.size());
}

CGFloat ShareToOthersViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> ShareToOthersViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Share To Others Cell");
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_rows.size())
        return cell;
    const Row& row = m_rows[static_cast<std::size_t>(indexPath.row)];
    cell->contentView()->addSubview(createDefaultLabel(
        CGRectMake(15, 4, 120, 36), 16, SkinManager::mainTextColor(), row.typed ? "手机号码" : row.contact->fullname));
    cell->contentView()->addSubview(
        createDefaultLabel(CGRectMake(140, 4, 140, 36), 15, SkinManager::mainTextColor(), row.contact->phoneNumber));
    cell->setAccessoryType(row.checked ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    return cell;
}

void ShareToOthersViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= m_rows.size())
        return;
    Row& row = m_rows[static_cast<std::size_t>(indexPath.row)];
    row.checked = !row.checked;
    if (auto cell = tableView.cellForRowAtIndexPath(indexPath))
        cell->setAccessoryType(row.checked ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
}

}
