/*
 * Runs a birthday list that can be ordered by next birthday or by name, with a menu and an add
 * button below the table. Appearing, changing the order and clearing go through reloadBirthdays,
 * which refreshes the shared BirthdayDataManager, takes its list, sorts it if needed and updates
 * table and tip. Row drawing, the editor and the popover come from BirthdayListRows. The chosen
 * order and today's date are kept in the screen and must be set before the reload that uses them.
 */
#include "plugins/birthday/BirthdayViewController2.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/birthday/AlertMessageManager.h"
#include "plugins/birthday/BirthdayDataManager.h"
#include "plugins/birthday/BirthdayImportViewController.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "shell/NavHeaderView.h"
#include "social/NamePinyin.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kListScreenHeight = 460;
constexpr CGFloat kListHeaderHeight = 48;
// Centred, as 52 + 216 + 52 = 320. loadView derives the table's height from this frame, so moving
// the button up or down resizes the table.
constexpr CGRect kAddButtonFrame { { 52, 408 }, { 216, 44 } };
constexpr CGFloat kAddTitleHeight = 36;

// The index is the menu row. didSelectMenuAtRow switches on the same numbers by name, so a row
// added or moved here has to change in the enum as well.
constexpr const char* kMenuKeys[BirthdayViewController2::MenuRowCount] = {
    "Birthday_Import",
    "Birthday_Create",
    "Birthday_Delete",
    "Birthday_SortByDate",
    "Birthday_SortByName",
    "Birthday_Alarm",
};

// Names in the order of their pinyin, then of the names themselves.
void sortByPinyin(BirthdayList& birthdays)
{
    // The running app's calendar manager is preferred; the default one serves when there is no app
    // delegate or it has no manager.
    const CalendarManager* store = &CalendarManager::defaultManager();
    if (auto* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        store = app->calendarManager().get();
    PinyinDictionary dictionary = store->getPinyinDict();
    // Has to precede the sort, whose comparator dereferences nameInPinyin unchecked. The items are
    // changed in place, and a missing name counts as empty text.
    for (const auto& birthday : birthdays)
        birthday->nameInPinyin = pinyinOfName(birthday->name.value_or(""), dictionary, store);
    std::stable_sort(birthdays.begin(), birthdays.end(), [](const auto& a, const auto& b) {
        // The pairs compare pinyin first and the name on a tie; stable_sort leaves birthdays equal
        // in both in the order they came in.
        return std::pair(*a->nameInPinyin, a->name.value_or("")) < std::pair(*b->nameInPinyin, b->name.value_or(""));
    });
}

}

BirthdayViewController2::BirthdayViewController2()
    : m_today(getDatePart(NSDate::date()))
{
    // Set in the constructor, so it is in place before loadView runs.
    setNav_Header_Type(NavHeaderView::Birthday);
}

// An alert or menu still open refers to this screen, so both are detached before it goes.
BirthdayViewController2::~BirthdayViewController2()
{
    if (auto alert = m_clearAlert.lock(); alert && alert->delegate() == this)
        alert->setDelegate(nullptr);
    if (m_menuCtrl)
        m_menuCtrl->dismissPopoverAnimated(false);
}

void BirthdayViewController2::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<BirthdayViewController2>(); });
}

// The table is 408 - 8 - 48 = 352 high and ends at y 400, 8 points above the add button. The
// background picture has the button's frame and is added first, so it lies under the button.
void BirthdayViewController2::loadView()
{
    UINavViewController::loadView();
    auto table = addNavTable(
        CGRectMake(0, kListHeaderHeight, 320, kAddButtonFrame.origin.y - 8 - kListHeaderHeight));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);

    m_addBirthdayBtnBg = std::make_shared<UIImageView>(kAddButtonFrame);
    view()->addSubview(m_addBirthdayBtnBg);
    m_addBirthdayBtn = std::make_shared<UIButton>(kAddButtonFrame);
    m_addBirthdayBtn->addTarget(
        this, [this](UIControl&) { addBirthdayButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_addBirthdayBtn);
    m_menuButton = std::make_shared<UIButton>(CGRectMake(276, 2, 44, 44));
    m_menuButton->addTarget(this, [this](UIControl&) { showMenu(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_menuButton);
}

void BirthdayViewController2::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Birthday_Birthday", ""));
    if (auto header = headerVw())
        header->confirmBtn()->setHidden(true);
    m_menuButton->setImage(UIImage::imageNamed("birthday_menu.png"), UIControlStateNormal);
    m_menuButton->setImage(UIImage::imageNamed("birthday_menu_hl.png"), UIControlStateHighlighted);
    // Raises the menu button above its siblings in the root view, so that none of them covers it.
    view()->bringSubviewToFront(m_menuButton.get());

    // The round picture stretched into a pill behind the button.
    m_addBirthdayBtnBg->setImage(UIImage::imageNamed("birthday_add_bg.png")->stretchableImageWithLeftCapWidth(21, 21));
    m_addBirthdayBtn->setImage(UIImage::imageNamed("birthday_add.png"), UIControlStateNormal);
    m_addBirthdayBtn->setImage(UIImage::imageNamed("birthday_add_hl.png"), UIControlStateHighlighted);
    m_addBirthdayBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    // The top offset is (44 - 36) / 2 = 4. The label spans the whole button, so its text is
    // centred on the button and not on the space beside the left-aligned icon.
    auto title = std::make_shared<UILabel>(CGRectMake(
        0, (kAddButtonFrame.size.height - kAddTitleHeight) / 2, kAddButtonFrame.size.width, kAddTitleHeight));
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::boldSystemFontOfSize(14));
    title->setTextAlignment(UITextAlignment::Center);
    title->setText(NSLocalizedString("Birthday_Add", ""));
    m_addBirthdayBtn->addSubview(title);

    navTableVw()->setBackgroundColor(UIColor::clearColor());
}

void BirthdayViewController2::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // Taken before the reload, since the rows count their days from it.
    m_today = getDatePart(NSDate::date());
    // Each appearance: a birthday added, changed or imported above shows.
    reloadBirthdays();
}

// Sorting by name works on this screen's own list; in the other order the list stays as the
// manager delivers it. The table is checked because an order can be set before the view is loaded.
void BirthdayViewController2::reloadBirthdays()
{
    BirthdayDataManager& shared = BirthdayDataManager::defaultBirthdayDataManager();
    shared.loadinitBirthdays();
    m_birthdays = shared.BirthdayArray();
    if (m_order == Order::Name)
        sortByPinyin(m_birthdays);
    if (const auto& table = navTableVw())
        table->reloadData();
    showTipIfEmpty();
}

void BirthdayViewController2::setOrder(Order order)
{
    // Remembered, so later reloads, such as the one on returning from the editor, keep the chosen
    // order.
    m_order = order;
    reloadBirthdays();
}

void BirthdayViewController2::showTipIfEmpty()
{
    // Calling view() would load the view just to look for the tip. Nothing is lost by leaving, as
    // viewWillAppear comes back here through reloadBirthdays.
    if (!isViewLoaded())
        return;
    UIView& root = *view();
    auto tip = root.viewWithTag(BirthdayListRows::kGuideTag);
    if (!m_birthdays.empty()) {
        if (tip)
            tip->removeFromSuperview();
        return;
    }
    if (tip)
        return;
    // Covers y 50 to 388, over the empty table but clear of the add button at 408, which stays in
    // reach while the tip is up.
    auto picture = std::make_shared<UIImageView>(CGRectMake(0, 50, 320, 338));
    picture->setImage(UIImage::imageNamed("birthday_tip.jpg"));
    picture->setTag(BirthdayListRows::kGuideTag);
    root.addSubview(picture);
}

void BirthdayViewController2::showMenu()
{
    if (m_menuCtrl || !view()->window())
        return;
    m_menuCtrl = BirthdayListRows::presentMenu(*this, *this, kMenuAnchor, *view());
}

void BirthdayViewController2::dismissMenu()
{
    if (!m_menuCtrl)
        return;
    m_menuCtrl->dismissPopoverAnimated(true);
    // Cleared so that showMenu can open the menu again; the delegate method below does the same
    // when the popover closes by itself.
    m_menuCtrl.reset();
}

void BirthdayViewController2::popoverControllerDidDismissPopover(PopoverController&) { m_menuCtrl.reset(); }

std::string BirthdayViewController2::menuTitleForRow(int row)
{
    // The range test guards the array index; a row outside it gets an empty title.
    return row >= 0 && row < MenuRowCount ? NSLocalizedString(kMenuKeys[row], "") : std::string();
}

// The menu is dismissed before the row is acted on. Import and Alarm do nothing without a
// navigation controller or when the registry returns no screen; Create relies on pushEditor's own
// check.
void BirthdayViewController2::didSelectMenuAtRow(int row)
{
    dismissMenu();
    auto* navigation = navigationController();
    switch (row) {
    case Import:
        if (auto screen = ViewControllerRegistry::shared().controllerWithClassName(
                BirthdayImportViewController::kClassName);
            screen && navigation)
            navigation->pushViewController(std::move(screen), true);
        break;
    case Create:
        addBirthdayButtonWasTouchedUpInside();
        break;
    case Delete: {
        auto alert = UIAlertView::initWithTitle("提示", BirthdayViewController::kClearQuestion, this, "确定", { "取消" });
        alert->setTag(kClearAlertTag);
        // Kept weakly for the destructor. The clearing itself waits for button 0 in
        // alertViewClickedButtonAtIndex.
        m_clearAlert = alert;
        alert->show();
        break;
    }
    case SortByDate:
        setOrder(Order::NextBirthday);
        break;
    case SortByName:
        setOrder(Order::Name);
        break;
    case Alarm:
        if (auto screen = ViewControllerRegistry::shared().controllerWithClassName(kAlarmScreenName); screen && navigation)
            navigation->pushViewController(std::move(screen), true);
        break;
    default:
        break;
    }
}

void BirthdayViewController2::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() != kClearAlertTag || buttonIndex != 0)
        return;
    // The reload below runs after a failure too, so the list shows what is still stored.
    if (!PluginDataManager().removeAllBirthday())
        AlertMessageManager::defaultAlertMessageManager().showConfirmAlertMessage(AlertMessageManager::kNotClearedMessage);
    reloadBirthdays();
    if (auto* app = DaymarkAppDelegate::shared())
        app->reloadAllPluginsDataOnViews();
}

void BirthdayViewController2::addBirthdayButtonWasTouchedUpInside()
{
    BirthdayListRows::pushEditor(navigationController(), nullptr);
}

void BirthdayViewController2::showBirthdayDetail(std::uint64_t birthdayId)
{
    // A birthday deleted in the meantime opens nothing, whereas passing the null on would open the
    // editor for a new one.
    if (auto birthday = Birthday::birthdayWithBirthdayId(birthdayId))
        BirthdayListRows::pushEditor(navigationController(), std::move(birthday));
}

int BirthdayViewController2::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return BirthdayListRows::rowCount(m_birthdays.size());
}

CGFloat BirthdayViewController2::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return BirthdayListRows::kRowHeight;
}

std::shared_ptr<UITableViewCell> BirthdayViewController2::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = BirthdayListRows::listCell(tableView);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // rowCount can give one row more than there are birthdays: with four, row 4 ends here and
    // stays a plain cell.
    if (indexPath.row < 0 || row >= m_birthdays.size())
        return cell;
    auto button = BirthdayListRows::fillCell(*cell, *m_birthdays[row], m_today);
    // The ID is copied into the handler, so the tap does not depend on m_birthdays, which a reload
    // replaces.
    button->addTarget(this, [this, id = m_birthdays[row]->ID](UIControl&) { showBirthdayDetail(id); },
        UIControlEventTouchUpInside);
    return cell;
}

}
