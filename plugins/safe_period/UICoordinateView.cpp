#include "plugins/safe_period/UICoordinateView.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/TextDrawing.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace daymark {

namespace {

// Positions come from sums of floating steps; a tick that lands on an edge
// by exact arithmetic must not come and go with the last bit of rounding.
constexpr CGFloat kEdgeTolerance = 1e-6;
// A step so small that the ticks would fill the area is not drawn at all.
constexpr int kMaxTicks = 10000;

std::shared_ptr<UIColor> pink(CGFloat alpha)
{
    return UIColor::colorWithRed(238 / 255.0, 115 / 255.0, 137 / 255.0, alpha);
}

bool usableStep(CGFloat step)
{
    return std::isfinite(step) && step > 0;
}

// Positions from `start` stepping by `step` (k = 1, 2, ...) while inside.
template <class Inside> std::vector<CGFloat> steps(CGFloat start, CGFloat step, Inside inside)
{
    std::vector<CGFloat> out;
    if (!usableStep(std::fabs(step)))
        return out;
    for (int k = 1; k <= kMaxTicks; ++k) {
        CGFloat at = start + k * step;
        if (!inside(at))
            break;
        out.push_back(at);
    }
    return out;
}

void strokeLines(GraphicsContext& context, const std::vector<UICoordinateView::Line>& lines)
{
    for (const auto& line : lines) {
        context.moveToPoint(line.from.x, line.from.y);
        context.addLineToPoint(line.to.x, line.to.y);
    }
}

}

UICoordinateView::UICoordinateView(const CGRect& frame)
    : UIView(frame)
    , m_coordinateSize(frame.size)
    // The axes carry their titles and labels in small text: the plug-in's
    // caption pink, deeper than the grid's lines.
    , m_axisColor(SafePeriodLengthPickers::captionColor())
    , m_lineColor(pink(0.3))
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

UICoordinateView::~UICoordinateView() = default;

UICoordinateView::Geometry UICoordinateView::geometry(
    CGFloat width, CGSize coordinateSize, const XYAsix& xAxis, const XYAsix& yAxis)
{
    const CGFloat cw = coordinateSize.width;
    const CGFloat ch = coordinateSize.height;
    Geometry g;
    g.left = width - cw;
    g.xAxisY = ch - (CGFloat(yAxis.orthogonalCoordinate) - yAxis.location) / yAxis.length * ch;
    g.yAxisX = g.left + (CGFloat(xAxis.orthogonalCoordinate) - xAxis.location) / xAxis.length * cw;
    const CGFloat ya = g.xAxisY;
    const CGFloat xa = g.yAxisX;
    const CGFloat mx = CGFloat(xAxis.microInterval) / xAxis.length * cw;
    const CGFloat my = CGFloat(yAxis.microInterval) / yAxis.length * ch;
    const CGFloat bigY = CGFloat(yAxis.interval) / yAxis.length * ch;
    auto beforeRight = [width](CGFloat x) { return x < width - kEdgeTolerance; };
    auto beforeBottom = [ch](CGFloat y) { return y < ch - kEdgeTolerance; };
    auto fromTop = [](CGFloat y) { return y >= -kEdgeTolerance; };

    g.xTitleOrigin = CGPointMake(width - 22, ya - 16);
    g.yTitleOrigin = CGPointMake(xa + 5, 2);
    g.xAxisLine = { CGPointMake(g.left, ya), CGPointMake(width, ya) };
    g.yAxisLine = { CGPointMake(xa, 0), CGPointMake(xa, ch) };

    // The x axis: a minor tick every micro step; the major ticks 4 steps
    // after the crossing and every 5 steps on, labelled from the crossing
    // + 4 by the interval (days 5, 10, ... with a crossing at day 1).
    g.xLabels.push_back({ xAxis.orthogonalCoordinate, CGPointMake(g.left - 3, ya + 1) });
    for (CGFloat x : steps(xa, mx, beforeRight))
        g.xMinorTicks.push_back({ CGPointMake(x, ya), CGPointMake(x, ya - 2) });
    if (usableStep(mx)) {
        for (int k = 0; k <= kMaxTicks; ++k) {
            CGFloat x = xa + 4 * mx + k * 5 * mx;
            if (!beforeRight(x))
                break;
            g.xMajorTicks.push_back({ CGPointMake(x, ya), CGPointMake(x, ya - 5) });
            g.xLabels.push_back(
                { float(xAxis.orthogonalCoordinate + 4 + double(k) * xAxis.interval), CGPointMake(x - 3, ya + 1) });
        }
    }

    // The y axis, below the crossing and then above it. A major tick's
    // label is the crossing's value plus or minus whole intervals, so an
    // axis in steps of 10 reads 50, 60, ... rather than 41, 42, ...
    g.yLabels.push_back({ yAxis.orthogonalCoordinate, CGPointMake(12, ya - 6) });
    for (CGFloat y : steps(ya, my, beforeBottom))
        g.yMinorTicks.push_back({ CGPointMake(xa, y), CGPointMake(xa + 2, y) });
    for (CGFloat y : steps(ya, -my, fromTop))
        g.yMinorTicks.push_back({ CGPointMake(xa, y), CGPointMake(xa + 2, y) });
    std::vector<CGFloat> bigBelow = steps(ya, bigY, beforeBottom);
    std::vector<CGFloat> bigAbove = steps(ya, -bigY, fromTop);
    for (std::size_t k = 0; k < bigBelow.size(); ++k) {
        CGFloat y = bigBelow[k];
        g.yMajorTicks.push_back({ CGPointMake(xa, y), CGPointMake(xa + 5, y) });
        g.yLabels.push_back(
            { float(yAxis.orthogonalCoordinate - double(k + 1) * yAxis.interval), CGPointMake(12, y - 6) });
    }
    for (std::size_t k = 0; k < bigAbove.size(); ++k) {
        CGFloat y = bigAbove[k];
        g.yMajorTicks.push_back({ CGPointMake(xa, y), CGPointMake(xa + 5, y) });
        // A tick at the very top would have its label cut in half by the
        // view's edge; the label is pulled in.
        g.yLabels.push_back({ float(yAxis.orthogonalCoordinate + double(k + 1) * yAxis.interval),
            CGPointMake(12, std::max<CGFloat>(0, y - 6)) });
    }

    // The grid at the major ticks.
    for (const Line& tick : g.xMajorTicks)
        g.grid.push_back({ CGPointMake(tick.from.x, 0), CGPointMake(tick.from.x, ch) });
    for (const Line& tick : g.yMajorTicks)
        g.grid.push_back({ CGPointMake(xa, tick.from.y), CGPointMake(xa + cw, tick.from.y) });
    return g;
}

UICoordinateView::Geometry UICoordinateView::geometry() const
{
    return geometry(frame().size.width, m_coordinateSize, m_xAxis, m_yAxis);
}

void UICoordinateView::drawRect(const CGRect&)
{
    drawX();
    drawY();
    drawIntervalLabel();
    drawLine();
}

namespace {

// One axis as drawn: its title, line and ticks in the axis colour, then
// the labels the delegate gives texts for.
struct AxisDrawing {
    std::optional<std::string> title;
    CGPoint titleOrigin;
    const UICoordinateView::Line& axisLine;
    const std::vector<UICoordinateView::Line>& minorTicks;
    const std::vector<UICoordinateView::Line>& majorTicks;
    const std::vector<UICoordinateView::Label>& labels;
    CGFloat labelFontSize;
    std::function<std::optional<std::string>(float)> labelText;
};

void drawAxis(GraphicsContext& context, const std::shared_ptr<UIColor>& color, const AxisDrawing& axis)
{
    context.setStrokeColorWithColor(color);
    context.setFillColorWithColor(color);
    if (axis.title)
        drawAtPoint(*axis.title, axis.titleOrigin, *UIFont::systemFontOfSize(UICoordinateView::kTitleFontSize));
    context.beginPath();
    strokeLines(context, { axis.axisLine });
    strokeLines(context, axis.minorTicks);
    strokeLines(context, axis.majorTicks);
    context.strokePath();
    // Texts after the lines: drawing text starts paths of its own.
    if (!axis.labelText)
        return;
    auto font = UIFont::systemFontOfSize(axis.labelFontSize);
    for (const auto& label : axis.labels) {
        if (auto text = axis.labelText(label.value))
            drawAtPoint(*text, label.origin, *font);
    }
}

}

void UICoordinateView::drawX()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const Geometry g = geometry();
    UICoordinateViewDelegate* delegate = m_delegate;
    drawAxis(*context, m_axisColor,
        { delegate ? delegate->titleForXAsix() : std::nullopt, g.xTitleOrigin, g.xAxisLine, g.xMinorTicks,
            g.xMajorTicks, g.xLabels, kXLabelFontSize,
            delegate ? std::function([delegate](float value) { return delegate->labelForXAsixAtInterval(value); })
                     : nullptr });
}

void UICoordinateView::drawY()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const Geometry g = geometry();
    UICoordinateViewDelegate* delegate = m_delegate;
    drawAxis(*context, m_axisColor,
        { delegate ? delegate->titleForYAsix() : std::nullopt, g.yTitleOrigin, g.yAxisLine, g.yMinorTicks,
            g.yMajorTicks, g.yLabels, kYLabelFontSize,
            delegate ? std::function([delegate](float value) { return delegate->labelForYAsixAtInterval(value); })
                     : nullptr });
}

void UICoordinateView::drawLine()
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const Geometry g = geometry();
    context->setStrokeColorWithColor(m_lineColor);
    context->beginPath();
    strokeLines(*context, g.grid);
    context->strokePath();
}

}
