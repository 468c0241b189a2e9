#pragma once

#include "platform/ui/UIControl.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CustomSegment;
class UIFont;
class UIImageView;
class UILabel;

class CustomSegmentDelegate {
public:
    virtual ~CustomSegmentDelegate() = default;
    virtual void selectedIdxHasChanged(CustomSegment& sender) { (void)sender; }
};

// The skinned segment of two choices, 104 x 26 at the given origin, with texts 1
// and 2 of the list. A tap anywhere toggles between the two; setting the
// index is silent and keeps any value (all but 0 show the right choice).
class CustomSegment : public UIControl {
public:
    static constexpr CGSize size { 104, 26 };

    // The list holds at least two texts; missing ones show empty.
    CustomSegment(CGPoint origin, const std::vector<std::string>& texts);
    ~CustomSegment() override;

    std::int32_t getSelectedIdx() const { return _selectedIdx; }
    // Both texts in the font, the control widened about its origin so that
    // each half holds its text (never narrower than the 104 points).
    void setLabelFont(std::shared_ptr<UIFont> font);
    void setSelectedIdx(std::int32_t index);
    void segmentTapped(UIControl& sender);

    CustomSegmentDelegate* delegate() const { return m_delegate; }
    void setDelegate(CustomSegmentDelegate* delegate) { m_delegate = delegate; }

    const std::shared_ptr<UIImageView>& bgImgVw() const { return _bgImgVw; }
    const std::shared_ptr<UILabel>& leftLbl() const { return _leftLbl; }
    const std::shared_ptr<UILabel>& rightLbl() const { return _rightLbl; }

private:
    void updateAppearance();

    CustomSegmentDelegate* m_delegate { nullptr };
    std::int32_t _selectedIdx { 0 };
    std::shared_ptr<UIImageView> _bgImgVw;
    std::shared_ptr<UILabel> _leftLbl;
    std::shared_ptr<UILabel> _rightLbl;
};

}
