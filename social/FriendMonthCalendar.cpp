/*
 * Draws the month grid of a friend's calendar. The grid paints the background, the dividing lines
 * and the weekday words, and fills itself with tiles that each paint one day. A tile paints in
 * layers, later ones over earlier ones: the ground of a chosen day, the mark, the number, the
 * lunar text and the holiday badge. Since the chosen day's ground has the same blue as the mark
 * and today's number, those turn white on it.
 */
#include "social/FriendMonthCalendar.h"

#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSTimeZone.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"

namespace daymark {

namespace {

// The grid's blue: today's number, the chosen day's ground and the marks.
// Deep enough for white on it and for it on white to read at 4.5:1.
std::shared_ptr<UIColor> gridBlue()
{
    return rgb(0, 110, 200);
}

}

std::string FriendMonthTileView::lunarText()
{
    // The flag, not the text, records that the lookup was made, so a day without a lunar date is
    // not looked up again at each redraw. helperDict is read only after the calculation for this
    // day has succeeded.
    if (!m_lunarRead) {
        m_lunarRead = true;
        const CFGregorianDate& day = gregorianDate();
        const NSDate date = CFDateCreate(CFGregorianDateGetAbsoluteTime(day, NSTimeZone::defaultTimeZone()));
        if (LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(date))
            m_lunarText = helperDict()["name"].stringValue();
    }
    return m_lunarText;
}

std::shared_ptr<UIColor> FriendMonthTileView::numberColor() const
{
    // Selection is tested before today: today's blue number would vanish on the blue ground of a
    // chosen day.
    if (isSelected())
        return UIColor::whiteColor();
    return isToday() ? gridBlue() : rgb(70, 105, 132);
}

void FriendMonthTileView::drawRect(const CGRect& rect)
{
    (void)rect;
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const CGSize size = bounds().size;
    auto setColor = [context](const std::shared_ptr<UIColor>& color) {
        context->setFillColorWithColor(color);
        context->setStrokeColorWithColor(color);
    };
    if (isSelected()) {
        setColor(gridBlue());
        context->fillRect(CGRectMake(0, 0, size.width, size.height));
    }
    if (isMarked()) {
        setColor(isSelected() ? UIColor::whiteColor() : gridBlue());
        context->fillEllipseInRect(CGRectMake(4, 4, 4, 4));
    }
    setColor(numberColor());
    drawInRect(std::to_string(gregorianDate().day), CGRectMake(0, 0, size.width, size.height),
        *UIFont::boldSystemFontOfSize(16), UILineBreakMode::Clip, UITextAlignment::Center);
    const std::string lunar = lunarText();
    if (!lunar.empty()) {
        setColor(isSelected() ? UIColor::whiteColor() : rgb(112, 112, 112));
        drawInRect(lunar, CGRectMake(0, 24, size.width, size.height - 24), *UIFont::boldSystemFontOfSize(10),
            UILineBreakMode::Clip, UITextAlignment::Center);
    }
    const std::string badge = holidayFlagImageName();
    if (!badge.empty()) {
        // The badge sits flush in the top right corner: on a tile 46 wide it starts at 27. It is
        // drawn last, so it lies over the number and the ground.
        if (auto image = UIImage::imageNamed(badge))
            image->drawInRect(CGRectMake(size.width - 19, 0, 19, 19));
    }
}

// While the base constructor runs, virtual calls reach the base's own reloadTileViews, not the one
// below. The call here replaces those tiles with friend tiles.
FriendMonthCalendar::FriendMonthCalendar(const CGRect& frame)
    : CalendarMonthView(frame)
{
    // The base built its own tiles while it was being made.
    reloadTileViews();
}

std::shared_ptr<FriendMonthCalendar> FriendMonthCalendar::initWithCoder(const CGRect& frame)
{
    return makeWithGestures<FriendMonthCalendar>(frame);
}

std::shared_ptr<FriendMonthTileView> FriendMonthCalendar::friendTileOfDay(int day) const
{
    // Gives nullptr when there is no tile for the day or it is of another kind.
    return std::dynamic_pointer_cast<FriendMonthTileView>(tileOfDay(day));
}

void FriendMonthCalendar::reloadTileViews()
{
    // The friend grid has no selection background to move.
    layOutDayTiles([](const CGRect& frame) { return std::make_shared<FriendMonthTileView>(frame); });
}

void FriendMonthCalendar::movePrevNextYear(int direction)
{
    slideToMovedMonth(direction, true, YearSlide { .extraLift = 85, .snapshotOnTop = true });
}

void FriendMonthCalendar::drawBackground()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    context->setFillColorWithColor(rgb(242, 242, 242));
    context->fillRect(CGRectMake(0, 0, 320, 16));
    context->setFillColorWithColor(rgb(209, 209, 209));
    context->fillRect(CGRectMake(0, 0, 320, 1));
    context->fillRect(CGRectMake(0, 16, 320, 1));
    context->setFillColorWithColor(rgb(209, 209, 209, 0.5));
    // The five lines split the 240 points below the 16-point weekday strip into six rows of 40,
    // from 16 to 256.
    for (int y : { 56, 96, 136, 176, 216 })
        context->fillRect(CGRectMake(0, y, 320, 1));
    // Seven columns in steps of 46; the outer two are a point narrower, as 7 * 46 = 322 would not
    // fit in 320.
    for (int x : { 45, 91, 137, 183, 229, 275 })
        context->fillRect(CGRectMake(x, 16, 1, 240));
}

std::vector<std::string> FriendMonthCalendar::weekdayWords() const
{
    // A firstDay of 0 means the week starts on Monday; any other value gives Sunday first.
    if (firstDay() == 0)
        return { "一", "二", "三", "四", "五", "六", "日" };
    return { "日", "一", "二", "三", "四", "五", "六" };
}

void FriendMonthCalendar::drawWeekdayWords()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    auto color = rgb(62, 92, 116);
    context->setFillColorWithColor(color);
    context->setStrokeColorWithColor(color);
    auto font = UIFont::boldSystemFontOfSize(10);
    const auto words = weekdayWords();
    // Uses the same step of 46 as the column lines, so the words start at 11, 57 and so on up to
    // 287. weekdayWords must return seven entries for this loop.
    for (int i = 0; i < 7; ++i)
        drawAtPoint(words[static_cast<std::size_t>(i)], CGPointMake(11 + 46 * i, 2), *font);
}

}
