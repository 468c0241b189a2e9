/*
 * Runs the birthday list screen and the row helpers it shares with the second list. viewWillAppear
 * takes today's date, loads and sorts the birthdays, reloads the table and shows or removes the
 * empty-list picture; an import or a clear ends with the same reload. Rows are drawn from
 * m_allBirthdays by index, so a change to that list must be followed by a table reload. The import
 * runs on a worker thread that reaches the screen through blocks sent to the main thread, holding
 * a weak pointer in between.
 */
#include "plugins/birthday/BirthdayViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/birthday/AlertMessageManager.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/data/PluginDataManager.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kScreenHeight = 460;
constexpr CGFloat kHeaderHeight = 44;

std::shared_ptr<UILabel> rowLabel(const CGRect& frame, const std::string& text, CGFloat size, std::shared_ptr<UIColor> colour)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(size));
    label->setTextColor(std::move(colour));
    label->setText(text);
    return label;
}

std::shared_ptr<UIButton> headerButton(const char* image, const char* highlighted, const CGRect& frame)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setImage(UIImage::imageNamed(highlighted), UIControlStateHighlighted);
    return button;
}

}

// The extra row's index equals the number of birthdays, which is how the cell and selection
// methods recognise it. Three birthdays give 4 rows, six give 7, seven also give 7, and none give
// 0.
int BirthdayListRows::rowCount(std::size_t birthdays)
{
    const int count = static_cast<int>(birthdays);
    return count >= 1 && count <= 6 ? count + 1 : count;
}

int BirthdayListRows::daysUntilNextBirthday(BirthdayBase& birthday, NSDate today)
{
    // Calendar days between the two dates: a day of a daylight-saving
    // change counts as one, so tomorrow never reads as today.
    auto days = [&] { return differenceInDaysTo(getDatePart(today), getDatePart(*birthday.nextBirthdayDateTime)); };
    // Must come before the first count, which dereferences the optional date.
    if (!birthday.nextBirthdayDateTime)
        return kNoNextBirthdayDays;
    int count = days();
    if (count < 0) {
        birthday.nextBirthdayDateTime = birthday.calculateNextBirthday();
        if (!birthday.nextBirthdayDateTime)
            return kNoNextBirthdayDays;
        // The lambda holds the birthday by reference, so this second call counts to the date just
        // stored.
        count = days();
    }
    return count;
}

// Days 0, 1 and 2 read as words; from 3 on the number is large and its suffix small, so 15 shows
// as 15天后. A birthday without a next date arrives as 10000 and is drawn as that number.
std::string BirthdayListRows::badgeMarkup(int days)
{
    switch (days) {
    case 0:
        return "<b><font size=24 color=white>今天</font></b>";
    case 1:
        return "<b><font size=24 color=white>明天</font></b>";
    case 2:
        return "<b><font size=24 color=white>后天</font></b>";
    default:
        return formatString("<b><font size=24 color=white>%d</font><font size=12 color=white>天后</font></b>", days);
    }
}

// Red for 0 or less, blue for 1 to 30, green from 31, which takes in the 10000 used when there is
// no next birthday.
const char* BirthdayListRows::badgeImageName(int days)
{
    if (days <= 0)
        return "birthday_list_remain_days_red.png";
    return days <= kBlueBadgeDays ? "birthday_list_remain_days_blue.png" : "birthday_list_remain_days_green.png";
}

std::string BirthdayListRows::nameLine(const BirthdayBase& birthday)
{
    const std::string name = birthday.name.value_or("");
    if (birthday.ignoreYear)
        return name;
    return formatString("%@ %@", name, birthday.getAgeDisplay());
}

// The blank row uses this cell as it is, while fillCell adds a button for a birthday. Selection
// style None removes the highlight, not the selection call, so a tap on the blank row still
// reaches the table's delegate.
std::shared_ptr<UITableViewCell> BirthdayListRows::listCell(UITableView&)
{
    // Rebuilt each time: a row's views depend on the birthday's state.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "birthday cell");
    cell->setBackgroundColor(UIColor::clearColor());
    cell->contentView()->setBackgroundColor(UIColor::clearColor());
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    return cell;
}

// The button covers the full width and 50 of the row's 52 points, which leaves a gap of 2 between
// rows. Labels and pictures are subviews of the button. No target is set here, so a caller that
// ignores the returned button gets a row that does nothing when tapped.
std::shared_ptr<UIButton> BirthdayListRows::fillCell(UITableViewCell& cell, BirthdayBase& birthday, NSDate today)
{
    const int days = daysUntilNextBirthday(birthday, today);
    UIView& content = *cell.contentView();
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 50));
    button->setBackgroundImage(UIImage::imageNamed("birthday_list_item.png"), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed("birthday_list_item_selected.png"), UIControlStateHighlighted);
    button->setTag(static_cast<std::int32_t>(birthday.ID));
    content.addSubview(button);

    button->addSubview(rowLabel(CGRectMake(12, 5, 200, 22), nameLine(birthday), 14, rgb(94, 122, 122)));
    auto dot = std::make_shared<UIImageView>(CGRectMake(12, 33, 8, 8));
    dot->setImage(UIImage::imageNamed("birthday_red_icon.png"));
    button->addSubview(dot);
    button->addSubview(rowLabel(CGRectMake(24, 27, 180, 20), birthday.getBirthdayDisplay(), 12, birthdayGreyColor()));

    auto badge = std::make_shared<UIImageView>(CGRectMake(228, 0, 92, 50));
    badge->setImage(UIImage::imageNamed(badgeImageName(days)));
    button->addSubview(badge);
    // Works out at x 204, y 7, 108 by 36: it starts 24 points left of the badge, which gives long
    // numbers room, and its right-aligned text ends at x 312, 8 points inside the screen edge.
    auto text = std::make_shared<UIRichTextLabel>(CGRectMake(228 - 24, 10 - 3, 92 + 24 - 8, 36));
    text->setBackgroundColor(UIColor::clearColor());
    text->setTextAlignment(UITextAlignment::Right);
    text->setText(badgeMarkup(days));
    button->addSubview(text);
    return button;
}

// Without a navigation controller nothing is pushed and the birthday passed in is dropped.
void BirthdayListRows::pushEditor(UINavigationController* navigation, std::shared_ptr<Birthday> birthday)
{
    if (!navigation)
        return;
    auto editor = std::make_shared<BirthdayDetailViewController>();
    editor->setBirthday(std::move(birthday));
    navigation->pushViewController(editor, true);
}

// The caller owns the popover and has to keep the result, because letting it go destroys the
// popover. Both delegates are handed on without ownership, so they must outlive it; the two
// screens dismiss it in their destructors for that reason.
std::unique_ptr<PopoverController> BirthdayListRows::presentMenu(BirthdayMenuViewControllerDelegate& menuDelegate,
    PopoverControllerDelegate& popoverDelegate, const CGRect& from, UIView& inView)
{
    auto menu = std::make_shared<BirthdayMenuViewController>();
    menu->setDelegate(&menuDelegate);
    // Called for its effect: it loads the menu's view before the content size is asked for below.
    menu->view();
    auto popover = std::make_unique<PopoverController>(menu);
    popover->setDelegate(&popoverDelegate);
    popover->setPopoverContentSize(menu->contentSizeForViewInPopover());
    popover->presentPopoverFromRect(from, inView, PopoverArrowDirectionUp, true);
    return popover;
}

BirthdayViewController::BirthdayViewController()
    : m_today(getDatePart(NSDate::date()))
    , m_pluginDataManager(std::make_unique<PluginDataManager>())
{
}

// An open alert or popover refers to this screen without owning it, so both are detached here. The
// alert is unhooked only if it still points to this screen.
BirthdayViewController::~BirthdayViewController()
{
    if (auto alert = m_clearAlert.lock(); alert && alert->delegate() == this)
        alert->setDelegate(nullptr);
    if (m_menuCtrl)
        m_menuCtrl->dismissPopoverAnimated(false);
    // The worker's finishing block will find the screen gone and do nothing, so the progress view
    // has to be taken down here.
    if (m_importing)
        if (auto* app = DaymarkAppDelegate::shared())
            app->dismissProgressView();
}

void BirthdayViewController::registerScreen()
{
    // make_shared matters: the import calls shared_from_this, which needs an object owned by a
    // shared_ptr.
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<BirthdayViewController>(); });
}

// The header is added after the table and so lies above it. The button handlers capture this
// without owning it; a shared pointer there would form a cycle, since the screen holds the
// buttons.
void BirthdayViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("birthday_view_bg.jpg")));
    setView(root);

    m_tableVw = std::make_shared<UITableView>(
        CGRectMake(0, kHeaderHeight, 320, kScreenHeight - kHeaderHeight), UITableViewStyle::Plain);
    m_tableVw->setDataSource(this);
    m_tableVw->setDelegate(this);
    root->addSubview(m_tableVw);

    m_headerVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    m_headerVw->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("birthday_head_bg.jpg")));
    m_titleLabel = rowLabel(CGRectMake(80, 0, 160, kHeaderHeight), "生日", 20, UIColor::whiteColor());
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_headerVw->addSubview(m_titleLabel);
    m_backButton = headerButton("birthday_back.png", "birthday_back_hl.png", CGRectMake(0, 0, 44, 44));
    m_backButton->addTarget(this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_addBirthdayBtn = headerButton("birthday_add.png", "birthday_add_hl.png", CGRectMake(232, 0, 44, 44));
    m_addBirthdayBtn->addTarget(
        this, [this](UIControl&) { addBirthdayButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_menuButton = headerButton("birthday_menu.png", "birthday_menu_hl.png", CGRectMake(276, 0, 44, 44));
    m_menuButton->addTarget(this, [this](UIControl&) { showMenu(); }, UIControlEventTouchUpInside);
    for (const auto& button : { m_backButton, m_addBirthdayBtn, m_menuButton })
        m_headerVw->addSubview(button);
    root->addSubview(m_headerVw);
}

void BirthdayViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    m_tableVw->setBackgroundColor(UIColor::clearColor());
    m_tableVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}

void BirthdayViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // Renewed before the reload because fillCell counts the days from m_today. Left at yesterday's
    // value, a birthday tomorrow would read as 2 days away.
    m_today = getDatePart(NSDate::date());
    loadAllBirthday();
    m_tableVw->reloadData();
    showGuideIfEmpty();
}

// The picture is found by its tag, so repeated calls on an empty list add it once, and the first
// call after a birthday exists removes it.
void BirthdayViewController::showGuideIfEmpty()
{
    UIView& root = *view();
    auto guide = root.viewWithTag(BirthdayListRows::kGuideTag);
    if (!m_allBirthdays.empty()) {
        if (guide)
            guide->removeFromSuperview();
        return;
    }
    if (guide)
        return;
    auto picture = std::make_shared<UIImageView>(CGRectMake(0, -20, 320, 480));
    picture->setImage(UIImage::imageNamed("birthday_guid_cover.jpg"));
    picture->setTag(BirthdayListRows::kGuideTag);
    // Index 0 puts the picture behind the table. The table's background is clear and an empty list
    // has no rows, so the picture shows through.
    root.insertSubviewAtIndex(picture, 0);
}

// Replaces the list without touching the table; the methods here that call it reload the table
// right after.
void BirthdayViewController::loadAllBirthday()
{
    m_allBirthdays = BirthdayBase::listAllBirthdayBase();
    BirthdayListRows::sortByNextBirthday(m_allBirthdays);
}

void BirthdayViewController::back()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// m_menuCtrl doubles as the open flag, so a second tap while the menu is up does nothing. The view
// must also be in a window to present from.
void BirthdayViewController::showMenu()
{
    if (m_menuCtrl || !view()->window())
        return;
    m_menuCtrl = BirthdayListRows::presentMenu(*this, *this, kMenuAnchor, *view());
}

void BirthdayViewController::dismissMenu()
{
    if (!m_menuCtrl)
        return;
    m_menuCtrl->dismissPopoverAnimated(true);
    m_menuCtrl.reset();
}

// Takes the popover's own dismissal; without the reset showMenu would treat the menu as still
// open.
void BirthdayViewController::popoverControllerDidDismissPopover(PopoverController&) { m_menuCtrl.reset(); }

std::string BirthdayViewController::menuTitleForRow(int row)
{
    return row == 0 ? kImportTitle : row == 1 ? kClearTitle : "";
}

void BirthdayViewController::didSelectMenuAtRow(int row)
{
    dismissMenu();
    if (row == 0)
        importBirthdayFromAddressBook();
    else if (row == 1)
        cleanAllBirthday();
}

void BirthdayViewController::addBirthdayButtonWasTouchedUpInside()
{
    BirthdayListRows::pushEditor(navigationController(), nullptr);
}

// The birthday is read again from the store by its ID. If it is gone nothing opens; the check is
// needed because pushEditor takes nullptr as a request for a new birthday.
void BirthdayViewController::showBirthdayDetail(std::uint64_t birthdayId)
{
    auto birthday = Birthday::birthdayWithBirthdayId(birthdayId);
    if (birthday)
        BirthdayListRows::pushEditor(navigationController(), std::move(birthday));
}

void BirthdayViewController::importBirthdayFromAddressBook()
{
    // The progress alert covers the screen while a worker runs; this
    // guards the moment before it shows.
    if (m_importing)
        return;
    // Set before the thread starts and cleared on the main thread when the import finishes, so a
    // second request in between is ignored.
    m_importing = true;
    std::weak_ptr<BirthdayViewController> weak = std::static_pointer_cast<BirthdayViewController>(shared_from_this());
    NSThread::detachNewThread([weak] { importBirthdayFromAddressBookThread(weak); }, "birthday address book");
}

// Runs on the worker. The screen is locked just inside the blocks sent to the main thread, so the
// worker does not keep a closed screen alive. If the screen goes meanwhile, the import still runs
// to its end, without a result message.
void BirthdayViewController::importBirthdayFromAddressBookThread(std::weak_ptr<BirthdayViewController> screen)
{
    // With true the worker waits for this block, so the progress view is requested before the
    // import begins; the closing block passes false, as nothing follows it.
    performOnMainThread([screen] {
        if (auto self = screen.lock())
            self->importBirthdayFromAddressBookThreadWillStart();
    }, true);
    std::int32_t refused = 0;
    const int imported = PluginDataManager::importBirthdayFromAddressBook(&refused);
    performOnMainThread([screen, imported, refused] {
        if (auto self = screen.lock())
            self->importBirthdayFromAddressBookThreadDidFinish(imported, refused);
    }, false);
}

void BirthdayViewController::importBirthdayFromAddressBookThreadWillStart()
{
    if (auto* app = DaymarkAppDelegate::shared())
        app->showProgressView(kImportingText);
}

// Needs a loaded view, since it uses m_tableVw unchecked. The progress view is dismissed before
// the result alert is shown.
void BirthdayViewController::importBirthdayFromAddressBookThreadDidFinish(int imported, int refused)
{
    auto* app = DaymarkAppDelegate::shared();
    if (app)
        app->dismissProgressView();
    m_importing = false;
    loadAllBirthday();
    m_tableVw->reloadData();
    showGuideIfEmpty();
    // Birthdays the store could not take are said, with what to do.
    std::string message = formatString(kImportedFormat, std::to_string(imported));
    // With 12 imported and 3 refused, the sentence for 12 is followed by the clause for 3 in one
    // alert. The counts go in as strings because the formats use %@.
    if (refused > 0)
        message += formatString(kNotStoredFormat, std::to_string(refused));
    UIAlertView::initWithTitle("提示", message, nullptr, "确定")->show();
    if (imported > 0 && app)
        app->reloadAllPluginsDataOnViews();
}

// Deletes nothing itself: the clearing waits for button 0, 确定, in alertViewClickedButtonAtIndex.
// The alert is remembered weakly, so the destructor can unhook it without prolonging its life.
void BirthdayViewController::cleanAllBirthday()
{
    auto alert = UIAlertView::initWithTitle("提示", kClearQuestion, this, "确定", { "取消" });
    alert->setTag(kClearAlertTag);
    m_clearAlert = alert;
    alert->show();
}

void BirthdayViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() != kClearAlertTag || buttonIndex != 0)
        return;
    // A failed clear is reported, yet the reload below follows either way, so the list shows what
    // the store still holds.
    if (!m_pluginDataManager->removeAllBirthday())
        AlertMessageManager::defaultAlertMessageManager().showConfirmAlertMessage(AlertMessageManager::kNotClearedMessage);
    loadAllBirthday();
    m_tableVw->reloadData();
    showGuideIfEmpty();
    if (auto* app = DaymarkAppDelegate::shared())
        app->reloadAllPluginsDataOnViews();
}

int BirthdayViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return BirthdayListRows::rowCount(m_allBirthdays.size());
}

CGFloat BirthdayViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return BirthdayListRows::kRowHeight;
}

// The blank row's index equals the list size, so it gets the bare cell. A birthday's handler
// captures the ID and not the row, so it does not depend on the list's later order.
std::shared_ptr<UITableViewCell> BirthdayViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = BirthdayListRows::listCell(tableView);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (indexPath.row < 0 || row >= m_allBirthdays.size())
        return cell;
    auto button = BirthdayListRows::fillCell(*cell, *m_allBirthdays[row], m_today);
    // The whole row id, not the tag's 32 bits.
    button->addTarget(this, [this, id = m_allBirthdays[row]->ID](UIControl&) { showBirthdayDetail(id); },
        UIControlEventTouchUpInside);
    return cell;
}

void BirthdayViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Only the blank row is selectable: the birthday rows' buttons take
    // their touches.
    tableView.deselectRowAtIndexPath(indexPath, false);
    // With three birthdays this is row 3. From seven on rowCount adds no such row, and the
    // header's add button remains.
    if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) == m_allBirthdays.size())
        addBirthdayButtonWasTouchedUpInside();
}

}
