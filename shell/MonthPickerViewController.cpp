/*
 * Builds the date sheet and slides it in and out of a host's view. The toolbar items only report
 * to the delegate, which reads the picker and starts the slide down; nothing here closes the sheet
 * by itself. The view has to be loaded before the picker or the items exist.
 */
#include "shell/MonthPickerViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIView.h"

namespace daymark {

const std::shared_ptr<UIDatePicker>& MonthPickerViewController::datePicker()
{
    // Asking for the view makes loadView run if it has not yet, so the picker exists when it is
    // returned and a host can set its date before slideUp.
    view();
    return m_datePicker;
}

void MonthPickerViewController::loadView()
{
    // The sheet is 44 + 216 = 260 points high, toolbar above picker.
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, sheetHeight));
    m_toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, 320, UIToolbar::kHeight));
    m_toolbar->setBarStyle(UIBarStyle::Black);
    // The items call through the controller's own pointer: the sheet owns
    // its toolbar, so they never outlive it.
    m_cancelBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Bordered, [this](UIBarButtonItem&) { cancel(); });
    // This item serves as the title, so it has no action.
    m_pickDateBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    m_confirmBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [this](UIBarButtonItem&) { confirm(); });
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr); };
    // The two flexible spaces push cancel and confirm to the edges and hold the title between
    // them.
    m_toolbar->setItems({ m_cancelBBItm, space(), m_pickDateBBItm, space(), m_confirmBBItm });
    root->addSubview(m_toolbar);

    m_datePicker = std::make_shared<UIDatePicker>(CGRectMake(0, UIToolbar::kHeight, 320, pickerHeight));
    m_datePicker->setDatePickerMode(UIDatePickerMode::Date);
    root->addSubview(m_datePicker);
    setView(root);
}

void MonthPickerViewController::viewDidLoad()
{
    // The items were made with empty titles in loadView and get their localized ones here.
    m_pickDateBBItm->setTitle(NSLocalizedString("Please pick date", ""));
    m_cancelBBItm->setTitle(NSLocalizedString("Cancel", ""));
    m_confirmBBItm->setTitle(NSLocalizedString("Confirm", ""));
}

bool MonthPickerViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

void MonthPickerViewController::cancel()
{
    // The delegate is null before a host sets it and again after slideDown has finished; a press
    // then does nothing.
    if (m_delegate)
        m_delegate->dismissPicker();
}

void MonthPickerViewController::confirm()
{
    if (m_delegate)
        m_delegate->switchDate();
}

void MonthPickerViewController::slideUp(UIView& host, CGFloat bottom, double duration)
{
    auto& sheet = view();
    CGRect frame = sheet->frame();
    frame.origin = CGPointMake(0, bottom);
    // Set outside the animation block, so this is where the slide starts. With bottom at 460 the
    // sheet goes from y 460 to 460 - 260 = 200.
    sheet->setFrame(frame);
    host.addSubview(sheet);

    UIView::beginAnimations("Show month picker", nullptr);
    UIView::setAnimationDuration(duration);
    frame.origin.y = bottom - frame.size.height;
    sheet->setFrame(frame);
    UIView::commitAnimations();
}

void MonthPickerViewController::slideDown(CGFloat bottom, double duration, std::function<void()> afterwards)
{
    // The stop handler holds this pointer, so the controller lives until the slide ends even if
    // the host lets go of it earlier. The controller must itself be owned by a shared_ptr.
    auto self = std::static_pointer_cast<MonthPickerViewController>(shared_from_this());
    UIView::beginAnimations("Dismiss month picker", nullptr);
    UIView::setAnimationDuration(duration);
    UIView::setAnimationDidStopSelector([self, afterwards = std::move(afterwards)](const std::string&, bool, void*) {
        self->view()->removeFromSuperview();
        self->setDelegate(nullptr);
        if (afterwards)
            afterwards();
    });
    CGRect frame = view()->frame();
    frame.origin.y = bottom;
    view()->setFrame(frame);
    UIView::commitAnimations();
}

}
