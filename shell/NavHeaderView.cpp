/*
 * Dresses and arranges the header bar. The setters only store the style or mode and ask for a
 * layout; layoutSubviews then does the work, choosing between the skin's look and the package
 * images, centring the title and hiding or showing the confirm button. The left button serves as
 * back or cancel depending on the mode, so its images are set again at each layout.
 */
#include "shell/NavHeaderView.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

constexpr CGFloat headerWidth = 320;
// Square 44-point buttons, the size of the header button images.
constexpr CGRect backFrame { { 4, 2 }, { 44, 44 } };
// Ends at 316, leaving 4 points on the right of a 320-point bar, as the back button does on the
// left.
constexpr CGRect confirmFrame { { 272, 2 }, { 44, 44 } };
// Spans 60 to 260, which keeps 12 points clear of the buttons ending at 48 and starting at 272.
constexpr CGRect titleFrame { { 60, 0 }, { 200, 48 } };

}

std::shared_ptr<UIColor> NavHeaderView::skinTitleColor()
{
    // The header colour is dereferenced, so the skin must supply one.
    return readableTextColor(SkinManager::headerViewTextColor(), *SkinManager::headerViewColor());
}

NavHeaderView::NavHeaderView()
    : UIView(CGRectMake(0, 0, headerWidth, height))
    , m_titleLbl(std::make_shared<UILabel>(titleFrame))
    , m_backBtn(std::make_shared<UIButton>(backFrame))
    , m_confirmBtn(std::make_shared<UIButton>(confirmFrame))
{
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    m_titleLbl->setTextAlignment(UITextAlignment::Center);
    m_titleLbl->setFont(UIFont::boldSystemFontOfSize(20));
    m_titleLbl->setBackgroundColor(UIColor::clearColor());
    // A long title shrinks from 20 points down to 14 to fit the label's width.
    m_titleLbl->setAdjustsFontSizeToFitWidth(true);
    m_titleLbl->setMinimumFontSize(14);
    addSubview(m_titleLbl);
    addSubview(m_backBtn);
    addSubview(m_confirmBtn);
}

void NavHeaderView::setBSaveCancelModel(bool saveCancel)
{
    m_bSaveCancelModel = saveCancel;
    setNeedsLayout();
}

void NavHeaderView::setHeader_type(std::int32_t type)
{
    m_headerType = type;
    setNeedsLayout();
}

void NavHeaderView::layoutSubviews()
{
    UIView::layoutSubviews();
    // Values without a case of their own fall to the skin's look, so an unknown type still gets a
    // complete header.
    switch (m_headerType) {
    case Birthday:
        applyResourceStyle("birthday_head_bg.jpg", "birthday_back.png", "birthday_back_hl.png");
        break;
    case Friend:
        applyResourceStyle("friend_head_bg.png", "friend_back_btn.png", nullptr);
        break;
    default:
        applyDefaultStyle();
        break;
    }
    // Taken from the current bounds, since the bar's width is flexible. At 320 x 48 the centre is
    // (160, 24).
    m_titleLbl->setCenter(CGPointMake(bounds().size.width / 2, bounds().size.height / 2));
    // The confirm button keeps its images but shows only in save/cancel mode.
    m_confirmBtn->setHidden(!m_bSaveCancelModel);
}

void NavHeaderView::applyDefaultStyle()
{
    setBackgroundColor(SkinManager::headerViewColor());
    m_titleLbl->setTextColor(skinTitleColor());
    // Only the left button's images depend on the mode here; the confirm images are set either
    // way, and layoutSubviews decides whether they are seen.
    if (m_bSaveCancelModel) {
        m_backBtn->setImage(SkinManager::navCancelBtnImage(), UIControlStateNormal);
        m_backBtn->setImage(SkinManager::navCancelBtnHighlightImage(), UIControlStateHighlighted);
    } else {
        m_backBtn->setImage(SkinManager::navBackBtnImage(), UIControlStateNormal);
        m_backBtn->setImage(SkinManager::navBackBtnHighlightImage(), UIControlStateHighlighted);
    }
    m_confirmBtn->setImage(SkinManager::navConfirmBtnImage(), UIControlStateNormal);
    m_confirmBtn->setImage(SkinManager::navConfirmBtnHighlightImage(), UIControlStateHighlighted);
}

void NavHeaderView::applyResourceStyle(const char* background, const char* back, const char* backHighlighted)
{
    setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed(background)));
    m_titleLbl->setTextColor(UIColor::whiteColor());
    // Both package styles share one pair of cancel and confirm images. The early return keeps the
    // style's own back image from replacing the cancel image just set.
    if (m_bSaveCancelModel) {
        m_backBtn->setImage(UIImage::imageNamed("friend_nav_cancel_btn.png"), UIControlStateNormal);
        m_confirmBtn->setImage(UIImage::imageNamed("friend_nav_confirm_btn.png"), UIControlStateNormal);
        return;
    }
    m_backBtn->setImage(UIImage::imageNamed(back), UIControlStateNormal);
    // A null name means the style brings no highlighted image, so none is looked up.
    if (backHighlighted)
        m_backBtn->setImage(UIImage::imageNamed(backHighlighted), UIControlStateHighlighted);
}

}
