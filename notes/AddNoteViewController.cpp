/*
 * Runs the screen on which one note is written, edited, shared, dictated into or deleted. loadView
 * builds the controls at fixed frames, then viewDidLoad paints them and either shows the note it
 * was given or makes an empty one, so the later actions can rely on m_note being there. Star,
 * deadline and done change that Note in memory and switch the bar to cancel and confirm; the typed
 * text enters it in save(), which hands it to the note manager. A successful save or deletion
 * refreshes the plugins bar and leaves through back(), while a refused one warns and stays.
 */
#include "notes/AddNoteViewController.h"

#include "Library/CalendarLib/AlarmManager.h"
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "Library/CalendarLib/ScheduleCacheManager.h"
#include "Library/CalendarLib/ScheduleRepeatExpandV2.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/NoteManager.h"
#include "notes/ScheduleNoteViewSwitcher.h"
#include "platform/ui/CALayer.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "shell/SkinManager.h"
#include "shell/TextViewWithPlaceholder.h"
#include "shell/UIColorCategory.h"
#include "social/SNSShareManager.h"
#include "views/MasterViewController.h"

#include <string_view>

namespace daymark {

namespace {

// Wraps a plain callback as a touch-up-inside action. Either image may be null and is then left
// unset, which lets the nav bar and header buttons be made before applySkin() gives them their
// images.
std::shared_ptr<UIButton> makeButton(
    const CGRect& frame, std::shared_ptr<UIImage> image, std::shared_ptr<UIImage> highlighted,
    const void* target, std::function<void()> action)
{
    auto button = std::make_shared<UIButton>(frame);
    if (image)
        button->setImage(image, UIControlStateNormal);
    if (highlighted)
        button->setImage(highlighted, UIControlStateHighlighted);
    // The callers' actions capture a bare this, so a button does not keep the controller that owns
    // it alive in a circle.
    button->addTarget(target, [action = std::move(action)](UIControl&) { action(); }, UIControlEventTouchUpInside);
    return button;
}

std::shared_ptr<UILabel> makeLabel(const CGRect& frame, CGFloat fontSize)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// "No date" has two forms that count the same here: an empty optional, and a date of exactly 0
// seconds since 1970. Test deadlines and finish times with this, not with has_value() alone.
bool isEpoch(const OptionalDate& date) { return !date || date->timeIntervalSince1970() == 0; }

// The band's deadline words, and the room between them and the done
// button's circle.
constexpr CGFloat kDeadlineWidth = 64;
// With the deadline words starting at x = 142, the done button starts at 142 + 64 + 10 = 216 and,
// being 98 wide, ends at 314 on the 320 wide screen.
constexpr CGFloat kBandGap = 10;

// The star, deadline and done band above the text. It lies inside the text
// view, which would take a tap on it as a tap into the text and move the
// caret there; the band passes drags on (they scroll the text) but ends a
// tap as cancelled.
class NoteHeaderBand : public UIView {
public:
    using UIView::UIView;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override { UIView::touchesCancelled(touches, event); }
};

}

AddNoteViewController::AddNoteViewController() = default;

// The objects below hold this controller as a plain delegate pointer, and some can outlive it,
// such as an alert still on screen. Each is detached first so that a late callback cannot reach a
// destroyed controller.
AddNoteViewController::~AddNoteViewController()
{
    if (m_recognizeControl)
        m_recognizeControl->setDelegate(nullptr);
    if (m_mainTextVw)
        m_mainTextVw->setDelegate(nullptr);
    // The picker is held weakly, so it may be gone already; lock() gives null then.
    if (auto picker = m_timePicker.lock())
        picker->setDelegate(nullptr);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    // The keyboard observers registered in viewDidLoad capture this and must go with it.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Ties the class name to a factory, so that the screen can be made by name; each call of the
// factory gives a fresh controller.
void AddNoteViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "AddNoteViewController", [] { return std::make_shared<AddNoteViewController>(); });
}

// ---- Loading -----------------------------------------------------------------

void AddNoteViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, screenHeight));
    root->setBackgroundColor(SkinManager::mainBgColor());
    setView(root);
    // makeHeader() has to come after makeTextAndFooter(), because it puts the band into the text
    // view made there.
    makeNavBar();
    makeTextAndFooter();
    makeHeader();
}

// Cancel and confirm have the same frames as back and delete, at x = 5 and x = 265.
// enterEditingMode() therefore swaps the pairs by hiding one and showing the view that holds the
// other.
void AddNoteViewController::makeNavBar()
{
    m_navVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, navHeight));
    view()->addSubview(m_navVw);
    m_titleLbl = makeLabel(CGRectMake(90, 0, 140, navHeight), 20);
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_navVw->addSubview(m_titleLbl);

    m_backBtn = makeButton(CGRectMake(5, 9, 50, 30), nullptr, nullptr, this, [this] { back(); });
    m_navVw->addSubview(m_backBtn);
    m_shareBtn = makeButton(CGRectMake(225, 9, 30, 30), nullptr, nullptr, this, [this] { snsShare(); });
    m_navVw->addSubview(m_shareBtn);
    m_deleteBtn = makeButton(CGRectMake(265, 9, 50, 30), nullptr, nullptr, this, [this] { del(); });
    // Hidden until viewDidLoad finds an existing note; a new one has nothing to delete.
    m_deleteBtn->setHidden(true);
    m_navVw->addSubview(m_deleteBtn);

    m_editingButtonsVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, navHeight));
    m_editingButtonsVw->setBackgroundColor(UIColor::clearColor());
    m_editingButtonsVw->setHidden(true);
    m_cancelBtn = makeButton(CGRectMake(5, 9, 50, 30), nullptr, nullptr, this, [this] { cancel(); });
    m_editingButtonsVw->addSubview(m_cancelBtn);
    m_confirmBtn = makeButton(CGRectMake(265, 9, 50, 30), nullptr, nullptr, this, [this] { save(); });
    m_editingButtonsVw->addSubview(m_confirmBtn);
    m_navVw->addSubview(m_editingButtonsVw);
    // Above the editing buttons' view, which covers the whole bar.
    m_switchBtn = makeButton(CGRectMake(60, 9, 44, 30), nullptr, nullptr, this, [this] { switchToAddSchedule(); });
    m_switchBtn->setTitle("日程", UIControlStateNormal);
    m_switchBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    m_switchBtn->layer().setBorderWidth(1);
    m_switchBtn->layer().setCornerRadius(8);
    m_switchBtn->setClipsToBounds(true);
    m_navVw->addSubview(m_switchBtn);
}

void AddNoteViewController::makeTextAndFooter()
{
    m_mainTextVw = std::make_shared<TextViewWithPlaceholder>(textFrame);
    m_mainTextVw->setFont(UIFont::boldSystemFontOfSize(16));
    m_mainTextVw->setDelegate(this);
    // The header (star, deadline, done) sits in the inset above the text
    // and scrolls with it.
    UIEdgeInsets inset = m_mainTextVw->contentInset();
    // The inset makes room for 60 points above the first line. The matching offset of -60 starts
    // the view scrolled up to that room, as offset 0 would put the first line at the top edge and
    // the band out of sight.
    inset.top = headerHeight;
    m_mainTextVw->setContentInset(inset);
    m_mainTextVw->setContentOffset(CGPointMake(0, -headerHeight));
    view()->addSubview(m_mainTextVw);

    // The footer takes what is left under the text: 48 + 358 = 406, so it is 460 - 406 = 54 high.
    CGFloat footerTop = textFrame.origin.y + textFrame.size.height;
    m_footerVw = std::make_shared<UIView>(CGRectMake(0, footerTop, 320, screenHeight - footerTop));
    view()->addSubview(m_footerVw);
}

void AddNoteViewController::makeHeader()
{
    // The negative y places the band in the text view's top inset: it spans -60 to 0 and ends
    // where the text begins. pinHeader() uses the same frame to put it back.
    m_headerVw = std::make_shared<NoteHeaderBand>(CGRectMake(0, -headerHeight, 320, headerHeight));
    m_headerVw->setBackgroundColor(UIColor::clearColor());
    // A backing view of its own carries the skin's pattern, leaving the band itself clear when the
    // skin has no such image.
    m_headerBgVw = std::make_shared<UIView>(CGRectMake(0, 0, 320, headerHeight));
    m_headerVw->addSubview(m_headerBgVw);

    // Each button reaches under its words, which take no touches of their
    // own: a tap on "Important note" or on the deadline toggles as the icon
    // does.
    m_starBtn = makeButton(CGRectMake(8, 15, 102, 30), nullptr, nullptr, this, [this] { star(); });
    m_starBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    m_headerVw->addSubview(m_starBtn);
    m_importantLbl = makeLabel(CGRectMake(38, 15, 72, 30), 13);
    m_headerVw->addSubview(m_importantLbl);

    m_deadlineBtn = makeButton(CGRectMake(112, 15, 112, 30), nullptr, nullptr, this, [this] { deadline(); });
    m_deadlineBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    m_headerVw->addSubview(m_deadlineBtn);
    m_deadlineLbl = makeLabel(CGRectMake(142, 15, kDeadlineWidth, 30), 13);
    // A date is wider than the word it replaces: it shrinks to stay whole,
    // a gap short of the done button's circle.
    m_deadlineLbl->setAdjustsFontSizeToFitWidth(true);
    m_deadlineLbl->setMinimumFontSize(10);
    m_headerVw->addSubview(m_deadlineLbl);

    // Clear of the screen's right edge, with room for its image and five characters.
    m_doneBtn = makeButton(CGRectMake(142 + kDeadlineWidth + kBandGap, 15, 98, 30), nullptr, nullptr, this, [this] { done(); });
    // The circle starts where the button does, so the gap stays a gap.
    m_doneBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    m_doneBtn->setTitleEdgeInsets(UIEdgeInsetsMake(0, 4, 0, 0));
    m_doneBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_headerVw->addSubview(m_doneBtn);

    m_mainTextVw->addSubview(m_headerVw);
}

// Needs the controls from loadView. It resets star, deadline and done to their unset looks
// whatever the note holds, so the refresh methods must run after it, as viewDidLoad does.
void AddNoteViewController::applySkin()
{
    m_navVw->setBackgroundColor(SkinManager::headerViewColor());
    m_backBtn->setImage(SkinManager::navBackBtnImage(), UIControlStateNormal);
    m_backBtn->setImage(SkinManager::navBackBtnHighlightImage(), UIControlStateHighlighted);
    m_cancelBtn->setImage(SkinManager::navCancelBtnImage(), UIControlStateNormal);
    m_cancelBtn->setImage(SkinManager::navCancelBtnHighlightImage(), UIControlStateHighlighted);
    m_confirmBtn->setImage(SkinManager::navConfirmBtnImage(), UIControlStateNormal);
    m_confirmBtn->setImage(SkinManager::navConfirmBtnHighlightImage(), UIControlStateHighlighted);
    m_deleteBtn->setImage(SkinManager::navDeleteImage(), UIControlStateNormal);
    m_deleteBtn->setImage(SkinManager::navDeleteHighlightImage(), UIControlStateHighlighted);
    m_shareBtn->setImage(SkinManager::skinImage("Button/sns_share_btn.png"), UIControlStateNormal);
    // Skin images used as patterns are optional; without one the view keeps the background it had.
    if (auto image = SkinManager::addHeaderVwBgImg())
        m_headerBgVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
    m_starBtn->setImage(SkinManager::noteStarUnselectImg(), UIControlStateNormal);
    // White for a deep bar; on the Pink skin's light one the skin's text
    // colour, deepened to read.
    const auto onHeader = readableTextColor(SkinManager::termFestivalLabelTextColor(), *SkinManager::headerViewColor());
    m_titleLbl->setTextColor(onHeader);
    m_switchBtn->setTitleColor(onHeader, UIControlStateNormal);
    m_switchBtn->layer().setBorderColor(SkinManager::listViewSepColor());
    m_importantLbl->setText(L("Important note"));
    m_importantLbl->setTextColor(SkinManager::mainTextColor());
    m_deadlineLbl->setText(L("Deadline"));
    m_deadlineLbl->setTextColor(SkinManager::mainTextColor());
    m_deadlineBtn->setImage(SkinManager::noteDeadlineBtnImg(), UIControlStateNormal);
    m_doneBtn->setTitle(L("Set to done"), UIControlStateNormal);
    m_doneBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_doneBtn->setImage(SkinManager::noteDoneBtnImg(), UIControlStateNormal);

    if (auto image = SkinManager::textViewBgImage())
        m_mainTextVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
    m_mainTextVw->setTextColor(SkinManager::mainTextColor());
    m_mainTextVw->setRuleColor(SkinManager::listViewSepColor());
    m_mainTextVw->setPlaceholder(L("Please type note content"));
    if (auto image = SkinManager::noteFooterBgImg())
        m_footerVw->setBackgroundColor(UIColor::colorWithPatternImage(image));
}

void AddNoteViewController::viewDidLoad()
{
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    // Both observers are registered under this, which is what lets the destructor remove them with
    // one call.
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification& n) { keyboardDidShow(n); });
    center.addObserver(this, UIKeyboardWillHideNotification, [this](const NSNotification&) { keyboardWillHide(); });
    applySkin();

    // A note handed in before the view loads means editing, and none means a new note. m_isEdit
    // keeps that answer, since m_note is set in both cases from here on and can no longer tell
    // them apart; save() uses it to choose between update and create.
    if (m_note) {
        m_titleLbl->setText("编辑");
        m_isEdit = true;
        m_deleteBtn->setHidden(false);
        refreshStar();
        refreshDeadline();
        refreshDone();
        m_mainTextVw->setText(m_note->title.value_or(""));
    } else {
        m_titleLbl->setText("新建");
        m_shareBtn->setHidden(true);
        m_isEdit = false;
        m_note = std::make_shared<Note>();
        // The new note belongs to the user whose id is kept in the user defaults under "userid".
        m_note->ownerId = static_cast<std::uint64_t>(
            NSUserDefaults::standardUserDefaults().objectForKey("userid").longLongValue());
        // The text view takes the keyboard once the screen is in the window.
        m_shouldShowKeyboard = true;
    }
    makeVoiceInput();
}

// Runs after applySkin(), so the microphone button gets its image here rather than there.
void AddNoteViewController::makeVoiceInput()
{
    m_recognizeControl = std::make_shared<RecognizeControl>(CGPointMake(20, 70),
        RecognizeControl::initParamWithServer(ServerHosts::shared().baseURL(ServerHosts::speech)));
    view()->addSubview(m_recognizeControl);
    m_recognizeControl->setEngine("sms", "", "");
    m_recognizeControl->setSampleRate(16000);
    m_recognizeControl->setDelegate(this);

    m_voiceInputBtn = makeButton(CGRectMake(275, 0, 40, 40), SkinManager::skinImage("Button/voice_input_btn.png"),
        nullptr, this, [this] { startVoiceInput(); });
    // The control is given the button as its trigger; startVoiceInput(), onRecognizeEnd() and
    // keyboardDidShow() then hide or show it through showTrigger().
    m_recognizeControl->setTrigger(m_voiceInputBtn);
    // As a child of the text view the button is placed in the text's coordinates, which
    // keyboardDidShow() has to reckon with when it moves it.
    m_mainTextVw->addSubview(m_voiceInputBtn);
}

void AddNoteViewController::viewWillAppear(bool)
{
    // The text carried over from the schedule editor fills the text view
    // once; coming back to the screen must not replace what was typed since.
    if (m_isFromAddView && !m_carriedTextShown) {
        m_carriedTextShown = true;
        m_mainTextVw->setText(m_noteContent);
        // Carried-over text is unsaved work, so the screen opens with cancel and confirm rather
        // than back.
        enterEditingMode();
    }
}

void AddNoteViewController::viewDidAppear(bool)
{
    // The flag falls only when the text view really took the focus. If it refused, the next
    // appearance tries again; once it has worked, coming back does not raise the keyboard by
    // itself.
    if (m_shouldShowKeyboard && m_mainTextVw->becomeFirstResponder())
        m_shouldShowKeyboard = false;
}

// ---- Displays ----------------------------------------------------------------

void AddNoteViewController::refreshStar()
{
    // Lit for any priority other than 0, while star() writes just 0 and 1.
    m_starBtn->setImage(m_note->priority != 0 ? UIImage::imageNamed("note_star_normal.png")
                                              : SkinManager::noteStarUnselectImg(),
        UIControlStateNormal);
}

void AddNoteViewController::refreshDeadline()
{
    // An unset deadline, in either form that isEpoch() knows, shows the word instead of a date.
    bool has = !isEpoch(m_note->deadline);
    m_deadlineBtn->setImage(has ? SkinManager::noteDeadlineOnBtnImg() : SkinManager::noteDeadlineBtnImg(),
        UIControlStateNormal);
    m_deadlineLbl->setText(has ? fullStyleDate(*m_note->deadline) : L("Deadline"));
}

void AddNoteViewController::refreshDone()
{
    // The button names what a tap will do, not the present state: a done note (state 1) offers
    // "Set to undone".
    bool done = m_note->state == 1;
    m_doneBtn->setImage(done ? SkinManager::noteUndoneBtnImg() : SkinManager::noteDoneBtnImg(), UIControlStateNormal);
    m_doneBtn->setTitle(done ? L("Set to undone") : L("Set to done"), UIControlStateNormal);
}

// Called on every change of the text and by each header action, so it must stay harmless when
// repeated. With back hidden, the bar's ways out are cancel(), which may ask first, and save().
void AddNoteViewController::enterEditingMode()
{
    m_editing = true;
    m_editingButtonsVw->setHidden(false);
    m_backBtn->setHidden(true);
    m_deleteBtn->setHidden(true);
}

void AddNoteViewController::switchToAddSchedule()
{
    // The keyboard is put away before the switcher replaces this screen.
    m_mainTextVw->resignFirstResponder();
    ScheduleNoteViewSwitcher::switchToAddViewFromCurrentView(*this);
}

// ---- Keyboard ----------------------------------------------------------------

void AddNoteViewController::keyboardDidShow(const NSNotification& notification)
{
    // The frame arrives in window coordinates, and a null view in the conversion stands for the
    // window. Without user info the height is taken as 0 and the text reaches down to the screen's
    // bottom.
    CGRect end = notification.userInfo ? CGRectValue((*notification.userInfo)[UIKeyboardFrameEndUserInfoKey]) : CGRectZero;
    CGFloat k = view()->convertRectFromView(end, nullptr).size.height;
    // Pin first: the frame set next starts under the pinned band. With keys 216 high, the text
    // gets 460 - 216 - 48 - 60 = 136 points, starting at y = 108.
    pinHeader(true);
    m_mainTextVw->setFrame(CGRectMake(0, navHeight + headerHeight, 320, screenHeight - k - navHeight - headerHeight));
    // The view has just become shorter, so the line being typed may lie below its new edge; an
    // empty range at the caret brings it back into view.
    m_mainTextVw->scrollRangeToVisible(NSRange { m_mainTextVw->caret(), 0 });
    // Where the keys leave it, as far above them as before the band moved.
    CGRect button = m_voiceInputBtn->frame();
    // The y is in the text view, whose top is now at 108. With keys 216 high it is 460 - 216 - 153
    // = 91, so an unscrolled button ends at 108 + 91 + 40 = 239 on screen, 5 points above the keys
    // at 244.
    button.origin = CGPointMake(275, screenHeight - k - 153);
    m_voiceInputBtn->setFrame(button);
    m_recognizeControl->showTrigger(true);
}

void AddNoteViewController::keyboardWillHide()
{
    // The band and its inset come back before the offset is set, because an offset of -59 makes
    // sense only with the 60 point inset above the text.
    pinHeader(false);
    m_mainTextVw->setFrame(textFrame);
    m_mainTextVw->setContentOffset(hiddenKeyboardOffset);
}

// Moves the band between the root view and the text view. Its present superview serves as the
// state, so a second keyboardDidShow, as when the keyboard changes height, finds it in place and
// changes nothing.
void AddNoteViewController::pinHeader(bool pinned)
{
    // While typing, the band of star, deadline and done stands still above
    // the text: in the inset it scrolls away with a note of a few lines,
    // out of reach until the keyboard goes. Without the keyboard it is back
    // in the inset, scrolling with the text.
    if (pinned == (m_headerVw->superview() == view().get()))
        return;
    // m_headerVw keeps the band and its buttons alive while it has no superview.
    m_headerVw->removeFromSuperview();
    UIEdgeInsets inset = m_mainTextVw->contentInset();
    // A pinned band needs no room in the text view; leaving the inset would show an empty strip of
    // 60 points below it.
    inset.top = pinned ? 0 : headerHeight;
    m_mainTextVw->setContentInset(inset);
    if (pinned) {
        m_headerVw->setFrame(CGRectMake(0, navHeight, 320, headerHeight));
        view()->addSubview(m_headerVw);
    } else {
        m_headerVw->setFrame(CGRectMake(0, -headerHeight, 320, headerHeight));
        m_mainTextVw->addSubview(m_headerVw);
    }
}

// ---- Star, deadline, done ----------------------------------------------------

void AddNoteViewController::star()
{
    // Changes the note in memory; the store hears of it when save() runs. The same holds for
    // done() and the deadline.
    m_note->priority = m_note->priority == 1 ? 0 : 1;
    refreshStar();
    enterEditingMode();
}

void AddNoteViewController::done()
{
    // The finish time is not touched here but settled in save(), so toggling back and forth before
    // saving does not stamp it.
    m_note->state = m_note->state == 0 ? 1 : 0;
    refreshDone();
    enterEditingMode();
}

void AddNoteViewController::deadline()
{
    // The keyboard goes first, so that it does not share the screen with the picker.
    if (m_mainTextVw->isFirstResponder())
        m_mainTextVw->resignFirstResponder();
    auto picker = TimePickerView::loadFromNib(view()->bounds());
    picker->setDelegate(this);
    picker->setType(TimePickerView::kNoteDeadlineType);
    picker->customInit();
    // Without a deadline the picker opens at the present time rather than in 1970.
    picker->datePicker()->setDate(isEpoch(m_note->deadline) ? NSDate::date() : *m_note->deadline);
    view()->addSubview(picker);
    picker->animationShowPicker();
    // The root view owns the picker through addSubview; this weak pointer lets the destructor and
    // timePicker() find it while it lives.
    m_timePicker = picker;
}

// The shared end of both picker answers. The note's deadline must be set before the call, since
// the label is redrawn from it here.
void AddNoteViewController::closePicker(TimePickerView& picker)
{
    picker.cancel();
    refreshDeadline();
    enterEditingMode();
}

void AddNoteViewController::confirmDatePicker(TimePickerView& picker)
{
    m_note->deadline = picker.datePicker()->date();
    closePicker(picker);
}

void AddNoteViewController::cancelDeadline(TimePickerView& picker)
{
    // Cancelling here gives up the deadline itself, not just the picker: an earlier date is
    // overwritten, and the change still waits for save().
    m_note->deadline = NSDate();
    closePicker(picker);
}

void AddNoteViewController::textViewDidChange(UITextView&) { enterEditingMode(); }

// ---- Dictation ---------------------------------------------------------------

void AddNoteViewController::startVoiceInput()
{
    // The recognizer takes the screen in place of the keyboard: it is raised above its sibling
    // views, and its trigger is hidden while it listens.
    m_mainTextVw->resignFirstResponder();
    view()->bringSubviewToFront(m_recognizeControl.get());
    m_recognizeControl->start();
    m_recognizeControl->showTrigger(false);
}

void AddNoteViewController::onRecognizeResult(RecognizeControl&, const ValueArray& results)
{
    // Just the first result is used, and one without a non-empty "NAME" text is dropped without a
    // word.
    if (results.empty())
        return;
    const Value& name = results.front()["NAME"];
    if (!name.isText() || name.text()->empty())
        return;
    // Copied out, so that the block run on the main thread does not lean on results, which belongs
    // to the caller on the worker thread.
    std::string heard = *name.text();
    performOnMainThread([this, heard] {
        // Dictation adds to the end of the text, wherever the caret stood.
        m_mainTextVw->setText(formatString("%@%@", m_mainTextVw->text(), heard));
        enterEditingMode();
        m_mainTextVw->becomeFirstResponder();
    }, true);
}

void AddNoteViewController::onRecognizeEnd(RecognizeControl&, const std::optional<NSError>&)
{
    performOnMainThread([this] {
        // Runs for an ending with or without an error, so the button returns and typing can go on
        // in both cases.
        m_recognizeControl->showTrigger(true);
        m_mainTextVw->becomeFirstResponder();
    }, true);
}

// ---- Share, delete, cancel ---------------------------------------------------

std::string AddNoteViewController::shareText() const
{
    std::string text = m_mainTextVw->text();
    // The deadline is added when it lies after the start of 1970; an empty or zero one adds
    // nothing.
    if (m_note && m_note->deadline && m_note->deadline->timeIntervalSince1970() > 0)
        text += formatString(" 截止时间：%@", fullStyleDateChinese(*m_note->deadline));
    return text;
}

void AddNoteViewController::showSheet(std::shared_ptr<UIActionSheet> sheet)
{
    // An earlier sheet is cut off before it is replaced, so a late tap on it can no longer act on
    // this note.
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    m_shownSheet = std::move(sheet);
    m_shownSheet->showInView(*view());
}

void AddNoteViewController::snsShare()
{
    auto sheet = UIActionSheet::initWithTitle("分享", this, "取消", "", { "微信" });
    sheet->setTag(kSnsShareSheetTag);
    showSheet(sheet);
}

void AddNoteViewController::del()
{
    auto sheet = UIActionSheet::initWithTitle(L("Confirm to delete this note"), this, L("Cancel"), L("Confirm"), {});
    sheet->setTag(kDeleteSheetTag);
    showSheet(sheet);
}

void AddNoteViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    // In both sheets index 0 is the button that acts; any other index, cancel included, changes
    // nothing. The tag tells which sheet was answered.
    if (buttonIndex != 0)
        return;
    if (actionSheet.tag() == kSnsShareSheetTag)
        SNSShareManager::shareManager().shareToWeChat(shareText());
    else if (actionSheet.tag() == kDeleteSheetTag)
        deleteNote();
}

void AddNoteViewController::deleteNote()
{
    auto* app = DaymarkAppDelegate::shared();
    // A missing app delegate or note manager is treated like a refusal by the store.
    auto notes = app ? app->noteManager() : nullptr;
    // A deletion the store refused is said, and the note stays on screen.
    if (!notes || !notes->removeNote(m_note->ID)) {
        showWarning("Delete failed");
        return;
    }
    reloadPluginsBar();
    back();
}

void AddNoteViewController::cancel()
{
    // With no text there is nothing to confirm, so the screen closes at once.
    if (m_mainTextVw->text().empty()) {
        back();
        return;
    }
    // "Confirm" is passed in the place of the alert's cancel button, which has index 0. That is
    // why index 0 in the click handler means leaving, and "Cancel" means staying.
    auto alert = UIAlertView::initWithTitle(L("Warning"), L("Confirm to cancel edit?"), this, L("Confirm"), { L("Cancel") });
    alert->setTag(kCancelAlertTag);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = alert;
    alert->show();
}

void AddNoteViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex)
{
    if (alertView.tag() == kCancelAlertTag && buttonIndex == 0)
        back();
}

// Takes a localization key, not finished text. The alert gets no delegate, so its button merely
// closes it, and the tag test in the click handler never sees it.
void AddNoteViewController::showWarning(const std::string& messageKey)
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(L("Warning"), L(messageKey), nullptr, L("Confirm"));
    m_shownAlert->show();
}

void AddNoteViewController::back()
{
    m_mainTextVw->resignFirstResponder();
    // The navigation controller is what was presented when there is one, so it does the
    // dismissing; otherwise the screen dismisses itself.
    if (auto* navigation = navigationController())
        navigation->dismissModalViewControllerAnimated(true);
    else
        dismissModalViewControllerAnimated(true);
}

void AddNoteViewController::reloadPluginsBar()
{
    auto* app = DaymarkAppDelegate::shared();
    if (app && app->masterVCtrl())
        app->masterVCtrl()->loadPluginsBar(std::nullopt);
}

// ---- Save ----------------------------------------------------------------------

void AddNoteViewController::save()
{
    // Both text checks come before the note is touched, so a refused text leaves its title and
    // finish time as they were.
    const std::string text = m_mainTextVw->text();
    if (text.empty()) {
        showWarning("Please type note content");
        return;
    }
    // Counts UTF-16 units: 1024 pass and 1025 do not. A character outside the basic plane, such as
    // most emoji, counts as two, so 512 of those fill the note.
    if (utf16Length(text) > kMaxTextLength) {
        showWarning("Note content can not longer than 1024 characters");
        return;
    }
    Note& note = *m_note;
    note.title = text;
    if (note.state == 1) {
        // A note already done keeps its first finish time.
        if (isEpoch(note.finishTime))
            note.finishTime = NSDate::date();
    } else {
        // An undone note gets a blank finish time in place of an old one.
        note.finishTime = NSDate();
    }

    auto* app = DaymarkAppDelegate::shared();
    auto notes = app ? app->noteManager() : nullptr;
    // No manager counts as not stored. After a failure m_isEdit is unchanged, so another tap on
    // confirm tries the same update or create again.
    bool stored = notes && (m_isEdit ? notes->updateNote(note) : notes->createNote(note));
    // A note the store refused is not saved: the user keeps the text and
    // the replaced schedule stays where it was.
    if (!stored) {
        showWarning("Save failed, the store could not be written");
        return;
    }
    // Reached once the note is stored, so the schedule is never given up for a note that was not
    // kept. An ID of 0 marks a schedule with no stored row to remove.
    if (!m_isEdit && m_schedule && m_schedule->ID != 0)
        removeReplacedSchedule();
    reloadPluginsBar();
    back();
}

// Failing here is silent: save() goes on to close the editor, and the note stays saved. After the
// store has let the schedule go, its repeat instances and local notifications are cleared too, and
// the views are told to redraw.
void AddNoteViewController::removeReplacedSchedule()
{
    auto* app = DaymarkAppDelegate::shared();
    if (!app || !app->calendarManager())
        return;
    ScheduleCacheManager::getDefaultCache().removeScheduleFromCache(*m_schedule);
    // A schedule the store kept keeps its instances and alarms too.
    if (!app->calendarManager()->removeSchedule(m_schedule->ID))
        return;
    ScheduleRepeatExpandV2::getDefaultExpander().expandSchedule(*m_schedule, ExpandRepeatSchedule::kExpandRemove);
    AlarmManager::getDefaultManager().cancelLocalNotificationsOfSchedule(m_schedule->ID);
    app->setShouldReloadListViewCell(true);
    app->setShouldReloadMonthView(true);
    auto& center = NSNotificationCenter::defaultCenter();
    center.postNotificationName("refreshDayView", nullptr);
    center.postNotificationName("refreshWeekView", nullptr);
    // Worked out before the post, because the schedule object itself travels in the notification.
    // m_schedule keeps it alive although its stored row is gone.
    m_schedule->calcIsCrossDate();
    center.postNotificationName("refreshPartListView", nullptr,
        Value(ValueDictionary { { "schedule", Value::object(m_schedule) }, { "action", Value(std::string("delete")) } }));
}

}
