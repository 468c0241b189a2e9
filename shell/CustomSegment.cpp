/*
 * Shows a choice of two as one background picture under two labels. Both a tap and setSelectedIdx
 * store the index and then have updateAppearance choose the picture and text colours from it, but
 * only a tap tells the delegate.
 */
#include "shell/CustomSegment.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinControlParts.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {
std::string textAt(const std::vector<std::string>& texts, std::size_t i)
{
    return i < texts.size() ? texts[i] : std::string();
}
}

CustomSegment::CustomSegment(CGPoint origin, const std::vector<std::string>& texts)
    : UIControl(CGRect { origin, size })
{
    // Added before the labels so that it lies beneath them.
    _bgImgVw = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    addSubview(_bgImgVw);
    _leftLbl = makeSkinControlLabel(CGRectMake(0, 0, 52, 26), textAt(texts, 0), 16);
    _rightLbl = makeSkinControlLabel(CGRectMake(52, 0, 52, 26), textAt(texts, 1), 16);
    addSubview(_leftLbl);
    addSubview(_rightLbl);
    addTarget(
        this, [this](UIControl& sender) { segmentTapped(sender); }, UIControlEventTouchUpInside);
    // Comes last because it touches the picture view and both labels, which must exist by then.
    setSelectedIdx(0);
}

CustomSegment::~CustomSegment()
{
    m_delegate = nullptr;
}

void CustomSegment::setLabelFont(std::shared_ptr<UIFont> font)
{
    constexpr CGFloat kPadding = 6;
    // Both halves take the width the wider text needs, and never less than 52. A text 61.3 wide
    // rounds up to 62, plus 6 on each side makes 74, so the control becomes 148 wide. Each call
    // starts again from 52, so a smaller font can narrow it. The font must not be null.
    CGFloat half = size.width / 2;
    for (const auto& label : { _leftLbl, _rightLbl }) {
        label->setFont(font);
        const CGSize text = measureText(label->text(), *font, CGSizeMake(1000, size.height), UILineBreakMode::Clip, 1);
        half = std::max(half, std::ceil(text.width) + 2 * kPadding);
    }
    CGRect frame = this->frame();
    frame.size.width = 2 * half;
    setFrame(frame);
    _bgImgVw->setFrame(CGRectMake(0, 0, 2 * half, size.height));
    _leftLbl->setFrame(CGRectMake(0, 0, half, size.height));
    _rightLbl->setFrame(CGRectMake(half, 0, half, size.height));
}

void CustomSegment::setSelectedIdx(std::int32_t index)
{
    _selectedIdx = index;
    updateAppearance();
}

void CustomSegment::segmentTapped(UIControl&)
{
    // The next choice; past the right one (also an index set by code) the
    // left one.
    _selectedIdx = _selectedIdx >= 1 ? 0 : _selectedIdx + 1;
    updateAppearance();
    // Told last, so the delegate already reads the new index.
    if (m_delegate)
        m_delegate->selectedIdxHasChanged(*this);
}

void CustomSegment::updateAppearance()
{
    bool left = _selectedIdx == 0;
    _bgImgVw->setImage(left ? SkinManager::segmentLeftImage() : SkinManager::segmentRightImage());
    // White on the chosen half's deep colour; the other text in the skin's
    // colour where it reads on the white half, else the skin's text colour.
    auto skinned = readableTextColor(SkinManager::customSwitchOnTextColor());
    _leftLbl->setTextColor(left ? UIColor::whiteColor() : skinned);
    _rightLbl->setTextColor(left ? skinned : UIColor::whiteColor());
}

}
