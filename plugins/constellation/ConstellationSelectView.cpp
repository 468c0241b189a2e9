/*
 * Lays the sign buttons out as a grid over a dimmed backdrop, reports a tapped sign to the
 * delegate and fades itself out. A choice and a tap beside the panel both close through cancel(),
 * and m_closing lets only the first of them take effect. The view from loadFromNib starts
 * transparent, so whoever adds it must also raise its alpha; customInit() is a separate call that
 * gives the panel its shadow.
 */
#include "plugins/constellation/ConstellationSelectView.h"

#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/data/StarSign.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

constexpr CGFloat kPanelWidth = 280;
constexpr CGFloat kCell = 90;
// Four rows of 90 plus 10 above and below make 380; three columns of 90 plus 5 at each side fill
// the width of 280.
constexpr CGFloat kPanelHeight = 4 * kCell + 20;

}

std::shared_ptr<ConstellationSelectView> ConstellationSelectView::loadFromNib(const CGRect& bounds)
{
    auto view = std::make_shared<ConstellationSelectView>(bounds);
    view->setAlpha(0);
    return view;
}

ConstellationSelectView::ConstellationSelectView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    m_cancelControl = std::make_shared<UIButton>(CGRectMake(0, 0, frame.size.width, frame.size.height));
    m_cancelControl->setBackgroundColor(UIColor::colorWithWhite(0, 0.5));
    m_cancelControl->addTarget(
        this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    addSubview(m_cancelControl);

    const CGFloat left = (frame.size.width - kPanelWidth) / 2;
    const CGFloat top = (frame.size.height - kPanelHeight) / 2;
    m_bgImgVw = std::make_shared<UIImageView>(CGRectMake(left, top, kPanelWidth, kPanelHeight));
    m_bgImgVw->setBackgroundColor(UIColor::whiteColor());
    addSubview(m_bgImgVw);

    // Three signs a row, each its icon above its name.
    for (const StarSign& sign : StarSign::all()) {
        // In a 320 by 460 frame left is 20 and top is 40, so index 7 lands in column 1, row 2, at
        // x 115 and y 230.
        const CGFloat x = left + 5 + (sign.index % 3) * kCell;
        const CGFloat y = top + 10 + (sign.index / 3) * kCell;
        auto button = std::make_shared<UIButton>(CGRectMake(x, y, kCell, kCell));
        button->setTag(sign.index);
        button->setImage(UIImage::imageNamed(sign.iconName()), UIControlStateNormal);
        // Leaves the icon a box 28 wide and 34 high that ends at y 42, clear of the name starting
        // at 52.
        button->setImageEdgeInsets(UIEdgeInsets { 8, 31, 48, 31 });
        button->addTarget(
            this, [this](UIControl& sender) { btnTapped(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        auto name = std::make_shared<UILabel>(CGRectMake(0, 52, kCell, 24));
        name->setText(sign.name);
        name->setFont(UIFont::systemFontOfSize(14));
        // The panel's sea blue, deepened to read on its white.
        name->setTextColor(readableShadeOf(
            UIColor::colorWithRed(111 / 255.0, 161 / 255.0, 177 / 255.0, 1), *m_bgImgVw->backgroundColor()));
        name->setBackgroundColor(UIColor::clearColor());
        name->setTextAlignment(UITextAlignment::Center);
        button->addSubview(name);
        addSubview(button);
        m_signButtons[static_cast<std::size_t>(sign.index)] = button;
    }
}

ConstellationSelectView::~ConstellationSelectView() = default;

void ConstellationSelectView::customInit()
{
    CALayer& layer = m_bgImgVw->layer();
    layer.setCornerRadius(2);
    // Clipping to the bounds would cut off the shadow, which lies outside them.
    layer.setMasksToBounds(false);
    layer.setShadowColor(UIColor::blackColor()->CGColor());
    layer.setShadowOffset(CGSizeMake(0, 2));
    layer.setShadowOpacity(0.6);
    layer.setShadowRadius(4);
    layer.setShadowPath(UIBezierPath::bezierPathWithRect(m_bgImgVw->bounds()));
    layer.setShouldRasterize(true);
}

void ConstellationSelectView::btnTapped(UIButton& button)
{
    if (m_closing)
        return;
    // The delegate hears of the choice before the fade begins, and the check above keeps a second
    // tap during the fade from reporting again.
    if (m_delegate)
        m_delegate->didSelectConstellationAtIndex(button.tag());
    cancel();
}

void ConstellationSelectView::cancel()
{
    if (m_closing)
        return;
    m_closing = true;
    // Needs the view to be owned by a shared_ptr, as loadFromNib makes it.
    auto self = std::static_pointer_cast<ConstellationSelectView>(shared_from_this());
    std::weak_ptr<ConstellationSelectView> weak = self;
    UIView::animateWithDuration(
        kFadeDuration, [self] { self->setAlpha(0); },
        [weak](bool) {
            // The locked pointer keeps the view alive through its own removal, since the superview
            // may hold the last other reference.
            if (auto shown = weak.lock())
                shown->removeFromSuperview();
        });
}

}
