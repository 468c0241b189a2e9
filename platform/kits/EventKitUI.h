#pragma once

#include "platform/graphics/UIColor.h"
#include "platform/kits/EventKit.h"
#include "platform/ui/UINavigationController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UIDatePicker;
class UILabel;
class UISegmentedControl;
class UISwitch;
class UITextField;

// A calendar's colour for drawing.
CGColorRef CGColor(const EKCalendar& calendar);

// The event's time as the detail screen writes it: "2012年12月21日 星期五
// 10:00 – 11:00", the day alone for an all-day event, both days when it
// spans several.
std::string eventTimeText(const EKEvent& event);

// Shows one device event: title, time, location, calendar (with its colour)
// and notes. Screens that allow changes put their own bar items on it.
class EKEventViewController : public UIViewController {
public:
    const std::shared_ptr<EKEvent>& event() const { return m_event; }
    void setEvent(std::shared_ptr<EKEvent> event);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<UILabel>& titleLabel() { return label(0); }
    const std::shared_ptr<UILabel>& timeLabel() { return label(1); }
    const std::shared_ptr<UILabel>& locationLabel() { return label(2); }
    const std::shared_ptr<UILabel>& calendarLabel() { return label(3); }
    const std::shared_ptr<UILabel>& notesLabel() { return label(4); }

private:
    const std::shared_ptr<UILabel>& label(std::size_t index);
    void refresh();

    std::shared_ptr<EKEvent> m_event;
    std::vector<std::shared_ptr<UILabel>> m_labels;
    std::shared_ptr<UIView> m_colorDot;
};

enum EKEventEditViewAction {
    EKEventEditViewActionCanceled = 0,
    EKEventEditViewActionSaved = 1,
    EKEventEditViewActionDeleted = 2,
};

class EKEventEditViewController;

// The editor's form: title and location fields, the all-day switch, and
// one date picker that sets the start or the end as the segments choose.
class EventEditScreen final : public UIViewController {
public:
    void loadView() override;

    // Fills the form from an event, and an event from the form.
    void show(const EKEvent& event);
    void apply(EKEvent& event);

    const std::shared_ptr<UITextField>& titleField();
    const std::shared_ptr<UITextField>& locationField();
    const std::shared_ptr<UISwitch>& allDaySwitch();
    // 0: the picker edits the start, 1: the end.
    const std::shared_ptr<UISegmentedControl>& startEndControl();
    const std::shared_ptr<UIDatePicker>& datePicker();
    NSDate startDate() const { return m_start; }
    NSDate endDate() const { return m_end; }
    void setDeleteAction(std::function<void()> action);
    // While a change is being stored: the form is covered by the word (a
    // wheel beside it) and takes no touches; empty: the form again.
    void setBusy(const std::string& word);
    const std::shared_ptr<UILabel>& busyLabel() const { return m_busyLabel; }

private:
    void pickerChanged();
    void segmentChanged();

    std::shared_ptr<UITextField> m_title;
    std::shared_ptr<UITextField> m_location;
    std::shared_ptr<UISwitch> m_allDay;
    std::shared_ptr<UISegmentedControl> m_startEnd;
    std::shared_ptr<UIDatePicker> m_picker;
    std::shared_ptr<UIButton> m_delete;
    std::shared_ptr<UIView> m_busyCover;
    std::shared_ptr<UILabel> m_busyLabel;
    std::shared_ptr<UIActivityIndicatorView> m_busyWheel;
    std::function<void()> m_deleteAction;
    NSDate m_start;
    NSDate m_end;
};

class EKEventEditViewDelegate {
public:
    virtual ~EKEventEditViewDelegate() = default;
    virtual void eventEditViewControllerDidCompleteWithAction(
        EKEventEditViewController& controller, EKEventEditViewAction action) = 0;
};

// Edits one event of a store (or a new one when none is given): title,
// location, all-day, start and end. "完成" saves through the store (an
// occurrence of a repeating event alone) and reports saved; a store that
// refuses gets an alert and the screen stays. "删除事件" asks, then removes
// the event (for a repeating one: this occurrence or the whole series) and
// reports deleted. "取消" reports cancelled and changes nothing. Dismissing
// the editor is the delegate's business.
//
// A save or a removal reads the calendar's file whole and writes it back,
// which takes seconds for a large calendar: it runs on a thread of its own
// while the screen says "正在存储…" or "正在删除…" and its buttons do
// nothing, and its outcome comes back to the main thread. An editor closed
// meanwhile hears nothing of it.
class EKEventEditViewController : public UINavigationController {
public:
    EKEventEditViewController();
    ~EKEventEditViewController() override;

    const std::shared_ptr<EKEventStore>& eventStore() const { return m_store; }
    void setEventStore(std::shared_ptr<EKEventStore> store) { m_store = std::move(store); }
    const std::shared_ptr<EKEvent>& event() const { return m_event; }
    void setEvent(std::shared_ptr<EKEvent> event);
    EKEventEditViewDelegate* editViewDelegate() const { return m_delegate; }
    // Not retained.
    void setEditViewDelegate(EKEventEditViewDelegate* delegate) { m_delegate = delegate; }

    // What the buttons do; nothing while a save or a removal runs.
    void cancel();
    void save();
    // Asks first; span is asked only for a repeating event.
    void askToDelete();
    void deleteEvent(EKSpan span);
    // Whether a save or a removal is running.
    bool isBusy() const { return m_busy; }

    EventEditScreen& editScreen() { return *m_screen; }

private:
    using Change = std::function<bool(EKEventStore&, std::optional<NSError>*)>;
    using Outcome = std::function<void(EKEventEditViewController&, bool done, const std::optional<NSError>&)>;
    void complete(EKEventEditViewAction action);
    std::shared_ptr<EKEvent> eventToEdit();
    void setBusy(const std::string& word);
    void changeApart(const std::string& word, Change change, Outcome outcome);

    std::shared_ptr<EventEditScreen> m_screen;
    std::shared_ptr<EKEventStore> m_store;
    std::shared_ptr<EKEvent> m_event;
    EKEventEditViewDelegate* m_delegate { nullptr };
    bool m_busy { false };
};

}
