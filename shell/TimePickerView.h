#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

namespace daymark {

class TimePickerView;
class UIBarButtonItem;
class UIButton;
class UIDatePicker;
class UIToolbar;

// What a host of the time picker answers. `confirmDatePicker` reads the
// picker's date (and its `type` when the host picks several values), acts
// on it and sends `cancel` to the picker; the picker never leaves by itself
// on a confirm. A host of the note-deadline mode also answers
// `cancelDeadline`: it clears the value and sends `cancel`.
class TimePickerHost {
public:
    virtual ~TimePickerHost() = default;
    virtual void confirmDatePicker(TimePickerView& picker) = 0;
    virtual void cancelDeadline(TimePickerView& picker) { (void)picker; }
};

// The shared slide-up date picker: a dimming button over the host's
// screen, and a toolbar (title, cancel, confirm) with a date-only picker
// that slide up from below the screen and back down.
//
// Hosts make one each time, in this order: `loadFromNib`; `setDelegate`;
// `setType`; `customInit`; the date picker's starting date; add it to the
// host's view; `animationShowPicker`. It lives in the host's view until
// 0.4 s after `cancel`, and holds no owning reference to its host; a host
// that goes first clears the delegate.
class TimePickerView : public UIView {
public:
    // The note editor's deadline: no day before today, and a "No deadline"
    // button in place of the title.
    static constexpr std::int32_t kNoteDeadlineType = 100;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kRemoveDelay = 0.4;

    // The picker as its interface file lays it out over `bounds` (the
    // host's screen): toolbar and date picker just below the visible area.
    static std::shared_ptr<TimePickerView> loadFromNib(const CGRect& bounds = CGRectMake(0, 0, 320, 460));
    explicit TimePickerView(const CGRect& frame = CGRectZero);
    ~TimePickerView() override;

    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<UIToolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<UIDatePicker>& datePicker() const { return m_datePicker; }
    const std::shared_ptr<UIBarButtonItem>& descBBItm() const { return m_descBBItm; }
    const std::shared_ptr<UIBarButtonItem>& cancelBBItm() const { return m_cancelBBItm; }
    const std::shared_ptr<UIBarButtonItem>& confirmBBItm() const { return m_confirmBBItm; }
    TimePickerHost* delegate() const { return m_delegate; }
    void setDelegate(TimePickerHost* delegate) { m_delegate = delegate; }
    // Clears the delegate of every picker among root's subviews that still
    // answers to host: a picker sliding away after its host has gone must
    // not call back into it.
    static void releaseHost(UIView& root, const TimePickerHost* host);
    std::int32_t type() const { return m_type; }
    void setType(std::int32_t type) { m_type = type; }

    void customInit();
    void animationShowPicker();
    void cancel();
    void confirm();
    void cancelDeadline();
    void hideAnimationDidStop();

private:
    // The distance the sheet travels: the toolbar's and the picker's heights.
    CGFloat slideDistance() const;
    void slide(CGFloat dy, CGFloat maskAlpha);

    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<UIToolbar> m_toolbar;
    std::shared_ptr<UIDatePicker> m_datePicker;
    std::shared_ptr<UIBarButtonItem> m_descBBItm;
    std::shared_ptr<UIBarButtonItem> m_cancelBBItm;
    std::shared_ptr<UIBarButtonItem> m_confirmBBItm;
    TimePickerHost* m_delegate { nullptr };
    std::int32_t m_type { 0 };
    // Up after animationShowPicker until cancel: a second show or cancel
    // does not move the sheet out of its place.
    bool m_isUp { false };
};

}
