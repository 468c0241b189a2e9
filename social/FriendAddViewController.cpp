/*
 * Runs the screen on which a schedule is written for a friend or an existing one is changed.
 * initParams() must come before the view loads, because the building code dereferences m_schedule.
 * Until saving, the typed title lives in the text view, the start in m_sTime and the alarm ticks
 * in m_tmpAlarmIdxs, while the date panel and the repeat screen are handed m_schedule itself.
 * save() folds title, start and ticks into m_schedule; a worker thread then has the main thread
 * pass it to m_delegate and close the screen.
 */
#include "social/FriendAddViewController.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "Library/CalendarLib/StringHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/ScheduleEditorForm.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/OpenURL.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UINavViewController.h"
#include "shell/UISyncAlertView.h"
#include "social/Friend.h"
#include "social/ScheduleCommentManager.h"

namespace daymark {

namespace {

constexpr CGFloat kHeaderHeight = 44;
// The text begins below the time row, which ends at y = 50 + 44 = 94.
constexpr CGFloat kTextTop = 100;

// A null image leaves the button without a picture; the back button relies on this, since
// setBackBtnImg() chooses its picture later.
std::shared_ptr<UIButton> makeButton(const CGRect& frame, const char* image, const void* target,
    std::function<void()> action)
{
    auto button = std::make_shared<UIButton>(frame);
    if (image)
        button->setImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->addTarget(target, [action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
    return button;
}

// Null while there is no app delegate or it has no manager, so callers test the result. The
// pointer is borrowed; the app delegate keeps ownership.
CalendarManager* store()
{
    auto* app = DaymarkAppDelegate::shared();
    return app ? app->calendarManager().get() : nullptr;
}

}

FriendAddViewController::FriendAddViewController() = default;

// The helpers released here were given this screen as a raw pointer, so each link is cut before
// the object goes; a late callback would otherwise reach a destroyed screen.
FriendAddViewController::~FriendAddViewController()
{
    editor_form::releaseEditor(this, m_connection.get(), m_voiceRecognizeControl.get(), m_mainTextVw.get(),
        m_commonDatePickerVw.get(), m_shownAlert.get());
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    // Held weakly, so the lock fails when the repeat screen is already gone and there is nothing
    // to detach.
    if (auto screen = m_repeatScreen.lock())
        screen->setRepeatDelegate(nullptr);
}

// The factory makes a bare screen; whoever asks for it by class name still has to call
// initParams() before its view loads.
void FriendAddViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        FriendScheduleEditorScreen::kClassName, [] { return std::make_shared<FriendAddViewController>(); });
}

// Minutes before the start, in the text form alarmString stores. The position is the index used by
// m_tmpAlarmIdxs and alarmText(), so the three must change together: "1440" at index 5 is 24 * 60
// minutes, shown as one day.
const std::array<const char*, 7>& FriendAddViewController::alarmTypes()
{
    static const std::array<const char*, 7> types { "0", "5", "10", "30", "60", "1440", "4320" };
    return types;
}

// Follows the order of alarmTypes(): index 6 stands for "4320", which is 3 * 1440 minutes and
// reads as three days. An index past the list gives an empty text.
std::string FriendAddViewController::alarmText(std::size_t index)
{
    switch (index) {
    case 0:
        return L("On time");
    case 1:
        return "5" + L("Minute");
    case 2:
        return "10" + L("Minute");
    case 3:
        return "30" + L("Minute");
    case 4:
        return "1" + L("Hour");
    case 5:
        return "1" + L("Days");
    case 6:
        return "3" + L("Days");
    default:
        return "";
    }
}

// ---- Opening -------------------------------------------------------------------

void FriendAddViewController::initParams(std::uint64_t cid, std::shared_ptr<Friend> person,
    std::shared_ptr<Schedule> schedule, std::optional<NSDate> curDate)
{
    m_calId = static_cast<std::int32_t>(cid);
    m_curFrd = std::move(person);
    // Without a date m_sTime stays as it was. For an edit the value is provisional, since
    // viewDidLoad() replaces it with the schedule's own start if there is one.
    if (curDate)
        m_sTime = *curDate;
    // Whether a schedule is passed decides the mode for the life of the screen. An edit works on
    // the caller's object itself, not on a copy.
    if (schedule) {
        m_isEdit = true;
        m_schedule = std::move(schedule);
    } else {
        m_isEdit = false;
        m_schedule = std::make_shared<Schedule>();
        Schedule& fresh = *m_schedule;
        fresh.calendarId = cid;
        // The uuid stays unset when there is no store or it does not know the calendar.
        if (auto* calendars = store())
            if (auto calendar = calendars->findCalendar(cid))
                fresh.calendarUuid = calendar->uuid;
        // Put in as it stands; save() converts the start with storedStart() once the all-day flag
        // is final.
        fresh.startTime = m_sTime;
        fresh.duration = 0;
        fresh.allDayEvent = true;
        fresh.checkCompleted = false;
        fresh.repeatType = Schedule::kRepeatNone;
        fresh.repeatFinished = false;
        fresh.repeatStopTime.reset();
        fresh.repeatCount = 0;
        fresh.repeatFrequency = 1;
        fresh.except.clear();
    }
    // Weekday ticks start empty and viewDidLoad() loads them for an edit. The alarm ticks come
    // last because initAlarmIdx() reads both m_schedule and m_isEdit.
    m_weekdayIdxs.fill(0);
    initAlarmIdx();
}

// Turns the stored alarm texts into ticks by exact comparison: { "10", "60" } sets indexes 2 and
// 4. A value outside alarmTypes() gets no tick, and save() rebuilds alarmString from the ticks
// alone.
void FriendAddViewController::initAlarmIdx()
{
    m_tmpAlarmIdxs.fill(0);
    const auto& alarms = m_schedule->alarmString;
    for (std::size_t i = 0; i < alarmTypes().size(); ++i)
        m_tmpAlarmIdxs[i] = std::find(alarms.begin(), alarms.end(), alarmTypes()[i]) != alarms.end() ? 1 : 0;
    // A new schedule begins with the "On time" alarm.
    if (!m_isEdit)
        m_tmpAlarmIdxs[0] = 1;
}

// An index out of range is ignored. Before the view is loaded just the tick is stored, because the
// info block does not exist yet; layOutInfo() shows it later.
void FriendAddViewController::setAlarmTicked(std::size_t index, bool ticked)
{
    if (index >= m_tmpAlarmIdxs.size())
        return;
    m_tmpAlarmIdxs[index] = ticked ? 1 : 0;
    if (isViewLoaded())
        reloadAlarmAndContactsVw();
}

// ---- Building ------------------------------------------------------------------

void FriendAddViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(UIColor::whiteColor());
    // The root has to be set first, since makeControls() adds its views to view().
    setView(root);
    makeControls();
}

// Builds what does not depend on the schedule; viewDidLoad() fills in title, text, labels and
// button states afterwards.
void FriendAddViewController::makeControls()
{
    UIView& root = *view();
    m_navVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    // The friend colour, under the header picture.
    m_navVw->setBackgroundColor(UIColor::colorWithRed(0.2, 0.55, 0.8, 1));
    // The pattern replaces the plain colour when the picture is found; otherwise the colour stays.
    if (auto image = UIImage::imageNamed("friend_head_bg.png"))
        m_navVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
    root.addSubview(m_navVw);

    m_titleLbl = std::make_shared<UILabel>(CGRectMake(55, 0, 210, kHeaderHeight));
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLbl->setAdjustsFontSizeToFitWidth(true);
    m_titleLbl->setMinimumFontSize(10);
    m_titleLbl->setTextColor(UIColor::whiteColor());
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_navVw->addSubview(m_titleLbl);

    // Made without a picture: setBackBtnImg() sets it together with the tag that back() reads.
    m_backBtn = makeButton(CGRectMake(5, 0, 44, 44), nullptr, this, [this] { back(); });
    m_navVw->addSubview(m_backBtn);
    m_delBtn = makeButton(CGRectMake(271, 0, 44, 44), "friend_nav_delete_btn.png", this, [this] { del(); });
    m_delBtn->setHidden(true);
    m_navVw->addSubview(m_delBtn);
    // Has the same frame as the delete button, so the two must not be visible together.
    // showEditingButtons() hides one as it shows the other.
    m_editingButtonsVw = std::make_shared<UIView>(CGRectMake(271, 0, 44, 44));
    m_editingButtonsVw->setBackgroundColor(UIColor::clearColor());
    m_editingButtonsVw->setHidden(true);
    m_confirmBtn = makeButton(CGRectMake(0, 0, 44, 44), "friend_nav_confirm_btn.png", this, [this] { save(); });
    m_editingButtonsVw->addSubview(m_confirmBtn);
    m_navVw->addSubview(m_editingButtonsVw);

    m_timeSetterBtn = std::make_shared<UIButton>(CGRectMake(5, 50, 260, 44));
    if (auto image = UIImage::imageNamed("friend_addview_time.png"))
        m_timeSetterBtn->setBackgroundImage(image, UIControlStateNormal);
    m_timeSetterBtn->addTarget(this, [this](UIControl&) { setTime(); }, UIControlEventTouchUpInside);
    root.addSubview(m_timeSetterBtn);
    // Both labels run up to the alarm icon; a long rule shrinks to fit.
    m_dateLbl = std::make_shared<UILabel>(CGRectMake(12, 52, 220, 22));
    m_dateLbl->setFont(UIFont::boldSystemFontOfSize(15));
    m_dateLbl->setAdjustsFontSizeToFitWidth(true);
    m_dateLbl->setMinimumFontSize(10);
    m_dateLbl->setBackgroundColor(UIColor::clearColor());
    root.addSubview(m_dateLbl);
    m_weekLunarLbl = std::make_shared<UILabel>(CGRectMake(12, 73, 220, 18));
    m_weekLunarLbl->setFont(UIFont::systemFontOfSize(12));
    m_weekLunarLbl->setAdjustsFontSizeToFitWidth(true);
    m_weekLunarLbl->setMinimumFontSize(9);
    // The platform's mid grey reads at 3.9:1 on white; this one at 4.6:1.
    m_weekLunarLbl->setTextColor(UIColor::colorWithWhite(116 / 255.0, 1));
    m_weekLunarLbl->setBackgroundColor(UIColor::clearColor());
    root.addSubview(m_weekLunarLbl);
    m_alarmIconVw = std::make_shared<UIImageView>(UIImage::imageNamed("friend_set_alarm.png"));
    m_alarmIconVw->setFrame(CGRectMake(236, 60, 24, 24));
    root.addSubview(m_alarmIconVw);
    m_moreBtn = makeButton(CGRectMake(271, 50, 44, 44), "friend_more_btn.png", this, [this] { more(); });
    m_moreBtn->setImage(UIImage::imageNamed("friend_more_btn.png"), UIControlStateHighlighted);
    root.addSubview(m_moreBtn);

    m_mainTextVw = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, kTextTop, 320, 250));
    m_mainTextVw->setFont(UIFont::boldSystemFontOfSize(16));
    m_mainTextVw->setDataDetectorTypes(UIDataDetectorTypeAll);
    m_mainTextVw->setDelegate(this);
    root.addSubview(m_mainTextVw);

    // Not added to the root here; viewDidLoad() does that after setting the button's tag.
    m_addToSelfView = std::make_shared<UIView>(CGRectMake(5, 360, 240, 30));
    m_addToSelfView->setBackgroundColor(UIColor::clearColor());
    // The ticked picture has to agree with the starting tag of 1 that viewDidLoad() gives the
    // button.
    m_addToSelfBtn = makeButton(CGRectMake(0, 0, 30, 30), "friend_checkedbox_btn.png", this, [this] { addToSelfCal(); });
    m_addToSelfView->addSubview(m_addToSelfBtn);
    m_addToSelfLbl = std::make_shared<UILabel>(CGRectMake(32, 0, 208, 30));
    m_addToSelfLbl->setFont(UIFont::systemFontOfSize(14));
    m_addToSelfLbl->setBackgroundColor(UIColor::clearColor());
    m_addToSelfLbl->setText(L("Friend AddView Addto LocalCalendar"));
    m_addToSelfView->addSubview(m_addToSelfLbl);
}

void FriendAddViewController::viewDidLoad()
{
    // The screen draws its own header in m_navVw, so the navigation bar is hidden.
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    if (auto image = UIImage::imageNamed("Daymark_Skin_White/Background/text_view_bg.png"))
        m_mainTextVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
    m_mainTextVw->setPlaceholder(L("Please type content"));
    setBackBtnImg(true);

    std::string name = m_curFrd ? m_curFrd->showName : "";
    m_titleLbl->setText(formatString(m_isEdit ? "修改%@的日程" : "给%@的日程", name));

    Schedule& schedule = *m_schedule;
    if (m_isEdit) {
        // A duration of 1 or more is treated as a span while editing, which makes setTime() open
        // the repeat screen instead of the date panel. save() passes the type through
        // storedRepeatType() before handing the schedule over.
        if (schedule.duration >= 1)
            schedule.repeatType = Schedule::kRepeatSpan;
        m_delBtn->setHidden(false);
        m_mainTextVw->setText(schedule.title.value_or(""));
        // An all-day schedule shows its date here (AllDayTimes.h).
        if (schedule.startTime)
            m_sTime = schedule.allDayEvent ? allDayTimeInDeviceZone(*schedule.startTime, schedule.timezone)
                                           : *schedule.startTime;
        // For an edit the schedule's own calendar counts, not the cid given to initParams().
        m_calId = static_cast<std::int32_t>(schedule.calendarId);
        time_form::loadWeekly(schedule, m_weekdayIdxs);
    }
    // Both calls depend on what was loaded above: the labels on m_sTime and the weekday ticks, the
    // info block on the height of the text already in the text view.
    updateDateLables(m_sTime);
    layOutInfo();

    m_voiceRecognizeControl = editor_form::makeVoiceControl(this);
    view()->addSubview(m_voiceRecognizeControl);
    m_voiceInputBtn = makeButton(CGRectMake(275, 0, 40, 40), "friend_voice_input.png", this, [this] { startVoiceInput(); });
    // The voice control shows and hides this button through showTrigger(), so it has to be told
    // which one it is.
    m_voiceRecognizeControl->setTrigger(m_voiceInputBtn);
    view()->addSubview(m_voiceInputBtn);

    // The tag is the state of the tick, 1 for on; a freshly opened editor starts ticked.
    m_addToSelfBtn->setTag(1);
    view()->addSubview(m_addToSelfView);
    // A shared schedule takes comments.
    m_commentBtn = std::make_shared<UIButton>(CGRectMake(255, 360, 60, 30));
    m_commentBtn->setTitle("评论", UIControlStateNormal);
    m_commentBtn->setTitleColor(UIColor::darkGrayColor(), UIControlStateNormal);
    m_commentBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_commentBtn->addTarget(this, [this](UIControl&) { addComment(); }, UIControlEventTouchUpInside);
    // addComment() hands the uuid to the composer, so the button is hidden for a new schedule and
    // for one without a uuid.
    m_commentBtn->setHidden(!m_isEdit || m_schedule->uuid.value_or("").empty());
    view()->addSubview(m_commentBtn);
    // If the text view cannot take the focus yet, the flag makes viewWillAppear() try again.
    if (!m_isEdit)
        m_shouldShowKeyboard = !m_mainTextVw->becomeFirstResponder();
}

void FriendAddViewController::viewDidAppear(bool)
{
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
    // Back from the repeat screen after "no repeat": the date panel.
    if (m_shouldShowPicker) {
        // Cleared before the call so that the next appearance does not open the panel again.
        // setTime() reaches the date panel just while repeatType is kRepeatNone.
        m_shouldShowPicker = false;
        setTime();
    }
}

CGFloat FriendAddViewController::titleHeight(const std::string& text) const
{
    return editor_form::textHeight(text);
}

void FriendAddViewController::layOutInfo()
{
    // The info block is a subview of the text view and starts 28 points below the measured text: a
    // height of 40 puts it at y = 68. It is created with height 0 because its real height is known
    // after the label has been laid out.
    CGFloat h = titleHeight(m_mainTextVw->text());
    m_alarmAndContactVw = std::make_shared<UIView>(CGRectMake(10, h + 28, 300, 0));
    m_alarmAndContactVw->setBackgroundColor(UIColor::clearColor());
    // Must exist before loadAlarmAndContactsVw() runs, as that call shows or hides it and brings
    // it to the front.
    m_locationBtn = makeButton(CGRectMake(42, 17, 30, 30), "schedule_location_icon.png", this, [this] { locationBtnTapped(); });
    m_alarmAndContactVw->addSubview(m_locationBtn);
    CGFloat t = loadAlarmAndContactsVw(getScheduleInfoStr());
    m_alarmAndContactVw->setFrame(CGRectMake(10, h + 28, 300, t + 15));
    // Stays hidden for a new schedule until reloadAlarmAndContactsVw() has something to show.
    m_alarmAndContactVw->setHidden(!m_isEdit);
    m_mainTextVw->addSubview(m_alarmAndContactVw);
}

// Replaces the label with one for the given text and returns its fitted height; sizing the
// surrounding block is left to the caller.
CGFloat FriendAddViewController::loadAlarmAndContactsVw(const std::string& text)
{
    // Walks a copy of the list, since removeFromSuperview() changes the original during the loop.
    // The location button is kept and reused.
    for (auto subview : std::vector<std::shared_ptr<UIView>>(m_alarmAndContactVw->subviews()))
        if (subview != m_locationBtn)
            subview->removeFromSuperview();
    auto font = UIFont::boldSystemFontOfSize(12);
    m_alarmAndContactLbl = std::make_shared<UIRichTextLabel>(CGRectMake(0, 5, 300, 20));
    m_alarmAndContactLbl->setBackgroundColor(UIColor::clearColor());
    m_alarmAndContactLbl->setFont(font);
    m_alarmAndContactLbl->setTextColor(UIColor::darkGrayColor());
    m_alarmAndContactLbl->setLineHeight(20);
    // Location and notes are free text, so they are escaped to keep their characters from being
    // read as markup by the rich text label.
    m_alarmAndContactLbl->setText(richTextEscape(text));
    m_alarmAndContactLbl->resizeToFit();
    m_alarmAndContactVw->addSubview(m_alarmAndContactLbl);
    m_locationBtn->setHidden(getLocationStr().empty());
    // The new label was added last and would cover the button, which has to stay on top to be
    // tapped.
    m_alarmAndContactVw->bringSubviewToFront(m_locationBtn.get());
    return m_alarmAndContactLbl->frame().size.height;
}

// Called whenever ticks or schedule details change. It makes the block visible and fits its
// height, but leaves its y alone, because that follows the typed text and is moved in
// textViewDidChange().
void FriendAddViewController::reloadAlarmAndContactsVw()
{
    CGFloat t = loadAlarmAndContactsVw(getScheduleInfoStr());
    m_alarmAndContactVw->setHidden(false);
    CGRect frame = m_alarmAndContactVw->frame();
    frame.size.height = t + 10;
    m_alarmAndContactVw->setFrame(frame);
}

// ---- Info text -----------------------------------------------------------------

std::string FriendAddViewController::getLocationStr() const
{
    // An empty result also tells loadAlarmAndContactsVw() to hide the location button. The wide
    // blanks before the place leave room for that button, which stands at x = 42.
    std::string location = m_schedule->location.value_or("");
    return location.empty() ? "" : formatString("地　点:  　　%@", location);
}

// Joins the texts of the ticked alarms in list order; ticks at 0 and 2 give "On time" and the
// ten-minute text with "，" between them. Without ticks the result is empty and the line is left
// out.
std::string FriendAddViewController::getAlarmStr() const
{
    std::string joined;
    for (std::size_t i = 0; i < m_tmpAlarmIdxs.size(); ++i) {
        if (!m_tmpAlarmIdxs[i])
            continue;
        if (!joined.empty())
            joined += "，";
        joined += alarmText(i);
    }
    return joined.empty() ? "" : formatString("提　醒:  %@", joined);
}

// Looks m_calId up among the calendars of the store; empty when there is no store or no calendar
// has that ID.
std::string FriendAddViewController::getCalendarStr() const
{
    if (auto* calendars = store())
        for (const auto& calendar : calendars->listAllCalendars())
            if (calendar && static_cast<std::int64_t>(calendar->ID) == m_calId)
                return formatString("日　历:  %@", calendar->title.value_or(""));
    return "";
}

std::string FriendAddViewController::getDescriptionStr() const
{
    std::string description = m_schedule->description.value_or("");
    return description.empty() ? "" : formatString("备　注:  %@", description);
}

std::string FriendAddViewController::getScheduleInfoStr() const
{
    std::string text;
    for (const std::string& line : { getLocationStr(), getAlarmStr() })
        if (!line.empty())
            text += "\n" + line;
    text += "\n" + getCalendarStr();
    if (std::string description = getDescriptionStr(); !description.empty())
        text += "\n" + description;
    return text;
}

// ---- Header states -------------------------------------------------------------

void FriendAddViewController::setBackBtnImg(bool backMode)
{
    // The tag carries the mode that back() tests: 0 leaves at once, 1 is cancel and may ask first.
    // Picture and tag are set together so they cannot disagree.
    m_backBtn->setTag(backMode ? 0 : 1);
    m_backBtn->setImage(UIImage::imageNamed(backMode ? "friend_back_btn.png" : "friend_nav_cancel_btn.png"),
        UIControlStateNormal);
}

// Marks the schedule as changed: confirm takes the place of delete. With cancelMode false the back
// button keeps its present mode; it is not switched back to plain.
void FriendAddViewController::showEditingButtons(bool cancelMode)
{
    m_editingButtonsVw->setHidden(false);
    m_delBtn->setHidden(true);
    if (cancelMode)
        setBackBtnImg(false);
}

// Leaves the delete button alone, as viewWillAppear() hides it when this screen returns with the
// editing buttons visible.
void FriendAddViewController::subScreenConfirmed()
{
    m_editingButtonsVw->setHidden(false);
    reloadAlarmAndContactsVw();
}

void FriendAddViewController::textViewDidChange(UITextView&)
{
    // Any change of the text makes back() ask before leaving, as long as some text remains.
    showEditingButtons(true);
    CGRect frame = m_alarmAndContactVw->frame();
    // The info block moves with the end of the text; its content does not depend on the title, so
    // height and label stay.
    frame.origin.y = titleHeight(m_mainTextVw->text()) + 28;
    m_alarmAndContactVw->setFrame(frame);
}

void FriendAddViewController::viewWillAppear(bool)
{
    // The handler captures this as a raw pointer, so the registration is paired with the removal
    // in viewWillDisappear() and lasts while the screen is showing.
    NSNotificationCenter::defaultCenter().addObserver(
        this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardDidShow(note); });
    // Covers the return from a sub screen whose confirmation showed the editing buttons without
    // hiding delete.
    if (!m_editingButtonsVw->isHidden())
        m_delBtn->setHidden(true);
    // The flag is also set by setTime() when the keyboard was up, so typing can go on after a
    // visit to the repeat screen.
    if (m_shouldShowKeyboard) {
        m_mainTextVw->becomeFirstResponder();
        m_shouldShowKeyboard = false;
    }
}

void FriendAddViewController::viewWillDisappear(bool)
{
    NSNotificationCenter::defaultCenter().removeObserver(this, UIKeyboardDidShowNotification);
}

void FriendAddViewController::keyboardDidShow(const NSNotification& notification)
{
    const CGRect keyboard = editor_form::keyboardFrameIn(*view(), notification);
    m_keyboardTop = keyboard.origin.y;
    m_keyboardHeight = keyboard.size.height;
    CGRect frame = m_mainTextVw->frame();
    // The text view starts at 100 and ends 8 points above the keyboard, hence 108: a keyboard top
    // of 244 gives a height of 136 and a lower edge of 236. It does not shrink below 40.
    frame.size.height = std::max<CGFloat>(40, m_keyboardTop - 108);
    m_mainTextVw->setFrame(frame);
    // The controls under the text form one row, 35 points above the space the keyboard takes at
    // the bottom.
    CGFloat y = kScreenHeight - m_keyboardHeight - 35;
    m_voiceInputBtn->setFrame(CGRectMake(275, y, 40, 40));
    m_addToSelfView->setFrame(CGRectMake(5, y, 240, 30));
    // Moved left from x = 255 so that it ends at 265, clear of the voice button at 275.
    m_commentBtn->setFrame(CGRectMake(205, y, 60, 30));
    m_voiceRecognizeControl->showTrigger(true);
    view()->bringSubviewToFront(m_voiceInputBtn.get());
}

// ---- Alerts and sheets ---------------------------------------------------------

void FriendAddViewController::showAlert(std::shared_ptr<UIAlertView> alert)
{
    // The alert is kept in m_shownAlert, which the destructor passes to releaseEditor().
    editor_form::showAlert(m_shownAlert, std::move(alert));
}

void FriendAddViewController::showSheet(std::shared_ptr<UIActionSheet> sheet)
{
    // The earlier sheet is detached first, so a late tap on it is not answered here as if it came
    // from the new one.
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    m_shownSheet = std::move(sheet);
    m_shownSheet->showInView(*view());
}

void FriendAddViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    // Button 0 is "Confirm" in the alert made by back(). Other alerts do not carry this tag, and
    // pressing their buttons has no effect here.
    if (alertView.tag() == kCancelAlertTag && buttonIndex == 0)
        close();
}

void FriendAddViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    // Button 0 is the confirming one; any other button leaves the schedule untouched.
    if (actionSheet.tag() == kDeleteSheetTag) {
        if (buttonIndex != 0)
            return;
        if (m_delegate)
            m_delegate->deleteScheduleOK(m_schedule, addToSelfTicked());
        back();
        return;
    }
    if (actionSheet.tag() != kMoreSheetTag)
        return;
    // The indexes follow the order of titles in more(): 0 repeat, 1 location, 2 description. That
    // sheet has no destructive button to shift them, and cancel falls to the default.
    switch (buttonIndex) {
    case 1:
        openSubScreen("LocationSetViewController");
        break;
    case 2:
        openSubScreen("ScheduleNoteViewController");
        break;
    case 0:
        repeat();
        break;
    default:
        break;
    }
}

// Finds the screen by its registered name and does nothing when it is not registered or there is
// no navigation controller. The casts hand over the current value to whichever interface the
// screen implements, so it opens with what the schedule holds.
void FriendAddViewController::openSubScreen(const char* className)
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(className);
    auto* navigation = navigationController();
    if (!screen || !navigation)
        return;
    if (auto* location = dynamic_cast<LocationSetScreen*>(screen.get()))
        location->setLocationStr(m_schedule->location.value_or(""));
    if (auto* note = dynamic_cast<ScheduleNoteScreen*>(screen.get()))
        note->setDescStr(m_schedule->description.value_or(""));
    if (auto* styled = dynamic_cast<UINavViewController*>(screen.get()))
        styled->setNav_Header_Type(1);
    m_mainTextVw->resignFirstResponder();
    navigation->pushViewController(screen, true);
}

// ---- Controls ------------------------------------------------------------------

void FriendAddViewController::close()
{
    editor_form::dismissEditor(*this, *m_mainTextVw);
}

void FriendAddViewController::back()
{
    // Asks when the header is in cancel mode and there is text to lose; with an empty text the
    // screen closes without a question.
    if (m_backBtn->tag() == 1 && !m_mainTextVw->text().empty()) {
        auto alert = UIAlertView::initWithTitle(L("Warning"), L("Confirm to cancel edit?"), this, L("Confirm"), { L("Cancel") });
        alert->setTag(kCancelAlertTag);
        showAlert(alert);
        return;
    }
    close();
}

void FriendAddViewController::save()
{
    // A returned alert means the text was refused. Leaving here keeps m_schedule unchanged by this
    // call and the screen open.
    if (auto refusal = editor_form::endTextEditing(*m_mainTextVw, kScreenHeight, nullptr)) {
        showAlert(std::move(refusal));
        return;
    }
    Schedule& schedule = *m_schedule;
    schedule.title = m_mainTextVw->text();
    schedule.calendarId = static_cast<std::uint64_t>(m_calId);
    // The conversion needs the all-day flag and the time zone; viewDidLoad() does the reverse for
    // an all-day schedule.
    schedule.startTime = time_form::storedStart(m_sTime, schedule.allDayEvent, schedule.timezone);
    schedule.repeatType = time_form::storedRepeatType(schedule.repeatType);
    schedule.calcIsCrossDate();
    // Rebuilt from the ticks, so ticks at 0 and 3 store { "0", "30" }, and an alarm without a tick
    // is removed.
    schedule.alarmString.clear();
    for (std::size_t i = 0; i < m_tmpAlarmIdxs.size(); ++i)
        if (m_tmpAlarmIdxs[i])
            schedule.alarmString.emplace_back(alarmTypes()[i]);

    m_savingProgressAlert = UISyncAlertView::initWithLabel(L("Saving"));
    m_savingProgressAlert->show();
    // The thread holds a shared pointer, which keeps the screen alive until both steps are done.
    // The blocks in savingThread() can therefore capture plain this.
    auto self = std::static_pointer_cast<FriendAddViewController>(shared_from_this());
    NSThread::detachNewThread([self] { self->savingThread(); }, "FriendScheduleSave");
}

// Waits on the main thread for each step: the delegate uploads while the
// "Saving" alert is up, then the screen closes.
void FriendAddViewController::savingThread()
{
    performOnMainThread([this] {
        // Without a delegate nothing is handed over, yet the second step still runs and closes the
        // screen.
        if (!m_delegate)
            return;
        if (m_isEdit)
            m_delegate->editScheduleOK(m_schedule, addToSelfTicked());
        else
            m_delegate->addScheduleOk(m_schedule, addToSelfTicked());
    }, true);
    performOnMainThread([this] {
        if (m_savingProgressAlert) {
            m_savingProgressAlert->dismissWithClickedButtonIndex(0, true);
            m_savingProgressAlert = nullptr;
        }
        // Disabled before closing, so a tap during the dismissal cannot start back() a second
        // time.
        m_backBtn->setEnabled(false);
        setBackBtnImg(true);
        close();
    }, true);
}

// Deletes nothing yet; the work is done in actionSheetClickedButtonAtIndex() once the sheet is
// confirmed.
void FriendAddViewController::del()
{
    auto sheet = UIActionSheet::initWithTitle(L("Confirm to delete this schedule"), this, L("Cancel"), L("Confirm"));
    sheet->setTag(kDeleteSheetTag);
    showSheet(sheet);
}

void FriendAddViewController::more()
{
    // The order of the titles is bound to the switch in actionSheetClickedButtonAtIndex().
    auto sheet = UIActionSheet::initWithTitle(
        "", this, L("Cancel"), "", { L("Repeat settings"), L("Set location"), L("Schedule description") });
    sheet->setTag(kMoreSheetTag);
    showSheet(sheet);
}

// Also false before makeControls() has created the button.
bool FriendAddViewController::addToSelfTicked() const { return m_addToSelfBtn && m_addToSelfBtn->tag() == 1; }

void FriendAddViewController::addToSelfCal()
{
    bool ticked = !addToSelfTicked();
    m_addToSelfBtn->setTag(ticked ? 1 : 0);
    m_addToSelfBtn->setImage(
        UIImage::imageNamed(ticked ? "friend_checkedbox_btn.png" : "friend_checkbox_btn.png"), UIControlStateNormal);
    // In an unchanged edit a flipped tick counts as a change, so confirm replaces delete. The back
    // button stays plain, and leaving does not ask.
    if (m_isEdit && !m_delBtn->isHidden()) {
        m_delBtn->setHidden(true);
        m_editingButtonsVw->setHidden(false);
    }
}

void FriendAddViewController::locationBtnTapped()
{
    std::string location = m_schedule->location.value_or("");
    if (location.empty())
        return;
    // The location is free text, so it is encoded; a blank or "&" in it would otherwise break the
    // query.
    URLOpener::shared().openURL(
        ServerHosts::shared().url(kMapHost, formatString("/maps?q=%@", URLEncodedString(location))));
}

// ---- Time and repeat -----------------------------------------------------------

void FriendAddViewController::setTime()
{
    // Read before the text view gives up the focus; hidePickerVw() or viewWillAppear() uses the
    // flag to bring the keyboard back.
    if (m_mainTextVw->isFirstResponder())
        m_shouldShowKeyboard = true;
    // The date panel is for schedules without repetition; repeating ones and spans have their
    // start set on the repeat screen.
    if (m_schedule->repeatType != Schedule::kRepeatNone) {
        showRepeatSettingView(false);
        return;
    }
    m_mainTextVw->resignFirstResponder();
    // Closes a panel that may still be open, so that a second tap does not stack two of them.
    time_form::closeDatePanel(m_commonDatePickerVw);
    m_commonDatePickerVw = time_form::openDatePanel(*view(), this, m_sTime, m_schedule->allDayEvent, m_tmpAlarmIdxs);
}

void FriendAddViewController::confirmPickerDate()
{
    if (!m_commonDatePickerVw)
        return;
    // The values must be taken before hidePickerVw() closes the panel. The schedule and the ticks
    // are passed along because the panel was opened with the all-day flag and the alarms as well.
    m_sTime = time_form::takeDatePanel(*m_commonDatePickerVw, *m_schedule, m_tmpAlarmIdxs);
    updateDateLables(m_sTime);
    hidePickerVw();
    showEditingButtons(true);
    reloadAlarmAndContactsVw();
}

void FriendAddViewController::hidePickerVw()
{
    time_form::closeDatePanel(m_commonDatePickerVw);
    // Gives the focus back if the keyboard was up when the panel was opened.
    if (m_shouldShowKeyboard) {
        m_shouldShowKeyboard = false;
        m_mainTextVw->becomeFirstResponder();
    }
}

// A schedule without repetition opens a new form based on the start and all-day flag; otherwise
// the form shows the present settings.
void FriendAddViewController::repeat()
{
    if (m_schedule->repeatType == Schedule::kRepeatNone)
        setRepeatWithDate(m_sTime, m_schedule->allDayEvent);
    else
        showRepeatSettingView(true);
}

void FriendAddViewController::setRepeatWithDate(NSDate date, bool allDay)
{
    auto screen = time_form::makeRepeatScreen();
    time_form::fillNewRepeatScreen(*screen, m_tmpAlarmIdxs, date, allDay);
    pushRepeatScreen(std::move(screen), true);
}

void FriendAddViewController::showRepeatSettingView(bool friendHeader)
{
    auto screen = time_form::makeRepeatScreen();
    time_form::fillRepeatScreen(*screen, *m_schedule, m_sTime, m_tmpAlarmIdxs, m_weekdayIdxs);
    // Runs after the values have been filled in and before the screen is pushed.
    screen->initForEdit();
    pushRepeatScreen(std::move(screen), friendHeader);
}

void FriendAddViewController::pushRepeatScreen(std::shared_ptr<RepeatSettingViewController> screen, bool friendHeader)
{
    screen->setRepeatDelegate(this);
    if (friendHeader)
        screen->setNav_Header_Type(1);
    m_mainTextVw->resignFirstResponder();
    // Kept weakly, since the navigation controller owns the pushed screen; confirmRepeatSettings()
    // locks it to read the result.
    m_repeatScreen = screen;
    if (auto* navigation = navigationController())
        navigation->pushViewController(screen, true);
}

void FriendAddViewController::confirmRepeatSettings()
{
    auto screen = m_repeatScreen.lock();
    if (!screen)
        return;
    m_sTime = time_form::takeRepeatSettings(*screen, *m_schedule, m_tmpAlarmIdxs, m_weekdayIdxs, std::nullopt);
    // An edit is saved at once, without a tap on confirm. The saving steps wait for the main
    // thread, so the refresh below still runs before the screen closes.
    if (m_isEdit)
        save();
    updateDateLables(m_sTime);
    reloadAlarmAndContactsVw();
}

void FriendAddViewController::updateDateLables(NSDate date)
{
    const auto labels = time_form::dateLabels(*m_schedule, date, m_weekdayIdxs);
    // An absent date text leaves the label as it is, while the second label is replaced on every
    // call.
    if (labels.date)
        m_dateLbl->setText(*labels.date);
    m_weekLunarLbl->setText(labels.weekLunar);
}

std::int32_t FriendAddViewController::getSpecialWeekRepeatType() const
{
    return time_form::specialWeekRepeatType(*m_schedule);
}

// Compares with the store's copy under the same ID. Without a store or a stored copy the answer is
// false, so updateScheduleInstance() does not expand such a schedule.
bool FriendAddViewController::checkIfScheduleRepeatInfoChange() const
{
    auto* calendars = store();
    auto stored = calendars ? calendars->findSchedule(m_schedule->ID) : nullptr;
    return stored && time_form::repeatInfoDiffers(*m_schedule, *stored);
}

void FriendAddViewController::updateScheduleInstance()
{
    if (checkIfScheduleRepeatInfoChange())
        ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*m_schedule, 2);
}

// ---- Voice input ---------------------------------------------------------------

void FriendAddViewController::startVoiceInput()
{
    // Keyboard, tick row and trigger give way to the voice control; onRecognizeEnd() brings them
    // back.
    m_mainTextVw->resignFirstResponder();
    m_addToSelfView->setHidden(true);
    m_voiceRecognizeControl->showTrigger(false);
    view()->bringSubviewToFront(m_voiceRecognizeControl.get());
    m_voiceRecognizeControl->start();
}

void FriendAddViewController::onRecognizeResult(RecognizeControl&, const ValueArray& results)
{
    // A result without text is dropped. Views are changed on the main thread, and the caller waits
    // until that is done.
    if (auto text = editor_form::dictatedText(results))
        performOnMainThread([this, text = *text] { onUpdateTextView(text); }, true);
}

void FriendAddViewController::onUpdateTextView(const std::string& text)
{
    // Dictated text goes to the end of what is there, not to the cursor.
    m_mainTextVw->setText(formatString("%@%@", m_mainTextVw->text(), text));
    // Called directly so that the header buttons and the info block follow dictation as they
    // follow typing.
    textViewDidChange(*m_mainTextVw);
    m_mainTextVw->becomeFirstResponder();
}

void FriendAddViewController::onRecognizeEnd(RecognizeControl&, const std::optional<NSError>&)
{
    // Ending with or without an error is handled alike, so the controls hidden by
    // startVoiceInput() return in both cases.
    performOnMainThread([this] {
        m_addToSelfView->setHidden(false);
        m_voiceRecognizeControl->showTrigger(true);
        m_mainTextVw->becomeFirstResponder();
    }, true);
}

// ---- Comments ------------------------------------------------------------------

void FriendAddViewController::addComment()
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(CommentComposerScreen::kClassName);
    auto* navigation = navigationController();
    if (!screen || !navigation)
        return;
    // The composer gets this screen as its opener and the uuid of the schedule the comment belongs
    // to.
    if (auto* composer = dynamic_cast<CommentComposerScreen*>(screen.get())) {
        composer->setCommentOpener(this);
        composer->setScheduleUuid(m_schedule->uuid.value_or(""));
    }
    navigation->presentModalViewController(screen, true);
}

void FriendAddViewController::loadComments()
{
    // When offline the alert is shown and no request starts, so m_requestType stays as it was.
    if (auto alert = editor_form::offlineAlert()) {
        showAlert(std::move(alert));
        return;
    }
    m_requestType = 2;
    // An earlier request is cancelled so that its callbacks do not clear the state of the new one.
    if (m_connection)
        m_connection->cancel();
    m_connection = ScheduleCommentManager::getComments(m_schedule->uuid.value_or(""), this);
}

void FriendAddViewController::connectionDidFinishLoading(NSURLConnection&)
{
    m_connection = nullptr;
    m_requestType = 0;
}

void FriendAddViewController::connection(NSURLConnection&, const NSError&)
{
    // Failure resets the same state as success, so loadComments() can be called again.
    m_connection = nullptr;
    m_requestType = 0;
}

}
