/*
 * Lays out the pop-up and turns its button taps into calls on the delegate. The constructor makes
 * the parts and wires the taps, loadUI gives them images, colours and titles, and the hide methods
 * then adapt the buttons. loadUI must come before hideDisableBtnAndChangeOpenBtnTitle, because it
 * sets the open button's title again. That title is also state: openBtnTapped reads it to choose
 * between enabling and opening.
 */
#include "plugins/framework/ToolInfoView.h"

#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/framework/HighlightBaseView.h"
#include "shell/SkinManager.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat descX = 25;
constexpr CGFloat descY = 55;
// The height left for the text is 227 - 10 - 55 = 162 points, 227 being the top of the button
// frames.
constexpr CGFloat descWidth = 257;
// Room above the buttons for the description.
constexpr CGFloat descMaxHeight = 227 - 10 - descY;

}

ToolInfoView::ToolInfoView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    m_bgVw = std::make_shared<UIImageView>(bounds());
    addSubview(m_bgVw);

    m_titleLbl = std::make_shared<UILabel>(CGRectMake(20, 12, frame.size.width - 40, 30));
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    addSubview(m_titleLbl);

    m_descLbl = std::make_shared<UILabel>(CGRectMake(descX, descY, descWidth, 40));
    m_descLbl->setBackgroundColor(UIColor::clearColor());
    m_descLbl->setFont(UIFont::systemFontOfSize(15));
    // Zero means no limit on lines, so the height set in setDescription alone bounds the text.
    m_descLbl->setNumberOfLines(0);
    m_descLbl->setLineBreakMode(UILineBreakMode::WordWrap);
    addSubview(m_descLbl);

    m_closeBtn = std::make_shared<UIButton>(CGRectMake(frame.size.width - 40, 10, 30, 30));
    // The handler holds a plain this, so the view is not kept alive by a button that it owns
    // itself.
    m_closeBtn->addTarget(this, [this](UIControl&) { closeBtnTapped(); }, UIControlEventTouchUpInside);
    addSubview(m_closeBtn);

    m_openBtn = std::make_shared<UIButton>(openBtnFrame);
    m_openBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_openBtn->addTarget(this, [this](UIControl&) { openBtnTapped(); }, UIControlEventTouchUpInside);
    addSubview(m_openBtn);

    m_disableBtn = std::make_shared<UIButton>(disableBtnFrame);
    m_disableBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_disableBtn->addTarget(this, [this](UIControl&) { disableBtnTapped(); }, UIControlEventTouchUpInside);
    addSubview(m_disableBtn);
}

void ToolInfoView::loadUI()
{
    // Sized again from the bounds, in case the frame has changed since construction.
    m_bgVw->setFrame(bounds());
    m_bgVw->setImage(SkinManager::skinImage("Tools/tool_info_bg.png"));
    m_titleLbl->setTextColor(SkinManager::mainTextColor());
    m_descLbl->setTextColor(SkinManager::mainTextColor());
    m_closeBtn->setImage(SkinManager::skinImage("Tools/tool_info_close_btn.png"), UIControlStateNormal);
    m_openBtn->setTitle("打开", UIControlStateNormal);
    m_openBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_openBtn->setBackgroundImage(SkinManager::skinImage("Feed/uncategory_btn.png"), UIControlStateNormal);
    m_disableBtn->setTitle("禁用", UIControlStateNormal);
    m_disableBtn->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_disableBtn->setBackgroundImage(SkinManager::skinImage("Feed/category_btn.png"), UIControlStateNormal);
}

void ToolInfoView::hideDisableBtn()
{
    m_disableBtn->setHidden(true);
    // The lone button goes midway between the two usual places: their left edges are 40 and 167,
    // and this one is 103.
    m_openBtn->setFrame(loneOpenBtnFrame);
}

void ToolInfoView::hideDisableBtnAndChangeOpenBtnTitle()
{
    hideDisableBtn();
    // The new title also changes what a tap does, since openBtnTapped goes by it.
    m_openBtn->setTitle("启用", UIControlStateNormal);
}

void ToolInfoView::setDescription(const std::string& text)
{
    m_descLbl->setText(text);
    CGSize fitted = m_descLbl->sizeThatFits(CGSizeMake(descWidth, 0));
    // A fitted height of 90 is kept, while 200 is cut to 162 so that the text stays clear of the
    // buttons.
    m_descLbl->setFrame(CGRectMake(descX, descY, descWidth, std::min(fitted.height, descMaxHeight)));
}

void ToolInfoView::dismissBackdrop()
{
    // Under any other superview nothing is dismissed, but the tap still reaches the delegate.
    if (auto* backdrop = dynamic_cast<HighlightBaseView*>(superview()))
        backdrop->dismiss();
}

void ToolInfoView::closeBtnTapped() { dismissBackdrop(); }

void ToolInfoView::openBtnTapped()
{
    dismissBackdrop();
    if (!m_delegate)
        return;
    const std::string title = m_openBtn->titleForState(UIControlStateNormal);
    // Both texts must match the titles set above exactly; with any other title the tap only
    // dismisses.
    if (title == "启用")
        m_delegate->enablePluginAtIndexPath(m_indexPath);
    else if (title == "打开")
        m_delegate->openPluginAtIndexPath(m_indexPath);
}

void ToolInfoView::disableBtnTapped()
{
    dismissBackdrop();
    if (m_delegate)
        m_delegate->disablePluginAtIndexPath(m_indexPath);
}

}
