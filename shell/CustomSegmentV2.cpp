/*
 * Shows a choice of three as transparent buttons over one background picture. Choices count from 1
 * at the left. A tap passes through segmentTapped to setSelectedIdx, which limits the index and
 * redraws, and then reaches the delegate; setting the index from code tells nobody.
 */
#include "shell/CustomSegmentV2.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {
std::string segmentTextAt(const std::vector<std::string>& texts, std::size_t i)
{
    return i < texts.size() ? texts[i] : std::string();
}
}

CustomSegmentV2::CustomSegmentV2(CGPoint origin, const std::vector<std::string>& texts)
    : UIControl(CGRect { origin, size })
{
    _bgImgVw = std::make_shared<UIImageView>(CGRectMake(0, 0, size.width, size.height));
    addSubview(_bgImgVw);
    _leftBtn = makeButton(0, leftTag, segmentTextAt(texts, 0));
    _middleBtn = makeButton(52, middleTag, segmentTextAt(texts, 1));
    _rightBtn = makeButton(104, rightTag, segmentTextAt(texts, 2));
    setSelectedIdx(1);
}

CustomSegmentV2::~CustomSegmentV2()
{
    m_delegate = nullptr;
}

std::shared_ptr<UIButton> CustomSegmentV2::makeButton(CGFloat x, std::int32_t tag, const std::string& title)
{
    auto button = std::make_shared<UIButton>(CGRectMake(x, 0, 52, 26));
    button->setTag(tag);
    // Clear, so the picture's highlighted third shows through the button.
    button->setBackgroundColor(UIColor::clearColor());
    button->setTitle(title, UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->addTarget(
        this, [this](UIControl& sender) { segmentTapped(sender); }, UIControlEventTouchUpInside);
    addSubview(button);
    return button;
}

void CustomSegmentV2::setSelectedIdx(std::int32_t index)
{
    // Any value outside 1 to 3 becomes 1, so 0 and 4 both choose the left. updateAppearance relies
    // on this when it looks up the picture at index - 1.
    _selectedIdx = index >= 1 && index <= 3 ? index : 1;
    updateAppearance();
}

void CustomSegmentV2::segmentTapped(UIControl& sender)
{
    std::int32_t tag = sender.tag();
    // Dividing by 100 turns a button's tag into its choice number, so the tags must keep to that
    // scheme. A sender with another tag selects the left choice.
    setSelectedIdx(tag == leftTag || tag == middleTag || tag == rightTag ? tag / 100 : 1);
    // Also told when the tapped choice was already selected.
    if (m_delegate)
        m_delegate->selectedIdxHasChangedV2(*this);
}

void CustomSegmentV2::updateAppearance()
{
    // Holds functions rather than images, so each update asks the skin manager for the chosen
    // picture only.
    static constexpr std::shared_ptr<UIImage> (*images[])()
        = { SkinManager::segmentLeftImageV2, SkinManager::segmentMiddleImageV2, SkinManager::segmentRightImageV2 };
    _bgImgVw->setImage(images[_selectedIdx - 1]());
    // The picture is white but for the chosen third, deep enough for white
    // text; the others take the skin's colour where it reads on white.
    auto skinned = readableTextColor(SkinManager::customSwitchOnTextColor());
    const std::shared_ptr<UIButton>* buttons[] = { &_leftBtn, &_middleBtn, &_rightBtn };
    // The buttons count from 0 and the choices from 1, hence i + 1.
    for (int i = 0; i < 3; ++i)
        (*buttons[i])->setTitleColor(i + 1 == _selectedIdx ? UIColor::whiteColor() : skinned, UIControlStateNormal);
}

}
