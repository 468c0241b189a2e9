#include "views/MonthTileView.h"

#include "Library/CalendarLib/LunarCalendar.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"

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

    setColor(dayNumberColor());
    const CGFloat y0 = white ? 2 : 0;
    drawInRect(std::to_string(m_gregorianDate.day), CGRectMake(0, y0, size.width, size.height - y0),
        *SkinManager::monthDayFont(), UILineBreakMode::Clip, UITextAlignment::Center);

    setColor(captionColor());
    drawInRect(helperDict()["name"].stringValue(), CGRectMake(0, 24, size.width, size.height - 24),
        *UIFont::boldSystemFontOfSize(10), UILineBreakMode::Clip, UITextAlignment::Center);

    std::string flag = holidayFlagImageName();
    if (!flag.empty()) {
        if (auto image = UIImage::imageNamed(flag))
            image->drawInRect(CGRectMake(size.width - 19, 0, 19, 19));
    }
}

}
