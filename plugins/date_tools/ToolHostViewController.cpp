/*
 * Builds a tab's view around one tool view and presents a date picker for it. Loading sizes the
 * view; the derived class then supplies the tool, which is tagged, moved if a y was given, set up
 * and attached last. The picker is held weakly and hands a confirmed date back here, from where it
 * goes to the derived class before the picker is told to close.
 */
#include "plugins/date_tools/ToolHostViewController.h"

#include "platform/ui/UIDatePicker.h"

namespace daymark {

ToolHostViewController::ToolHostViewController(CGSize size, std::optional<CGFloat> toolY)
    : m_size(size)
    , m_toolY(toolY)
{
}

ToolHostViewController::~ToolHostViewController()
{
    // A closing picker may outlive the tab by its slide.
    if (auto picker = m_datePicker.lock(); picker && picker->delegate() == this)
        picker->setDelegate(nullptr);
}

void ToolHostViewController::loadView()
{
    setView(std::make_shared<UIView>(CGRectMake(0, 0, m_size.width, m_size.height)));
}

void ToolHostViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    std::shared_ptr<UIView> tool = loadTool();
    tool->setTag(kToolTag);
    if (m_toolY) {
        CGRect frame = tool->frame();
        frame.origin.y = *m_toolY;
        tool->setFrame(frame);
    }
    customInitTool();
    view()->addSubview(tool);
}

std::shared_ptr<UIView> ToolHostViewController::toolView()
{
    return isViewLoaded() ? view()->viewWithTag(kToolTag) : nullptr;
}

UIView& ToolHostViewController::pickerParent()
{
    UIView* home = view()->superview();
    return home ? *home : *view();
}

void ToolHostViewController::showPickerWithType(int type, const Value& withDate)
{
    UIView& parent = pickerParent();
    auto picker = TimePickerView::loadFromNib(parent.bounds());
    picker->setDelegate(this);
    picker->setType(type);
    picker->customInit();
    // A value that holds no date opens the picker at the current moment.
    picker->datePicker()->setDate(withDate.date() ? *withDate.date() : NSDate::date());
    parent.addSubview(picker);
    picker->animationShowPicker();
    m_datePicker = picker;
}

void ToolHostViewController::confirmDatePicker(TimePickerView& picker)
{
    // The date is applied only while the tool view can be found; the picker closes either way.
    if (toolView())
        applyPickedDate(picker.type(), picker.datePicker()->date());
    picker.cancel();
}

}
