// The repeat rule editor and its list of repeat kinds.

#include "editor/RepeatSettingViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/ChoiceViewControllers.h"
#include "editor/ScheduleTimeForm.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace daymark {

namespace {

// Both tables in this file, the rule rows and the list of kinds, ask for their cells under this
// one id.
constexpr const char* kCellID = "Settings View Cell";

// Splits a date in the current calendar down to the minute; seconds are not asked for and must not
// be read from the result.
NSDateComponents timeOf(NSDate date)
{
    return NSCalendar::currentCalendar().components(
        NSYearCalendarUnit | NSMonthCalendarUnit | NSDayCalendarUnit | NSHourCalendarUnit | NSMinuteCalendarUnit, date);
}

// The integer a text begins with; 0 when it begins with no number.
int intValue(const std::string& text) { return std::atoi(text.c_str()); }

// The text is judged by the number it begins with. Both ends count: "1" and "999" pass, "1000"
// fails, and an empty text or "abc" reads as 0 and fails.
bool inRange(const std::string& text)
{
    const int value = intValue(text);
    return value >= 1 && value <= 999;
}

// The buttons and fields of the rows share a thin border in the list's
// separator colour.
void outline(UIView& view)
{
    view.layer().setBorderWidth(1);
    view.layer().setBorderColor(SkinManager::listViewSepColor());
}

// Gives the look and the place; the caller adds the tap handler.
std::shared_ptr<UIButton> styledButton(const CGRect& frame)
{
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setBackgroundColor(UIColor::whiteColor());
    outline(*button);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    // Ten points of inset keep the left-aligned title off the border.
    button->setTitleEdgeInsets(UIEdgeInsetsMake(0, 10, 0, 0));
    button->setBackgroundImage(SkinManager::skinImage("btn_hl_bg.png"), UIControlStateHighlighted);
    return button;
}

// The tag lets the delegate tell the two fields apart when it answers for them. The delegate is a
// plain pointer, which the screen's destructor clears again.
std::shared_ptr<UITextField> styledField(const CGRect& frame, std::int32_t tag, UITextFieldDelegate* delegate)
{
    auto field = std::make_shared<UITextField>(frame);
    field->setTag(tag);
    field->setBackgroundColor(UIColor::whiteColor());
    outline(*field);
    // A blank left view keeps the text off the border.
    field->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 10, 27)));
    // A left view is hidden by default, so without this mode the blank one would give no margin.
    field->setLeftViewMode(UITextFieldViewMode::Always);
    field->setFont(UIFont::boldSystemFontOfSize(14));
    field->setDelegate(delegate);
    return field;
}

// The text stays on one line unless the caller changes the line count, as the summary and the
// alarm row do.
std::shared_ptr<UILabel> label(const CGRect& frame, CGFloat size, const std::string& text = "")
{
    auto result = std::make_shared<UILabel>(frame);
    result->setFont(UIFont::boldSystemFontOfSize(size));
    result->setBackgroundColor(UIColor::clearColor());
    result->setTextColor(SkinManager::mainTextColor());
    result->setText(text);
    return result;
}

}

// ---- Repeat editor -------------------------------------------------------------

RepeatSettingViewController::RepeatSettingViewController()
{
    // Runs parallel to kCodes: getRepeatIdx() turns a code into a position that is looked up here,
    // and the list of kinds uses one row number for both. A kind added to one must go into the
    // other at the same place, or names and codes drift apart and at() may throw.
    m_typeDescAry = { L("Non-repeated"), L("Stage schedule"), L("Every one or more day repeat"),
        L("Every one or more week repeat"), L("Every one or more month repeat"), L("Every one or more year repeat"),
        L("Lunar every one or more month repeat"), L("Lunar every one or more year repeat"), L("Every workday"),
        L("Every Monday Wednesday Friday"), L("Every Tuesday Thursday") };
    // The position of a text is the index of its flag in m_alarmIdxs, so the order of the seven
    // must not change by itself.
    m_alarmStrArr = { L("On time"), formatString(L("5%@"), L("Minute")), formatString(L("10%@"), L("Minute")),
        formatString(L("30%@"), L("Minute")), formatString(L("1%@"), L("Hour")), formatString(L("1%@"), L("Days")),
        formatString(L("3%@"), L("Days")) };
    // The controls exist from construction on, not from viewDidLoad, because rule values may be
    // set and titles reloaded before the view is loaded.
    makeControls();
}

// The notification handlers capture this screen, and the fields and the table point to it as their
// delegate. Cutting these ties here matters because cells share ownership of the fields, which can
// therefore outlive the screen.
RepeatSettingViewController::~RepeatSettingViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    for (const auto& field : { m_freqFld, m_countFld })
        field->setDelegate(nullptr);
    // There is no table if the view was never loaded.
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

// Registers further screens along with this one; among them is the alarm list, which a tap on the
// alarm row fetches by its class name.
void RepeatSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "RepeatSettingViewController", [] { return std::make_shared<RepeatSettingViewController>(); });
    RepeatTypeListViewController::registerScreen();
    CalendarSelectViewController::registerScreen();
    AlarmSelectViewController::registerScreen();
}

// Makes the controls once and keeps them in members. The table's cells merely borrow them, so
// typed text and check marks survive when a cell is recycled or the table is reloaded.
void RepeatSettingViewController::makeControls()
{
    m_typeBtn = styledButton(CGRectMake(100, 12, 180, 27));
    m_typeBtn->addTarget(this, [this](UIControl&) { showRepeatTypeView(true); }, UIControlEventTouchUpInside);
    m_freqFld = styledField(CGRectMake(100, 12, 50, 27), kFreqFldTag, this);
    // A valid start value: confirm() checks this field for kinds without a frequency row too, and
    // "1" lets them pass.
    m_freqFld->setText("1");
    m_freqLbl = label(CGRectMake(160, 12, 100, 27), 16);
    m_startTimeBtn = styledButton(CGRectMake(100, 12, 93, 27));
    m_startTimeLbl = label(CGRectMake(200, 12, 120, 27), 14);
    m_startTimeBtn->addTarget(this, [this](UIControl&) { startTimeBtnTapped(); }, UIControlEventTouchUpInside);
    m_stageEndTimeBtn = styledButton(CGRectMake(100, 12, 93, 27));
    m_stageEndTimeBtn->addTarget(this, [this](UIControl&) { stageEndTimeBtnTapped(); }, UIControlEventTouchUpInside);
    m_stageEndTimeLbl = label(CGRectMake(200, 12, 120, 27), 14);
    m_weekdayBtn = styledButton(CGRectMake(140, 12, 150, 27));
    m_weekdayBtn->addTarget(this, [this](UIControl&) { weekdayTimeBtnTapped(); }, UIControlEventTouchUpInside);
    // The tops line the 40-point check buttons up with the labels that the cell code puts at 12,
    // 58 and 105. The month buttons take theirs from the start of the same list.
    const std::array<CGFloat, 3> checkTops { 6, 52, 100 };
    for (std::size_t i = 0; i < m_endTimeCheckBtns.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(89, checkTops[i], 40, 40));
        // Tags 101, 102 and 103 stand for the end kinds 0, 1 and 2: never, after a count, at a
        // date. The tap handler gets the kind back by taking 101 off.
        button->setTag(static_cast<std::int32_t>(101 + i));
        button->setImage(SkinManager::checkboxBtnImage(), UIControlStateNormal);
        button->addTarget(this, [this](UIControl& sender) { endTimeCheckBtnTapped(sender.tag()); }, UIControlEventTouchUpInside);
        m_endTimeCheckBtns[i] = button;
    }
    for (std::size_t i = 0; i < m_monthCheckBtns.size(); ++i) {
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setFrame(CGRectMake(89, checkTops[i], 40, 40));
        // Tags start at 201: variant 0 repeats on the day of the month, variant 1 on the same
        // weekday of the month, such as the third Friday.
        button->setTag(static_cast<std::int32_t>(201 + i));
        button->setImage(SkinManager::checkboxBtnImage(), UIControlStateNormal);
        button->addTarget(this, [this](UIControl& sender) { monthCheckBtnTapped(sender.tag()); }, UIControlEventTouchUpInside);
        m_monthCheckBtns[i] = button;
    }
    m_countFld = styledField(CGRectMake(173, 59, 70, 27), kCountFldTag, this);
    // The date button follows the "At" label, whose text is wider in Chinese
    // than the room left for it.
    const CGFloat atWidth = std::ceil(sizeWithFont(L("At"), *UIFont::boldSystemFontOfSize(16)).width);
    // The label starts at 130, and 4 points separate it from the button. A text 20 wide would give
    // 154, so the least value of 156 holds; a text 40 wide moves the button to 174.
    m_endTimeBtn = styledButton(CGRectMake(std::max<CGFloat>(156, 130 + atWidth + 4), 108, 93, 27));
    m_endTimeBtn->addTarget(this, [this](UIControl&) { endTimeBoxTapped(); }, UIControlEventTouchUpInside);
    // Both handlers capture this screen without owning it, so they must be removed before it goes;
    // the destructor does that.
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification&) { keyboardDidShow(); });
    center.addObserver(this, UIKeyboardWillHideNotification, [this](const NSNotification&) { keyboardWillHide(); });
    m_summaryLbl = label(CGRectMake(100, 12, 200, 200), 16);
    // Zero means no limit on lines; reloadSummary() then fits the frame to the wrapped text.
    m_summaryLbl->setNumberOfLines(0);
    m_summaryLbl->setLineBreakMode(UILineBreakMode::WordWrap);
}

// Takes the tag, not the index: 101 gives the first button. A tag below 101 turns into a huge
// unsigned index, so at() throws for it just as for one too high.
const std::shared_ptr<UIButton>& RepeatSettingViewController::endTimeCheckBtn(int tag) const
{
    return m_endTimeCheckBtns.at(static_cast<std::size_t>(tag - 101));
}

// Works like endTimeCheckBtn(), with tags counted from 201.
const std::shared_ptr<UIButton>& RepeatSettingViewController::monthCheckBtn(int tag) const
{
    return m_monthCheckBtns.at(static_cast<std::size_t>(tag - 201));
}

void RepeatSettingViewController::loadView()
{
    loadRootView();
    // The same frame is put back by keyboardWillHide(), after the table was shortened for the
    // keyboard.
    addNavTable(kTableFrame);
}

void RepeatSettingViewController::viewDidLoad()
{
    // Set ahead of the base viewDidLoad, so that the flag already holds while that runs.
    setBSaveCancelModel(true);
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Repeat settings"));
    view()->setBackgroundColor(SkinManager::headerViewColor());
    navTableVw()->setBackgroundColor(SkinManager::listViewCellBgColor());
    navTableVw()->setSeparatorColor(SkinManager::listViewSepColor());
    if (auto header = headerVw()) {
        // A null target removes the handlers of this event whoever added them. The tap then runs
        // confirm() alone, which can refuse and keep the screen open.
        header->confirmBtn()->removeTarget(nullptr, UIControlEventTouchUpInside);
        header->confirmBtn()->addTarget(this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    }
    m_backFromRepeatTypeList = false;
    // Catches a style that was set before the view was loaded; setNav_Header_Type() relies on
    // this.
    if (nav_Header_Type() == NavHeaderView::Friend)
        applyFriendHeader();
}

// Acts on the friend style alone; other types are ignored and do not undo a friend style already
// applied.
void RepeatSettingViewController::setNav_Header_Type(std::int32_t type)
{
    if (type != NavHeaderView::Friend)
        return;
    // Must come before view() below, since loading runs viewDidLoad, which reads the type.
    UINavViewController::setNav_Header_Type(type);
    if (!isViewLoaded()) {
        view(); // viewDidLoad applies the style
        return;
    }
    applyFriendHeader();
}

// Sets fixed values and adds nothing, so running it again gives the same result. The background is
// changed even when there is no header.
void RepeatSettingViewController::applyFriendHeader()
{
    view()->setBackgroundColor(UIColor::colorWithRed(139 / 255.0, 173 / 255.0, 198 / 255.0, 1));
    auto header = headerVw();
    if (!header)
        return;
    header->setHeader_type(NavHeaderView::Friend);
    auto cancel = UIImage::imageNamed("friend_nav_cancel_btn.png");
    auto confirm = UIImage::imageNamed("friend_nav_confirm_btn.png");
    // The pressed state gets the same picture, so no image set earlier for that state shows during
    // a tap.
    for (auto state : { UIControlStateNormal, UIControlStateHighlighted }) {
        header->backBtn()->setImage(cancel, state);
        header->confirmBtn()->setImage(confirm, state);
    }
    CGRect frame = header->backBtn()->frame();
    frame.origin.x = 10;
    header->backBtn()->setFrame(frame);
}

// Steers a rule that has no kind yet. The first time, it pushes the list of kinds without
// animation, so the user lands there. If the user leaves the list without choosing, the flag is
// set and this screen pops itself as well. Once a kind is chosen the type is no longer 0, and the
// method stops early and shows the rows.
void RepeatSettingViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    if (m_repeatType != 0)
        return;
    // A new rule reads "Non-repeated" until a kind is chosen.
    loadAllBtnsTitle();
    // The flag is cleared before the pop, so it counts for one return; the next appearance without
    // a kind opens the list again.
    if (m_backFromRepeatTypeList) {
        m_backFromRepeatTypeList = false;
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(false);
        return;
    }
    showRepeatTypeView(false);
}

// Draws the controls from the fields as they stand and resets nothing, unlike repeatTypeChanged(),
// which puts the defaults of a new kind in place. Set the rule's values first.
void RepeatSettingViewController::initForEdit()
{
    reloadEndTimeCheckBtnsUI();
    reloadMonthCheckBtnsUI();
    loadAllBtnsTitle();
    reloadSummary();
}

// Position of the current code in kCodes, which is also the row in the list and the index of the
// name. An unknown code gives 0 and so reads as "Non-repeated".
std::int32_t RepeatSettingViewController::getRepeatIdx() const
{
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
        if (kCodes[i] == m_repeatType)
            return static_cast<std::int32_t>(i);
    }
    return 0;
}

// The list writes its choice straight into this screen through the pointer it gets here. It is
// also told the current row, which it marks and makes untappable.
void RepeatSettingViewController::showRepeatTypeView(bool animated)
{
    auto list = std::make_shared<RepeatTypeListViewController>();
    list->setRepeatScreen(this);
    list->setSelectedType(getRepeatIdx());
    if (auto* navigation = navigationController())
        navigation->pushViewController(list, animated);
}

// Runs when "Non-repeated" is picked in the list. It clears the repeat in the delegate's schedule
// directly, without confirm(). The list is on top at that moment, so the pop here removes the
// list; this screen then appears with type 0 and its flag set, and viewWillAppear() pops it too.
void RepeatSettingViewController::backToAddAndShowPicker()
{
    if (m_repeatDelegate) {
        Schedule& schedule = m_repeatDelegate->repeatSchedule();
        schedule.repeatType = Schedule::kRepeatNone;
        schedule.duration = 0;
        m_repeatDelegate->setShouldShowPicker(true);
    }
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// Puts the defaults of a newly chosen kind in place; m_repeatType must already hold the new code.
// What was entered for the former kind is lost, except that a span leaves frequency, end kind and
// weekdays as they were, since it shows none of them.
void RepeatSettingViewController::repeatTypeChanged()
{
    if (m_repeatType == Schedule::kRepeatSpan) {
        // Starts the span with an end one day after its start, so that the end does not lie before
        // it.
        m_endTime = dateByAddingDays(m_startTime, 1);
    } else {
        m_freqFld->setText("1");
        // Going through the tap handlers keeps the check marks, the count field and the date title
        // in step with the fields. They return at once if that choice is already set.
        endTimeCheckBtnTapped(101);
        monthCheckBtnTapped(201);
        // Weekdays of the former kind must not carry over into the new one.
        m_weekdayIdxs.fill(0);
        switch (m_repeatType) {
        case Schedule::kRepeatWorkdays:
            for (int i = 0; i < 5; ++i)
                setWeekdayIdx(true, i);
            break;
        case Schedule::kRepeatMonWedFri:
            for (int i : { 0, 2, 4 })
                setWeekdayIdx(true, i);
            break;
        case Schedule::kRepeatTueThu:
            for (int i : { 1, 3 })
                setWeekdayIdx(true, i);
            break;
        case Schedule::kRepeatWeekly:
            // Index 0 is Monday while the helper counts from 1: a start on a Wednesday gives 3 and
            // ticks index 2.
            setWeekdayIdx(true, weekdayWithMondayFirst(m_startTime) - 1);
            break;
        default:
            break;
        }
    }
    // Comes after the resets, because titles and summary are built from the fields set above.
    loadAllBtnsTitle();
    reloadSummary();
    // The kind decides which rows there are, so the whole table is rebuilt. Before the view is
    // loaded there is none.
    if (navTableVw())
        navTableVw()->reloadData();
}

// Tapping the option already chosen does nothing, which keeps a typed count or a picked date from
// being replaced by the defaults below. Tags outside 101 to 103 are ignored.
void RepeatSettingViewController::endTimeCheckBtnTapped(std::int32_t tag)
{
    const std::int32_t kind = tag - 101;
    if (kind < 0 || kind > 2 || kind == m_endTimeType)
        return;
    m_endTimeType = kind;
    // Five is offered as the first count. The other kinds empty the field, and confirm() then does
    // not check it.
    m_countFld->setText(kind == 1 ? "5" : "");
    if (kind == 2) {
        // 432000 seconds are five days, multiplied by the frequency: with a frequency of 2 the end
        // is offered ten days after the start. If the field holds no number the factor is 0 and
        // the end equals the start.
        m_endTime = m_startTime.dateByAddingTimeInterval(432000.0 * intValue(m_freqFld->text()));
        m_endTimeBtn->setTitle(fullStyleDate(m_endTime), UIControlStateNormal);
    } else {
        m_endTimeBtn->setTitle("", UIControlStateNormal);
    }
    reloadEndTimeCheckBtnsUI();
    reloadSummary();
}

void RepeatSettingViewController::reloadEndTimeCheckBtnsUI()
{
    // A negative kind means nothing is chosen yet, and the buttons keep the look they have.
    if (m_endTimeType < 0)
        return;
    for (std::size_t i = 0; i < m_endTimeCheckBtns.size(); ++i) {
        m_endTimeCheckBtns[i]->setImage(static_cast<std::int32_t>(i) == m_endTimeType ? SkinManager::checkedboxBtnImage()
                                                                                      : SkinManager::checkboxBtnImage(),
            UIControlStateNormal);
    }
    // The count can be typed only while "occur so many times" is the chosen end.
    m_countFld->setUserInteractionEnabled(m_endTimeType == 1);
}

// Tag 201 chooses the day of the month and 202 the weekday within the month; other tags and a
// repeated tap change nothing.
void RepeatSettingViewController::monthCheckBtnTapped(std::int32_t tag)
{
    const std::int32_t variant = tag - 201;
    if (variant < 0 || variant > 1 || variant == m_monthRepeatType)
        return;
    m_monthRepeatType = variant;
    reloadMonthCheckBtnsUI();
    reloadSummary();
}

void RepeatSettingViewController::reloadMonthCheckBtnsUI()
{
    if (m_monthRepeatType < 0)
        return;
    for (std::size_t i = 0; i < m_monthCheckBtns.size(); ++i) {
        m_monthCheckBtns[i]->setImage(static_cast<std::int32_t>(i) == m_monthRepeatType
                ? SkinManager::checkedboxBtnImage()
                : SkinManager::checkboxBtnImage(),
            UIControlStateNormal);
    }
}

// A new start is always accepted. For a span whose end would then lie before it, the end is moved
// instead: with an end on 8 May and a new start on 10 May at 09:00, the end becomes 11 May at
// 09:00. An all-day span compares and stores whole days. An end equal to the start is left alone.
void RepeatSettingViewController::confirmStartTime(NSDate start, bool allDay)
{
    m_isAllDay = allDay;
    if (m_repeatType == Schedule::kRepeatSpan) {
        if (allDay && getDatePart(start).timeIntervalSinceDate(getDatePart(m_endTime)) > 0)
            m_endTime = dateByAddingDays(getDatePart(start), 1);
        else if (!allDay && start.timeIntervalSinceDate(m_endTime) > 0)
            m_endTime = dateByAddingDays(start, 1);
    }
    m_startTime = start;
    loadAllBtnsTitle();
    reloadSummary();
}

// Unlike the start, an end that is too early is refused with a warning. The result tells the
// caller whether the picker may close.
bool RepeatSettingViewController::confirmStageEndTime(NSDate end, bool allDay)
{
    m_isAllDay = allDay;
    // All-day spans compare days alone, so start and end may share a day; timed ones compare the
    // full times, and an equal time passes.
    const bool early = allDay ? getDatePart(end).timeIntervalSinceDate(getDatePart(m_startTime)) < 0
                              : end.timeIntervalSinceDate(m_startTime) < 0;
    if (early) {
        showWarning(L("End time cant earlier than start time"));
        return false;
    }
    m_endTime = end;
    loadAllBtnsTitle();
    reloadSummary();
    return true;
}

// Compares whole days, so an end at an earlier hour of the starting day is accepted. False leaves
// the picker open for another choice.
bool RepeatSettingViewController::confirmEndTime(NSDate end)
{
    // The repeat cannot stop before the day it starts: such a rule would
    // be stored and never show.
    if (getDatePart(end).timeIntervalSinceDate(getDatePart(m_startTime)) < 0) {
        showWarning(L("End time cant earlier than start time"));
        return false;
    }
    m_endTime = end;
    m_endTimeBtn->setTitle(fullStyleDate(m_endTime), UIControlStateNormal);
    reloadSummary();
    return true;
}

// Writes the start in both calendars: the button carries the one the rule follows, the label
// beside it the other one with the time. For the lunar kinds the lunar date is on the button,
// otherwise the solar one. A date without a lunar form leaves its text empty.
void RepeatSettingViewController::loadAllBtnsTitle()
{
    m_typeBtn->setTitle(m_typeDescAry.at(static_cast<std::size_t>(getRepeatIdx())), UIControlStateNormal);
    const auto lunar = time_form::lunarDateOf(m_startTime);
    const auto time = timeOf(m_startTime);
    // Adds the time as in "09:05", with leading zeros, unless the rule is all-day.
    const auto withTime = [&](const std::string& text, const NSDateComponents& t) {
        return m_isAllDay ? text : formatString("%@ %02d:%02d", text, t.hour, t.minute);
    };
    const std::string lunarText = lunar ? lunar->getLunarMonthDayString() : "";
    if (m_repeatType == Schedule::kRepeatLunarMonthly || m_repeatType == Schedule::kRepeatLunarYearly) {
        m_startTimeBtn->setTitle(lunarText, UIControlStateNormal);
        m_startTimeLbl->setText(withTime(fullStyleDate(m_startTime), time));
    } else {
        m_startTimeBtn->setTitle(fullStyleDate(m_startTime), UIControlStateNormal);
        m_startTimeLbl->setText(withTime(lunarText, time));
    }
    if (m_repeatType == Schedule::kRepeatSpan) {
        m_stageEndTimeBtn->setTitle(fullStyleDate(m_endTime), UIControlStateNormal);
        const auto endLunar = time_form::lunarDateOf(m_endTime);
        m_stageEndTimeLbl->setText(withTime(endLunar ? endLunar->getLunarMonthDayString() : "", timeOf(m_endTime)));
    }
    loadWeekdayBtnTitle();
    // m_endTime can hold a date while another end is chosen; the title stays empty then, so that
    // the date does not seem to apply.
    m_endTimeBtn->setTitle(m_endTimeType == 2 ? fullStyleDate(m_endTime) : "", UIControlStateNormal);
}

// Builds the sentence in order: the kind with its frequency, the time unless all-day, the start
// date, then the end. It reads the two number fields as typed, without checking them, so the
// result can contain a number that confirm() would refuse.
std::string RepeatSettingViewController::summaryText() const
{
    const std::string n = m_freqFld->text();
    const auto start = timeOf(m_startTime);
    const auto lunar = time_form::lunarDateOf(m_startTime);
    std::string text;
    switch (m_repeatType) {
    case Schedule::kRepeatDaily:
        // Every day is every weekday: a daily rule names none.
        text = formatString(L("Every %@ day repeat"), n);
        break;
    case Schedule::kRepeatWeekly:
        text = formatString(L("Every %@ week repeat"), n);
        break;
    case Schedule::kRepeatMonthly:
        text = formatString(L("Every %@ month repeat"), n);
        // For a start on the 15th, variant 0 names day 15 and variant 1 the third weekday of its
        // sort, since days 15 to 21 are the third of each.
        if (m_monthRepeatType == 0)
            text += formatString(L("Day ordinal %d"), static_cast<int>(start.day));
        else if (m_monthRepeatType == 1)
            text += formatString(L("Ordinal %d weekday %@"), dayOfWeekInMonth(m_startTime), ChineseWeekdayStr(m_startTime));
        break;
    case Schedule::kRepeatYearly:
        text = formatString(L("Every %@ year repeat %d month %d day"), n, static_cast<int>(start.month), static_cast<int>(start.day));
        break;
    case Schedule::kRepeatLunarMonthly:
        text = formatString(L("Lunar every %@ month repeat %@"), n, lunar ? lunar->getLunarDayDisplay() : "");
        break;
    case Schedule::kRepeatLunarYearly:
        text = formatString(L("Lunar every %@ year repeat %@"), n, lunar ? lunar->getLunarMonthDayString() : "");
        break;
    case Schedule::kRepeatWorkdays:
        text = L("Every workday");
        break;
    case Schedule::kRepeatMonWedFri:
        text = L("Every Monday Wednesday Friday");
        break;
    case Schedule::kRepeatTueThu:
        text = L("Every Tuesday Thursday");
        break;
    case Schedule::kRepeatSpan:
        text = formatString("%@\n", L("Stage schedule"));
        break;
    default:
        break;
    }
    // A span has no frequency or end kind, so it gets its own lines and leaves here. Its times are
    // part of the two dates, not a separate piece.
    if (m_repeatType == Schedule::kRepeatSpan) {
        const auto show = [&](NSDate d) { return m_isAllDay ? fullStyleDate(d) : fullStyleDateTime(d); };
        text += formatString(L("From %@ begin"), show(m_startTime));
        text += "\n";
        text += formatString(L("To %@ end"), show(m_endTime));
        return text;
    }
    // The space is needed only after a phrase for the kind; with none, the time opens the text.
    if (!m_isAllDay)
        text += formatString(text.empty() ? "%02d:%02d" : " %02d:%02d", static_cast<int>(start.hour),
            static_cast<int>(start.minute));
    text += formatString(L("From %@ begin"), fullStyleDate(m_startTime));
    // An endless rule adds nothing here.
    if (m_endTimeType == 1)
        text += formatString(L("Occur %@ times to end"), m_countFld->text());
    else if (m_endTimeType == 2)
        text += formatString(L("To %@ end"), fullStyleDate(m_endTime));
    return text;
}

// Measures the text wrapped at 200 points and gives the label just that size, keeping its
// position. Call it after any change to a value that summaryText() reads, as nothing refreshes the
// label by itself.
void RepeatSettingViewController::reloadSummary()
{
    const std::string text = summaryText();
    m_summaryLbl->setText(text);
    const CGSize size = sizeWithFont(text, *m_summaryLbl->font(), CGSizeMake(200, 2000), m_summaryLbl->lineBreakMode());
    CGRect frame = m_summaryLbl->frame();
    frame.size = size;
    m_summaryLbl->setFrame(frame);
}

// The alert gets no delegate, so closing it triggers nothing here. The member keeps the last one
// shown.
void RepeatSettingViewController::showWarning(const std::string& message)
{
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), message, nullptr, L("Confirm"));
    m_shownAlert->show();
}

void RepeatSettingViewController::endEditing()
{
    m_freqFld->resignFirstResponder();
    m_countFld->resignFirstResponder();
}

// Ends editing, checks the numbers, hands the rule to the delegate and leaves. A failed check
// warns, returns false and leaves the screen open with the delegate untouched.
bool RepeatSettingViewController::confirm()
{
    endEditing();
    if (!inRange(m_freqFld->text())) {
        showWarning(L("Repeat frequency must be a number and between 1-999"));
        return false;
    }
    // The count field is empty for the other end kinds, so it is checked only when it is in use.
    if (m_endTimeType == 1 && !inRange(m_countFld->text())) {
        showWarning(L("Repeat count must be a number and between 1-999"));
        return false;
    }
    // Called before the pop, while this screen is still in place with its values.
    if (m_repeatDelegate)
        m_repeatDelegate->confirmRepeatSettings();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
    return true;
}

void RepeatSettingViewController::back(UIControl*) { cancel(); }

// Leaves without calling the delegate, so the changes made here are not handed over.
void RepeatSettingViewController::cancel()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// A number out of range keeps the keyboard up and the field in editing until it is corrected; the
// tag picks the matching warning. A good one closes the keyboard and goes into the summary.
bool RepeatSettingViewController::textFieldShouldReturn(UITextField& textField)
{
    if (textField.isFirstResponder()) {
        const bool count = textField.tag() == kCountFldTag;
        if (!inRange(textField.text())) {
            showWarning(count ? L("Repeat count must be a number and between 1-999")
                              : L("Repeat frequency must be a number and between 1-999"));
            return false;
        }
    }
    textField.resignFirstResponder();
    reloadSummary();
    return true;
}

// ---- Pickers ---------------------------------------------------------------------

void RepeatSettingViewController::loadWeekdayBtnTitle()
{
    // Monday comes first, in line with the indexes of m_weekdayIdxs: flags 0, 2 and 4 give
    // "一,三,五", and no flags an empty title.
    static constexpr std::array<const char*, 7> names { "一", "二", "三", "四", "五", "六", "日" };
    std::string title;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (m_weekdayIdxs[i])
            title += (title.empty() ? "" : ",") + std::string(names[i]);
    }
    m_weekdayBtn->setTitle(title, UIControlStateNormal);
}

// The common start of the three time pickers. It closes the keyboard and removes a picker still
// open, so that one at most is shown. The caller then sets mode and date, reloads, adds the view
// and stores the picker in m_timePicker.
std::shared_ptr<TimePickerViewController> RepeatSettingViewController::makeTimePicker()
{
    endEditing();
    if (m_timePicker)
        hideTimePicker();
    auto picker = std::make_shared<TimePickerViewController>();
    picker->delegate = this;
    // Asking for the view loads it, so that the switch set on the next line exists.
    picker->view();
    picker->allDaySwitch()->setOn(m_isAllDay);
    return picker;
}

// Opens in lunar mode for the two lunar kinds, provided the start has a lunar date, and in solar
// mode otherwise.
void RepeatSettingViewController::startTimeBtnTapped()
{
    auto picker = makeTimePicker();
    const bool lunarKind = m_repeatType == Schedule::kRepeatLunarMonthly || m_repeatType == Schedule::kRepeatLunarYearly;
    const auto lunar = time_form::lunarDateOf(m_startTime);
    if (lunarKind && lunar) {
        picker->lDate = std::make_shared<LunarDate>(*lunar);
        // An all-day rule has no time to pass on, so hour and minute keep the picker's own values.
        if (!m_isAllDay) {
            const auto time = timeOf(m_startTime);
            picker->hour = static_cast<std::int32_t>(time.hour);
            picker->min = static_cast<std::int32_t>(time.minute);
        }
        picker->isSolar = false;
    } else {
        picker->isSolar = true;
    }
    // Set in lunar mode as well, because confirmStartTimePicker() reads the result from the solar
    // picker in either mode.
    picker->solarPicker()->setDate(m_startTime);
    picker->reload();
    view()->addSubview(picker->view());
    picker->animationShowPicker();
    // The superview holds the picker's view but not the picker. This member keeps it alive and is
    // where the confirm methods find it.
    m_timePicker = picker;
}

void RepeatSettingViewController::stageEndTimeBtnTapped()
{
    auto picker = makeTimePicker();
    picker->isSolar = true;
    // This flag is what sets the span's end apart from a start picked in solar mode.
    picker->isStageEndTime = true;
    picker->solarPicker()->setDate(m_endTime);
    picker->reload();
    view()->addSubview(picker->view());
    picker->animationShowPicker();
    m_timePicker = picker;
}

// The first tap on the empty box fills in the proposed date and opens the picker on it; once the
// end is by date, a tap opens the picker on the date already chosen.
void RepeatSettingViewController::endTimeBoxTapped()
{
    // The empty box beside "At" answers too: it chooses the end by date as
    // its check button does, and then offers that date to change.
    if (m_endTimeType != 2)
        endTimeCheckBtnTapped(103);
    endTimeBtnTapped();
}

void RepeatSettingViewController::endTimeBtnTapped()
{
    auto picker = makeTimePicker();
    picker->isStarTime = false;
    picker->solarPicker()->setDate(m_endTime);
    picker->reload();
    view()->addSubview(picker->view());
    picker->animationShowPicker();
    m_timePicker = picker;
}

// A start is never refused, so the picker closes in any case, unlike for the two ends below.
void RepeatSettingViewController::confirmStartTimePicker()
{
    if (!m_timePicker)
        return;
    confirmStartTime(m_timePicker->solarPicker()->date(), m_timePicker->allDaySwitch()->isOn());
    m_timePicker->cancel();
}

void RepeatSettingViewController::confirmStageEndTimePicker()
{
    // Without a picker the check is not run at all. A refused end leaves the picker open, so the
    // user can correct it under the warning.
    if (m_timePicker && confirmStageEndTime(m_timePicker->solarPicker()->date(), m_timePicker->allDaySwitch()->isOn()))
        m_timePicker->cancel();
}

void RepeatSettingViewController::confirmEndTimePicker()
{
    if (!m_timePicker)
        return;
    if (confirmEndTime(m_timePicker->solarPicker()->date()))
        m_timePicker->cancel();
}

// The delegate is cleared before the picker is let go, so that a picker still held elsewhere
// cannot call back into this screen. Does nothing when none is open.
void RepeatSettingViewController::hideTimePicker()
{
    if (!m_timePicker)
        return;
    m_timePicker->delegate = nullptr;
    m_timePicker->view()->removeFromSuperview();
    m_timePicker = nullptr;
}

// The picker works on its own copy of the seven flags. The rule changes only when
// confirmWeekdayPicker() copies them back, so closing the picker otherwise discards the choice.
void RepeatSettingViewController::weekdayTimeBtnTapped()
{
    endEditing();
    if (m_weekdayPicker)
        hideWeekdayPicker();
    auto picker = std::make_shared<WeekdayPickerViewController>();
    picker->setDelegate(this);
    picker->view();
    for (int i = 0; i < 7; ++i)
        picker->setWeekdayIdx(getWeekdayIdx(i), i);
    picker->reload();
    view()->addSubview(picker->view());
    // Called by hand, because the picker's view is added as a subview and not shown through the
    // navigation controller.
    picker->viewDidAppear(true);
    m_weekdayPicker = picker;
}

// Takes over all seven flags, set or not, so that days unticked in the picker are cleared in the
// rule too.
void RepeatSettingViewController::confirmWeekdayPicker()
{
    if (!m_weekdayPicker)
        return;
    for (int i = 0; i < 7; ++i)
        setWeekdayIdx(m_weekdayPicker->getWeekdayIdx(i), i);
    loadWeekdayBtnTitle();
    m_weekdayPicker->goodbye();
    reloadSummary();
}

void RepeatSettingViewController::hideWeekdayPicker()
{
    if (!m_weekdayPicker)
        return;
    m_weekdayPicker->setDelegate(nullptr);
    m_weekdayPicker->view()->removeFromSuperview();
    m_weekdayPicker = nullptr;
}

// ---- Keyboard --------------------------------------------------------------------

CGFloat RepeatSettingViewController::keyboardOffset(std::int32_t code)
{
    // Each offset is the height of the rows above "End date", which brings that row to the top.
    // Workdays have two rows of 52, so 104; a daily rule has three, 156; weekly four, 208; monthly
    // 52 + 52 + 100 + 52 = 256. A change to the rows or their heights must be repeated here. Kinds
    // without a count field give 0.
    switch (code) {
    case 24:
    case 135:
    case 12345:
        return 104;
    case 1:
    case 29:
    case 354:
    case 365:
        return 156;
    case 7:
        return 208;
    case 31:
        return 256;
    default:
        return 0;
    }
}

// Moves the table for the count field alone; the frequency field sits in the second row, near the
// top.
void RepeatSettingViewController::keyboardDidShow()
{
    auto table = navTableVw();
    if (!table || !m_countFld->isFirstResponder())
        return;
    // Straight to the offset: an animated scroll in the shrunken table would
    // pass offsets at which the count field's row is off screen, and its
    // cell's recycling would take the keyboard away.
    if (const CGFloat offset = keyboardOffset(m_repeatType); offset > 0)
        table->setContentOffset(CGPointMake(0, offset), false);
    // The shorter height lasts until keyboardWillHide() puts the full frame back.
    CGRect frame = table->frame();
    frame.size.height -= 216;
    table->setFrame(frame);
}

// Runs whichever field had the keyboard; if the table was never moved, it just returns to the same
// frame and the top.
void RepeatSettingViewController::keyboardWillHide()
{
    auto table = navTableVw();
    if (!table)
        return;
    table->setFrame(kTableFrame);
    table->setContentOffset(CGPointMake(0, 0), true);
}

// ---- Table -----------------------------------------------------------------------

int RepeatSettingViewController::rowCount(std::int32_t code)
{
    // Must match the number of keys rowKeys() gives for the same code, as the table counts here
    // and then looks up its rows there. One more here and the height lookup would throw. Unknown
    // codes have no rows.
    switch (code) {
    case 0:
        return 1;
    case 1:
    case 29:
    case 354:
    case 365:
        return 6;
    case 7:
    case 31:
        return 7;
    case 24:
    case 135:
    case 12345:
    case -1:
        return 5;
    default:
        return 0;
    }
}

std::vector<std::string> RepeatSettingViewController::rowKeys(std::int32_t code)
{
    // The order is the order on screen. A key does two jobs: it decides the height and contents of
    // the row, and it is the text passed to L() for the title, so renaming one means changing the
    // comparisons and the translations.
    switch (code) {
    case 0:
        return { "Repeat type" };
    case 1:
    case 365:
    case 29:
    case 354:
        return { "Repeat type", "Repeat frequency", "Start date", "End date", "Alarm", "Summary" };
    case 7:
        return { "Repeat type", "Repeat frequency", "Repeat time", "Start date", "End date", "Alarm", "Summary" };
    case 31:
        return { "Repeat type", "Repeat frequency", "Repeat date", "Start date", "End date", "Alarm", "Summary" };
    case 24:
    case 135:
    case 12345:
    case -1:
        return { "Repeat type", "Start date", "End date", "Alarm", "Summary" };
    default:
        return {};
    }
}

int RepeatSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return rowCount(m_repeatType); }

CGFloat RepeatSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    if (m_repeatType == 0)
        return 2000;
    const auto keys = rowKeys(m_repeatType);
    const std::string& key = keys.at(static_cast<std::size_t>(indexPath.row));
    // Three check lines need the room: the last button starts at 100 and is 40 high, ending at
    // 140. A span has just one line with button and label.
    if (key == "End date")
        return m_repeatType == Schedule::kRepeatSpan ? 52 : 150;
    if (key == "Summary")
        return m_repeatType == Schedule::kRepeatSpan ? 256 : 150;
    // Holds two check lines, the second ending at 92.
    if (key == "Repeat date")
        return 100;
    return 52;
}

std::shared_ptr<UITableViewCell> RepeatSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellID);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    const auto keys = rowKeys(m_repeatType);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= keys.size()) {
        // Goes through a copy of the list, since removing a view changes the original.
        for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
            sub->removeFromSuperview();
        return cell;
    }
    const std::string& key = keys[static_cast<std::size_t>(indexPath.row)];
    // The summary title has a colon for codes 1, 365 and -1 and none for the rest; the other rows
    // always have one.
    const bool noColon = key == "Summary" && m_repeatType != 1 && m_repeatType != 365 && m_repeatType != -1;
    // The row's views are gathered first and the content view then made to
    // hold exactly them: a shared control already in place stays, so the
    // field being edited keeps its keyboard when the table lays out again.
    std::vector<std::shared_ptr<UIView>> content;
    // The title label is new each time, so the one a recycled cell brings along is swept out
    // below.
    content.push_back(label(CGRectMake(10, 16, 100, 20), 16, noColon ? L(key) : formatString("%@:", L(key))));
    if (key == "Repeat type") {
        content.push_back(m_typeBtn);
    } else if (key == "Repeat frequency") {
        // The lunar monthly code 29 shares the unit of 31, and what remains, 365 and 354, counts
        // years.
        const std::string unit = m_repeatType == 1 ? "Days"
            : m_repeatType == 7                    ? "Week"
            : (m_repeatType == 29 || m_repeatType == 31) ? "Month count"
                                                         : "Year";
        m_freqLbl->setText(L(unit));
        content.push_back(m_freqFld);
        content.push_back(m_freqLbl);
    } else if (key == "Repeat date") {
        content.push_back(m_monthCheckBtns[0]);
        content.push_back(m_monthCheckBtns[1]);
        content.push_back(label(CGRectMake(130, 12, 100, 27), 16, L("Some day of month")));
        content.push_back(label(CGRectMake(130, 58, 200, 27), 16, L("Some day of week")));
    } else if (key == "Start date") {
        content.push_back(m_startTimeBtn);
        content.push_back(m_startTimeLbl);
    } else if (key == "Repeat time") {
        content.push_back(label(CGRectMake(100, 12, 40, 27), 16, L("Week long")));
        content.push_back(m_weekdayBtn);
    } else if (key == "End date" && m_repeatType == Schedule::kRepeatSpan) {
        content.push_back(m_stageEndTimeBtn);
        content.push_back(m_stageEndTimeLbl);
    } else if (key == "End date") {
        for (const auto& button : m_endTimeCheckBtns)
            content.push_back(button);
        content.push_back(label(CGRectMake(130, 12, 100, 27), 16, L("Never")));
        content.push_back(label(CGRectMake(130, 58, 200, 27), 16, L("Occur　　　　　　times to end")));
        content.push_back(label(CGRectMake(130, 105, 100, 27), 16, L("At")));
        // Added after the labels, so that it lies on top: the "times to end" label runs from 130
        // to 330 with a gap in its text, and the field covers 173 to 243 of it.
        content.push_back(m_countFld);
        content.push_back(m_endTimeBtn);
    } else if (key == "Alarm") {
        // Joins the chosen reminders with commas; with none chosen the row shows its title alone.
        std::string alarms;
        for (std::size_t i = 0; i < m_alarmStrArr.size(); ++i) {
            if (m_alarmIdxs[i])
                alarms += (alarms.empty() ? "" : ", ") + m_alarmStrArr[i];
        }
        auto alarmLbl = label(CGRectMake(100, 6, 180, 40), 16, alarms);
        alarmLbl->setNumberOfLines(0);
        content.push_back(alarmLbl);
        // The one row that answers a tap, so the one that shows a highlight.
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    } else if (key == "Summary") {
        content.push_back(m_summaryLbl);
    }
    // Again a copy, because views are removed during the loop.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews())) {
        if (std::find(content.begin(), content.end(), sub) == content.end())
            sub->removeFromSuperview();
    }
    for (const auto& view : content) {
        // Adding a view again would take it out and put it back, which a field being edited must
        // be spared.
        if (view->superview() == cell->contentView().get())
            continue;
        // A field being edited that moves to this cell goes on being edited,
        // the keyboard held up across the move.
        UIWindow* window = view->isFirstResponder() ? view->window() : nullptr;
        // The hold must begin before the move and end after the field is first responder again. A
        // keyboard hidden in between would run keyboardWillHide() and scroll the table back to the
        // top.
        if (window)
            window->holdKeyboard(true);
        cell->contentView()->addSubview(view);
        if (window) {
            view->becomeFirstResponder();
            window->holdKeyboard(false);
        }
    }
    return cell;
}

// Rows other than "Alarm" have their own buttons and fields, so a tap on the row itself does
// nothing.
void RepeatSettingViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    const auto keys = rowKeys(m_repeatType);
    if (indexPath.row < 0 || static_cast<std::size_t>(indexPath.row) >= keys.size() || keys[static_cast<std::size_t>(indexPath.row)] != "Alarm")
        return;
    auto choice = std::dynamic_pointer_cast<AlarmSelectViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("AlarmSelectViewController"));
    // The list is made directly if the registry has none of that name or gives another type.
    if (!choice)
        choice = std::make_shared<AlarmSelectViewController>();
    // The flags go in before the push, so the list opens with the current reminders marked.
    for (int i = 0; i < 7; ++i)
        choice->setAlarmIdx(getAlarmIdx(i), i);
    if (auto* navigation = navigationController())
        navigation->pushViewController(choice, true);
}

// ---- Repeat kinds list -------------------------------------------------------------

RepeatTypeListViewController::~RepeatTypeListViewController()
{
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

void RepeatTypeListViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "RepeatTypeListViewController", [] { return std::make_shared<RepeatTypeListViewController>(); });
}

void RepeatTypeListViewController::loadView()
{
    loadRootView();
    // Uses the editor's frame, so that both tables take up the same place.
    addNavTable(RepeatSettingViewController::kTableFrame);
}

void RepeatTypeListViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Repeat type"));
}

// Sets the flag before popping, since the editor reads it on appearing. A new rule without a kind
// then closes the editor too; with a kind already chosen the editor ignores the flag and simply
// shows again.
void RepeatTypeListViewController::back(UIControl*)
{
    if (m_repeatScreen)
        m_repeatScreen->setBackFromRepeatTypeList(true);
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

int RepeatTypeListViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    // One row for each code, in the order of kCodes, so that a row number serves as index there.
    return static_cast<int>(RepeatSettingViewController::kCodes.size());
}

CGFloat RepeatTypeListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> RepeatTypeListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellID);
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    if (m_repeatScreen)
        cell->textLabel()->setText(m_repeatScreen->typeDescAry().at(static_cast<std::size_t>(indexPath.row)));
    const bool current = indexPath.row == m_selectedType;
    cell->setAccessoryType(current ? UITableViewCellAccessoryType::Checkmark : UITableViewCellAccessoryType::None);
    // The current kind cannot be tapped. It is set for every row, because a recycled cell may
    // still be locked from when it showed the current one.
    cell->setUserInteractionEnabled(!current);
    return cell;
}

// Hands the choice to the editor and goes back to it. Any row but the first sets the code, lets
// the editor reset itself for the new kind and pops this list; the first row ends the repeat and
// leaves both screens.
void RepeatTypeListViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    const int row = indexPath.row;
    if (row == m_selectedType || row < 0 || row >= static_cast<int>(RepeatSettingViewController::kCodes.size()))
        return;
    m_selectedType = row;
    auto* screen = m_repeatScreen;
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (!screen)
        return;
    if (row == 0) {
        // Type and flag must both be set before the call below, whose pop brings up the editor:
        // its viewWillAppear() closes it only if it finds type 0 and the flag.
        screen->setRepeatType(0);
        screen->setBackFromRepeatTypeList(true);
        screen->backToAddAndShowPicker();
        return;
    }
    // The code goes in first, because repeatTypeChanged() chooses its defaults by it.
    screen->setRepeatType(RepeatSettingViewController::kCodes[static_cast<std::size_t>(row)]);
    screen->repeatTypeChanged();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
