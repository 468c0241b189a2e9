#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>

namespace daymark {

class UIButton;
class UILabel;

// The header bar of the base screens: a centred title, a back (or cancel)
// button on the left and a confirm button on the right, 320 x 48 at the top
// of the screen. Its look follows the style and the save/cancel mode each
// time it is laid out, so that a layout after a skin change picks up the
// new skin.
class UIColor;

class NavHeaderView : public UIView {
public:
    enum HeaderType : std::int32_t { Default = 0, Friend = 1, Birthday = 2 };

    static constexpr CGFloat height = 48;

    NavHeaderView();

    // The skin's header text colour where it reads on the skin's header,
    // else one that does (white reads at 2.3:1 on the Pink skin's header).
    static std::shared_ptr<UIColor> skinTitleColor();

    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UIButton>& backBtn() const { return m_backBtn; }
    const std::shared_ptr<UIButton>& confirmBtn() const { return m_confirmBtn; }

    // Both take effect at the next layout.
    bool bSaveCancelModel() const { return m_bSaveCancelModel; }
    void setBSaveCancelModel(bool saveCancel);
    // Any value other than 1 and 2 is the Default style.
    std::int32_t header_type() const { return m_headerType; }
    void setHeader_type(std::int32_t type);

    void layoutSubviews() override;

private:
    void applyDefaultStyle();
    // Friend and Birthday: images of the package, the same in every skin.
    void applyResourceStyle(const char* background, const char* back, const char* backHighlighted);

    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<UIButton> m_confirmBtn;
    bool m_bSaveCancelModel { false };
    std::int32_t m_headerType { Default };
};

}
