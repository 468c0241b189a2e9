/*
 * Builds a sheet of titled buttons that sits at the bottom of a window and reports the chosen
 * index to a delegate. The buttons and the showing come from AlertOverlayView, which this class
 * steers through its overrides for styling, placing and reporting. contentHeight and
 * layoutSubviews walk the same spacing, so a change to one needs the same change in the other.
 */
#include "platform/ui/UIActionSheet.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kMargin = 20;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kGap = 8;
constexpr CGFloat kCancelGap = 14;
constexpr CGFloat kTitleHeight = 36;
constexpr CGFloat kTitlePadding = 6;

}

std::shared_ptr<UIActionSheet> UIActionSheet::initWithTitle(const std::string& title, UIActionSheetDelegate* delegate,
    const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles)
{
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->setTitle(title);
    sheet->setDelegate(delegate);
    sheet->addButtons(cancelButtonTitle, destructiveButtonTitle, otherButtonTitles);
    return sheet;
}

void UIActionSheet::addButtons(const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
    const std::vector<std::string>& otherButtonTitles)
{
    // Each button is added before its index is set, since setDestructiveButtonIndex turns an index
    // without a button into -1. On an empty sheet, a destructive title, two others and a cancel
    // title get the indices 0, 1, 2 and 3.
    if (!destructiveButtonTitle.empty())
        setDestructiveButtonIndex(addButtonWithTitle(destructiveButtonTitle));
    for (const auto& other : otherButtonTitles)
        addButtonWithTitle(other);
    if (!cancelButtonTitle.empty())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
}

UIActionSheet::UIActionSheet()
    : AlertOverlayView(CGRectMake(0, 0, 320, 100))
    , m_titleLabel(std::make_shared<UILabel>())
{
    backgroundView()->setBackgroundColor(UIColor::colorWithRed(0.1, 0.1, 0.12, 0.9));
    m_titleLabel->setTextColor(UIColor::lightGrayColor());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    m_titleLabel->setFont(UIFont::systemFontOfSize(13));
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    // A long title (a file's name, a path) wraps onto more lines rather
    // than being cut.
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setLineBreakMode(UILineBreakMode::WordWrap);
    addSubview(m_titleLabel);
}

const std::string& UIActionSheet::title() const { return m_titleLabel->text(); }
void UIActionSheet::setTitle(const std::string& title)
{
    m_titleLabel->setText(title);
    // The title's height decides where the buttons start.
    setNeedsLayout();
}

void UIActionSheet::setDestructiveButtonIndex(int index)
{
    m_destructiveIndex = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildButtons();
}

void UIActionSheet::styleButton(UIButton& button, int index)
{
    // The destructive colour wins if one index is both destructive and cancel.
    std::shared_ptr<UIColor> color = index == m_destructiveIndex ? UIColor::colorWithRed(0.85, 0.15, 0.12, 1)
        : index == cancelButtonIndex()                          ? UIColor::colorWithWhite(0.25, 1)
                                                                : UIColor::colorWithWhite(0.92, 1);
    button.setBackgroundColor(std::move(color));
    button.layer().setCornerRadius(8);
    bool dark = index == m_destructiveIndex || index == cancelButtonIndex();
    button.setTitleColor(dark ? UIColor::whiteColor() : UIColor::blackColor(), UIControlStateNormal);
    button.titleLabel()->setFont(UIFont::boldSystemFontOfSize(19));
}

void UIActionSheet::showInView(UIView& view)
{
    UIWindow* window = view.window();
    // A view that is not in a window falls back to the key window. With neither, the sheet is not
    // shown and the delegate hears nothing.
    if (!window)
        window = UIWindow::keyWindow();
    if (!window) {
        logLine("UIActionSheet: no window to show in");
        return;
    }
    showInWindow(*window, true);
}

CGFloat UIActionSheet::titleHeight(CGFloat width) const
{
    if (title().empty())
        return 0;
    // The large height lets the label report all its wrapped lines. Text 48 points high gives 48 +
    // 12 = 60; a single short line gets the minimum of 36.
    const CGFloat lines = m_titleLabel->sizeThatFits(CGSizeMake(width - 2 * kMargin, 10000)).height;
    return std::max(kTitleHeight, std::ceil(lines) + 2 * kTitlePadding);
}

CGFloat UIActionSheet::contentHeight(CGFloat width) const
{
    CGFloat y = title().empty() ? kMargin : titleHeight(width) + kGap;
    for (int i = 0; i < numberOfButtons(); ++i)
        y += kButtonHeight + (i == cancelButtonIndex() ? kCancelGap : kGap);
    // The last step added a gap below a button where the margin belongs, so it is swapped for the
    // margin. Without a title, two buttons and a cancel make 20 + 52 + 52 + 58 + 12 = 194.
    return y + kMargin - kGap;
}

void UIActionSheet::layoutSubviews()
{
    CGFloat width = bounds().size.width;
    const CGFloat heading = titleHeight(width);
    m_titleLabel->setFrame(CGRectMake(kMargin, 0, width - 2 * kMargin, heading));
    CGFloat y = title().empty() ? kMargin : heading + kGap;
    for (int i = 0; i < numberOfButtons(); ++i) {
        // Cancel is placed after the loop, so it comes last on screen whatever its index.
        if (i == cancelButtonIndex())
            continue;
        buttons()[i]->setFrame(CGRectMake(kMargin, y, width - 2 * kMargin, kButtonHeight));
        y += kButtonHeight + kGap;
    }
    if (cancelButtonIndex() >= 0) {
        // y already includes the normal gap below the previous button, so just the difference to
        // the wider one is added.
        y += kCancelGap - kGap;
        buttons()[cancelButtonIndex()]->setFrame(CGRectMake(kMargin, y, width - 2 * kMargin, kButtonHeight));
    }
    backgroundView()->setFrame(bounds());
}

void UIActionSheet::placeForShowing(bool shown, const CGRect& windowBounds)
{
    CGFloat height = contentHeight(windowBounds.size.width);
    // Hidden means directly below the window's bottom edge. In a window 480 high, a sheet of 194
    // stands at 286 when shown and at 480 when hidden.
    CGFloat y = shown ? windowBounds.size.height - height : windowBounds.size.height;
    setFrame(CGRectMake(0, y, windowBounds.size.width, height));
}

void UIActionSheet::clicked(int index)
{
    // The delegate is a plain pointer that the sheet does not own, so it must be reset before its
    // object goes away.
    if (m_delegate)
        m_delegate->actionSheetClickedButtonAtIndex(*this, index);
}

void UIActionSheet::didDismiss(int index)
{
    if (m_delegate)
        m_delegate->actionSheetDidDismissWithButtonIndex(*this, index);
}

}
