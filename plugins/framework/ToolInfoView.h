#pragma once

#include "platform/ui/NSIndexPath.h"
#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;

// What the information pop-up asks of the screen that shows it.
class ToolInfoViewDelegate {
public:
    virtual ~ToolInfoViewDelegate() = default;
    virtual void enablePluginAtIndexPath(const NSIndexPath& indexPath) = 0;
    virtual void disablePluginAtIndexPath(const NSIndexPath& indexPath) = 0;
    virtual void openPluginAtIndexPath(const NSIndexPath& indexPath) = 0;
};

// The information pop-up of one plug-in row: a title, the description, a
// close button and the open ("打开") and disable ("禁用") buttons, or one
// "启用" button for a plug-in that is not enabled. Every tap first dismisses
// the backdrop that holds the pop-up.
class ToolInfoView : public UIView {
public:
    static constexpr CGRect openBtnFrame { { 40, 227 }, { 100, 30 } };
    static constexpr CGRect disableBtnFrame { { 167, 227 }, { 100, 30 } };
    static constexpr CGRect loneOpenBtnFrame { { 103, 227 }, { 100, 30 } };

    explicit ToolInfoView(const CGRect& frame);

    // Skins the parts; call once the frame is set.
    void loadUI();
    void hideDisableBtn();
    void hideDisableBtnAndChangeOpenBtnTitle();
    // The description, with the label fitted to it.
    void setDescription(const std::string& text);

    void closeBtnTapped();
    void openBtnTapped();
    void disableBtnTapped();

    // Not owned; the owner clears it before it goes.
    ToolInfoViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ToolInfoViewDelegate* delegate) { m_delegate = delegate; }
    const NSIndexPath& indexPath() const { return m_indexPath; }
    void setIndexPath(const NSIndexPath& indexPath) { m_indexPath = indexPath; }

    const std::shared_ptr<UIImageView>& bgVw() const { return m_bgVw; }
    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UILabel>& descLbl() const { return m_descLbl; }
    const std::shared_ptr<UIButton>& closeBtn() const { return m_closeBtn; }
    const std::shared_ptr<UIButton>& openBtn() const { return m_openBtn; }
    const std::shared_ptr<UIButton>& disableBtn() const { return m_disableBtn; }

private:
    void dismissBackdrop();

    ToolInfoViewDelegate* m_delegate { nullptr };
    NSIndexPath m_indexPath {};
    std::shared_ptr<UIImageView> m_bgVw;
    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UILabel> m_descLbl;
    std::shared_ptr<UIButton> m_closeBtn;
    std::shared_ptr<UIButton> m_openBtn;
    std::shared_ptr<UIButton> m_disableBtn;
};

}
