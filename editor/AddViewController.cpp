/*
 * Builds the schedule editor's screen and runs it up to the point where saving, deleting and
 * sharing take over. loadView makes the controls empty; viewDidLoad then fills them from
 * m_schedule, or from a new schedule it puts there, so the layout steps after it can read
 * m_schedule without a null test. Edits come back through the text view and keyboard callbacks,
 * which keep the information block under the text and swap the header's buttons. Sheets and alerts
 * are told apart by tag in one callback each. Network replies share m_connection, m_responseData
 * and m_requestType, so one request runs at a time. Speech results move to the main thread before
 * they touch a view.
 */
#include "editor/AddViewController.h"

#include "Library/CalendarLib/Calendar.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/AllDayTimes.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/EditorSubScreens.h"
#include "editor/ScheduleEditorForm.h"
#include "editor/ScheduleTimeForm.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedItem.h"
#include "platform/foundation/FormEncoding.h"
#include "notes/ScheduleNoteViewSwitcher.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"
#include "shell/LoadFailureLabel.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UIColorCategory.h"
#include "social/ContactsPickerViewController.h"
#include "social/SNSShareManager.h"
#include "social/ScheduleCommentManager.h"

#include <algorithm>
#include <string_view>

namespace daymark {

namespace {

// Any of the images and the action may be empty and is then left out; the switch button, for one,
// has no image and gets a title instead. The actions this editor passes in capture its raw
// pointer, so a button must not fire once the editor is gone.
std::shared_ptr<UIButton> makeButton(const CGRect& frame, std::shared_ptr<UIImage> image,
    std::shared_ptr<UIImage> highlighted, const void* target, std::function<void()> action)
{
    auto button = std::make_shared<UIButton>(frame);
    if (image)
        button->setImage(image, UIControlStateNormal);
    if (highlighted)
        button->setImage(highlighted, UIControlStateHighlighted);
    // An empty std::function would throw when called, so it is tested before it is wrapped in the
    // touch handler.
    if (action)
        button->addTarget(target, [action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
    return button;
}

void frameButton(UIButton& button)
{
    button.layer().setBorderWidth(1);
    button.layer().setBorderColor(SkinManager::listViewSepColor());
    button.layer().setCornerRadius(8);
    // The corner radius alone rounds only the layer's own background and border; clipping makes
    // the button's image follow the rounded corners too.
    button.setClipsToBounds(true);
}

// The stored login: "userid" read as a number, "password" as text.
std::string loginCredentials()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Joins the two values with a comma, so a userid of 42 gives a text that starts with "42,".
    // feedBtnTapped sends it as the "c" field of the detail page's address.
    return formatString("%@,%@", defaults.objectForKey("userid").stringValue(),
        defaults.objectForKey("password").stringValue());
}

}

AddViewController::AddViewController() = default;

AddViewController::~AddViewController()
{
    // The members are handed over as plain pointers, and several may be null here: the connection
    // when no request is running, the picker and the alert when none was opened.
    editor_form::releaseEditor(this, m_connection.get(), m_voiceRecognizeControl.get(), m_mainTextVw.get(),
        m_commonDatePickerVw.get(), m_shownAlert.get());
    // The sheets and the message composer are held by shared pointers and can outlive the editor.
    // Clearing their delegate keeps a late tap from calling into a destroyed object.
    if (m_moreSheet)
        m_moreSheet->setDelegate(nullptr);
    if (m_deleteSheet)
        m_deleteSheet->setDelegate(nullptr);
    if (m_snsSheet)
        m_snsSheet->setDelegate(nullptr);
    if (m_smsComposer)
        m_smsComposer->setMessageComposeDelegate(nullptr);
}

void AddViewController::registerScreen()
{
    // The factory makes a new editor on each call, so state from an earlier editing session cannot
    // carry over into the next one.
    ViewControllerRegistry::shared().registerClass(
        "AddViewController", [] { return std::make_shared<AddViewController>(); });
}

// ---- Loading -----------------------------------------------------------------

void AddViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, screenHeight));
    root->setBackgroundColor(SkinManager::mainBgColor());
    // makeControls reaches the root through view(), so the view has to be set before it is called.
    setView(root);
    makeControls();
}

// Creates the controls without looking at the schedule; texts, colours and visibility that depend
// on it come later in viewDidLoad. The order of the addSubview calls is also the stacking order,
// later views lying on top.
void AddViewController::makeControls()
{
    UIView& root = *view();
    m_navVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    root.addSubview(m_navVw);

    m_titleLbl = std::make_shared<UILabel>(CGRectMake(90, 0, 140, headerHeight));
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(20));
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_navVw->addSubview(m_titleLbl);

    m_backBtn = makeButton(CGRectMake(5, 7, 50, 30), SkinManager::navBackBtnImage(),
        SkinManager::navBackBtnHighlightImage(), this, [this] { back(); });
    m_navVw->addSubview(m_backBtn);
    m_shareBtn = makeButton(CGRectMake(225, 7, 30, 30), SkinManager::skinImage("Button/sns_share_btn.png"), nullptr,
        this, [this] { snsShare(); });
    m_navVw->addSubview(m_shareBtn);
    m_delBtn = makeButton(CGRectMake(265, 7, 50, 30), SkinManager::navDeleteImage(),
        SkinManager::navDeleteHighlightImage(), this, [this] { del(); });
    m_navVw->addSubview(m_delBtn);

    m_editingButtonsVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    m_editingButtonsVw->setBackgroundColor(UIColor::clearColor());
    m_editingButtonsVw->setHidden(true);
    // Cancel and confirm have the same frames as back and delete, so they take those buttons'
    // places when the editing buttons' view is shown.
    m_cancelBtn = makeButton(CGRectMake(5, 7, 50, 30), SkinManager::navCancelBtnImage(),
        SkinManager::navCancelBtnHighlightImage(), this, [this] { cancel(); });
    m_editingButtonsVw->addSubview(m_cancelBtn);
    m_confirmBtn = makeButton(CGRectMake(265, 7, 50, 30), SkinManager::navConfirmBtnImage(),
        SkinManager::navConfirmBtnHighlightImage(), this, [this] { save(); });
    m_editingButtonsVw->addSubview(m_confirmBtn);
    m_navVw->addSubview(m_editingButtonsVw);
    // Above the editing buttons' view, which covers the whole bar.
    m_switchBtn = makeButton(CGRectMake(60, 7, 44, 30), nullptr, nullptr, this, [this] { switchToAddNote(); });
    m_switchBtn->setTitle("记事", UIControlStateNormal);
    m_switchBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_navVw->addSubview(m_switchBtn);

    m_dateLbl = std::make_shared<UILabel>(CGRectMake(10, 50, 230, 24));
    m_dateLbl->setFont(UIFont::boldSystemFontOfSize(16));
    m_dateLbl->setBackgroundColor(UIColor::clearColor());
    root.addSubview(m_dateLbl);
    m_weekLunarLbl = std::make_shared<UILabel>(CGRectMake(10, 76, 230, 20));
    m_weekLunarLbl->setFont(UIFont::systemFontOfSize(13));
    m_weekLunarLbl->setBackgroundColor(UIColor::clearColor());
    root.addSubview(m_weekLunarLbl);

    m_alarmIconVw = std::make_shared<UIImageView>(SkinManager::skinImage("Icon/add_alarm_icon.png"));
    m_alarmIconVw->setFrame(CGRectMake(226, 62, 16, 16));
    root.addSubview(m_alarmIconVw);
    m_timeSetterBtn = makeButton(CGRectMake(246, 56, 32, 32), SkinManager::skinImage("Button/note_deadline_btn.png"),
        nullptr, this, [this] { setTime(); });
    root.addSubview(m_timeSetterBtn);
    m_moreBtn = makeButton(
        CGRectMake(283, 56, 32, 32), SkinManager::skinImage("Icon/add_more_icon.png"), nullptr, this, [this] { more(); });
    root.addSubview(m_moreBtn);

    // The text view reaches from 104 to the foot of the screen, 460 - 104 = 356 points.
    // keyboardDidShow shortens it and keyboardWillHide restores this height.
    m_mainTextVw = std::make_shared<TextViewWithPlaceholder>(CGRectMake(0, textTop, 320, screenHeight - textTop));
    m_mainTextVw->setFont(UIFont::boldSystemFontOfSize(16));
    m_mainTextVw->setDataDetectorTypes(UIDataDetectorTypeAll);
    m_mainTextVw->setDelegate(this);
    root.addSubview(m_mainTextVw);
}

void AddViewController::applySkin()
{
    m_navVw->setBackgroundColor(SkinManager::headerViewColor());
    // The skin's header text is white for a deep bar; on the Pink skin's
    // light one it gives way to the skin's text colour, deepened to read.
    const auto onHeader = readableTextColor(SkinManager::termFestivalLabelTextColor(), *SkinManager::headerViewColor());
    m_titleLbl->setTextColor(onHeader);
    m_titleLbl->setShadowOffset(SkinManager::commonTextShadowSize());
    m_dateLbl->setTextColor(SkinManager::mainTextColor());
    m_weekLunarLbl->setTextColor(SkinManager::helperTextColor());
    frameButton(*m_timeSetterBtn);
    frameButton(*m_switchBtn);
    m_switchBtn->setTitleColor(onHeader, UIControlStateNormal);
    frameButton(*m_moreBtn);
    // Without a pattern image the text view keeps the background it has; only its text and rule
    // colours follow the skin then.
    if (auto image = SkinManager::textViewBgImage())
        m_mainTextVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
    m_mainTextVw->setTextColor(SkinManager::mainTextColor());
    m_mainTextVw->setRuleColor(SkinManager::listViewSepColor());
    m_mainTextVw->setPlaceholder(L("Please type content"));
}

// The order matters. The calendar list must be there before loadNewSchedule picks from it. Loading
// sets m_isEdit, m_sTime and the text, which the alarm flags, the date labels and the information
// block then read.
void AddViewController::viewDidLoad()
{
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    applySkin();

    auto* app = DaymarkAppDelegate::shared();
    auto calendars = app && app->calendarManager() ? app->calendarManager() : nullptr;
    m_calendarAry = calendars ? calendars->listEditableCalendars() : CalendarList {};

    if (m_schedule)
        loadExistingSchedule();
    else
        loadNewSchedule();

    // initAlarmIdxs only ever switches this flag on, so it has to start from false.
    m_isAlarmOn = false;
    initAlarmIdxs();
    updateDateLables(m_sTime);
    layOutInformationBlock();
    makeVoiceInput();
}

void AddViewController::loadExistingSchedule()
{
    Schedule& schedule = *m_schedule;
    m_titleLbl->setText("编辑");
    // Inside the editor a schedule with a duration is a stage schedule,
    // whatever type it was stored with; saving stores it as 0 again.
    if (schedule.duration > 0)
        schedule.repeatType = Schedule::kRepeatSpan;
    m_isEdit = true;
    m_editing = false;
    m_delBtn->setHidden(false);
    m_mainTextVw->setText(schedule.title.value_or(""));
    // An all-day schedule shows the date it was written for, wherever the
    // device is now.
    if (schedule.startTime)
        m_sTime = schedule.allDayEvent ? allDayTimeInDeviceZone(*schedule.startTime, schedule.timezone)
                                       : *schedule.startTime;
    m_calId = static_cast<std::int64_t>(schedule.calendarId);

    time_form::loadWeekly(schedule, m_weekdayIdxs);
    loadShareRecipients();

    // A schedule whose calendar cannot be found is treated like one in a calendar with access type
    // 0 or 1: it opens for viewing only. This runs last because makeViewOnly replaces the title
    // and hides the delete button set above.
    auto* app = DaymarkAppDelegate::shared();
    auto calendar = app && app->calendarManager() ? app->calendarManager()->findCalendar(schedule.calendarId) : nullptr;
    if (!calendar || calendar->accessType == 0 || calendar->accessType == 1)
        makeViewOnly();
}

// Turns the stored share rows back into the recipients the pickers work with. The list is built
// aside and then replaces m_scheduleShareArray as a whole, so rows are not added twice.
void AddViewController::loadShareRecipients()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return;
    ShareToObjectList recipients;
    for (const auto& row : app->calendarManager()->findScheduleSharesOfSchedule(m_schedule->ID)) {
        auto recipient = std::make_shared<ShareToObject>();
        std::string name = row->fullname.value_or("");
        std::string mobile = row->mobile.value_or("");
        // The send state decides what the mobile column means. In a "B" row it holds a friend's id
        // as text, so "1001" becomes following id 1001; in any other row it is a contact's phone
        // number.
        if (row->sendState.value_or("") == "B") {
            auto person = std::make_shared<Friend>();
            person->setShowName(name);
            person->setFollowingId(Value(mobile).longLongValue());
            recipient->setObject(person);
            recipient->setObjectType(ShareToObject::kFriend);
        } else {
            auto contact = std::make_shared<ContactInfo>();
            contact->setFullname(name);
            contact->setPhoneNumber(mobile);
            recipient->setObject(contact);
            recipient->setObjectType(ShareToObject::kContact);
        }
        recipient->setShowTitle(name);
        recipients.push_back(std::move(recipient));
    }
    m_scheduleShareArray = std::move(recipients);
    if (!m_scheduleShareArray.empty())
        confirmShareState(true);
}

// Called after the mode's own title and buttons are set, since it overrides them. The share button
// is left as it was: hidden for a new schedule, shown for an existing one.
void AddViewController::makeViewOnly()
{
    m_viewOnly = true;
    m_titleLbl->setText("查看");
    m_mainTextVw->setEditable(false);
    m_delBtn->setHidden(true);
    // A note made from it would remove a schedule the user may not change.
    m_switchBtn->setHidden(true);
    m_timeSetterBtn->setEnabled(false);
    m_moreBtn->setEnabled(false);
}

void AddViewController::loadNewSchedule()
{
    m_titleLbl->setText("新建");
    m_shareBtn->setHidden(true);
    m_delBtn->setHidden(true);
    m_isEdit = false;
    m_editing = true;

    auto& defaults = NSUserDefaults::standardUserDefaults();
    std::int64_t ownerId = defaults.objectForKey("userid").longLongValue();
    // The first editable calendar is the default. If a "google" entry is stored, the first primary
    // calendar of the "google" domain takes its place: from a local, a secondary and a primary
    // Google calendar, in that order, the third is chosen. If none matches, the first one stays.
    std::shared_ptr<Calendar> calendar = m_calendarAry.empty() ? nullptr : m_calendarAry.front();
    if (!defaults.objectForKey("google").isNil()) {
        for (const auto& candidate : m_calendarAry) {
            if (candidate->dataDomain.value_or("") == "google" && candidate->isPrimary()) {
                calendar = candidate;
                break;
            }
        }
    }

    // The schedule is made even without a calendar, because the information block laid out later
    // reads m_schedule in view-only mode too. Its calendar fields and m_calId then keep their
    // initial values.
    auto schedule = std::make_shared<Schedule>();
    if (calendar) {
        schedule->calendarId = calendar->ID;
        schedule->calendarUuid = calendar->uuid;
        m_calId = static_cast<std::int64_t>(calendar->ID);
    }
    schedule->ownerId = static_cast<std::uint64_t>(ownerId);
    // Its times are written in this zone (an all-day one's as wall times
    // of its dates, AllDayTimes.h).
    schedule->timezone = NSTimeZone::defaultTimeZone().name();
    // Start and all-day flag come from the inputs set before the screen loads, so a caller that
    // sets them later has no effect on this schedule.
    schedule->startTime = m_sTime;
    schedule->duration = 0;
    schedule->allDayEvent = m_defaultAllDay;
    schedule->accessType = 2;
    schedule->statusBusy = true;
    schedule->checkCompleted = false;
    schedule->repeatType = Schedule::kRepeatNone;
    schedule->repeatFinished = false;
    schedule->repeatCount = 0;
    schedule->repeatFrequency = 1;
    schedule->calendarType = "S";
    m_schedule = schedule;

    // Without a calendar the user may write to, nothing typed here could
    // be stored: the screen shows the day and lets the user leave.
    if (!calendar) {
        makeViewOnly();
        return;
    }
    // The text view takes the keyboard once the screen is in the window.
    m_shouldShowKeyboard = true;

    if (m_feedItem) {
        m_mainTextVw->setText(m_feedItem->title);
        // The address is synced and shared with the schedule, so it keeps
        // no login; feedBtnTapped adds the login when it opens the page.
        // The duplicate ids come from the server: encoded, they stay one
        // field.
        m_schedule->url = ServerHosts::shared().url(ServerHosts::subscription,
            std::string(kFeedDetailPath) + "?"
                + FormEncoding { { "cntid", std::to_string(m_feedItem->feedId) },
                      { "duplicate_ids", m_feedItem->dupStr.value_or("") },
                      { "udid", UIDevice::currentDevice().uniqueIdentifier() } }
                      .encoded());
        // The text is already filled in from the feed item, so cancel and confirm are offered at
        // once, without waiting for an edit.
        showEditingButtons();
    }
}

// Maps an alarm choice to minutes before the start. Index 3 gives 30, index 5 gives 1440 (one day)
// and index 6 gives 4320 (three days). An index outside 0 to 6 gives 0, the same as index 0, so
// callers have to check the range themselves if they must tell the two apart.
std::int32_t AddViewController::getBeforeMinuteByIndex(std::int32_t index)
{
    static constexpr std::array<std::int32_t, 7> minutes { 0, 5, 10, 30, 60, 1440, 4320 };
    return index >= 0 && index < 7 ? minutes[static_cast<std::size_t>(index)] : 0;
}

// Asks the store once for each of the seven offsets, so a flag is set only for an alarm at exactly
// that many minutes. Needs m_isEdit, and for an existing schedule m_schedule, to be set already.
void AddViewController::initAlarmIdxs()
{
    auto* app = DaymarkAppDelegate::shared();
    if (m_isEdit && app && app->calendarManager()) {
        for (std::int32_t i = 0; i < 7; ++i) {
            bool found = app->calendarManager()->findAlarmsOfSchedule(m_schedule->ID, getBeforeMinuteByIndex(i)) != nullptr;
            m_alarmIdxs[static_cast<std::size_t>(i)] = found ? 1 : 0;
            if (found)
                m_isAlarmOn = true;
        }
    }
    // m_alarmIdxs keeps what was stored, while m_tmpAlarmIdxs is the copy that setTmpAlarmIdx
    // changes.
    m_tmpAlarmIdxs = m_alarmIdxs;
    if (!m_isEdit) {
        // A new schedule starts with one alarm, at the start time itself (index 0, 0 minutes
        // before). It is set in the working copy only, as nothing is stored yet.
        m_tmpAlarmIdxs[0] = 1;
        m_isAlarmOn = true;
    }
}

CGFloat AddViewController::titleHeight(const std::string& text) const
{
    return editor_form::textHeight(text);
}

// The text view has no settable content height: the block below the text
// is made reachable by a bottom inset that stretches the scrolling range
// to h + 28 + the block's height.
void AddViewController::setContentHeight(CGFloat height)
{
    // The ruled lines stay under the text, clear of the block.
    if (m_alarmAndContactVw)
        m_mainTextVw->setRulesEnd(m_alarmAndContactVw->frame().origin.y);
    // The inset is only the part the text's own content does not cover. With a wanted height of
    // 188 and a content height of 120 it becomes 68; if the content is already taller, it is 0 and
    // not negative.
    UIEdgeInsets inset = m_mainTextVw->contentInset();
    inset.bottom = std::max<CGFloat>(0, height - m_mainTextVw->contentSize().height);
    m_mainTextVw->setContentInset(inset);
}

// Places the block 28 points under the text. Its height is known only after its text is laid out,
// so it starts at 0 and gets its frame afterwards. With a text height of 40 and a laid-out height
// of 60, the block starts at 68, is 75 high, and the content height becomes 143.
void AddViewController::layOutInformationBlock()
{
    CGFloat h = titleHeight(m_mainTextVw->text());
    m_alarmAndContactVw = std::make_shared<UIView>(CGRectMake(10, h + 28, 300, 0));
    m_alarmAndContactVw->setHidden(true);
    m_alarmAndContactVw->setBackgroundColor(UIColor::clearColor());
    m_locationBtn = makeButton(CGRectMake(42, 17, 30, 30), UIImage::imageNamed("schedule_location_icon.png"), nullptr,
        this, [this] { locationBtnTapped(); });
    m_alarmAndContactVw->addSubview(m_locationBtn);
    CGFloat lh = loadAlarmAndContactsVw(getScheduleInfoStr());
    m_alarmAndContactVw->setFrame(CGRectMake(10, h + 28, 300, lh + 15));
    m_mainTextVw->addSubview(m_alarmAndContactVw);
    // Comes after the final frame is set, because setContentHeight reads the block's top to end
    // the ruled lines there.
    setContentHeight(h + 28 + m_alarmAndContactVw->frame().size.height);
    m_locationBtn->setHidden(m_schedule->location.value_or("").empty());

    // For a new schedule the block stays hidden at this point, and no feed button is made even if
    // the schedule got its address from a feed item.
    if (m_isEdit) {
        m_alarmAndContactVw->setHidden(false);
        if (!m_schedule->url.value_or("").empty())
            addFeedButton(h);
    }
}

void AddViewController::addFeedButton(CGFloat textHeight)
{
    // The button sits in the gap between text and block content. With a text height of 40 it spans
    // 53 to 80, clear of the location button, whose top is at 68 + 17 = 85. textViewDidChange uses
    // the same offset of 13, so both have to change together.
    m_feedBtn = makeButton(CGRectMake(10, textHeight + 13, 80, 27), nullptr, nullptr, this, [this] { feedBtnTapped(); });
    if (auto image = SkinManager::skinImage("Feed/feed_detail_btn.png"))
        m_feedBtn->setBackgroundImage(image, UIControlStateNormal);
    m_feedBtn->setTitle("详细信息", UIControlStateNormal);
    m_feedBtn->setTitleColor(SkinManager::scheduleTextColor(), UIControlStateNormal);
    m_feedBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_mainTextVw->addSubview(m_feedBtn);
}

void AddViewController::makeVoiceInput()
{
    m_voiceRecognizeControl = editor_form::makeVoiceControl(this);
    view()->addSubview(m_voiceRecognizeControl);

    // The position at the top is only provisional: keyboardDidShow moves the button above the
    // keyboard, and viewWillAppear hides it while no keyboard is up.
    m_voiceInputBtn = makeButton(CGRectMake(275, 0, 40, 40), SkinManager::skinImage("Button/voice_input_btn.png"),
        nullptr, this, [this] { startVoiceInput(); });
    view()->addSubview(m_voiceInputBtn);
    m_voiceRecognizeControl->setTrigger(m_voiceInputBtn);
}

// ---- Appearance ----------------------------------------------------------------

void AddViewController::viewWillAppear(bool)
{
    // Added here and removed in viewWillDisappear, so keyboard notices raised while a sub-screen
    // covers the editor do not resize its text view. The handlers hold a plain pointer to the
    // editor, which is one more reason to keep the two in pairs.
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardDidShow(note); });
    center.addObserver(this, UIKeyboardWillHideNotification, [this](const NSNotification&) { keyboardWillHide(); });
    // The keyboard may have gone while a sub-screen covered the editor.
    if (!keyboardIsUp())
        keyboardWillHide();
    // The text carried over from the note editor fills the text view once:
    // coming back from a sub-screen must not replace what was typed since.
    if (m_isFromAddNoteView && !m_carriedTextShown) {
        m_carriedTextShown = true;
        m_mainTextVw->setText(m_scheduleContent);
        showEditingButtons();
    }
    // The wish for the keyboard is dropped only once the text view has really taken it. If it is
    // refused here, viewDidAppear tries again.
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
}

void AddViewController::viewDidAppear(bool)
{
    // A screen presented for the first time is in the window only now.
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
    if (m_shouldShowPicker) {
        // Cleared before the picker opens, so coming back from a sub-screen does not open it a
        // second time.
        m_shouldShowPicker = false;
        setTime();
    }
}

void AddViewController::viewWillDisappear(bool)
{
    NSNotificationCenter::defaultCenter().removeObserver(this, UIKeyboardDidShowNotification);
    NSNotificationCenter::defaultCenter().removeObserver(this, UIKeyboardWillHideNotification);
}

bool AddViewController::keyboardIsUp() const
{
    // A text view that is not made yet, or is not in a window, counts as having no keyboard.
    UIWindow* window = m_mainTextVw ? m_mainTextVw->window() : nullptr;
    return window && window->keyboard() && window->keyboard()->isShown();
}

// ---- Actions -------------------------------------------------------------------

void AddViewController::showEditingButtons()
{
    m_editingButtonsVw->setHidden(false);
    // The editing buttons' view has a clear background, so back and delete would show through
    // under cancel and confirm if they stayed visible.
    m_backBtn->setHidden(true);
    m_delBtn->setHidden(true);
}

void AddViewController::more()
{
    std::vector<std::string> titles { L("Repeat settings"), L("Set location"), L("Invite contacts") };
    // The entry's place in this list is the index that actionSheetClickedButtonAtIndex receives. A
    // choice of calendar makes sense only with two or more; leaving it out moves the description
    // from index 4 to index 3.
    if (m_calendarAry.size() >= 2)
        titles.push_back(L("Belong calendar"));
    titles.push_back(L("Schedule description"));
    m_moreSheet = UIActionSheet::initWithTitle("", this, L("Cancel"), "", titles);
    m_moreSheet->setTag(kMoreSheetTag);
    m_moreSheet->showInView(*view());
}

// Does nothing for a null screen or when the editor is not inside a navigation controller, so
// callers need not test for either.
void AddViewController::pushScreen(const std::shared_ptr<UIViewController>& screen)
{
    auto* navigation = navigationController();
    if (screen && navigation)
        navigation->pushViewController(screen, true);
}

void AddViewController::openLocation()
{
    // The screen is made by its registered name and filled through its interface, so the editor
    // does not depend on the concrete class. The value is set before the push, so the screen has
    // it when it appears.
    auto screen = makeScreenWith<LocationSetScreen>("LocationSetViewController");
    if (!screen)
        return;
    dynamic_cast<LocationSetScreen&>(*screen).setLocationStr(m_schedule->location.value_or(""));
    pushScreen(screen);
}

void AddViewController::openDescription()
{
    auto screen = makeScreenWith<ScheduleNoteScreen>("ScheduleNoteViewController");
    if (!screen)
        return;
    dynamic_cast<ScheduleNoteScreen&>(*screen).setDescStr(m_schedule->description.value_or(""));
    pushScreen(screen);
}

void AddViewController::openCalendarChoice()
{
    auto screen = makeScreenWith<CalendarSelectScreen>("CalendarSelectViewController");
    if (!screen)
        return;
    dynamic_cast<CalendarSelectScreen&>(*screen).setSelectedCalId(m_calId);
    pushScreen(screen);
}

void AddViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    if (actionSheet.tag() == kDeleteSheetTag) {
        if (buttonIndex == 0)
            deleteSchedule();
        return;
    }
    if (actionSheet.tag() == kSnsShareSheetTag) {
        if (buttonIndex == 0)
            SNSShareManager::shareManager().shareToWeChat(getShareScheduleMessage());
        else if (buttonIndex == 1)
            share();
        return;
    }
    if (actionSheet.tag() != kMoreSheetTag)
        return;
    // Must be the same test as in more(), or the indexes no longer fit the entries. With one
    // calendar the entries end at 3, the description, and index 4 does nothing.
    bool withCalendars = m_calendarAry.size() >= 2;
    switch (buttonIndex) {
    case 0:
        showRepeatSettingView();
        break;
    case 1:
        openLocation();
        break;
    case 2:
        newshare();
        break;
    case 3:
        if (withCalendars)
            openCalendarChoice();
        else
            openDescription();
        break;
    case 4:
        if (withCalendars)
            openDescription();
        break;
    default:
        break;
    }
}

void AddViewController::showAlert(std::shared_ptr<UIAlertView> alert)
{
    editor_form::showAlert(m_shownAlert, std::move(alert));
}

void AddViewController::cancel()
{
    // With no text there is nothing to lose, so the editor closes without asking.
    if (m_mainTextVw->text().empty()) {
        back();
        return;
    }
    auto alert = UIAlertView::initWithTitle(L("Warning"), L("Confirm to cancel edit?"), this, L("Confirm"), { L("Cancel") });
    alert->setTag(kCancelAlertTag);
    showAlert(alert);
}

void AddViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    switch (alertView.tag()) {
    case kCancelAlertTag:
        // Index 0 is "Confirm", which gives up the edit. "Cancel" has index 1 and falls through to
        // the break, leaving the editor open with its text.
        if (buttonIndex == 0)
            back();
        break;
    case kShareQuestionTag:
        // "Cancel" leaves the phone recipients without rows. Rows the store
        // refuses send no text: the user is told and may save again.
        if (buttonIndex == 1) {
            if (saveToDataBase())
                didShareTo();
            else
                shareFailed(L("Save failed, the store could not be written"));
        } else {
            back();
        }
        break;
    case kShareReplyTag:
        back();
        break;
    default:
        break;
    }
}

void AddViewController::back()
{
    editor_form::dismissEditor(*this, *m_mainTextVw);
}

void AddViewController::switchToAddNote()
{
    m_mainTextVw->resignFirstResponder();
    ScheduleNoteViewSwitcher::switchToAddNoteViewFromCurrentView(*this);
}

// The recipients appear in the information block, so a change to them counts as an edit and the
// block is built anew.
void AddViewController::didChangeContacts()
{
    showEditingButtons();
    reloadAlarmAndContactsVw();
}

// Runs on typing and, through onUpdateTextView, on dictated text. When the text height grows from
// 40 to 60, the block moves from 68 to 88 and the feed button from 53 to 73.
void AddViewController::textViewDidChange(UITextView&)
{
    showEditingButtons();
    CGFloat h = titleHeight(m_mainTextVw->text());
    CGRect frame = m_alarmAndContactVw->frame();
    if (frame.origin.y != h + 28) {
        frame.origin.y = h + 28;
        m_alarmAndContactVw->setFrame(frame);
    }
    // The button exists only for an existing schedule that has an address.
    if (m_feedBtn) {
        CGRect feedFrame = m_feedBtn->frame();
        feedFrame.origin.y = h + 13;
        m_feedBtn->setFrame(feedFrame);
    }
    // Runs even if the block did not move: the inset also depends on the text view's content size,
    // and the ruled lines end at the block's top.
    setContentHeight(h + 28 + m_alarmAndContactVw->frame().size.height);
}

void AddViewController::keyboardDidShow(const NSNotification& notification)
{
    const CGRect keyboard = editor_form::keyboardFrameIn(*view(), notification);
    m_keyboardTop = keyboard.origin.y;
    m_keyboardHeight = keyboard.size.height;
    CGRect frame = m_mainTextVw->frame();
    // 108 is the text view's top, 104, plus a gap of 4. With the keyboard's top at 244 the height
    // is 136, so the text ends at 240.
    frame.size.height = m_keyboardTop - 108;
    m_mainTextVw->setFrame(frame);
    // Keeps the 40-point button 5 points above the keyboard: for a keyboard 216 high, its top is
    // 460 - 216 - 45 = 199 and its foot is at 239.
    m_voiceInputBtn->setFrame(CGRectMake(275, screenHeight - m_keyboardHeight - 45, 40, 40));
    m_voiceRecognizeControl->showTrigger(true);
    view()->bringSubviewToFront(m_voiceInputBtn.get());
    // The first time the keyboard comes up on an existing schedule, editing begins. The second
    // flag makes viewWillAppear bring the keyboard back after a sub-screen was open.
    if (!m_editing) {
        m_editing = true;
        m_shouldShowKeyboard = true;
    }
}

void AddViewController::keyboardWillHide()
{
    // Without the keyboard the text takes the screen down to its foot again,
    // so that the information block below it can be read and scrolled to.
    CGRect frame = m_mainTextVw->frame();
    frame.size.height = screenHeight - frame.origin.y;
    m_mainTextVw->setFrame(frame);
    m_voiceRecognizeControl->showTrigger(false);
}

// ---- Voice input ---------------------------------------------------------------

void AddViewController::startVoiceInput()
{
    m_mainTextVw->resignFirstResponder();
    view()->bringSubviewToFront(m_voiceRecognizeControl.get());
    m_voiceRecognizeControl->start();
    m_voiceRecognizeControl->showTrigger(false);
}

void AddViewController::onRecognizeResult(RecognizeControl&, const ValueArray& results)
{
    // Without usable text nothing is posted. The text is copied into the closure, so the closure
    // does not depend on the caller's results.
    if (auto text = editor_form::dictatedText(results))
        performOnMainThread([this, text = *text] { onUpdateTextView(text); }, true);
}

void AddViewController::onUpdateTextView(const std::string& text)
{
    // Dictated text is added at the end, not at the cursor. textViewDidChange is then called
    // directly so that the block moves and the editing buttons appear as they do after typing.
    m_mainTextVw->setText(m_mainTextVw->text() + text);
    textViewDidChange(*m_mainTextVw);
    m_mainTextVw->becomeFirstResponder();
}

void AddViewController::onRecognizeEnd(RecognizeControl&, const std::optional<NSError>&)
{
    // The error is not looked at: whether recognition succeeded or failed, the user gets the
    // trigger and the keyboard back.
    performOnMainThread([this] {
        m_voiceRecognizeControl->showTrigger(true);
        m_mainTextVw->becomeFirstResponder();
    }, true);
}

// ---- Feed, map, comments -------------------------------------------------------

void AddViewController::feedBtnTapped()
{
    std::string url = m_schedule ? m_schedule->url.value_or("") : "";
    if (url.empty())
        return;
    auto screen = std::make_shared<FeedDetailedViewController>();
    // A schedule's address may come from a share link, a sync or a
    // friend's calendar: the login goes only to the subscription server's
    // own detail page, and any other address opens as it is.
    screen->setFeedUrl(FeedDetailedViewController::isDetailPage(url)
            ? formatString("%@&c=%@&p=iOS&v=%@", url, loginCredentials(), ServerRequest::bundleVersion())
            : url);
    auto item = std::make_shared<FeedItem>();
    item->setFeedType(1);
    screen->setFeedItem(item);
    pushScreen(screen);
}

void AddViewController::locationBtnTapped()
{
    std::string location = m_schedule ? m_schedule->location.value_or("") : "";
    if (location.empty())
        return;
    auto screen = makeScreenWith<MapScreen>("MapViewController");
    if (!screen)
        return;
    dynamic_cast<MapScreen&>(*screen).setSearchStr(location);
    pushScreen(screen);
}

void AddViewController::loadComments()
{
    if (auto alert = editor_form::offlineAlert()) {
        showAlert(std::move(alert));
        return;
    }
    // Type 2 marks a comment request and type 1 a share request; the connection callbacks choose
    // by it. The buffer is emptied and a running connection cancelled first, so bytes of two
    // replies do not mix.
    m_requestType = 2;
    m_responseData.clear();
    if (m_connection)
        m_connection->cancel();
    m_connection = ScheduleCommentManager::getComments(m_schedule->uuid.value_or(""), this);
}

void AddViewController::connection(NSURLConnection&, const Bytes& data)
{
    // A reply may come in several pieces; they are collected here and parsed only when the
    // connection has finished.
    m_responseData.insert(m_responseData.end(), data.begin(), data.end());
}

void AddViewController::connectionDidFinishLoading(NSURLConnection&)
{
    // Released before the reply is handled, so a request started from the handling is not cleared
    // afterwards.
    m_connection = nullptr;
    if (m_requestType == 1) {
        didFinishShareRequest();
        return;
    }
    if (m_requestType != 2)
        return;
    m_requestType = 0;
    auto json = Value::fromJson(std::string_view(reinterpret_cast<const char*>(m_responseData.data()), m_responseData.size()));
    // A reply that is not valid JSON leaves the earlier comments as they were.
    if (json)
        m_comments = std::move(*json);
}

void AddViewController::connection(NSURLConnection&, const NSError& error)
{
    m_connection = nullptr;
    // A failed share request is reported to the user, while a failed comment request only resets
    // the type and keeps the comments already held.
    if (m_requestType == 1) {
        shareRequestEnded();
        shareFailed(loadFailureText(error));
        return;
    }
    m_requestType = 0;
}

}
