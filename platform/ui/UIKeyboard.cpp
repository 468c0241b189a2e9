#include "platform/ui/UIKeyboard.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Transition.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

Value valueWithCGRect(const CGRect& rect) { return Value::object(std::make_shared<CGRect>(rect)); }

CGRect CGRectValue(const Value& value)
{
    auto rect = value.object<CGRect>();
    return rect ? *rect : CGRectZero;
}

UIKeyboard::UIKeyboard()
    : UIView(CGRectMake(0, 0, 320, kHeight))
{
    setBackgroundColor(UIColor::colorWithRed(0.82, 0.84, 0.86, 1));
    setHidden(true);
}

void UIKeyboard::post(const char* name, const CGRect& begin, const CGRect& end)
{
    ValueDictionary info;
    info[UIKeyboardFrameBeginUserInfoKey] = valueWithCGRect(begin);
    info[UIKeyboardFrameEndUserInfoKey] = valueWithCGRect(end);
    info[UIKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
    NSNotificationCenter::defaultCenter().postNotificationName(name, nullptr, Value(std::move(info)));
}

void UIKeyboard::setWanted(UIWindow& window, bool wanted)
{
    if (wanted == m_shown)
        return;
    m_shown = wanted;
    // A later change supersedes the did- notification of an earlier one.
    unsigned generation = ++m_generation;
    CGRect bounds = window.bounds();
    CGRect onScreen = CGRectMake(0, bounds.size.height - kHeight, bounds.size.width, kHeight);
    CGRect offScreen = CGRectOffset(onScreen, 0, kHeight);
    std::weak_ptr<UIView> weak = weak_from_this();
    if (wanted) {
        if (superview() != &window) {
            setFrame(offScreen);
            window.addSubview(shared_from_this());
        }
        window.keepOverlaysInFront();
        setHidden(false);
        post(UIKeyboardWillShowNotification, offScreen, onScreen);
        runTransition(true, [this, onScreen] { setFrame(onScreen); },
            [weak, this, generation, offScreen, onScreen] {
                if (weak.lock() && generation == m_generation)
                    post(UIKeyboardDidShowNotification, offScreen, onScreen);
            }, kAnimationDuration);
    } else {
        post(UIKeyboardWillHideNotification, onScreen, offScreen);
        runTransition(true, [this, offScreen] { setFrame(offScreen); },
            [weak, this, generation, offScreen, onScreen] {
                if (!weak.lock() || generation != m_generation)
                    return;
                setHidden(true);
                post(UIKeyboardDidHideNotification, onScreen, offScreen);
            }, kAnimationDuration);
    }
}

void UIKeyboard::drawRect(const CGRect&)
{
    // Four rows of keys, as the panel looks on the phone.
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    context->setRGBFillColor(1, 1, 1, 1);
    const int keysPerRow[] = { 10, 9, 7, 3 };
    CGFloat rowHeight = kHeight / 4;
    CGFloat width = bounds().size.width;
    for (int row = 0; row < 4; ++row) {
        int keys = keysPerRow[row];
        CGFloat keyWidth = width / 10;
        CGFloat x = (width - (row == 3 ? 7 : keys) * keyWidth) / 2;
        for (int k = 0; k < keys; ++k) {
            CGFloat w = row == 3 && k == 1 ? keyWidth * 5 : keyWidth;
            context->addRoundedRect(CGRectMake(x + 3, row * rowHeight + 6, w - 6, rowHeight - 12), 4);
            context->fillPath();
            x += w;
        }
    }
}

}
