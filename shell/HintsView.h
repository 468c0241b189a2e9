#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

namespace daymark {

class UIButton;
class UIImageView;

// A one-time hint overlay of one screen: a picture pointing at the
// screen's controls and a "next" or "done" button. Type 1 is the list
// screen, 2 the month screen (three steps, the last placed by the grid's
// week rows), 3 the note editor. The owner sets the type (and the rows),
// calls customInit, adds the overlay and records that it was shown; the
// overlay removes itself after its last step.
class HintsView : public UIView {
public:
    HintsView();

    const std::shared_ptr<UIImageView>& bgVw() const { return m_bgVw; }
    const std::shared_ptr<UIButton>& actionBtn() const { return m_actionBtn; }
    std::int32_t hintsType() const { return m_hintsType; }
    void setHintsType(std::int32_t type) { m_hintsType = type; }
    std::int32_t monthVwRows() const { return m_monthVwRows; }
    void setMonthVwRows(std::int32_t rows) { m_monthVwRows = rows; }
    std::int32_t hintsStep() const { return m_hintsStep; }
    void setHintStep(std::int32_t step) { m_hintsStep = step; }
    void* delegate() const { return m_delegate; }
    // Kept for the owner; the overlay sends it nothing.
    void setDelegate(void* delegate) { m_delegate = delegate; }

    void customInit();
    void action();
    void monthViewNextHint();

private:
    void show(const CGRect& picture, const char* pictureName, const CGRect* button, const char* buttonImage);

    std::shared_ptr<UIImageView> m_bgVw;
    std::shared_ptr<UIButton> m_actionBtn;
    std::int32_t m_hintsType { 0 };
    std::int32_t m_monthVwRows { 0 };
    std::int32_t m_hintsStep { 0 };
    void* m_delegate { nullptr };
};

}
