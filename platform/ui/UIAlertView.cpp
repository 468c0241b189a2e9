/*
 * Lays out and runs a modal alert whose height follows its text and its buttons. The factory fills
 * in the labels and the delegate, then adds the buttons, cancel first. The text setters only ask
 * for a new layout, and layoutSubviews later measures the labels, stacks everything downward from
 * the top margin and resizes the alert to match. Showing goes through the base class, which gets
 * the alert's position and alpha from placeForShowing; clicked and didDismiss pass the button
 * index on to the delegate.
 */
#include "platform/ui/UIAlertView.h"

#include "platform/foundation/Log.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace daymark {

namespace {

constexpr CGFloat kAlertMargin = 12;
constexpr CGFloat kAlertButtonHeight = 43;
constexpr CGFloat kButtonGap = 8;
constexpr CGFloat kMessageMaxHeight = 260;

}

std::shared_ptr<UIAlertView> UIAlertView::initWithTitle(const std::string& title, const std::string& message,
    UIAlertViewDelegate* delegate, const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
{
    auto alert = std::make_shared<UIAlertView>();
    alert->setTitle(title);
    alert->setMessage(message);
    alert->setDelegate(delegate);
    alert->addButtons(cancelButtonTitle, otherButtonTitles);
    return alert;
}

void UIAlertView::addButtons(const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
{
    // An empty cancel title adds no button and leaves the cancel index as it was. Cancel goes in
    // before the others, so on a new alert it comes first in buttons().
    if (!cancelButtonTitle.empty())
        setCancelButtonIndex(addButtonWithTitle(cancelButtonTitle));
    for (const auto& other : otherButtonTitles)
        addButtonWithTitle(other);
}

UIAlertView::UIAlertView()
    : AlertOverlayView(CGRectMake(0, 0, kWidth, 120))
    , m_titleLabel(std::make_shared<UILabel>())
    , m_messageLabel(std::make_shared<UILabel>())
{
    // The height of 120 given to the base is provisional: layoutSubviews replaces it once the text
    // and the buttons are known.
    backgroundView()->setBackgroundColor(UIColor::colorWithRed(0.05, 0.12, 0.3, 0.92));
    backgroundView()->layer().setCornerRadius(10);
    for (auto* label : { &m_titleLabel, &m_messageLabel }) {
        (*label)->setTextColor(UIColor::whiteColor());
        (*label)->setBackgroundColor(UIColor::clearColor());
        (*label)->setTextAlignment(UITextAlignment::Center);
        (*label)->setNumberOfLines(0);
        (*label)->setLineBreakMode(UILineBreakMode::WordWrap);
        addSubview(*label);
    }
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
    m_messageLabel->setFont(UIFont::systemFontOfSize(15));
}

const std::string& UIAlertView::title() const { return m_titleLabel->text(); }
void UIAlertView::setTitle(const std::string& title)
{
    m_titleLabel->setText(title);
    // The label's text decides how tall the alert is, so a new title needs a whole layout and not
    // just a redrawn label.
    setNeedsLayout();
}
const std::string& UIAlertView::message() const { return m_messageLabel->text(); }
void UIAlertView::setMessage(const std::string& message)
{
    m_messageLabel->setText(message);
    setNeedsLayout();
}

void UIAlertView::show()
{
    UIWindow* window = UIWindow::keyWindow();
    // Without a key window the call only logs: the alert is not shown and nothing is kept to show
    // it later.
    if (!window) {
        logLine("UIAlertView: no window to show in");
        return;
    }
    showInWindow(*window, true);
}

void UIAlertView::styleButton(UIButton& button, int index)
{
    // Cancel gets the fainter fill and the regular font, so the other buttons stand out against
    // it.
    button.setBackgroundColor(UIColor::colorWithWhite(1, index == cancelButtonIndex() ? 0.15 : 0.3));
    button.layer().setCornerRadius(6);
    button.setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button.titleLabel()->setFont(index == cancelButtonIndex() ? UIFont::systemFontOfSize(17) : UIFont::boldSystemFontOfSize(17));
}

void UIAlertView::layoutSubviews()
{
    CGFloat width = bounds().size.width;
    CGFloat inner = width - 2 * kAlertMargin;
    CGFloat y = kAlertMargin;
    for (auto* label : { &m_titleLabel, &m_messageLabel }) {
        // An empty label gets no height and adds no gap, so the next part moves up into its place.
        if ((*label)->text().empty()) {
            (*label)->setFrame(CGRectMake(kAlertMargin, y, inner, 0));
            continue;
        }
        CGSize size = (*label)->sizeThatFits({ inner, kMessageMaxHeight });
        (*label)->setFrame(CGRectMake(kAlertMargin, y, inner, size.height));
        y += size.height + kButtonGap;
    }
    y += kButtonGap;
    const auto& all = buttons();
    if (all.size() == 2) {
        // Side by side: cancel on the left.
        CGFloat half = (inner - kButtonGap) / 2;
        // Only a cancel index of 1 swaps the two; with cancel at 0, or with no cancel button,
        // button 0 goes on the left. At a width of 284 the inner width is 260 and each half is
        // 126, so the buttons start at 12 and 146 and the right one ends at 272, a margin short of
        // the edge.
        int left = cancelButtonIndex() == 1 ? 1 : 0;
        all[left]->setFrame(CGRectMake(kAlertMargin, y, half, kAlertButtonHeight));
        all[1 - left]->setFrame(CGRectMake(kAlertMargin + half + kButtonGap, y, half, kAlertButtonHeight));
        y += kAlertButtonHeight + kButtonGap;
    } else {
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Cancel is passed over here and placed after the loop, which puts it at the bottom
            // whatever its index.
            if (static_cast<int>(i) == cancelButtonIndex())
                continue;
            all[i]->setFrame(CGRectMake(kAlertMargin, y, inner, kAlertButtonHeight));
            y += kAlertButtonHeight + kButtonGap;
        }
        // The range check covers an alert without a cancel button as well as an index beyond the
        // list.
        if (cancelButtonIndex() >= 0 && cancelButtonIndex() < static_cast<int>(all.size())) {
            all[cancelButtonIndex()]->setFrame(CGRectMake(kAlertMargin, y, inner, kAlertButtonHeight));
            y += kAlertButtonHeight + kButtonGap;
        }
    }
    CGRect b = bounds();
    // Here y already includes a gap below the last row, so that gap is taken off before the bottom
    // margin is added: y = 147 gives 147 + 12 - 8 = 151. The centre is saved and put back so that
    // the alert grows equally up and down.
    if (b.size.height != y + kAlertMargin - kButtonGap) {
        CGPoint c = center();
        b.size.height = y + kAlertMargin - kButtonGap;
        setBounds(b);
        setCenter(c);
    }
    // This has to follow the resize, or the background would keep the old height.
    backgroundView()->setFrame(bounds());
}

void UIAlertView::placeForShowing(bool shown, const CGRect& windowBounds)
{
    // The centre is the same for both states and only the alpha differs, so the alert fades in
    // place and does not slide.
    setCenter({ CGRectGetMidX(windowBounds), CGRectGetMidY(windowBounds) });
    setAlpha(shown ? 1 : 0);
}

void UIAlertView::clicked(int index)
{
    // The delegate is looked up at each call, so one cleared between the click and the dismissal
    // does not get the second call.
    if (m_delegate)
        m_delegate->alertViewClickedButtonAtIndex(*this, index);
}

void UIAlertView::didDismiss(int index)
{
    if (m_delegate)
        m_delegate->alertViewDidDismissWithButtonIndex(*this, index);
}

}
