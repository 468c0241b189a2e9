/*
 * Shows one birthday either as a read-only card or as an edit form, two sets of views in the same
 * m_contentView that are hidden and shown in turn. loadView() builds the views, viewDidLoad()
 * makes sure there is a record, and viewWillAppear() picks the card for a stored birthday and the
 * form for a new one. During an edit the name and note live in their text views, the date in
 * m_selectedDate and the reminders in m_currentAlarmArray, but the picker writes the calendar type
 * and the ignore-year flag straight into m_birthday. saveBirthday() gathers the rest into the
 * record and stores it.
 */
#include "plugins/birthday/BirthdayDetailViewController.h"

#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextView.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayViewController.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/Uuid.h"
#include "shell/TextViewWithPlaceholder.h"
#include "views/CalendarViewsAppDelegate.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// The index ties three things together: kLeadMinutes[i], kLeadTexts[i] and m_alarmButtons[i] mean
// the same lead time. A change of order or number here has to be made in the texts, the buttons
// and the loops to 4 as well.
constexpr std::int32_t kLeadMinutes[4]
    = { BirthdayDetailViewController::kOneDay, BirthdayDetailViewController::kThreeDays,
          BirthdayDetailViewController::kOneWeek, BirthdayDetailViewController::kOneMonth };
constexpr const char* kLeadTexts[4] = { "1天", "3天", "一周", "一个月" };
constexpr const char* kFlipAnimation = "change to edit animation";
// The rows end at 12 + 3 * 44 = 144 and the note box runs from 156 to 276, so 406 leaves 130
// points below the note for scrolling it up.
constexpr CGFloat kFormHeight = 406;
constexpr CGFloat kRowHeight = 44;

// Either a picture or a title: with an image the title is ignored and may be null, without one the
// title is what the button shows.
std::shared_ptr<UIButton> headerButton(const char* title, const char* image, CGRect frame)
{
    auto button = std::make_shared<UIButton>(frame);
    if (image) {
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    } else {
        button->setTitle(title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    }
    return button;
}

std::shared_ptr<UILabel> plainLabel(
    const std::string& text, CGRect frame, CGFloat size, std::shared_ptr<UIColor> colour)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(size));
    label->setTextColor(std::move(colour));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// For texts that may carry font tags, such as those of remainDaysText(). The size and colour set
// here are for text outside such tags.
std::shared_ptr<UIRichTextLabel> richLabel(CGRect frame)
{
    auto label = std::make_shared<UIRichTextLabel>(frame);
    label->setFont(UIFont::systemFontOfSize(12));
    label->setTextColor(birthdayCaptionColor());
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// A missing type counts as not solar, the same as any value but "S" or "s"; confirm() then
// searches among the lunar birthdays.
bool isSolarType(const std::optional<std::string>& type)
{
    if (!type)
        return false;
    return *type == "S" || *type == "s";
}

// Sets no time of day. The picker callback takes only the local day from the result and adds the
// chosen time itself.
NSDate gregorianDate(std::int32_t year, std::int32_t month, std::int32_t day)
{
    NSDateComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    return NSCalendar::currentCalendar().dateFromComponents(parts);
}

}

// The alert, sheet, picker and notification centre can all outlive this screen and know it by
// plain pointer, so each has to forget it here. The tests for null cover a screen that goes away
// before its view was loaded or before an alert was shown.
BirthdayDetailViewController::~BirthdayDetailViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    if (auto picker = m_picker.lock())
        picker->setPickerDelegate(nullptr);
    if (m_nameTextField)
        m_nameTextField->setDelegate(nullptr);
}

// Registers a maker and not an instance, so each call of it gives a fresh controller with no
// record set.
void BirthdayDetailViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<BirthdayDetailViewController>(); });
}

// m_contentView has to exist before buildCard() and buildForm(), which add their views to it. It
// starts below the header, so a flip turns the card and form while the header stays still. The
// reminder panel is built here too but joins the screen only in showAlarmSettingsVw().
void BirthdayDetailViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("birthday_view_bg.jpg")));
    setView(root);
    m_contentView = std::make_shared<UIView>(CGRectMake(0, kHeaderHeight, 320, kScreenHeight - kHeaderHeight));
    m_contentView->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_contentView);
    buildHeader(*root);
    buildCard();
    buildForm();
    buildAlarmPanel();
}

// Back and cancel share the left end of the bar, edit and confirm the right end. They overlap, so
// enterCardMode() and enterFormMode() must leave just one of each pair visible.
void BirthdayDetailViewController::buildHeader(UIView& root)
{
    m_headerVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    m_headerVw->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("birthday_head_bg.jpg")));
    m_titleLabel = plainLabel("生日", CGRectMake(80, 0, 160, kHeaderHeight), 20, UIColor::whiteColor());
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(20));
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_headerVw->addSubview(m_titleLabel);

    m_backButton = headerButton(nullptr, "birthday_back.png", CGRectMake(0, 0, 44, 44));
    m_backButton->addTarget(
        this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_editButton = headerButton("编辑", nullptr, CGRectMake(260, 0, 60, 44));
    m_editButton->addTarget(
        this, [this](UIControl&) { edit(); }, UIControlEventTouchUpInside);
    m_cancelButton = headerButton("取消", nullptr, CGRectMake(0, 0, 60, 44));
    m_cancelButton->addTarget(
        this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    m_confirmButton = headerButton(nullptr, "birthday_save.png", CGRectMake(276, 0, 44, 44));
    m_confirmButton->addTarget(
        this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    for (const auto& button : { m_backButton, m_editButton, m_cancelButton, m_confirmButton })
        m_headerVw->addSubview(button);
    root.addSubview(m_headerVw);
}

// Builds the white card without its labels; viewDidLoad() adds those.
void BirthdayDetailViewController::buildCard()
{
    m_birthdayCard = std::make_shared<UIView>(CGRectMake(10, 12, 300, 96));
    m_birthdayCard->setBackgroundColor(UIColor::whiteColor());
    m_birthdayCard->layer().setCornerRadius(5);
    m_contentView->addSubview(m_birthdayCard);

    m_birthdayCardNoteImageView = std::make_shared<UIImageView>(CGRectMake(10, 120, 300, 150));
    m_birthdayCardNoteImageView->setBackgroundColor(UIColor::whiteColor());
    m_birthdayCardNoteImageView->layer().setCornerRadius(5);
    m_contentView->addSubview(m_birthdayCardNoteImageView);
    // The text view sits 8 points inside the white box on each side: 18 = 10 + 8, 284 = 300 - 16
    // and 134 = 150 - 16. They are siblings, so both must be hidden and shown together.
    m_birthdayCardNoteTextVw = std::make_shared<UITextView>(CGRectMake(18, 128, 284, 134));
    m_birthdayCardNoteTextVw->setEditable(false);
    m_birthdayCardNoteTextVw->setFont(UIFont::systemFontOfSize(14));
    m_birthdayCardNoteTextVw->setTextColor(rgb(57, 127, 127));
    m_birthdayCardNoteTextVw->setBackgroundColor(UIColor::clearColor());
    m_contentView->addSubview(m_birthdayCardNoteTextVw);

    m_deleteButton = std::make_shared<UIButton>(CGRectMake(10, 340, 300, 44));
    m_deleteButton->setBackgroundColor(rgb(198, 40, 40));
    m_deleteButton->setTitle("删除生日", UIControlStateNormal);
    m_deleteButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_deleteButton->layer().setCornerRadius(5);
    m_deleteButton->addTarget(
        this, [this](UIControl&) { deleteButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_contentView->addSubview(m_deleteButton);
}

// The form is a scroll view so that keyboardDidShow() can shrink it and bring the note into reach.
void BirthdayDetailViewController::buildForm()
{
    m_tableVw = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, kScreenHeight - kHeaderHeight));
    m_tableVw->setBackgroundColor(UIColor::clearColor());
    m_tableVw->setContentSize(CGSizeMake(320, kFormHeight));
    m_contentView->addSubview(m_tableVw);

    m_tableSection1BGVw = std::make_shared<UIView>(CGRectMake(10, 12, 300, 3 * kRowHeight));
    m_tableSection1BGVw->setBackgroundColor(UIColor::whiteColor());
    m_tableVw->addSubview(m_tableSection1BGVw);
    const char* captions[3] = { "姓名", "生日", "提醒" };
    for (int row = 0; row < 3; ++row) {
        m_tableSection1BGVw->addSubview(
            plainLabel(captions[row], CGRectMake(12, row * kRowHeight, 60, kRowHeight), 16, rgb(57, 127, 127)));
        // Lines are drawn at 44 and 88, between the rows; the first row gets none above it.
        if (row > 0) {
            auto line = std::make_shared<UIView>(CGRectMake(0, row * kRowHeight, 300, 1));
            line->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
            m_tableSection1BGVw->addSubview(line);
        }
    }
    m_nameTextField = std::make_shared<UITextField>(CGRectMake(80, 10, 210, 24));
    m_nameTextField->setPlaceholder("请输入姓名");
    m_nameTextField->setFont(UIFont::systemFontOfSize(16));
    m_nameTextField->setDelegate(this);
    m_tableSection1BGVw->addSubview(m_nameTextField);
    m_dateLabel = plainLabel("", CGRectMake(80, kRowHeight, 210, kRowHeight), 16, rgb(38, 38, 38));
    m_tableSection1BGVw->addSubview(m_dateLabel);
    // A button with no title, added after the label so that it lies on top and takes a tap
    // anywhere in the row. The reminder row below works the same way.
    m_dateRowButton = std::make_shared<UIButton>(CGRectMake(0, kRowHeight, 300, kRowHeight));
    m_dateRowButton->addTarget(
        this, [this](UIControl&) { showBirthdayPicker(); }, UIControlEventTouchUpInside);
    m_tableSection1BGVw->addSubview(m_dateRowButton);
    m_alarmLabel = plainLabel("", CGRectMake(80, 2 * kRowHeight, 210, kRowHeight), 16, rgb(38, 38, 38));
    m_tableSection1BGVw->addSubview(m_alarmLabel);
    m_alarmRowButton = std::make_shared<UIButton>(CGRectMake(0, 2 * kRowHeight, 300, kRowHeight));
    m_alarmRowButton->addTarget(
        this, [this](UIControl&) { showAlarmSettingsVw(); }, UIControlEventTouchUpInside);
    m_tableSection1BGVw->addSubview(m_alarmRowButton);

    auto note = std::make_shared<TextViewWithPlaceholder>(CGRectMake(10, 12 + 3 * kRowHeight + 12, 300, 120));
    // The hint is what an empty note is saved as.
    note->setPlaceholder(kDefaultNote);
    // As grey as the name's hint, which still reads on the white box.
    note->setPlaceholderColor(UIColor::colorWithWhite(118 / 255.0, 1));
    m_noteTextView = note;
    m_noteTextView->setFont(UIFont::systemFontOfSize(15));
    m_noteTextView->layer().setCornerRadius(5);
    m_tableVw->addSubview(m_noteTextView);
}

// Covers the whole screen, header included, so nothing else can be tapped while it is open. The
// dark cover button goes in first and the white panel over it, so a tap beside the panel reaches
// the cover.
void BirthdayDetailViewController::buildAlarmPanel()
{
    m_alarmSelectionView = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    m_alarmSelectionView->setBackgroundColor(UIColor::clearColor());
    m_alarmSelectionCoverButton = std::make_shared<UIButton>(CGRectMake(0, 0, 320, kScreenHeight));
    m_alarmSelectionCoverButton->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    m_alarmSelectionCoverButton->addTarget(
        this, [this](UIControl&) { alarmSelectionCoverButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_alarmSelectionView->addSubview(m_alarmSelectionCoverButton);

    auto panel = std::make_shared<UIView>(CGRectMake(20, 140, 280, 170));
    panel->setBackgroundColor(UIColor::whiteColor());
    panel->layer().setCornerRadius(5);
    auto title = plainLabel("提前提醒", CGRectMake(0, 8, 280, 24), 16, rgb(57, 127, 127));
    title->setTextAlignment(UITextAlignment::Center);
    panel->addSubview(title);
    // A step of 68 puts the buttons at x 6, 74, 142 and 210. The last one ends at 274 in the
    // 280-wide panel, which leaves the same margin of 6 on both sides.
    for (int i = 0; i < 4; ++i) {
        auto button = std::make_shared<UIButton>(CGRectMake(CGFloat(6 + i * 68), 50, 64, 30));
        button->setBackgroundImage(UIImage::imageNamed("birthday_alarm_unselected_btn.png"), UIControlStateNormal);
        button->setBackgroundImage(UIImage::imageNamed("birthday_alarm_selected_btn.png"), UIControlStateSelected);
        // The images carry a bell; the lead time reads under the button.
        auto caption
            = plainLabel(kLeadTexts[i], CGRectMake(CGFloat(6 + i * 68), 82, 64, 18), 12, birthdayCaptionColor());
        caption->setTextAlignment(UITextAlignment::Center);
        panel->addSubview(caption);
        button->addTarget(
            this,
            [this](UIControl& sender) { alarmSelectionAlarmButtonWasTouchedUpInside(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        panel->addSubview(button);
        m_alarmButtons[i] = button;
    }
    // Makes a button and adds it to the panel; the caller still has to attach the action. With x
    // 15 and 145 and a width of 120, the gap is 10 and both outer margins are 15.
    auto panelButton = [&](const char* text, CGFloat x) {
        auto button = std::make_shared<UIButton>(CGRectMake(x, 110, 120, 40));
        button->setBackgroundColor(birthdayDeepPinkColor());
        button->setTitle(text, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->layer().setCornerRadius(5);
        panel->addSubview(button);
        return button;
    };
    m_alarmSelectionCancelButton = panelButton("取消", 15);
    m_alarmSelectionCancelButton->addTarget(
        this, [this](UIControl&) { alarmSelectionCancelButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_alarmSelectionConfirmButton = panelButton("确定", 145);
    m_alarmSelectionConfirmButton->addTarget(
        this, [this](UIControl&) { alarmSelectionConfirmButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_alarmSelectionView->addSubview(panel);
}

// Runs after loadView(), whose card and form views it completes. From here on m_birthday is set,
// and the other methods use it without a test.
void BirthdayDetailViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    m_dateLabel->setText(fullStyleDateChinese(NSDate::date()));

    m_birthdayCardNameLabel = plainLabel("", CGRectMake(12, 10, 180, 26), 18, rgb(57, 127, 127));
    m_birthdayCardNameLabel->setFont(UIFont::boldSystemFontOfSize(18));
    m_birthdayCardBirthdayLabel = richLabel(CGRectMake(12, 40, 180, 18));
    m_birthdayCardRemainDaysLabel = richLabel(CGRectMake(150, 8, 140, 50));
    m_birthdayCardRemainDaysLabel->setTextAlignment(UITextAlignment::Right);
    m_birthdayCardAlarmLabel = richLabel(CGRectMake(12, 66, 276, 18));
    m_birthdayCard->addSubview(m_birthdayCardNameLabel);
    m_birthdayCard->addSubview(m_birthdayCardBirthdayLabel);
    m_birthdayCard->addSubview(m_birthdayCardRemainDaysLabel);
    m_birthdayCard->addSubview(m_birthdayCardAlarmLabel);

    // The observers stay until the destructor removes them, not just while the screen is showing.
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(
        this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardDidShow(note); });
    center.addObserver(
        this, UIKeyboardDidHideNotification, [this](const NSNotification& note) { keyboardDidHide(note); });

    // The opener may have set no record. A new one starts with a single reminder one day ahead,
    // which also preselects that button in the panel.
    if (!m_birthday) {
        m_birthday = std::make_shared<Birthday>();
        m_birthday->alarms = { BirthdayAlarm::alarmWithBeforeMinute(kOneDay) };
    }
    // A new record, or one without a date of birth, starts from today without the time of day.
    // Otherwise the form starts from the record's own date.
    if (m_birthday->ID == 0 || !m_birthday->birthdayDateTime)
        m_selectedDate = getDatePart(NSDate::date());
    else
        m_selectedDate = m_birthday->birthdayDateTime;
    m_tableSection1BGVw->layer().setCornerRadius(5);
    // Without clipping, the square corners of the row buttons and captions could stick out past
    // the rounded corners.
    m_tableSection1BGVw->setClipsToBounds(true);
}

// Runs at each appearance, so the mode and the card are set up again from the record whenever the
// screen comes back. The navigation bar is hidden because the screen draws its own header.
void BirthdayDetailViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    if (isStored()) {
        enterCardMode();
        fillCard();
    } else {
        enterFormMode();
    }
    refreshAlarmLabel(m_birthday->alarms);
    // A working copy of the list. The panel replaces it whole with new alarms, so
    // m_birthday->alarms keeps its content until saveBirthday().
    m_currentAlarmArray = m_birthday->alarms;
}

// The mirror of enterFormMode(). A view added to one mode has to be listed in both methods, or it
// stays visible after a flip. The element type is spelled out because the pointers are to
// different view classes.
void BirthdayDetailViewController::enterCardMode()
{
    m_tableVw->setHidden(true);
    for (const auto& shown : std::initializer_list<std::shared_ptr<UIView>> { m_birthdayCard, m_backButton,
             m_editButton, m_deleteButton, m_birthdayCardNoteImageView, m_birthdayCardNoteTextVw })
        shown->setHidden(false);
    m_confirmButton->setHidden(true);
    m_cancelButton->setHidden(true);
}

void BirthdayDetailViewController::enterFormMode()
{
    m_tableVw->setHidden(false);
    for (const auto& hidden : std::initializer_list<std::shared_ptr<UIView>> { m_birthdayCard, m_backButton,
             m_editButton, m_deleteButton, m_birthdayCardNoteImageView, m_birthdayCardNoteTextVw })
        hidden->setHidden(true);
    m_confirmButton->setHidden(false);
    m_cancelButton->setHidden(false);
}

// The age is left out when the year is ignored, as it would rest on a year the user did not give.
void BirthdayDetailViewController::fillCard()
{
    const std::string name = m_birthday->name.value_or("");
    m_birthdayCardNameLabel->setText(
        m_birthday->ignoreYear ? name : formatString("%@ %@", name, m_birthday->getAgeDisplay()));
    m_birthdayCardBirthdayLabel->setText(m_birthday->getBirthdayDisplay());
    m_birthdayCardRemainDaysLabel->setText(remainDaysText());
    m_birthdayCardAlarmLabel->setText(alarmLabelStringWithAlarms(m_birthday->alarms));
    m_birthdayCardNoteTextVw->setText(m_birthday->note.value_or(""));
}

// Computes the next birthday if the record has none yet and keeps it there, so this call can
// change the record. The value for no next birthday has to be tested before the number is printed,
// or it would appear as a count of days.
std::string BirthdayDetailViewController::remainDaysText()
{
    if (!m_birthday->nextBirthdayDateTime)
        m_birthday->nextBirthdayDateTime = m_birthday->calculateNextBirthday();
    const int days = BirthdayListRows::daysUntilNextBirthday(*m_birthday, NSDate::date());
    if (days == BirthdayListRows::kNoNextBirthdayDays)
        return "木有生日了!?";
    if (days == 0)
        return "<font size=30 color=#d53c3e>今天</font>";
    return formatString("<font size=10 color=#6c7777>还有</font> <font size=30 color=#d53c3e>%d</font> "
                        "<font size=10 color=#6c7777>天</font>",
        days);
}

// Gives an empty text when the date has no lunar counterpart. With the year, a lunar date reads as
// its lunar year, 年 and the month and day; that year can differ from the solar one near the turn
// of the year.
std::string BirthdayDetailViewController::dateText(NSDate date, bool lunar, bool withoutYear) const
{
    if (!lunar)
        return withoutYear ? fullStyleChineseDateWithoutYear(date) : fullStyleDateChinese(date);
    auto lunarDate = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date);
    if (!lunarDate)
        return {};
    const std::string monthDay = lunarDate->getLunarMonthDayString();
    return withoutYear ? monthDay : formatString("%d年%@", lunarDate->year, monthDay);
}

// Goes through the four lead times and not through the alarms, so the order is fixed and a
// repeated alarm is named once. Alarms for one week and one day, in that order, read 提前1天、一周. A
// list with none of the four reads 不提醒.
std::string BirthdayDetailViewController::alarmLabelStringWithAlarms(const BirthdayAlarmList& alarms)
{
    std::vector<std::string> texts;
    for (int i = 0; i < 4; ++i) {
        const bool chosen = std::any_of(alarms.begin(), alarms.end(),
            [&](const auto& alarm) { return alarm && alarm->beforeMinutes == kLeadMinutes[i]; });
        if (chosen)
            texts.emplace_back(kLeadTexts[i]);
    }
    if (texts.empty())
        return "不提醒";
    std::string joined;
    for (const auto& text : texts)
        joined += (joined.empty() ? "" : "、") + text;
    return formatString("提前%@", joined);
}

// Sets the row's text and the panel's buttons from the same list. Any button toggled but not
// confirmed is overwritten, which is how cancelling the panel undoes it.
void BirthdayDetailViewController::refreshAlarmLabel(const BirthdayAlarmList& alarms)
{
    for (int i = 0; i < 4; ++i) {
        m_alarmButtons[i]->setSelected(std::any_of(alarms.begin(), alarms.end(),
            [&](const auto& alarm) { return alarm && alarm->beforeMinutes == kLeadMinutes[i]; }));
    }
    m_alarmLabel->setText(alarmLabelStringWithAlarms(alarms));
}

// The list starts with an alarm 0 minutes ahead, whatever is selected. With the first and third
// buttons on, it holds three alarms: 0, kOneDay and kOneWeek.
BirthdayAlarmList BirthdayDetailViewController::configAlarmArray() const
{
    BirthdayAlarmList alarms { BirthdayAlarm::alarmWithBeforeMinute(0) };
    for (int i = 0; i < 4; ++i) {
        if (m_alarmButtons[i]->isSelected())
            alarms.push_back(BirthdayAlarm::alarmWithBeforeMinute(kLeadMinutes[i]));
    }
    return alarms;
}

// The views have to be switched between beginAnimations and commitAnimations, so that the change
// belongs to the flip of m_contentView.
void BirthdayDetailViewController::flip(bool toForm)
{
    UIView::beginAnimations(kFlipAnimation, nullptr);
    UIView::setAnimationDuration(kFlipDuration);
    UIView::setAnimationCurve(UIViewAnimationCurve::EaseInOut);
    UIView::setAnimationTransition(UIViewAnimationTransition::FlipFromLeft, m_contentView.get(), true);
    if (toForm)
        enterFormMode();
    else
        enterCardMode();
    UIView::commitAnimations();
}

// Fills the form from the record. m_selectedDate is not set here: viewDidLoad() and cancel() leave
// it at the record's date, so both have to keep doing so.
void BirthdayDetailViewController::edit()
{
    flip(true);
    m_nameTextField->setText(m_birthday->name.value_or(""));
    m_dateLabel->setText(m_birthday->getBirthdayDisplay());
    refreshAlarmLabel(m_birthday->alarms);
    m_noteTextView->setText(m_birthday->note.value_or(""));
    m_currentAlarmArray = m_birthday->alarms;
}

// For a birthday not yet stored there is no card to return to, so cancelling leaves the screen.
// For a stored one, the name, note and reminders need no reset, because edit() fills them in
// again.
void BirthdayDetailViewController::cancel()
{
    hideKeyBoard();
    if (!isStored()) {
        back();
        return;
    }
    // What the picker wrote into the record is dropped with the form, so
    // that a later edit starts again from the stored birthday.
    if (auto stored = PluginDataManager::defaultManager().findFullBirthdayById(m_birthday->ID)) {
        m_birthday->calendarType = stored->calendarType;
        m_birthday->ignoreYear = stored->ignoreYear;
    }
    // Drops a date chosen in the picker; a later edit would otherwise open the picker on it and
    // save it.
    m_selectedDate = m_birthday->birthdayDateTime;
    flip(false);
}

void BirthdayDetailViewController::back()
{
    hideKeyBoard();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void BirthdayDetailViewController::hideKeyBoard()
{
    m_nameTextField->resignFirstResponder();
    m_noteTextView->resignFirstResponder();
}

// The return key only closes the keyboard; saving is left to the confirm button.
bool BirthdayDetailViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

// Opens with the flags from the record and the date from m_selectedDate, so a second opening shows
// the last choice even before it is saved. m_picker is a weak reference: after this method the
// picker lives only as long as something else holds it.
void BirthdayDetailViewController::showBirthdayPicker()
{
    hideKeyBoard();
    auto picker = std::make_shared<BirthdayPickerView>();
    picker->setPickerDelegate(this);
    picker->ignoreYear()->setChecked(m_birthday->ignoreYear);
    picker->isLunar()->setChecked(!m_birthday->isSolar());
    picker->setSelectedDate(m_selectedDate.value_or(getDatePart(NSDate::date())));
    picker->animationShowOnView(view().get());
    m_picker = picker;
}

// Takes the picker's choice into the form. With the year ignored, a year is still needed to make a
// full date, and it must be one in which the chosen day exists.
void BirthdayDetailViewController::birthdayPickerView(BirthdayPickerView&, std::int32_t selectedYear,
    std::int32_t month, std::int32_t day, std::int32_t hour, std::int32_t minute, std::int32_t second, bool isLunar,
    bool ignoreYear)
{
    m_birthday->ignoreYear = ignoreYear;
    std::int32_t year = selectedYear;
    const std::int32_t thisYear = dateInformation(NSDate::date()).year;
    if (ignoreYear && !isLunar) {
        // 29 February gets 2000, a leap year, because this year may have no such day. Any other
        // solar day exists in every year, so this year will do.
        year = month == 2 && day == 29 ? 2000 : thisYear;
    } else if (ignoreYear) {
        // A lunar month does not have the same length each year. For day 30, the search goes back
        // from this year and stops at the first year whose month has at least 30 days. If none is
        // found down to 1901, the picker's own year stays.
        for (std::int32_t candidate = thisYear; candidate >= 1901; --candidate) {
            if (LunarCalendar::daysInLunarYear(candidate, month, false) >= day) {
                year = candidate;
                break;
            }
        }
    }
    std::optional<NSDate> date;
    if (isLunar) {
        m_birthday->calendarType = "L";
        date = LunarCalendar::defaultLunarCalendarInstance().calcSolarDate(LunarDate { year, month, day, false });
    } else {
        m_birthday->calendarType = "S";
        date = gregorianDate(year, month, day);
    }
    if (!date)
        return;
    // Only the local day of the converted date is kept, and the time is given as seconds since
    // midnight: 08:30:00 is 8 * 3600 + 30 * 60 + 0 = 30600.
    m_selectedDate = wallTimeOnDate(localDayOf(*date), std::int64_t { hour } * 3600 + minute * 60 + second);
    m_dateLabel->setText(dateText(*m_selectedDate, isLunar, ignoreYear));
}

// The buttons are set from the last confirmed list before the panel appears. The panel is made
// transparent before it is added, so that it fades in and does not flash up.
void BirthdayDetailViewController::showAlarmSettingsVw()
{
    hideKeyBoard();
    refreshAlarmLabel(m_currentAlarmArray);
    m_alarmSelectionView->setAlpha(0);
    view()->addSubview(m_alarmSelectionView);
    UIView::animateWithDuration(kPanelFadeDuration, [this] { m_alarmSelectionView->setAlpha(1); });
}

// Changes the button alone. The selected states are the panel's only record of the choice until
// confirm reads them.
void BirthdayDetailViewController::alarmSelectionAlarmButtonWasTouchedUpInside(UIButton& button)
{
    button.setSelected(!button.isSelected());
}

// Turns the button states into m_currentAlarmArray. The record itself gets the list only when the
// birthday is saved.
void BirthdayDetailViewController::alarmSelectionConfirmButtonWasTouchedUpInside()
{
    m_currentAlarmArray = configAlarmArray();
    refreshAlarmLabel(m_currentAlarmArray);
    closeAlarmPanel();
}

void BirthdayDetailViewController::alarmSelectionCancelButtonWasTouchedUpInside()
{
    refreshAlarmLabel(m_currentAlarmArray);
    closeAlarmPanel();
}

void BirthdayDetailViewController::alarmSelectionCoverButtonWasTouchedUpInside()
{
    alarmSelectionCancelButtonWasTouchedUpInside();
}

// The panel is removed after the fade has ended, since removing it at once would cut the fade
// short. The completion holds a weak pointer to the panel and not this, so it may run after the
// screen has gone.
void BirthdayDetailViewController::closeAlarmPanel()
{
    m_alarmSelectionView->setAlpha(1);
    std::weak_ptr<UIView> panel = m_alarmSelectionView;
    UIView::animateWithDuration(
        kPanelFadeDuration, [this] { m_alarmSelectionView->setAlpha(0); },
        [panel](bool) {
            if (auto shown = panel.lock())
                shown->removeFromSuperview();
        });
}

// One alert is remembered at a time. The earlier one loses its delegate here because the
// destructor detaches only m_shownAlert; an older alert still open would keep a pointer to a
// destroyed screen.
void BirthdayDetailViewController::showAlert(std::shared_ptr<UIAlertView> alert)
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = std::move(alert);
    m_shownAlert->show();
}

// m_confirming stops a second run while one is under way. No branch below returns early, so the
// flag and the button are restored at the end; a new early return would leave both blocked.
void BirthdayDetailViewController::confirm()
{
    if (m_confirming)
        return;
    m_confirming = true;
    m_confirmButton->setEnabled(false);
    const std::string name = m_nameTextField->text();
    std::shared_ptr<Birthday> duplicate;
    if (!name.empty() && m_selectedDate) {
        auto& manager = PluginDataManager::defaultManager();
        duplicate = isSolarType(m_birthday->calendarType) ? manager.findBirthday(*m_selectedDate, name)
                                                          : manager.findLunarBirthday(*m_selectedDate, name);
    }
    // A match counts only for a new birthday, since a stored one could find itself. The save is
    // then put off: alertViewClickedButtonAtIndex() recognises the alert by its tag and carries on
    // from there.
    if (!isStored() && duplicate) {
        auto alert = UIAlertView::initWithTitle(
            "提示", formatString("已经存在%@的生日,是否继续添加?", name), this, "添加", { "取消" });
        alert->setTag(kDuplicateAlertTag);
        showAlert(alert);
    } else if (!name.empty()) {
        if (saveBirthday())
            back();
    } else {
        showAlert(UIAlertView::initWithTitle("注意", "请填写姓名", this, "确定"));
    }
    m_confirmButton->setEnabled(true);
    m_confirming = false;
}

// Copies the form into the record, stores it, and returns false with an alert when the store
// refuses, so that the callers stay on the screen.
bool BirthdayDetailViewController::saveBirthday()
{
    Birthday& birthday = *m_birthday;
    birthday.name = m_nameTextField->text();
    const std::string note = m_noteTextView->text();
    birthday.note = note.empty() ? std::string(kDefaultNote) : note;
    birthday.birthdayDateTime = m_selectedDate;
    // Has to follow the line that sets birthdayDateTime, as the next birthday is worked out from
    // the record's own date.
    birthday.nextBirthdayDateTime = birthday.calculateNextBirthday();
    birthday.alarms = m_currentAlarmArray;
    // An existing identifier is kept; only a record without one gets a new one.
    if (!birthday.uuid)
        birthday.uuid = Uuid::uuid();
    auto& manager = PluginDataManager::defaultManager();
    bool stored = false;
    if (isStored()) {
        // A birthday never sent is still new to the server: it stays "N",
        // or the next sync would ask the server to update a row it lacks.
        if (birthday.syncState != std::optional<std::string>("N"))
            birthday.syncState = "U";
        stored = manager.updateBirthday(birthday);
    } else {
        birthday.syncState = "N";
        stored = manager.createBirthday(birthday);
        if (stored)
            Analytics::shared().event("AddPluginData", "生日");
    }
    // A failed save ends here, before any reminder is registered or any view reloaded for data
    // that was not stored.
    if (!stored) {
        showAlert(UIAlertView::initWithTitle("注意", "生日保存失败,请重试", nullptr, "确定"));
        return false;
    }
    birthday.registerAlarmInNewThread();
    reloadCalendarViews(false);
    return true;
}

// Saving passes false and reloads the calendar views as well; deleting passes true and reloads
// only the plug-in data. Without an app delegate nothing is reloaded.
void BirthdayDetailViewController::reloadCalendarViews(bool pluginRowsOnly) const
{
    auto* app = currentCalendarViewsAppDelegate();
    if (!app)
        return;
    if (!pluginRowsOnly)
        app->reloadAllCalendarViews();
    // The plug-ins bar too: a birthday on the bar's day puts its icon there.
    app->reloadAllPluginsDataOnViews();
}

// Button 0 of the duplicate alert goes on with the save that confirm() put off; its other button
// leaves the form as it is.
void BirthdayDetailViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() == kDuplicateAlertTag && buttonIndex == 0) {
        if (saveBirthday())
            back();
    }
}

// As in showAlert(), an earlier sheet is detached before its pointer is replaced, because the
// destructor reaches only the latest one.
void BirthdayDetailViewController::deleteButtonWasTouchedUpInside()
{
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    m_shownSheet = UIActionSheet::initWithTitle("确认删除此生日？", this, "取消", "确定");
    m_shownSheet->setTag(kDeleteSheetTag);
    m_shownSheet->showInView(*view());
}

void BirthdayDetailViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    if (actionSheet.tag() != kDeleteSheetTag || buttonIndex != 0)
        return;
    // The removal comes first. If it fails, the reminders stay registered and the screen stays
    // open, in step with the birthday that is still stored.
    if (!PluginDataManager::defaultManager().removeBirthday(*m_birthday)) {
        showAlert(UIAlertView::initWithTitle("注意", "生日删除失败,请重试", nullptr, "确定"));
        return;
    }
    PluginAlarmManager::unRegisterAlarmForBirthday(*m_birthday);
    reloadCalendarViews(true);
    back();
}

void BirthdayDetailViewController::keyboardDidShow(const NSNotification& notification)
{
    // A notification without user info gives an empty rectangle, which counts as a keyboard of no
    // height.
    const CGRect end
        = notification.userInfo ? CGRectValue((*notification.userInfo)[UIKeyboardFrameEndUserInfoKey]) : CGRectZero;
    const CGRect keyboard = view()->convertRectFromView(end, nullptr);
    CGRect frame = m_tableVw->frame();
    frame.size.height = kScreenHeight - frame.origin.y - keyboard.size.height;
    m_tableVw->setFrame(frame);
    m_tableVw->setContentSize(CGSizeMake(320, kFormHeight));
    // The name row is at the top of the form, so only the note needs scrolling. An offset of 190
    // brings the bottom of the note box, at 276, to 86 points below the top of the scroll view.
    if (m_noteTextView->isFirstResponder())
        m_tableVw->setContentOffset(CGPoint { 0, 190 }, false);
}

void BirthdayDetailViewController::keyboardDidHide(const NSNotification&)
{
    CGRect frame = m_tableVw->frame();
    frame.size.height = kScreenHeight - frame.origin.y;
    m_tableVw->setFrame(frame);
    m_tableVw->setContentSize(CGSizeMake(320, kFormHeight));
}

}
