/*
 * Builds the sliding picker and runs it from opening to removal. loadFromNib creates the cover,
 * toolbar and wheel, which showOnView and the wheel's accessors then use without a null check, so
 * it must come first. Both toolbar buttons and the cover end in close, which tells the delegate
 * and then starts the slide down; the picker leaves its parent view when that slide ends.
 */
#include "shell/CommonPickerView.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIToolbar.h"

namespace daymark {

namespace {

std::shared_ptr<UIBarButtonItem> flexibleSpace()
{
    return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
}

}

CommonPickerView::CommonPickerView(const CGRect& frame)
    : UIView(frame)
{
}

CommonPickerView::~CommonPickerView()
{
    // The wheel is shared and may outlive the picker, so a delegate pointer back to this object is
    // cleared. One set by the caller is left alone.
    if (m_pickerView) {
        if (m_pickerView->delegate() == this)
            m_pickerView->setDelegate(nullptr);
    }
}

std::shared_ptr<CommonPickerView> CommonPickerView::loadFromNib(CGSize size)
{
    auto picker = std::make_shared<CommonPickerView>(CGRectMake(0, 0, size.width, size.height));
    picker->setBackgroundColor(UIColor::clearColor());
    // A plain pointer, since a shared one captured by the picker's own buttons would form a cycle
    // and the picker would never be freed.
    CommonPickerView* self = picker.get();
    const CGFloat wheelHeight = UIPickerView::kDefaultHeight;
    // A size shorter than the wheel and toolbar together gives 0: the cover then has no height and
    // the wheel runs past the bottom of the frame.
    const CGFloat barTop = std::max<CGFloat>(0, size.height - wheelHeight - UIToolbar::kHeight);

    // The cover fills what the toolbar and wheel leave of the picker.
    picker->m_coverButton = std::make_shared<UIButton>(CGRectMake(0, 0, size.width, barTop));
    picker->m_coverButton->setBackgroundColor(UIColor::blackColor());
    picker->m_coverButton->addTarget(
        self, [self](UIControl&) { self->coverButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    picker->addSubview(picker->m_coverButton);

    picker->m_toolbar = std::make_shared<UIToolbar>(CGRectMake(0, barTop, size.width, UIToolbar::kHeight));
    picker->m_toolbar->setBarStyle(UIBarStyle::Black);
    // The items call through the picker's own pointer: the picker owns its
    // toolbar, so they never outlive it.
    picker->m_cancelButton = UIBarButtonItem::initWithTitle(NSLocalizedString("Cancel", ""),
        UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) { self->cancelButtonWasTouchedUpInside(); });
    picker->m_descriptionLabel = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    picker->m_confirmButton = UIBarButtonItem::initWithTitle(NSLocalizedString("Confirm", ""),
        UIBarButtonItemStyle::Done, [self](UIBarButtonItem&) { self->confirmButtonWasTouchedUpInside(); });
    picker->m_toolbar->setItems({ picker->m_cancelButton, flexibleSpace(), picker->m_descriptionLabel, flexibleSpace(),
        picker->m_confirmButton });
    picker->addSubview(picker->m_toolbar);

    picker->m_pickerView
        = std::make_shared<UIPickerView>(CGRectMake(0, barTop + UIToolbar::kHeight, size.width, wheelHeight));
    picker->m_pickerView->setBackgroundColor(UIColor::whiteColor());
    picker->m_pickerView->setShowsSelectionIndicator(true);
    picker->m_pickerView->setDelegate(self);
    picker->addSubview(picker->m_pickerView);
    return picker;
}

void CommonPickerView::setPickerDelegate(UIPickerViewDelegate* delegate)
{
    m_pickerView->setDelegate(delegate);
}

UIPickerViewDelegate* CommonPickerView::pickerDelegate() const
{
    return m_pickerView->delegate();
}

void CommonPickerView::showOnView(UIView* view)
{
    if (!view)
        return;
    CGRect start = frame();
    // The slide starts with the top edge on the bottom line, so the picker is out of sight below
    // it; width and height are kept.
    start.origin = CGPointMake(0, kBottom);
    setFrame(start);
    view->addSubview(shared_from_this());
    // Only the cover is made translucent, so the toolbar and wheel stay solid.
    m_coverButton->setAlpha(0.5);
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::animateWithDuration(kSlideDuration, [weak] {
        if (auto self = weak.lock()) {
            CGRect up = self->frame();
            // The bottom edge comes to rest on 460: a height of 460 ends at y = 0, a height of 260
            // at y = 200.
            up.origin.y = kBottom - up.size.height;
            self->setFrame(up);
        }
    });
}

void CommonPickerView::dismiss()
{
    // The animation holds the picker until it is removed.
    auto self = std::static_pointer_cast<CommonPickerView>(shared_from_this());
    UIView::animateWithDuration(
        kSlideDuration,
        [self] {
            CGRect down = self->frame();
            down.origin.y = kBottom;
            self->setFrame(down);
        },
        [self](bool) { self->dismissDidStop(); });
}

// Runs from the animation's completion block, whose own reference keeps the picker alive through
// this call even if the parent view held the only other one.
void CommonPickerView::dismissDidStop()
{
    removeFromSuperview();
}

void CommonPickerView::setPickerBackgroundColor(std::shared_ptr<UIColor> color)
{
    m_pickerView->setBackgroundColor(std::move(color));
}

void CommonPickerView::close(int option)
{
    // The delegate cannot stop the closing, as dismiss follows whatever it does. It is not
    // retained, so it must stay valid, or be unset, while the picker can still be closed.
    if (m_commonPickerViewDelegate)
        m_commonPickerViewDelegate->commonPickerViewWillDismissWithOption(*this, option);
    dismiss();
}

void CommonPickerView::confirmButtonWasTouchedUpInside()
{
    close(1);
}
void CommonPickerView::cancelButtonWasTouchedUpInside()
{
    close(0);
}
void CommonPickerView::coverButtonWasTouchedUpInside()
{
    close(0);
}

std::string CommonPickerView::pickerViewTitleForRowForComponent(UIPickerView&, int, int)
{
    return "picker";
}
std::optional<CGFloat> CommonPickerView::pickerViewWidthForComponent(UIPickerView&, int)
{
    return 20;
}
std::optional<CGFloat> CommonPickerView::pickerViewRowHeightForComponent(UIPickerView&, int)
{
    return 20;
}

}
