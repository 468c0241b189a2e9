#pragma once

#include "platform/ui/UIControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CustomSegmentV2;
class UIButton;
class UIImageView;

class CustomSegmentV2Delegate {
public:
    virtual ~CustomSegmentV2Delegate() = default;
    virtual void selectedIdxHasChangedV2(CustomSegmentV2& sender) { (void)sender; }
};

// The skinned segment of three choices, 156 x 26 at the given origin: three
// buttons (tags 100, 200, 300) over the skin's image of the chosen one.
// Indexes run 1 (left) to 3 (right); anything else becomes 1.
class CustomSegmentV2 : public UIControl {
public:
    static constexpr CGSize size { 156, 26 };
    static constexpr std::int32_t leftTag = 100;
    static constexpr std::int32_t middleTag = 200;
    static constexpr std::int32_t rightTag = 300;

    // The list holds at least three texts; missing ones show empty.
    CustomSegmentV2(CGPoint origin, const std::vector<std::string>& texts);
    ~CustomSegmentV2() override;

    std::int32_t getSelectedIdx() const { return _selectedIdx; }
    // Silent.
    void setSelectedIdx(std::int32_t index);
    void segmentTapped(UIControl& sender);

    CustomSegmentV2Delegate* delegate() const { return m_delegate; }
    void setDelegate(CustomSegmentV2Delegate* delegate) { m_delegate = delegate; }

    const std::shared_ptr<UIImageView>& bgImgVw() const { return _bgImgVw; }
    const std::shared_ptr<UIButton>& leftBtn() const { return _leftBtn; }
    const std::shared_ptr<UIButton>& middleBtn() const { return _middleBtn; }
    const std::shared_ptr<UIButton>& rightBtn() const { return _rightBtn; }

private:
    std::shared_ptr<UIButton> makeButton(CGFloat x, std::int32_t tag, const std::string& title);
    void updateAppearance();

    CustomSegmentV2Delegate* m_delegate { nullptr };
    std::int32_t _selectedIdx { 1 };
    std::shared_ptr<UIImageView> _bgImgVw;
    std::shared_ptr<UIButton> _leftBtn;
    std::shared_ptr<UIButton> _middleBtn;
    std::shared_ptr<UIButton> _rightBtn;
};

}
