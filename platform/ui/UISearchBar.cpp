/*
 * Builds a search bar from a text field and a cancel button and turns their events into calls on
 * one delegate. Focus and the return key arrive through the field's delegate calls, while typing
 * and the cancel tap arrive through control targets. The text lives in the field, and the tint
 * decides both the fill behind it and the colour of the cancel title.
 */
#include "platform/ui/UISearchBar.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"

namespace daymark {

UISearchBar::UISearchBar(const CGRect& frame)
    : UIView(frame)
    , m_field(std::make_shared<UITextField>())
    , m_cancel(UIButton::buttonWithType(UIButtonType::Custom))
    , m_tintColor(UIColor::colorWithRed(0.71, 0.75, 0.8, 1))
{
    m_field->setBorderStyle(UITextBorderStyle::RoundedRect);
    m_field->setFont(UIFont::systemFontOfSize(14));
    m_field->setClearButtonMode(UITextFieldViewMode::WhileEditing);
    m_field->returnKeyType = UIReturnKeyType::Search;
    m_field->setDelegate(this);
    // The delegate is looked up when the event fires, so it may be set, changed or cleared after
    // construction.
    m_field->addTarget(this, [this](UIControl&) {
        if (m_delegate)
            m_delegate->searchBar(*this, m_field->text());
    }, UIControlEventEditingChanged);
    addSubview(m_field);
    m_cancel->setTitle("取消", UIControlStateNormal);
    m_cancel->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_cancel->setHidden(true);
    m_cancel->addTarget(this, [this](UIControl&) {
        if (m_delegate)
            m_delegate->searchBarCancelButtonClicked(*this);
    }, UIControlEventTouchUpInside);
    addSubview(m_cancel);
    updateCancelTitleColor();
}

// The field is shared through searchField() and can outlive the bar, so its delegate pointer and
// the closures that captured this bar are taken back here.
UISearchBar::~UISearchBar()
{
    m_field->setDelegate(nullptr);
    m_field->removeTarget(this, UIControlEventAllEvents);
    m_cancel->removeTarget(this, UIControlEventAllEvents);
}

void UISearchBar::setText(std::string text)
{
    m_field->setText(std::move(text));
    // The text is read back from the field because the argument has been moved from.
    if (m_delegate)
        m_delegate->searchBar(*this, m_field->text());
}

void UISearchBar::setTintColor(std::shared_ptr<UIColor> color)
{
    m_tintColor = std::move(color);
    updateCancelTitleColor();
    setNeedsDisplay();
}

void UISearchBar::updateCancelTitleColor()
{
    // The cancel title reads on the bar: white on a deep tint, a dark ink
    // on a light one. Under a pattern it stays white, as the screens that
    // set one chose their pictures for it.
    auto title = UIColor::whiteColor();
    if (m_tintColor && !m_tintColor->patternImage()) {
        auto ink = UIColor::colorWithWhite(0.13, 1);
        const auto& tint = m_tintColor->components();
        // The comparison is strict, so equal contrast keeps the title white.
        if (contrastRatio(ink->components(), tint) > contrastRatio(title->components(), tint))
            title = std::move(ink);
    }
    m_cancel->setTitleColor(title, UIControlStateNormal);
}

void UISearchBar::setShowsCancelButton(bool shows)
{
    m_showsCancel = shows;
    m_cancel->setHidden(!shows);
    setNeedsLayout();
}

void UISearchBar::layoutSubviews()
{
    // With a 320 by 44 bar and the button shown, the field spans x 7 to 253 (320 - 14 - 60 = 246
    // wide) and the button 260 to 315. Without the button the field is 306 wide and ends at 313.
    CGSize size = bounds().size;
    CGFloat cancelWidth = m_showsCancel ? 60 : 0;
    m_field->setFrame(CGRectMake(7, 7, size.width - 14 - cancelWidth, size.height - 14));
    m_cancel->setFrame(CGRectMake(size.width - cancelWidth, 7, cancelWidth - 5, size.height - 14));
}

void UISearchBar::drawRect(const CGRect&)
{
    if (GraphicsContext* context = UIGraphicsGetCurrentContext(); context && m_tintColor) {
        context->setFillColorWithColor(m_tintColor->CGColor());
        context->fillRect(bounds());
    }
}

void UISearchBar::textFieldDidBeginEditing(UITextField&)
{
    if (m_delegate)
        m_delegate->searchBarTextDidBeginEditing(*this);
}

void UISearchBar::textFieldDidEndEditing(UITextField&)
{
    if (m_delegate)
        m_delegate->searchBarTextDidEndEditing(*this);
}

bool UISearchBar::textFieldShouldReturn(UITextField&)
{
    if (m_delegate)
        m_delegate->searchBarSearchButtonClicked(*this);
    return true;
}

}
