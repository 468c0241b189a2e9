/*
 * Draws one day's phase as two lines of text, built from a stored period each time the cell is
 * drawn. The period arrives through the constructor or setPeriod, and phaseLine and lastDateLine
 * turn it into strings that drawRect places in two fixed rectangles. Without a period both strings
 * are empty and only the base class draws.
 */
#include "plugins/safe_period/SafePeriodPluginCellView.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

namespace daymark {

namespace {

// Ovulation has no case of its own: it takes the red of the default, as does an unknown code.
std::shared_ptr<UIColor> phaseColor(std::int32_t phase)
{
    switch (phase) {
    case SafePeriod::Period::kSafe:
        return UIColor::colorWithRed(0.2, 0.65, 0.25, 1);
    case SafePeriod::Period::kMenstrual:
        return UIColor::colorWithRed(0.9, 0.7, 0.05, 1);
    default:
        return UIColor::colorWithRed(0.85, 0.15, 0.15, 1);
    }
}

}

SafePeriodPluginCellView::SafePeriodPluginCellView(const Value& pluginData)
    : PluginCellView(pluginCellFrame)
{
    if (auto period = pluginData.object<SafePeriod::Period>())
        m_period = *period;
}

void SafePeriodPluginCellView::setPeriod(std::optional<SafePeriod::Period> period)
{
    m_period = std::move(period);
    setNeedsDisplay();
}

const char* SafePeriodPluginCellView::phaseName(std::int32_t phase)
{
    switch (phase) {
    case SafePeriod::Period::kSafe:
        return "安全期";
    case SafePeriod::Period::kMenstrual:
        return "月经期";
    case SafePeriod::Period::kOvulation:
        return "危险期";
    default:
        return "";
    }
}

std::string SafePeriodPluginCellView::phaseLine() const
{
    if (!m_period)
        return {};
    // dayInPeriod counts from zero, so a menstrual period with the value 2 reads 月经期第3天.
    return std::string(phaseName(m_period->period)) + formatString("第%d天", m_period->dayInPeriod + 1);
}

std::string SafePeriodPluginCellView::lastDateLine() const
{
    if (!m_period)
        return {};
    return "上次月经日期 " + fullStyleDate(m_period->lastMenstrualDate);
}

void SafePeriodPluginCellView::drawRect(const CGRect& rect)
{
    PluginCellView::drawRect(rect);
    if (!m_period)
        return;
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // drawInRect takes no colour, so each line gets the fill colour set just before it; the order
    // of these calls matters.
    context->setFillColorWithColor(phaseColor(m_period->period));
    drawInRect(phaseLine(), kPhaseRect, *UIFont::boldSystemFontOfSize(15));
    context->setFillColorWithColor(UIColor::colorWithRed(147 / 255.0, 147 / 255.0, 147 / 255.0, 1));
    drawInRect(lastDateLine(), kLastDateRect, *UIFont::systemFontOfSize(15));
}

}
