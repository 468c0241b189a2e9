/*
 * Shows one day's almanac in two tables, a single date row that asks the delegate for a date
 * picker and seven rows of almanac text, with a check box stored through AlmanacPlugin.
 * loadFromNib builds the tables and the text button, customInit adds the labels, row lists and
 * check box, and reload reads the record for currentDate and refreshes both tables. This object is
 * data source and delegate of both, so the table callbacks tell them apart by tag.
 */
#include "plugins/almanac/AlmanacView.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/almanac/AlmanacPlugin.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"
#include "views/CalendarMonthViewDelegate.h"

#include <algorithm>
#include <array>

namespace daymark {

namespace {

// Holds plain pointers to string literals, which lets the table below be constexpr and leaves
// nothing to free.
struct AlmanacRow {
    const char* key;
    const char* titleKey;
    const char* icon;
};

// The rows in order: almanac field, localised title, unskinned icon.
constexpr std::array<AlmanacRow, 7> kRows { {
    { "y", "Yi", "almanac_icon_green.png" },
    { "j", "Ji", "almanac_icon_red.png" },
    { "c", "Chong", "almanac_icon_pink.png" },
    { "s", "Sa", "almanac_icon_pink.png" },
    { "ch", "Cheng", "almanac_icon_pink.png" },
    { "zc", "Zheng Chong", "almanac_icon_pink.png" },
    { "ts", "Tai Shen", "almanac_icon_pink.png" },
} };

// Both tables can use one identifier because each cell is requested from the table that will show
// it.
const char* const kCellIdentifier = "Cell";

std::shared_ptr<UILabel> makeLabel(const CGRect& frame, std::shared_ptr<UIColor> color, CGFloat boldSize)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(std::move(color));
    label->setFont(UIFont::boldSystemFontOfSize(boldSize));
    return label;
}

}

std::shared_ptr<AlmanacView> AlmanacView::loadFromNib()
{
    auto page = std::make_shared<AlmanacView>();
    page->setBackgroundColor(UIColor::clearColor());

    page->dateBtnVw = std::make_shared<UITableView>(CGRectMake(10, 10, 300, kDateRowHeight));
    page->dateBtnVw->setTag(kDateTableTag);
    // The table is exactly as high as its one row, 50 points, so there is nothing to scroll to.
    page->dateBtnVw->setScrollEnabled(false);
    // The date table ends at 10 + 50 = 60, which leaves a gap of 6; this one ends at 366, 8 points
    // above the button.
    page->almanacVw = std::make_shared<UITableView>(CGRectMake(10, 66, 300, 300));
    page->almanacVw->setTag(kAlmanacTableTag);
    page->almanacVw->setBackgroundColor(UIColor::clearColor());
    page->almanacVw->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    for (const auto& table : { page->dateBtnVw, page->almanacVw }) {
        table->setDataSource(page.get());
        table->setDelegate(page.get());
        page->addSubview(table);
    }

    // Starts at 118, the right edge of checkboxFrame (82 + 36), with the same top and height, so
    // box and text read as one control. Move them together.
    page->showBtn = std::make_shared<UIButton>(CGRectMake(118, 374, 180, 36));
    page->showBtn->setTitle("在日历中显示黄历", UIControlStateNormal);
    page->showBtn->titleLabel()->setFont(UIFont::systemFontOfSize(14));
    page->showBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    // The page owns the button, so the action captures a raw pointer; a shared one would keep the
    // page alive through its own button.
    AlmanacView* self = page.get();
    page->showBtn->addTarget(
        self, [self](UIControl&) { self->showBtnTapped(); }, UIControlEventTouchUpInside);
    page->addSubview(page->showBtn);
    return page;
}

AlmanacView::AlmanacView(const CGRect& frame)
    : UIView(frame)
{
}

AlmanacView::~AlmanacView()
{
    m_delegate = nullptr;
    // The tables and the check box are shared objects that may outlive the page, so their raw
    // pointers back are cleared. They are null if the page was never laid out.
    for (const auto& table : { dateBtnVw, almanacVw }) {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
    if (checkbox)
        checkbox->setDelegate(nullptr);
}

// Needs the tables and button from loadFromNib. The day, labels and row lists are set before the
// closing reload, which draws from them.
void AlmanacView::customInit()
{
    dateBtnVw->setBackgroundColor(UIColor::clearColor());
    currentDate = NSDate::date();

    dateLbl = makeLabel(CGRectMake(15, 8, 270, 18), SkinManager::mainTextColor(), 16);
    lunarLbl = makeLabel(CGRectMake(15, 28, 270, 15), readableTextColor(SkinManager::helperTextColor()), 12);
    dateBtnVw->setSeparatorColor(SkinManager::tableViewSepColor());

    // The row count comes from labelArray, so without clearing, a second call would give fourteen
    // rows instead of seven.
    labelArray.clear();
    almanacNameArray.clear();
    for (const auto& row : kRows) {
        labelArray.emplace_back(row.key);
        almanacNameArray.push_back(NSLocalizedString(row.titleKey, ""));
    }

    std::vector<std::shared_ptr<UIImage>> images { SkinManager::skinImage("Tools/tool_almanac_checkedbox.png"),
        SkinManager::skinImage("Tools/tool_almanac_checkbox.png") };
    // The starting point for hasChangeConfig, read before the new box exists so that no tap can
    // have altered it.
    _origConf = AlmanacPlugin::defaultPlugin()->getShowOnCalendarValue();
    // A repeated call replaces the old box; left in place, it would lie under the new one in the
    // same frame.
    if (checkbox)
        checkbox->removeFromSuperview();
    checkbox = std::make_shared<CustomCheckbox>(checkboxFrame, images);
    checkbox->setDelegate(this);
    addSubview(checkbox);
    checkbox->setInitChecked(_origConf);

    // The skin's colour where it reads on the page; white was chosen for a
    // dark picture that this package draws light.
    showBtn->setTitleColor(readableTextColor(SkinManager::helperViewTextColor()), UIControlStateNormal);
    showBtn->setTitleColor(readableTextColor(SkinManager::helperViewTextColor()), UIControlStateHighlighted);
    reload();
}

void AlmanacView::reload()
{
    // Replaced before the table reloads, because row heights and texts are both looked up in this
    // dictionary.
    almanacDict = CalendarManager::defaultManager().almanacDictionary(currentDate);
    almanacVw->reloadData();

    // If no lunar date can be worked out, its part is empty and the line still shows the date and
    // weekday.
    const std::optional<LunarDate> lunar = LunarCalendar().calcLunarDate(currentDate);
    const std::string lunarText = lunar ? lunar->getLunarMonthDayString() : std::string();
    // Both labels are null until customInit has made them, so an earlier reload skips their texts.
    if (dateLbl)
        dateLbl->setText(fullStyleDate(currentDate) + " " + lunarText + " " + ChineseWeekdayStr(currentDate));
    if (lunarLbl) {
        const DateInformation day = dateInformation(currentDate);
        lunarLbl->setText(LunarDate::updateLunarYearData(currentDate) + NSLocalizedString("Year", "") + " "
            + LunarDate::updateLunarMonthData(day.year, day.month, day.day) + " "
            + LunarDate::updateLunarDayData(day.year, day.month, day.day));
    }
    dateBtnVw->reloadData();
}

// Compares states, not taps: a box found on, switched off and then on again counts as unchanged.
// Without a box the answer is false.
bool AlmanacView::hasChangeConfig() const
{
    return checkbox && checkbox->checked() != _origConf;
}

void AlmanacView::showBtnTapped()
{
    if (checkbox)
        checkbox->setChecked(!checkbox->checked());
}

void AlmanacView::checkboxValueChanged(CustomCheckbox& sender)
{
    // Leaves _origConf alone, so hasChangeConfig keeps comparing with the state found at the start
    // and not with the last one stored.
    AlmanacPlugin::defaultPlugin()->setShowOnCalendarValue(sender.checked());
}

// Used for both measuring and drawing a row, so the two work on the same text. A bad row or an
// absent field gives an empty string.
std::string AlmanacView::almanacText(int row) const
{
    if (row < 0 || row >= int(labelArray.size()))
        return {};
    auto found = almanacDict.find(labelArray[row]);
    return found == almanacDict.end() ? std::string() : found->second.stringValue();
}

// The wrapping width matches the text label's: 300 - 70 = 230 points. An empty or single short
// line takes the minimum, 22 + 10 = 32; a text measured at 60 points gives a row of 70.
CGFloat AlmanacView::almanacRowHeight(int row)
{
    const std::string text = almanacText(row);
    CGFloat height = kMinTextHeight;
    if (!text.empty()) {
        const CGSize size = sizeWithFont(text, *UIFont::systemFontOfSize(16),
            CGSizeMake(almanacVw->frame().size.width - kTextInset, 2000), UILineBreakMode::WordWrap);
        height = std::max(size.height, kMinTextHeight);
    }
    return height + kRowPadding;
}

int AlmanacView::tableViewNumberOfRowsInSection(UITableView& tableView, int)
{
    if (tableView.tag() == kDateTableTag)
        return 1;
    // 0 before customInit has filled the list, 7 afterwards.
    return int(labelArray.size());
}

std::shared_ptr<UITableViewCell> AlmanacView::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    if (tableView.tag() == kDateTableTag)
        return dateCell(tableView);
    return almanacCell(tableView, indexPath.row);
}

std::shared_ptr<UITableViewCell> AlmanacView::dateCell(UITableView& tableView)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    // The labels are members whose text reload changes, so the cell is only their container.
    // Adding one that already has a parent moves it, as in UIKit, and makes no duplicate.
    for (const auto& label : { dateLbl, lunarLbl }) {
        if (label)
            cell->contentView()->addSubview(label);
    }
    return cell;
}

std::shared_ptr<UITableViewCell> AlmanacView::almanacCell(UITableView& tableView, int row)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    // A reused cell still holds the icon, title and text of its earlier row, which would show
    // through the new ones. The loop walks a copy, since each removal changes the cell's own list.
    const auto earlier = cell->contentView()->subviews();
    for (const auto& view : earlier)
        view->removeFromSuperview();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(UIColor::clearColor());
    // Guards the kRows lookup below; a row beyond the table gives a blank cell.
    if (row < 0 || row >= int(kRows.size()))
        return cell;

    auto icon = std::make_shared<UIImageView>(CGRectMake(15, 8, 40, 19));
    icon->setImage(UIImage::imageNamed(kRows[row].icon));
    cell->contentView()->addSubview(icon);

    // The white title lies on the icon: the icon spans 15 to 55 and the title 5 to 65, both
    // centred on 35. It must be added after the icon, or the icon would cover it.
    auto title = makeLabel(CGRectMake(5, 8, 60, 19), UIColor::whiteColor(), 14);
    title->setTextAlignment(UITextAlignment::Center);
    title->setText(row < int(almanacNameArray.size()) ? almanacNameArray[row] : std::string());
    cell->contentView()->addSubview(title);

    const CGFloat width = tableView.frame().size.width - kTextInset;
    // Takes its height from the same method as the row itself, so a wrapped text has the room that
    // was measured for it.
    auto text = makeLabel(CGRectMake(kTextInset, 1, width, almanacRowHeight(row)),
        readableTextColor(SkinManager::toolsContentTextColor()), 16);
    // Zero lifts the line limit, so long texts wrap instead of being cut to one line.
    text->setNumberOfLines(0);
    text->setLineBreakMode(UILineBreakMode::WordWrap);
    text->setText(almanacText(row));
    cell->contentView()->addSubview(text);
    return cell;
}

CGFloat AlmanacView::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (tableView.tag() == kDateTableTag)
        return kDateRowHeight;
    return almanacRowHeight(indexPath.row);
}

// Only the date row reacts. The highlight is cleared even without a delegate; with one, the
// current day is passed on as the picker's starting value.
void AlmanacView::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (tableView.tag() != kDateTableTag)
        return;
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (m_delegate)
        m_delegate->showPickerWithType(0, Value(currentDate));
}

}
