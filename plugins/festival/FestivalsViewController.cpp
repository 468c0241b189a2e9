/*
 * Shows the current year's festival items by month and lets a drop-down narrow them to one pack.
 * Each appearance rebuilds the pack list first, as that step also sets the current category, and
 * then that category's items. The items sit in a map keyed by month text and mKeys holds the same
 * keys in numeric order, so a list section is an index into mKeys and the two are rebuilt
 * together. The list and the drop-down share one set of table callbacks, which compare the table's
 * address with m_menuTableVw.
 */
#include "plugins/festival/FestivalsViewController.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FestivalDetailViewController.h"
#include "plugins/festival/FestivalSettingViewController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

#include <algorithm>
#include <optional>

namespace daymark {

namespace {

constexpr const char* kFestivalCellId = "festival item cell";
constexpr const char* kMenuCellId = "menu cell";
// This button and the drop-down are both centred on x = 160, the middle of the 320-point layout:
// 80 + 160 / 2 here, 81 + 158 / 2 in kMenuFrame.
constexpr CGRect kCategoryButtonFrame { { 80, 8 }, { 160, 32 } };
constexpr CGRect kMenuButtonFrame { { 262, 9 }, { 52, 30 } };

// ID 0 marks this entry: loadFestivalDataOfCategory and festivalCell test the number, not the
// pointer, since each appearance makes a new entry while currentCategory may still hold an earlier
// one.
std::shared_ptr<FestivalCategory> allPacksEntry()
{
    auto entry = std::make_shared<FestivalCategory>();
    entry->ID = 0;
    entry->name = FestivalsViewController::kAllPacksName;
    return entry;
}

// The list's ground, behind the rows and around the month headers.
std::shared_ptr<UIColor> festivalListGround() { return rgb(247, 245, 251); }

std::shared_ptr<UILabel> monthHeaderLabel(const CGRect& frame, const std::string& text)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->setTextColor(rgb(142, 94, 106));
    label->setShadowColor(UIColor::whiteColor());
    label->setShadowOffset(CGSizeMake(0, 1));
    label->setText(text);
    return label;
}

// A reused cell loses what its previous row put into it.
void clearCell(UITableViewCell& cell)
{
    UIView& content = *cell.contentView();
    // A copy, because removeFromSuperview changes the view's own list, which must not happen under
    // the loop.
    const auto children = content.subviews();
    for (const auto& child : children)
        child->removeFromSuperview();
    content.setBackgroundColor(UIColor::clearColor());
    cell.setBackgroundColor(UIColor::clearColor());
}

}

// The factory has to use std::make_shared: the touch handlers rely on weak_from_this, which is
// empty for a screen no shared_ptr owns, and taps would then do nothing.
void FestivalsViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<FestivalsViewController>(); });
}

FestivalsViewController::FestivalsViewController() = default;

FestivalsViewController::~FestivalsViewController()
{
    // The tables get the screen as a plain pointer, so one that outlives it would call into a
    // destroyed object. Both are null when loadView never ran.
    for (const auto& table : { m_tableVw, m_menuTableVw }) {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
}

void FestivalsViewController::loadView()
{
    UINavViewController::loadView();
    m_tableVw = addNavTable(kTableFrame);

    // Covers the whole 320 by 460 layout (the list ends at 48 + 412 = 460), so a tap outside the
    // open drop-down lands here and closes it.
    m_coverButton = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 460));
    m_menuBackground = std::make_shared<UIView>(kMenuFrame);
    m_menuBackgroundImageView = std::make_shared<UIImageView>(CGRectMake(0, 0, 158, 180));
    m_menuBackground->addSubview(m_menuBackgroundImageView);
    // Leaves 2 points of the 158 by 180 holder at each side (2 + 154 + 2) and 3 above and below (3
    // + 174 + 3). At 42 points a row, about four packs show at once.
    m_menuTableVw = std::make_shared<UITableView>(CGRectMake(2, 3, 154, 174), UITableViewStyle::Plain);
    m_menuTableVw->setDataSource(this);
    m_menuTableVw->setDelegate(this);
    m_menuTableVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_menuBackground->addSubview(m_menuTableVw);

    m_categoryButton = std::make_shared<UIButton>(kCategoryButtonFrame);
    m_categoryButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    m_menuButton = std::make_shared<UIButton>(kMenuButtonFrame);
    m_menuButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    m_menuButton->setTitle("设置", UIControlStateNormal);
}

void FestivalsViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    view()->setBackgroundColor(festivalListGround());
    m_tableVw->setBackgroundColor(UIColor::clearColor());
    m_tableVw->setSeparatorColor(rgb(232, 214, 220));
    folderMonth.clear();

    // The handlers hold the screen weakly: it owns the buttons and they own the handlers, so a
    // strong pointer would keep all of them alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto screen = [weak] { return std::static_pointer_cast<FestivalsViewController>(weak.lock()); };
    if (auto header = headerVw()) {
        header->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("festival_header_bg.jpg")));
        header->titleLbl()->setText({});
        for (const auto& button : { m_categoryButton, m_menuButton }) {
            button->setTitleColor(NavHeaderView::skinTitleColor(), UIControlStateNormal);
            header->addSubview(button);
        }
    }
    m_menuButton->setTag(kMenuButtonTag);
    m_categoryButton->setTag(kCategoryButtonTag);
    for (const auto& button : { m_categoryButton, m_menuButton }) {
        button->addTarget(this, [screen](UIControl& sender) {
            if (auto self = screen())
                self->showMenus(sender);
        }, UIControlEventTouchUpInside);
    }
    m_coverButton->addTarget(this, [screen](UIControl& sender) {
        if (auto self = screen())
            self->hideMenus(&sender);
    }, UIControlEventTouchUpInside);
    // Over the list and the header, so that the drop-down hangs from it.
    view()->addSubview(m_coverButton);
    // Added after the cover, so it lies in front and its rows get their taps.
    view()->addSubview(m_menuBackground);
    hideMenus(nullptr);
}

void FestivalsViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The order matters: this call makes currentCategory non-null, which the title line
    // dereferences, and the scroll further down needs the sections the data load builds.
    loadFestivalCategory();
    m_categoryButton->setTitle(currentCategory->name.value_or("") + " ▾", UIControlStateNormal);
    loadFestivalDataOfCategory(currentCategory);
    // The list opens at this month; coming back from a festival's pages
    // it stays where the user left it.
    if (!m_openedAtThisMonth) {
        m_openedAtThisMonth = true;
        scrollToThisMonth();
    }
}

void FestivalsViewController::scrollToThisMonth()
{
    // This month's section, else the next month that has festivals, else
    // the last one: the year's festivals that are still to come come first.
    const int month = getGregorianDate(getDatePart(NSDate::date())).month;
    // Starting from the last section covers the case of no match. With keys 2, 5 and 10, June
    // picks section 2, as 10 is the first key not below 6; November matches nothing and keeps
    // section 2 too. With no sections the value is -1 and nothing scrolls.
    int section = static_cast<int>(mKeys.size()) - 1;
    for (std::size_t i = 0; i < mKeys.size(); ++i) {
        if (std::stoi(mKeys[i]) >= month) {
            section = static_cast<int>(i);
            break;
        }
    }
    if (section < 0)
        return;
    const CGFloat top = m_tableVw->rectForSection(section).origin.y;
    // The largest offset that still fills the list: a content height of 1000 in a 412-point list
    // gives 588. Shorter content gives 0, not a negative offset.
    const CGFloat most = std::max<CGFloat>(0, m_tableVw->contentSize().height - m_tableVw->bounds().size.height);
    if (top <= most) {
        m_tableVw->setContentOffset(CGPointMake(0, top), false);
        return;
    }
    // A section too near the end to reach the top: the list shows its end,
    // every festival still to come whole in view, and stops where no row
    // lies half under the section header held at the top; the room that
    // takes below the last row is let to scroll.
    const CGFloat resting = restingOffsetFrom(most);
    // The added room is what the resting offset needs beyond the normal end: resting at 600 with
    // an end of 588 takes 12 points.
    UIEdgeInsets inset = m_tableVw->contentInset();
    inset.bottom = resting - most;
    m_tableVw->setContentInset(inset);
    m_tableVw->setContentOffset(CGPointMake(0, resting), false);
}

CGFloat FestivalsViewController::restingOffsetFrom(CGFloat least)
{
    // The section header at the top stays in place while the list scrolls:
    // a section's top, or where a row starts right below its section's
    // header, puts no row half under the header.
    std::optional<CGFloat> offset;
    // Keeps the smallest candidate that is not below least, whatever order they come in.
    const auto consider = [&](CGFloat at) {
        if (at >= least && (!offset || at < *offset))
            offset = at;
    };
    // For a section at 500 with a 46-point header and rows at 546, 596 and 646, the candidates are
    // 500, 500, 550 and 600, so a least of 588 gives 600. A folded section has no rows and offers
    // only its top.
    for (int s = 0; s < m_tableVw->numberOfSections(); ++s) {
        const CGFloat sectionTop = m_tableVw->rectForSection(s).origin.y;
        consider(sectionTop);
        const int rows = m_tableVw->numberOfRowsInSection(s);
        if (rows == 0)
            continue;
        const CGFloat header
            = m_tableVw->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, s)).origin.y - sectionTop;
        for (int r = 0; r < rows; ++r)
            consider(m_tableVw->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(r, s)).origin.y - header);
    }
    // When no candidate reaches least, least itself comes back and the caller's inset works out as
    // 0.
    return offset.value_or(least);
}

void FestivalsViewController::loadFestivalCategory()
{
    allCategories.clear();
    auto entry = allPacksEntry();
    allCategories.push_back(entry);
    for (auto& pack : FestivalDataManager::listAllInstalledFestival())
        allCategories.push_back(std::move(pack));
    // Only the first appearance picks the all-packs entry; later ones keep the user's choice,
    // which may be an object from an earlier list.
    if (!currentCategory)
        currentCategory = entry;
    m_menuTableVw->reloadData();
}

// A null category counts as the all-packs entry. The table is reloaded last, because its callbacks
// read both containers filled here.
void FestivalsViewController::loadFestivalDataOfCategory(const std::shared_ptr<FestivalCategory>& category)
{
    const std::int32_t year = getGregorianDate(getDatePart(NSDate::date())).year;
    FestivalDataManager::Categories packs;
    if (category && category->ID != 0)
        packs.push_back(category);
    else
        packs = FestivalDataManager::listAllInstalledFestival();

    currentCategoryItems.clear();
    for (const auto& pack : packs) {
        auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*pack);
        for (auto& item : manager->listAllFestivalItemsOfYear(year)) {
            // An item without a time has no month to go under, so it is left out; the sort below
            // then compares real times only.
            if (!item->time)
                continue;
            // A pack's day is the Beijing date it names, in every zone.
            const int month = getGregorianDate(localDateOfStoredDay(*item->time)).month;
            currentCategoryItems[std::to_string(month)].push_back(std::move(item));
        }
    }
    mKeys.clear();
    for (auto& [key, items] : currentCategoryItems) {
        mKeys.push_back(key);
        // Stable, so items with the same time keep the order in which their packs were read.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->time < b->time; });
    }
    // The map orders its keys as text, which puts 10, 11 and 12 before 2; this restores the
    // calendar's order. std::stoi cannot throw here, since each key came from std::to_string.
    std::sort(mKeys.begin(), mKeys.end(), [](const std::string& a, const std::string& b) { return std::stoi(a) < std::stoi(b); });
    m_tableVw->reloadData();
}

void FestivalsViewController::showMenus(UIControl& sender)
{
    currentMenu = sender.tag();
    // The settings button has no drop-down of its own: it pushes a screen and closes the drop-down
    // in case it is open.
    if (currentMenu == kMenuButtonTag) {
        showMoreFestivalCategory();
        hideMenus(nullptr);
        return;
    }
    m_menuBackground->setFrame(kMenuFrame);
    m_menuBackground->setBackgroundColor(UIColor::clearColor());
    m_menuBackgroundImageView->setImage(
        UIImage::imageWithContentsOfFile(NSBundle::mainBundle().resourcePath() + "/festival_category_selector_bg.png"));
    m_menuBackgroundImageView->setFrame(CGRectMake(0, 0, 158, 180));
    m_menuTableVw->setFrame(CGRectMake(2, 3, 154, 174));
    m_menuTableVw->setBackgroundColor(UIColor::clearColor());
    m_coverButton->setBackgroundColor(UIColor::clearColor());
    // hideMenus hides these three one by one, the table included, so showing the holder alone
    // would leave it without rows.
    for (const auto& shown : { std::static_pointer_cast<UIView>(m_menuBackground), std::static_pointer_cast<UIView>(m_coverButton),
             std::static_pointer_cast<UIView>(m_menuTableVw) })
        shown->setHidden(false);
    m_menuTableVw->reloadData();
}

void FestivalsViewController::hideMenus(UIControl*)
{
    m_coverButton->setHidden(true);
    m_menuTableVw->setHidden(true);
    m_menuBackground->setHidden(true);
}

void FestivalsViewController::showMoreFestivalCategory()
{
    // Without a navigation controller nothing happens. On return viewWillAppear reads the packs
    // again, so the list takes up what has changed.
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::make_shared<FestivalSettingViewController>(), true);
}

void FestivalsViewController::monthLabelWasTouchedUpInside(UIButton& sender)
{
    sender.setSelected(!sender.isSelected());
    // The tag gives the section back: 2014 - 2012 is section 2. Twelve months use tags 2012 to
    // 2023 at most, clear of the other tags. The range test covers a header made before the list
    // got shorter.
    const int section = sender.tag() - kMonthHeaderTag;
    if (section < 0 || section >= static_cast<int>(mKeys.size()))
        return;
    const std::string& key = mKeys[static_cast<std::size_t>(section)];
    // Folds go by month key, not section number, so May stays folded when another pack puts it in
    // a different place. Only the key's presence counts: unfolding has to erase the entry, as a
    // stored false would still read as folded.
    if (isFolded(key))
        folderMonth.erase(key);
    else
        folderMonth[key] = true;
    // The reload asks for the row count again, 0 for a folded month, and builds a new header with
    // the new state.
    m_tableVw->reloadSections({ section }, UITableViewRowAnimation::Automatic);
}

void FestivalsViewController::back(UIControl* sender)
{
    hideMenus(nullptr);
    UINavViewController::back(sender);
}

std::string FestivalsViewController::festivalMarkup(const FestivalItem& item)
{
    const std::optional<NSDate> day = item.time ? std::optional(localDateOfStoredDay(*item.time)) : std::nullopt;
    const std::string date = day ? fullStyleDateChinese(*day) : std::string();
    // Names come from downloaded packs: escaped, so that a "<" in one shows
    // as written instead of opening a tag.
    if (item.cat_id == kLunarPackId) {
        std::string lunar;
        // Worked out from the same converted date that is printed, so both name the same day. If
        // there is no lunar result, the text between the parentheses is empty.
        if (day) {
            if (auto lunarDay = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(*day))
                lunar = lunarDay->getLunarMonthDayString();
        }
        return formatString("<font size=19 color=#975A67>%@</font>   <font size=12 color=#7D696E>%@(%@)</font>",
            richTextEscape(item.name.value_or("")), date, lunar);
    }
    return formatString("<font size=19 color=#975A67>%@</font>   <font size=12 color=#7D696E>%@</font>",
        richTextEscape(stringByTrimmingWhitespaceAndNewlines(item.name.value_or(""))), date);
}

// Also the range check for callers that go on to index mKeys. The pointer leads into
// currentCategoryItems, so it is good only until the next load.
const std::vector<std::shared_ptr<FestivalItem>>* FestivalsViewController::itemsOfSection(int section) const
{
    if (section < 0 || section >= static_cast<int>(mKeys.size()))
        return nullptr;
    auto found = currentCategoryItems.find(mKeys[static_cast<std::size_t>(section)]);
    return found == currentCategoryItems.end() ? nullptr : &found->second;
}

int FestivalsViewController::numberOfSectionsInTableView(UITableView& tableView)
{
    return &tableView == m_menuTableVw.get() ? 1 : static_cast<int>(mKeys.size());
}

int FestivalsViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int section)
{
    if (&tableView == m_menuTableVw.get())
        return static_cast<int>(allCategories.size());
    const auto* items = itemsOfSection(section);
    // The null test has to come first: a non-null result proves that section is a valid index into
    // mKeys.
    if (!items || isFolded(mKeys[static_cast<std::size_t>(section)]))
        return 0;
    return static_cast<int>(items->size());
}

CGFloat FestivalsViewController::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath&)
{
    return &tableView == m_menuTableVw.get() ? kMenuRowHeight : kRowHeight;
}

CGFloat FestivalsViewController::tableViewHeightForHeaderInSection(UITableView& tableView, int)
{
    return &tableView == m_menuTableVw.get() ? 0 : kSectionHeaderHeight;
}

std::shared_ptr<UIView> FestivalsViewController::tableViewViewForHeaderInSection(UITableView& tableView, int section)
{
    const auto* items = itemsOfSection(section);
    if (&tableView == m_menuTableVw.get() || !items)
        return nullptr;
    const std::string& key = mKeys[static_cast<std::size_t>(section)];
    auto holder = std::make_shared<UIView>(CGRectMake(0, 0, 320, kSectionHeaderHeight));
    // Painted as the list's ground: a header held at the top hides the
    // rows that pass under it, in the room above and below its button too.
    holder->setBackgroundColor(festivalListGround());
    // Leaves 8 points of ground above the button and 7 below (46 - 8 - 31).
    auto button = std::make_shared<UIButton>(CGRectMake(0, 8, 320, 31));
    button->setBackgroundImage(UIImage::imageNamed("festival_month_unfolder_btn.png"), UIControlStateNormal);
    button->setBackgroundImage(UIImage::imageNamed("festival_month_folder_btn.png"), UIControlStateSelected);
    // Each reload makes a new button, so the state is taken from folderMonth; the selected picture
    // stands for a folded month.
    button->setSelected(isFolded(key));
    button->setTag(kMonthHeaderTag + section);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<FestivalsViewController>(weak.lock()))
            self->monthLabelWasTouchedUpInside(static_cast<UIButton&>(sender));
    }, UIControlEventTouchUpInside);
    button->addSubview(monthHeaderLabel(CGRectMake(15, 5, 80, 20), key + "月"));
    // Counts the month's items, not its visible rows, so a folded month still shows how many it
    // holds.
    button->addSubview(monthHeaderLabel(CGRectMake(270, 5, 25, 20), std::to_string(items->size())));
    holder->addSubview(button);
    return holder;
}

std::shared_ptr<UITableViewCell> FestivalsViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (&tableView == m_menuTableVw.get()) {
        // A negative row turns into a huge unsigned number, so the single upper test refuses it
        // too.
        const auto row = static_cast<std::size_t>(indexPath.row);
        return row < allCategories.size() ? menuCell(tableView, *allCategories[row]) : nullptr;
    }
    const auto* items = itemsOfSection(indexPath.section);
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (!items || row >= items->size())
        return nullptr;
    return festivalCell(tableView, *(*items)[row]);
}

std::shared_ptr<UITableViewCell> FestivalsViewController::festivalCell(UITableView& tableView, const FestivalItem& item)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kFestivalCellId);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kFestivalCellId);
    // A cell last used in the all-packs list may still carry a pack tag, which a single pack's row
    // must not show.
    clearCell(*cell);
    auto label = std::make_shared<UIRichTextLabel>(CGRectMake(15, 12, 280, 30));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(festivalMarkup(item));
    cell->contentView()->addSubview(label);
    // Added after the name label and so in front of it: the label runs to x = 295 (15 + 280),
    // while the tag's picture starts at 282.
    if (currentCategory && currentCategory->ID == 0)
        addPackTag(*cell->contentView(), item);
    return cell;
}

void FestivalsViewController::addPackTag(UIView& content, const FestivalItem& item)
{
    auto background = std::make_shared<UIImageView>(CGRectMake(282, -1, 24, 44));
    background->setImage(UIImage::imageNamed("festival_type_label_bg.png"));
    content.addSubview(background);
    // Two full-width characters at 11 points need 22, more than the 16 here, so with no line limit
    // such a text runs downwards, one character a line.
    auto tag = std::make_shared<UILabel>(CGRectMake(288, -5, 16, 40));
    tag->setTag(kPackTagTag);
    tag->setNumberOfLines(0);
    tag->setMinimumFontSize(9);
    tag->setFont(UIFont::boldSystemFontOfSize(11));
    tag->setTextColor(UIColor::whiteColor());
    tag->setShadowColor(UIColor::grayColor());
    tag->setShadowOffset(CGSizeMake(0, 1));
    tag->setBackgroundColor(UIColor::clearColor());
    // Looked up by the item's own cat_id, because currentCategory is the all-packs entry here. An
    // unknown pack leaves the text empty.
    auto pack = FestivalDataManager::getFestivalCategoryById(static_cast<std::int32_t>(item.cat_id));
    tag->setText(pack ? pack->label.value_or("") : std::string());
    content.addSubview(tag);
}

std::shared_ptr<UITableViewCell> FestivalsViewController::menuCell(UITableView& tableView, const FestivalCategory& category)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kMenuCellId);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kMenuCellId);
    clearCell(*cell);
    // With 6 points above it, the 30-point label is centred in the 42-point row.
    auto label = std::make_shared<UILabel>(CGRectMake(15, 6, 150, 30));
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(category.name.value_or(""));
    label->setFont(UIFont::boldSystemFontOfSize(16));
    // Light on the drop-down's dark picture.
    label->setTextColor(rgb(219, 182, 190));
    cell->contentView()->addSubview(label);
    return cell;
}

void FestivalsViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (&tableView == m_menuTableVw.get()) {
        if (row >= allCategories.size())
            return;
        currentCategory = allCategories[row];
        m_categoryButton->setTitle(currentCategory->name.value_or("") + " ▾", UIControlStateNormal);
        // The sections are rebuilt before the scroll, which reads mKeys and the table's geometry.
        // Each choice scrolls, whatever m_openedAtThisMonth says.
        loadFestivalDataOfCategory(currentCategory);
        scrollToThisMonth();
        hideMenus(nullptr);
        return;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto* items = itemsOfSection(indexPath.section);
    if (!items || row >= items->size())
        return;
    auto detail = std::make_shared<FestivalDetailViewController>();
    // Both are set before the push, so the page has them by the time it shows. The category may be
    // the all-packs entry and so need not be the item's own pack.
    detail->setFestivalItem((*items)[row]);
    detail->setFestivalCategory(currentCategory);
    if (auto* navigation = navigationController())
        navigation->pushViewController(detail, true);
}

}
