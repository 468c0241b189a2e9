#pragma once

#include "platform/ui/UIView.h"

#include <array>
#include <memory>

namespace daymark {

class UIButton;
class UIImageView;

class ConstellationSelectViewDelegate {
public:
    virtual ~ConstellationSelectViewDelegate() = default;
    virtual void didSelectConstellationAtIndex(int index) { (void)index; }
};

// The sign chooser: a panel of twelve sign buttons (tags 0-11, the sign
// table's indexes) over a dimming control that closes it without a choice.
// The owner adds it over its view and fades it in; it removes itself when
// its fade-out ends.
class ConstellationSelectView : public UIView {
public:
    static constexpr double kFadeDuration = 0.3;

    // As its interface file lays it out over `bounds`, at alpha 0.
    static std::shared_ptr<ConstellationSelectView> loadFromNib(const CGRect& bounds = CGRectMake(0, 0, 320, 460));
    explicit ConstellationSelectView(const CGRect& frame = CGRectZero);
    ~ConstellationSelectView() override;

    ConstellationSelectViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ConstellationSelectViewDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UIImageView>& bgImgVw() const { return m_bgImgVw; }
    const std::shared_ptr<UIButton>& cancelControl() const { return m_cancelControl; }
    // The sign button of the index (0-11).
    const std::shared_ptr<UIButton>& signButton(int index) const { return m_signButtons.at(static_cast<std::size_t>(index)); }

    void customInit();
    void btnTapped(UIButton& button);
    void cancel();

private:
    ConstellationSelectViewDelegate* m_delegate { nullptr };
    std::shared_ptr<UIImageView> m_bgImgVw;
    std::shared_ptr<UIButton> m_cancelControl;
    std::array<std::shared_ptr<UIButton>, 12> m_signButtons;
    bool m_closing { false };
};

}
