/*
 * Shows one calendar event on a read-only screen and edits it through a form held by a navigation
 * controller. The detail screen rewrites its labels from the shared event whenever it is given one
 * or is about to appear. The editor loads an event into the form, and on save applies the form to
 * a copy, which the store writes on a separate thread. The result returns to the main thread,
 * where success updates the shared event and tells the delegate, while a refusal raises an alert.
 * A busy flag keeps a second save or removal from starting, and closing the editor drops the
 * result without stopping the change.
 */
#include "platform/kits/EventKitUI.h"

#include "platform/foundation/NSDateFormatter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/AnswerAlerts.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextField.h"

namespace daymark {

namespace {

// A refusal that came without a reason.
constexpr const char* kNoReason = "日历没有接受这次修改。请稍后再试。";

std::string format(NSDate date, const char* pattern)
{
    NSDateFormatter formatter;
    formatter.setDateFormat(pattern);
    return formatter.stringFromDate(date);
}

// Midnight that starts the date's day, in the device's zone.
NSDate startOfDay(NSDate date)
{
    NSDateFormatter formatter;
    formatter.setDateFormat("yyyy-MM-dd");
    // Writing the date as a day and reading it back drops the time: 2012-12-21 18:30 becomes
    // "2012-12-21", then 00:00 of that day. If the text does not parse, the date comes back
    // unchanged.
    return formatter.dateFromString(formatter.stringFromDate(date)).value_or(date);
}

NSDate lastSecondOfDay(NSDate date)
{
    // Midnight plus 86,399 seconds, which is 23:59:59 on a 24-hour day. The end thus stays inside
    // its own day, and eventTimeText can write a one-day event with a single date.
    return NSDate::dateWithTimeIntervalSince1970(startOfDay(date).timeIntervalSince1970() + 86400 - 1);
}

std::shared_ptr<UILabel> formLabel(UIView& parent, const char* text, CGFloat y)
{
    auto label = std::make_shared<UILabel>(CGRectMake(10, y, 70, 40));
    label->setText(text);
    label->setFont(UIFont::systemFontOfSize(15));
    label->setTextColor(UIColor::colorWithWhite(0.45, 1));
    // The parent keeps the label alive, so callers may ignore the returned pointer.
    parent.addSubview(label);
    return label;
}

}

CGColorRef CGColor(const EKCalendar& calendar)
{
    return UIColor::colorWithRed(calendar.color.red, calendar.color.green, calendar.color.blue, calendar.color.alpha);
}

std::string eventTimeText(const EKEvent& event)
{
    const char* dayPattern = "yyyy年M月d日 EEEE";
    // Days are compared as formatted text, so two instants count as one day when they fall on the
    // same local date, however many hours lie between them.
    std::string startDay = format(event.startDate, dayPattern);
    std::string endDay = format(event.endDate, dayPattern);
    // An all-day event from 21 December 00:00 to 21 December 23:59:59 gives one day. An end at
    // 00:00 on the 22nd would give two, since the end date is written as it stands.
    if (event.allDay)
        return startDay == endDay ? startDay + " 全天" : startDay + " – " + endDay;
    std::string startTime = format(event.startDate, "HH:mm");
    std::string endTime = format(event.endDate, "HH:mm");
    if (startDay == endDay)
        return startDay + " " + startTime + " – " + endTime;
    return startDay + " " + startTime + " – " + endDay + " " + endTime;
}

// The detail screen.

void EKEventViewController::setEvent(std::shared_ptr<EKEvent> event)
{
    // The event is shared, not copied. Before the view is loaded there are no labels to fill;
    // loadView then calls refresh itself.
    m_event = std::move(event);
    if (isViewLoaded())
        refresh();
}

void EKEventViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 416));
    root->setBackgroundColor(UIColor::colorWithRed(0.94, 0.94, 0.96, 1));
    // Rows from top to bottom are title, time, location, calendar and notes. refresh and the
    // header's accessors rely on this order, so a new row means changing those indexes too.
    const CGFloat tops[] = { 16, 52, 80, 108, 140 };
    for (std::size_t i = 0; i < 5; ++i) {
        // The calendar row starts at 32 instead of 16 to leave room for the colour dot, and is 16
        // narrower so that its right edge still meets the others at 304. The notes row is 240 high
        // and wraps.
        auto label = std::make_shared<UILabel>(CGRectMake(i == 3 ? 32 : 16, tops[i], i == 3 ? 272 : 288, i == 4 ? 240 : 26));
        label->setFont(i == 0 ? UIFont::boldSystemFontOfSize(20) : UIFont::systemFontOfSize(15));
        label->setTextColor(i == 0 ? UIColor::blackColor() : UIColor::colorWithWhite(0.3, 1));
        label->setBackgroundColor(UIColor::clearColor());
        if (i == 4)
            label->setNumberOfLines(0);
        root->addSubview(label);
        m_labels.push_back(label);
    }
    // The dot spans 115 to 127, so its middle is at 121, the same as the calendar row's (108 plus
    // half of 26). A radius of 6, half its side, makes it round.
    m_colorDot = std::make_shared<UIView>(CGRectMake(16, 115, 12, 12));
    m_colorDot->layer().setCornerRadius(6);
    root->addSubview(m_colorDot);
    setView(root);
    refresh();
}

void EKEventViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // The event may have been changed through another holder of the same pointer while this screen
    // was hidden, so its text is read again.
    refresh();
}

const std::shared_ptr<UILabel>& EKEventViewController::label(std::size_t index)
{
    // Asking for the view makes loadView run first if it has not yet; without it m_labels would be
    // empty and at() would throw.
    view();
    return m_labels.at(index);
}

void EKEventViewController::refresh()
{
    // Reached before loadView when there is nothing to fill. The dot needs no check of its own,
    // since loadView creates it before its call to refresh.
    if (m_labels.empty())
        return;
    const EKEvent* event = m_event.get();
    m_labels[0]->setText(event ? event->title : "");
    m_labels[1]->setText(event ? eventTimeText(*event) : "");
    m_labels[2]->setText(event ? event->location : "");
    m_labels[3]->setText(event && event->calendar ? event->calendar->title : "");
    m_labels[4]->setText(event ? event->notes : "");
    m_colorDot->setHidden(!event || !event->calendar);
    // CGColor returns a pointer to a const colour, while the view takes a non-const one, hence the
    // cast.
    if (event && event->calendar)
        m_colorDot->setBackgroundColor(std::const_pointer_cast<UIColor>(CGColor(*event->calendar)));
}

// The edit form.

void EventEditScreen::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 416));
    root->setBackgroundColor(UIColor::whiteColor());
    formLabel(*root, "标题", 0);
    m_title = std::make_shared<UITextField>(CGRectMake(80, 5, 230, 30));
    m_title->setPlaceholder("标题");
    root->addSubview(m_title);
    formLabel(*root, "位置", 40);
    m_location = std::make_shared<UITextField>(CGRectMake(80, 45, 230, 30));
    m_location->setPlaceholder("位置");
    root->addSubview(m_location);
    formLabel(*root, "全天", 80);
    m_allDay = std::make_shared<UISwitch>(CGRectMake(220, 86, 79, 27));
    m_allDay->addTarget(this, [this](UIControl&) { pickerChanged(); }, UIControlEventValueChanged);
    root->addSubview(m_allDay);
    m_startEnd = std::make_shared<UISegmentedControl>(std::vector<std::string> { "开始", "结束" });
    m_startEnd->setFrame(CGRectMake(10, 124, 300, 32));
    m_startEnd->setSelectedSegmentIndex(0);
    m_startEnd->addTarget(this, [this](UIControl&) { segmentChanged(); }, UIControlEventValueChanged);
    root->addSubview(m_startEnd);
    m_picker = std::make_shared<UIDatePicker>(CGRectMake(0, 160, 320, 216));
    m_picker->setDatePickerMode(UIDatePickerMode::DateAndTime);
    m_picker->addTarget(this, [this](UIControl&) { pickerChanged(); }, UIControlEventValueChanged);
    root->addSubview(m_picker);
    m_delete = UIButton::buttonWithType(UIButtonType::RoundedRect);
    m_delete->setFrame(CGRectMake(10, 380, 300, 32));
    m_delete->setTitle("删除事件", UIControlStateNormal);
    m_delete->setTitleColor(UIColor::colorWithRed(0.85, 0.1, 0.1, 1), UIControlStateNormal);
    // The action is looked up at the tap, not when the button is built, so setDeleteAction may
    // replace it at a later time.
    m_delete->addTarget(this, [this](UIControl&) {
        if (m_deleteAction)
            m_deleteAction();
    }, UIControlEventTouchUpInside);
    // setDeleteAction may have run before the view existed, when it could only store the action;
    // the button picks up that state here.
    m_delete->setHidden(!m_deleteAction);
    root->addSubview(m_delete);
    setView(root);
}

const std::shared_ptr<UITextField>& EventEditScreen::titleField()
{
    // Loads the form if needed, so the field is not null. The accessors below do the same.
    view();
    return m_title;
}

const std::shared_ptr<UITextField>& EventEditScreen::locationField()
{
    view();
    return m_location;
}

const std::shared_ptr<UISwitch>& EventEditScreen::allDaySwitch()
{
    view();
    return m_allDay;
}

const std::shared_ptr<UISegmentedControl>& EventEditScreen::startEndControl()
{
    view();
    return m_startEnd;
}

const std::shared_ptr<UIDatePicker>& EventEditScreen::datePicker()
{
    view();
    return m_picker;
}

void EventEditScreen::setDeleteAction(std::function<void()> action)
{
    m_deleteAction = std::move(action);
    if (m_delete)
        m_delete->setHidden(!m_deleteAction);
}

void EventEditScreen::setBusy(const std::string& word)
{
    view();
    // The cover is built on the first call and reused afterwards. busyLabel() is therefore null
    // until setBusy has run once.
    if (!m_busyCover) {
        // Over the whole form, so that nothing is edited that the running
        // change would not store.
        m_busyCover = std::make_shared<UIView>(view()->bounds());
        m_busyCover->setBackgroundColor(UIColor::colorWithWhite(1, 0.6));
        auto box = std::make_shared<UIView>(CGRectMake(85, 150, 150, 96));
        box->setBackgroundColor(UIColor::colorWithWhite(0.1, 0.8));
        box->layer().setCornerRadius(10);
        m_busyWheel = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
        m_busyWheel->setFrame(CGRectMake(57, 14, 37, 37));
        box->addSubview(m_busyWheel);
        m_busyLabel = std::make_shared<UILabel>(CGRectMake(0, 58, 150, 26));
        m_busyLabel->setBackgroundColor(UIColor::clearColor());
        m_busyLabel->setTextColor(UIColor::whiteColor());
        m_busyLabel->setFont(UIFont::systemFontOfSize(16));
        m_busyLabel->setTextAlignment(UITextAlignment::Center);
        box->addSubview(m_busyLabel);
        m_busyCover->addSubview(box);
    }
    if (word.empty()) {
        m_busyWheel->stopAnimating();
        m_busyCover->removeFromSuperview();
        return;
    }
    // The keyboard goes down with the field that had it: what is typed
    // while the change runs would land in a form that is being stored.
    view()->endEditing(true);
    m_busyLabel->setText(word);
    m_busyWheel->startAnimating();
    // Added last, so the cover lies above the form's other views and takes their touches.
    view()->addSubview(m_busyCover);
}

void EventEditScreen::show(const EKEvent& event)
{
    view();
    m_title->setText(event.title);
    m_location->setText(event.location);
    m_allDay->setOn(event.allDay);
    // The form keeps both dates itself, because the single picker can hold only one of them at a
    // time.
    m_start = event.startDate;
    m_end = event.endDate;
    // Segment and picker are set together: pickerChanged stores the picker's date under whichever
    // end the segment names, so a mismatch would put the start date into the end.
    m_startEnd->setSelectedSegmentIndex(0);
    m_picker->setDate(m_start);
}

void EventEditScreen::segmentChanged()
{
    // Nothing needs saving before the switch, as pickerChanged has already stored each picked
    // date.
    m_picker->setDate(m_startEnd->selectedSegmentIndex() == 1 ? m_end : m_start);
}

void EventEditScreen::pickerChanged()
{
    bool editsEnd = m_startEnd->selectedSegmentIndex() == 1;
    NSDate picked = m_picker->date();
    // The end is taken as picked, even when it lies before the start.
    if (editsEnd) {
        m_end = picked;
        return;
    }
    // Moving the start keeps the event's length, as calendars do.
    double length = m_end.timeIntervalSince1970() - m_start.timeIntervalSince1970();
    // The length has to be measured before this line overwrites the old start. With 10:00 to 11:00
    // and a new start of 14:00, 3600 seconds are kept and the end becomes 15:00. If the end was
    // before the start, the length counts as 0 and both become the same time.
    m_start = picked;
    m_end = NSDate::dateWithTimeIntervalSince1970(picked.timeIntervalSince1970() + std::max(0.0, length));
}

void EventEditScreen::apply(EKEvent& event)
{
    view();
    // Only these five fields are written; everything else in the event stays as the caller passed
    // it.
    event.title = m_title->text();
    event.location = m_location->text();
    event.allDay = m_allDay->isOn();
    // An all-day event is widened to whole days: 21 December 10:00 to 22 December 11:00 is stored
    // as the 21st 00:00:00 to the 22nd 23:59:59. The form's own dates keep their times, so turning
    // the switch off again loses nothing.
    event.startDate = event.allDay ? startOfDay(m_start) : m_start;
    event.endDate = event.allDay ? lastSecondOfDay(m_end) : m_end;
}

// The editor.

EKEventEditViewController::EKEventEditViewController()
    : m_screen(std::make_shared<EventEditScreen>())
{
    m_screen->setTitle("编辑事件");
    m_screen->navigationItem().leftBarButtonItem
        = UIBarButtonItem::initWithTitle("取消", UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem&) { cancel(); });
    m_screen->navigationItem().rightBarButtonItem
        = UIBarButtonItem::initWithTitle("完成", UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { save(); });
    pushViewController(m_screen, false);
}

EKEventEditViewController::~EKEventEditViewController() = default;

void EKEventEditViewController::setEvent(std::shared_ptr<EKEvent> event)
{
    m_event = std::move(event);
    if (m_event)
        m_screen->show(*m_event);
    // An identifier marks an event the store already has. One without it is titled as new and gets
    // no delete button.
    bool stored = m_event && !m_event->eventIdentifier.empty();
    m_screen->setTitle(stored ? "编辑事件" : "新建事件");
    m_screen->setDeleteAction(stored ? std::function<void()>([this] { askToDelete(); }) : nullptr);
}

std::shared_ptr<EKEvent> EKEventEditViewController::eventToEdit()
{
    // Without a store no event can be made, and the result is null, which save answers with an
    // alert.
    if (!m_event && m_store) {
        setEvent(EKEvent::eventWithEventStore(*m_store));
    }
    return m_event;
}

void EKEventEditViewController::complete(EKEventEditViewAction action)
{
    // The delegate is optional and not owned, so it must be cleared or outlive this editor.
    if (m_delegate)
        m_delegate->eventEditViewControllerDidCompleteWithAction(*this, action);
}

void EKEventEditViewController::cancel()
{
    // A change that has begun is stored whatever the screen does now: it
    // reports how it ended.
    if (m_busy)
        return;
    complete(EKEventEditViewActionCanceled);
}

void EKEventEditViewController::setBusy(const std::string& word)
{
    // An empty word ends the busy state. The bar buttons are disabled separately because the
    // screen's cover lies only over the form, not over the navigation bar.
    m_busy = !word.empty();
    for (const auto& item :
        { m_screen->navigationItem().leftBarButtonItem, m_screen->navigationItem().rightBarButtonItem }) {
        if (item)
            item->setEnabled(!m_busy);
    }
    m_screen->setBusy(word);
}

// Runs `change` on a new thread and `outcome` on the main one. The store is dereferenced without a
// check, so callers must make sure it is set. `change` must not touch views, and `outcome` gets
// the editor as an argument instead of capturing it.
void EKEventEditViewController::changeApart(const std::string& word, Change change, Outcome outcome)
{
    setBusy(word);
    // The store reads the calendar's file whole (through the reader, when
    // it has not been read at this stamp) and writes it back: seconds for a
    // large calendar, never on the window's thread. The thread holds the
    // screen weakly: one closed meanwhile is not brought back.
    std::weak_ptr<UIViewController> weak = shared_from_this();
    NSThread::detachNewThread(
        [weak, store = m_store, change = std::move(change), outcome = std::move(outcome)] {
            std::optional<NSError> error;
            const bool done = change(*store, &error);
            dispatchMainAsync([weak, store, done, error, outcome] {
                auto self = std::dynamic_pointer_cast<EKEventEditViewController>(weak.lock());
                if (!self)
                    return;
                // The busy state ends before the outcome runs, so an alert appears over a usable
                // form and the user can try again at once.
                self->setBusy({});
                outcome(*self, done, error);
            });
        },
        "device event change");
}

void EKEventEditViewController::save()
{
    if (m_busy)
        return;
    auto event = eventToEdit();
    if (!m_store || !event) {
        NSError error("EKErrorDomain", EKErrorNoCalendar, "没有可以存放事件的日历。请先在系统日历中建立一个日历。");
        UIAlertView::initWithTitle("无法存储事件", error.localizedDescription(), nullptr, "确定")->show();
        return;
    }
    // The form goes into a copy, so that a refused change leaves the
    // shown event as it was.
    auto edited = std::make_shared<EKEvent>(*event);
    m_screen->apply(*edited);
    changeApart(
        "正在存储…",
        [edited](EKEventStore& store, std::optional<NSError>* error) {
            return store.saveEvent(edited, EKSpanThisEvent, error);
        },
        [event, edited](EKEventEditViewController& self, bool saved, const std::optional<NSError>& error) {
            if (!saved) {
                UIAlertView::initWithTitle("无法存储事件", error ? error->localizedDescription() : kNoReason, nullptr, "确定")
                    ->show();
                return;
            }
            *event = *edited;
            self.complete(EKEventEditViewActionSaved);
        });
}

void EKEventEditViewController::askToDelete()
{
    if (!m_event || m_busy)
        return;
    // The sheet may be answered after the editor is gone. The weak pointer is tested before the
    // callback uses `this`.
    auto weak = std::weak_ptr<UIViewController>(shared_from_this());
    bool repeating = m_event->hasRecurrenceRules();
    auto sheet = AnswerActionSheet::initWithTitle(repeating ? "这是一个重复事件。" : "", "取消",
        repeating ? "仅删除此事件" : "删除事件", repeating ? std::vector<std::string> { "删除所有将来事件" } : std::vector<std::string> {},
        [this, weak, repeating](int index) {
            if (weak.expired())
                return;
            // Index 0 is the delete button and 1 the extra button that only a repeating event has.
            // Any other answer leaves the event alone.
            if (index == 0)
                deleteEvent(EKSpanThisEvent);
            else if (repeating && index == 1)
                deleteEvent(EKSpanFutureEvents);
        });
    sheet->showInView(*view());
}

void EKEventEditViewController::deleteEvent(EKSpan span)
{
    // Checked again although askToDelete did so, because a change may have begun between the
    // question and its answer, and this method can also be called directly.
    if (m_busy)
        return;
    if (!m_store || !m_event) {
        UIAlertView::initWithTitle("无法删除事件", "", nullptr, "确定")->show();
        return;
    }
    changeApart(
        "正在删除…",
        [event = m_event, span](
            EKEventStore& store, std::optional<NSError>* error) { return store.removeEvent(event, span, error); },
        [](EKEventEditViewController& self, bool removed, const std::optional<NSError>& error) {
            if (!removed) {
                UIAlertView::initWithTitle("无法删除事件", error ? error->localizedDescription() : kNoReason, nullptr, "确定")
                    ->show();
                return;
            }
            // The editor still holds the removed event; leaving the screen is up to the delegate.
            self.complete(EKEventEditViewActionDeleted);
        });
}

}
