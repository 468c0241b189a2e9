/*
 * Draws the header of a list day directly into the graphics context, from strings and images set
 * beforehand. The layout method measures the texts and returns the frames, and drawRect paints
 * into exactly those frames, so positions are decided in one place. Painting goes from back to
 * front: pressed image, flag, day number, badges, lower line and separator.
 */
#include "views/ListViewCellView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinManager.h"

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

constexpr CGFloat kBadgeTop = 16;
constexpr CGFloat kBadgeHeight = 12;
constexpr CGFloat kMinBadgeWidth = 42;
// The weekday badge starts at 60 and is 42 wide; with the gap of 4 that makes 106, so a change to
// the badge width or the gap has to be carried over here.
constexpr CGFloat kFirstBadgeX = 106;
constexpr CGFloat kBadgeGap = 4;
constexpr CGFloat kLowerLineTop = 30;

std::shared_ptr<UIFont> lowerLineFont() { return UIFont::boldSystemFontOfSize(10); }

}

ListViewCellView::ListViewCellView(const CGRect& frame)
    : UIButton(frame)
{
    setBackgroundColor(SkinManager::listViewCellBgColor());
}

void ListViewCellView::setHighlighted(bool highlighted)
{
    // Compared before the base class stores the new state; afterwards the two would be equal and
    // no redraw would be requested.
    bool changed = highlighted != isHighlighted();
    UIButton::setHighlighted(highlighted);
    // The pressed look follows the finger.
    if (changed)
        setNeedsDisplay();
}

// Festival badges run from left to right, and the solar term follows the last of them, or takes
// the first place when there is no festival.
ListViewCellView::Layout ListViewCellView::layout() const
{
    Layout result;
    const auto badgeFont = SkinManager::termFestivalLabelFont();
    CGFloat x = kFirstBadgeX;
    for (const auto& festival : m_festivals) {
        const Value& name = festival["name"];
        CGFloat w = kMinBadgeWidth;
        if (name.isText()) {
            CGFloat text = sizeWithFont(*name.text(), *badgeFont, CGSizeMake(100, kBadgeHeight)).width;
            // The text gets 10 points of padding, cut to whole points, but never less than the
            // minimum: 30.5 gives 40 and is raised to 42, while 45.7 gives 55 and puts the next
            // badge at 106 + 55 + 4 = 165. A name that is not text keeps the minimum.
            w = std::max(kMinBadgeWidth, std::trunc(text + 10));
        }
        result.festivalBadges.push_back(CGRectMake(x, kBadgeTop, w, kBadgeHeight));
        x += w + kBadgeGap;
    }
    if (m_termStr)
        result.termBadge = CGRectMake(x, kBadgeTop, kMinBadgeWidth, kBadgeHeight);
    CGFloat lunarWidth = m_lunarStr.empty()
        ? 0
        : sizeWithFont(m_lunarStr, *lowerLineFont(), CGSizeMake(100, kBadgeHeight)).width;
    result.lunar = CGRectMake(60, kLowerLineTop, lunarWidth, kBadgeHeight);
    // The day count follows the lunar text, which starts at 60, with a gap of 6: a lunar width of
    // 40 puts it at 106.
    result.dayCount = CGRectMake(lunarWidth + 66, kLowerLineTop, 45, kBadgeHeight);
    return result;
}

void ListViewCellView::drawRect(const CGRect& rect)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    // With no current context there is nothing to paint into, so only the base class is called.
    if (!context) {
        UIButton::drawRect(rect);
        return;
    }
    auto setColor = [&](const std::shared_ptr<UIColor>& color) {
        context->setFillColorWithColor(color);
        context->setStrokeColorWithColor(color);
    };
    if (isHighlighted()) {
        if (auto pressed = UIImage::imageNamed("btn_hl_bg.png"))
            pressed->drawInRect(CGRectMake(0, 0, 320, 60));
    }
    if (m_holidayFlagImg)
        m_holidayFlagImg->drawInRect(CGRectMake(0, 0, 19, 19));

    setColor(m_isDayHighlighted ? SkinManager::highlightTextColor() : SkinManager::mainTextColor());
    drawInRect(m_day, CGRectMake(10, 7, 50, 40), *SkinManager::listViewTextFont(), UILineBreakMode::WordWrap,
        UITextAlignment::Center);

    const auto badgeFont = SkinManager::termFestivalLabelFont();
    const UITextAlignment badgeAlignment = SkinManager::listViewLabelTextAlignment();
    auto badge = [&](const CGRect& frame, const std::string& text) {
        setColor(SkinManager::termFestivalLabelBgColor());
        context->fillRect(frame);
        setColor(SkinManager::termFestivalLabelTextColor());
        // White on the badge's colour, and white on the row below it: the
        // glyphs sit in the badge's middle, not hung from its top.
        drawInkCentredInRect(text, frame, *badgeFont, badgeAlignment);
    };
    badge(CGRectMake(60, kBadgeTop, kMinBadgeWidth, kBadgeHeight), m_weekday);

    // The layout holds one frame per festival in the same order, so one index serves both lists in
    // the loop below.
    const Layout placed = layout();
    for (std::size_t i = 0; i < placed.festivalBadges.size(); ++i)
        badge(placed.festivalBadges[i], m_festivals[i]["name"].stringValue());
    if (placed.termBadge)
        badge(*placed.termBadge, *m_termStr);

    setColor(SkinManager::listViewLunarTextColor());
    drawInRect(m_lunarStr, placed.lunar, *lowerLineFont(), UILineBreakMode::WordWrap, UITextAlignment::Left);
    drawInRect(m_dayCount, placed.dayCount, *lowerLineFont(), UILineBreakMode::WordWrap, UITextAlignment::Left);

    setColor(SkinManager::listViewSepColor());
    // The last point of the 60-point row; the colour is set again because the texts above used
    // another.
    context->fillRect(CGRectMake(0, 59, 320, 1));

    UIButton::drawRect(rect);
}

}
