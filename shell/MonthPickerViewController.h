#pragma once

#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

namespace daymark {

class UIBarButtonItem;
class UIDatePicker;
class UIToolbar;

// What a host of the month picker sheet answers: `switchDate` reads the
// sheet's date picker, acts on it and dismisses; `dismissPicker` slides the
// sheet away and lets it go.
class MonthPickerHost {
public:
    virtual ~MonthPickerHost() = default;
    virtual void switchDate() = 0;
    virtual void dismissPicker() = 0;
};

// A small sheet for picking a date: a toolbar with a title, a cancel and a
// confirm item above a date picker. It keeps no date of its own: the host
// writes the starting date into `datePicker`, slides the sheet up and reads
// the picker when told to.
class MonthPickerViewController : public UIViewController {
public:
    static constexpr CGFloat pickerHeight = 216;
    static constexpr CGFloat sheetHeight = 44 + pickerHeight;

    MonthPickerHost* delegate() const { return m_delegate; }
    void setDelegate(MonthPickerHost* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UIBarButtonItem>& pickDateBBItm() const { return m_pickDateBBItm; }
    const std::shared_ptr<UIBarButtonItem>& cancelBBItm() const { return m_cancelBBItm; }
    const std::shared_ptr<UIBarButtonItem>& confirmBBItm() const { return m_confirmBBItm; }
    // Made with the view.
    const std::shared_ptr<UIDatePicker>& datePicker();

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void cancel();
    void confirm();

    // The sheet's own slides for a host that shows it alone (no dimming):
    // `slideUp` adds it to `host` just below `bottom` and slides it up over
    // `duration` seconds; `slideDown` slides it back below `bottom`, and when
    // the slide ends takes it out of its superview, forgets its delegate and
    // runs `afterwards` (where the host lets go of it).
    void slideUp(UIView& host, CGFloat bottom, double duration);
    void slideDown(CGFloat bottom, double duration, std::function<void()> afterwards);

private:
    MonthPickerHost* m_delegate { nullptr };
    std::shared_ptr<UIToolbar> m_toolbar;
    std::shared_ptr<UIBarButtonItem> m_pickDateBBItm;
    std::shared_ptr<UIBarButtonItem> m_cancelBBItm;
    std::shared_ptr<UIBarButtonItem> m_confirmBBItm;
    std::shared_ptr<UIDatePicker> m_datePicker;
};

}
