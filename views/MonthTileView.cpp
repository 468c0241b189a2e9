#include "views/MonthTileView.h"

#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"

#include "platform/foundation/World.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace daymark {

MonthTileView::MonthTileView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    resetState();
}

void MonthTileView::resetState()
{
    m_flags = {};
    m_helperDict = {};
}

const Value& MonthTileView::helperDict()
{
    if (!m_helperDict.isDictionary() || m_helperDict.count() == 0)
        m_helperDict = LunarCalendar::getLunarDisplay(m_gregorianDate);
    return m_helperDict;
}

std::shared_ptr<UIColor> MonthTileView::dayNumberColor() const
{
    if (isSelected())
        return isToday() ? SkinManager::monthViewSelectDateHighlightColor() : SkinManager::monthViewSelectDateTextColor();
    return isToday() ? SkinManager::highlightTextColor() : SkinManager::monthViewTextColor();
}

std::shared_ptr<UIColor> MonthTileView::captionColor()
{
    if (isSelected())
        return SkinManager::monthViewSelectDateHelperColor();
    if (helperDict()["shouldHighlight"].intValue() >= 1)
        return SkinManager::monthViewLunarHighlightColor();
    return SkinManager::helperTextColor();
}

std::string MonthTileView::holidayFlagImageName() const
{
    if (!isHighlighted())
        return {};
    Value flag = holidayFlagOfDate(m_gregorianDate);
    if (!flag.isNumber())
        return {};
    switch (flag.intValue()) {
    case 1:
        return "holiday_flag_right.png";
    case 2:
        return "workday_flag_right.png";
    default:
        return {};
    }
}

namespace {

std::shared_ptr<UIFont> captionFont() { return UIFont::boldSystemFontOfSize(10); }

// Texts whose ink spans the full height that a day number or a caption
// can take.
constexpr const char* kAllDigits = "0123456789";
constexpr const char* kTallCaption = "国庆节腊月初一";

struct Measured {
    CGRect ink { CGRectZero };
    CGFloat width { 0 };
};

// Tiles draw on every frame of a month change, with a few dozen texts in
// all: each is measured once per world (whose measurer it is).
class TileTextMeasures {
public:
    Measured measure(const std::string& text, const UIFont& font)
    {
        std::string key = font.description() + '\n' + text;
        {
            std::lock_guard lock(m_mutex);
            if (auto it = m_measured.find(key); it != m_measured.end())
                return it->second;
        }
        TextMeasurer& measurer = textMeasurer();
        Measured measured;
        measured.ink = measurer.inkBounds(text, font);
        auto widths = measurer.lineWidths(text, font, INFINITY, false, false);
        measured.width = widths.empty() ? 0 : widths.front();
        std::lock_guard lock(m_mutex);
        m_measured.emplace(std::move(key), measured);
        return measured;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, Measured> m_measured;
};

Measured measure(const std::string& text, const UIFont& font)
{
    return World::current().service<TileTextMeasures>().measure(text, font);
}

CGRect centredInk(const Measured& m, CGFloat tileWidth, CGFloat lineTop)
{
    return CGRectMake((tileWidth - m.width) / 2 + m.ink.origin.x, lineTop + m.ink.origin.y, m.ink.size.width,
        m.ink.size.height);
}

}

MonthTileView::TextLayout MonthTileView::textLayout()
{
    // The lines sit by the ink of texts that reach as high and as low as
    // any day number or caption does, so every tile of a month puts them
    // at one height and drawing measures only those texts. The day
    // number's ink starts a little below the top (lower in the White skin,
    // whose mark sits in the corner); the caption's ends a little above
    // the bottom; a gap keeps them apart, and when the fonts are too tall
    // for both the day number moves up.
    constexpr CGFloat kGap = 2;
    constexpr CGFloat kBottomMargin = 2;
    const bool white = SkinManager::skinIndex() == SkinManager::White;
    const CGSize size = bounds().size;
    const auto dayFont = SkinManager::monthDayFont();
    const auto capFont = captionFont();
    const CGRect dayBand = measure(kAllDigits, *dayFont).ink;
    const CGRect capBand = measure(kTallCaption, *capFont).ink;

    const CGFloat captionInkTop = size.height - kBottomMargin - capBand.size.height;
    CGFloat dayInkTop = white ? 4 : 2;
    if (dayInkTop + dayBand.size.height + kGap > captionInkTop)
        dayInkTop = std::max<CGFloat>(0, captionInkTop - kGap - dayBand.size.height);

    TextLayout layout;
    layout.dayNumberTop = dayInkTop - dayBand.origin.y;
    layout.captionTop = captionInkTop - capBand.origin.y;
    return layout;
}

MonthTileView::TextLayout MonthTileView::textLayoutWithInk()
{
    TextLayout layout = textLayout();
    const CGFloat width = bounds().size.width;
    const std::string caption = helperDict()["name"].stringValue();
    layout.dayNumberInk
        = centredInk(measure(std::to_string(m_gregorianDate.day), *SkinManager::monthDayFont()), width, layout.dayNumberTop);
    layout.captionInk = caption.empty() ? CGRectZero : centredInk(measure(caption, *captionFont()), width, layout.captionTop);
    return layout;
}

void MonthTileView::drawRect(const CGRect& rect)
{
    (void)rect;
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const bool white = SkinManager::skinIndex() == SkinManager::White;
    const CGSize size = bounds().size;

    if (isMarked()) {
        auto mark = isSelected() ? SkinManager::monthViewSelectDateFlagImage() : SkinManager::monthViewFlagImage();
        if (mark)
            mark->drawInRect(white ? CGRectMake(0, 0, 4, 4) : CGRectMake(4, 4, 4, 4));
    }

    auto setColor = [&](const std::shared_ptr<UIColor>& color) {
        context->setFillColorWithColor(color);
        context->setStrokeColorWithColor(color);
    };

    const TextLayout layout = textLayout();
    setColor(dayNumberColor());
    drawInRect(std::to_string(m_gregorianDate.day),
        CGRectMake(0, layout.dayNumberTop, size.width, size.height - layout.dayNumberTop), *SkinManager::monthDayFont(),
        UILineBreakMode::Clip, UITextAlignment::Center);

    setColor(captionColor());
    drawInRect(helperDict()["name"].stringValue(),
        CGRectMake(0, layout.captionTop, size.width, size.height - layout.captionTop), *captionFont(),
        UILineBreakMode::Clip, UITextAlignment::Center);

    std::string flag = holidayFlagImageName();
    if (!flag.empty()) {
        if (auto image = UIImage::imageNamed(flag))
            image->drawInRect(CGRectMake(size.width - 19, 0, 19, 19));
    }
}

}
