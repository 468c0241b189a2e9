/*
 * Draws a recipient token as a capsule with a centred label and works out the size it needs. A
 * change of selection marks the view for redrawing, and drawRect then paints the fill and the
 * outline over it, both picking their colours from m_selected. Each of the two builds the capsule
 * path, clips to it and runs a gradient through the clip. The label lies above the painting as a
 * subview, and its frame follows the view's bounds in layoutSubviews.
 */
#include "social/ShareToViewCell.h"

#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// The padding is used both in sizeThatFits and in layoutSubviews; if the two disagreed, a token
// sized to fit would cut its title.
constexpr CGFloat kPadX = 5;
constexpr CGFloat kPadY = 4;

// The fill's top and bottom and the outline, as RGBA over 0..1.
struct Look {
    CGFloat top[4];
    CGFloat bottom[4];
    CGFloat outline[4];
};

// Turns a 0 to 255 component into the 0..1 range the gradient takes: c(211) is about 0.827.
constexpr CGFloat c(int v) { return v / 255.0; }

constexpr Look kNormal { { c(211), c(252), c(168), 1 }, { c(158), c(212), c(91), 1 }, { c(158), c(198), c(96), 1 } };
// Top and bottom are equal, so a selected token is filled with one flat colour.
constexpr Look kSelected { { c(107), c(189), c(13), 1 }, { c(107), c(189), c(13), 1 }, { c(103), c(147), c(33), 1 } };

// Paints, within the context's clip, a gradient down the rect from the
// `top` colour to the `bottom` one (four components each).
void paintDown(GraphicsContext& context, const CGRect& rect, const CGFloat* top, const CGFloat* bottom)
{
    // Two RGBA stops packed one after the other, the top colour first, since the gradient starts
    // at the rect's upper edge.
    CGFloat colors[8];
    std::copy(top, top + 4, colors);
    std::copy(bottom, bottom + 4, colors + 4);
    auto gradient = ShareToViewCell::newGradientWithColors(colors, nullptr, 2);
    context.drawLinearGradient(*gradient, { CGRectGetMidX(rect), CGRectGetMinY(rect) },
        { CGRectGetMidX(rect), CGRectGetMaxY(rect) }, 0);
}

}

ShareToViewCell::ShareToViewCell(const CGRect& frame)
    : UIView(frame)
    , m_labelView(std::make_shared<UILabel>(CGRectInset(CGRectMake(0, 0, frame.size.width, frame.size.height), kPadX, kPadY)))
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    // A resized token is drawn anew; stretching the old picture would distort its round ends.
    setContentMode(UIViewContentMode::Redraw);
    m_labelView->setFont(UIFont::systemFontOfSize(12));
    m_labelView->setTextAlignment(UITextAlignment::Center);
    m_labelView->setTextColor(UIColor::blackColor());
    m_labelView->setHighlightedTextColor(UIColor::whiteColor());
    m_labelView->setBackgroundColor(UIColor::clearColor());
    // Touches go to the token, which the field selects.
    m_labelView->setUserInteractionEnabled(false);
    addSubview(m_labelView);
}

// The token keeps its size here; sizeThatFits gives the one the new title needs.
void ShareToViewCell::setTitle(const std::string& title)
{
    m_labelView->setText(title);
    setNeedsLayout();
}

const std::string& ShareToViewCell::title() const { return m_labelView->text(); }

void ShareToViewCell::setSelected(bool selected)
{
    m_selected = selected;
    m_labelView->setHighlighted(selected);
    setNeedsDisplay();
}

void ShareToViewCell::setCellWidth(CGFloat width)
{
    m_cellWidth = width;
    CGRect f = frame();
    f.size.width = width;
    setFrame(f);
}

void ShareToViewCell::setCellHeight(CGFloat height)
{
    m_cellHeight = height;
    CGRect f = frame();
    f.size.height = height;
    setFrame(f);
}

// The proposed size is ignored. A text of 40.3 by 14.5 gives 41 + 10 = 51 by 15 + 8 = 23. The
// width limit includes the padding, so the text itself gets at most 310 points.
CGSize ShareToViewCell::sizeThatFits(CGSize) const
{
    if (m_labelView->text().empty())
        return { 2 * kPadX, 2 * kPadY };
    CGSize text = sizeWithFont(m_labelView->text(), *m_labelView->font());
    return { std::min(kMaxWidth, std::ceil(text.width) + 2 * kPadX), std::ceil(text.height) + 2 * kPadY };
}

void ShareToViewCell::layoutSubviews()
{
    m_labelView->setFrame(CGRectInset(bounds(), kPadX, kPadY));
}

// Uses the whole bounds rather than the rect passed in, because the capsule's shape depends on the
// full size. The outline comes second so that the fill does not cover it.
void ShareToViewCell::drawRect(const CGRect&)
{
    drawCell(bounds());
    drawBorder(bounds());
}

// Half the height makes the ends half circles: a height of 22 gives 11.
CGFloat ShareToViewCell::radius(const CGRect& rect) const { return std::round(rect.size.height / 2); }

// From the middle of the right edge round the bottom, left and top edges,
// each arc ending at the middle of the next edge.
void ShareToViewCell::openPath(const CGRect& rect)
{
    // The context is used unchecked here; drawCell and drawBorder return before they build a path
    // when there is none.
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    CGFloat r = radius(rect);
    CGFloat minX = CGRectGetMinX(rect), midX = CGRectGetMidX(rect), maxX = CGRectGetMaxX(rect);
    CGFloat minY = CGRectGetMinY(rect), midY = CGRectGetMidY(rect), maxY = CGRectGetMaxY(rect);
    context->beginPath();
    context->moveToPoint(maxX, midY);
    context->addArcToPoint(maxX, maxY, midX, maxY, r);
    context->addArcToPoint(minX, maxY, minX, midY, r);
    context->addArcToPoint(minX, minY, midX, minY, r);
}

// Adds the top right corner, the one openPath leaves out. It needs the same rect, as it continues
// from the middle of the top edge.
void ShareToViewCell::closePath(const CGRect& rect)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    context->addArcToPoint(CGRectGetMaxX(rect), CGRectGetMinY(rect), CGRectGetMaxX(rect), CGRectGetMidY(rect), radius(rect));
    context->closePath();
}

void ShareToViewCell::drawRectPath(const CGRect& rect)
{
    openPath(rect);
    closePath(rect);
}

void ShareToViewCell::drawCell(const CGRect& rect)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const Look& look = m_selected ? kSelected : kNormal;
    // The clip stays in force until the state is restored, so without this pair it would also
    // limit what is drawn next.
    context->saveGState();
    drawRectPath(rect);
    context->clip();
    paintDown(*context, rect, look.top, look.bottom);
    context->restoreGState();
}

void ShareToViewCell::drawBorder(const CGRect& rect)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const Look& look = m_selected ? kSelected : kNormal;
    // Half a point in, so that the whole point-wide line lies inside the
    // view rather than half of it being cut off at the edges.
    CGRect path = CGRectInset(rect, 0.5, 0.5);
    context->saveGState();
    drawRectPath(path);
    context->setLineWidth(1);
    // The line is turned into the area it covers, so the clip is a ring one point wide and the
    // gradient colours only that.
    context->replacePathWithStrokedPath();
    context->clip();
    paintDown(*context, rect, look.outline, look.outline);
    context->restoreGState();
}

CGGradientRef ShareToViewCell::newGradientWithColors(
    const CGFloat* colors, const CGFloat* locations, std::size_t count, bool grey)
{
    return CGGradientCreateWithColorComponents(
        grey ? CGColorSpaceCreateDeviceGray() : CGColorSpaceCreateDeviceRGB(), colors, locations, count);
}

}
