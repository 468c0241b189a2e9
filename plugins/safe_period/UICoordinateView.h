#pragma once

#include "platform/ui/UIView.h"
#include "plugins/safe_period/XYAsix.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIColor;

// Titles and labels of a coordinate view. Every operation is optional: an
// answer of nothing means the delegate does not answer to it, and the view
// leaves that text out.
class UICoordinateViewDelegate {
public:
    virtual ~UICoordinateViewDelegate() = default;
    virtual std::optional<std::string> titleForXAsix() { return std::nullopt; }
    virtual std::optional<std::string> titleForYAsix() { return std::nullopt; }
    virtual std::optional<std::string> labelForXAsixAtInterval(float value)
    {
        (void)value;
        return std::nullopt;
    }
    virtual std::optional<std::string> labelForYAsixAtInterval(float value)
    {
        (void)value;
        return std::nullopt;
    }
};

// The axes of a line chart with their minor and major ticks, labels and
// titles, and a light grid at the major ticks. The plotting area is flush
// with the view's right edge and top.
//
// The positions are worked out by geometry(), a function of plain numbers
// that the drawing follows and tests check.
class UICoordinateView : public UIView {
public:
    struct Line {
        CGPoint from;
        CGPoint to;
    };
    // A label's data value and the top-left point of its text.
    struct Label {
        float value { 0 };
        CGPoint origin;
    };
    struct Geometry {
        // Left edge of the plotting area; where the x axis and the y axis lie.
        CGFloat left { 0 };
        CGFloat xAxisY { 0 };
        CGFloat yAxisX { 0 };
        Line xAxisLine;
        Line yAxisLine;
        CGPoint xTitleOrigin;
        CGPoint yTitleOrigin;
        std::vector<Line> xMinorTicks;
        std::vector<Line> xMajorTicks;
        std::vector<Line> yMinorTicks;
        std::vector<Line> yMajorTicks;
        // The crossing's label first, then one per major tick.
        std::vector<Label> xLabels;
        std::vector<Label> yLabels;
        std::vector<Line> grid;
    };

    static constexpr CGFloat kTitleFontSize = 9;
    static constexpr CGFloat kXLabelFontSize = 8;
    static constexpr CGFloat kYLabelFontSize = 9;

    explicit UICoordinateView(const CGRect& frame = CGRectZero);
    ~UICoordinateView() override;

    const XYAsix& xAxis() const { return m_xAxis; }
    void setXAxis(const XYAsix& axis) { m_xAxis = axis; }
    const XYAsix& yAxis() const { return m_yAxis; }
    void setYAxis(const XYAsix& axis) { m_yAxis = axis; }
    CGSize coordinateSize() const { return m_coordinateSize; }
    void setCoordinateSize(CGSize size) { m_coordinateSize = size; }
    const std::shared_ptr<UIColor>& axisColor() const { return m_axisColor; }
    void setAxisColor(std::shared_ptr<UIColor> color) { m_axisColor = std::move(color); }
    const std::shared_ptr<UIColor>& lineColor() const { return m_lineColor; }
    void setLineColor(std::shared_ptr<UIColor> color) { m_lineColor = std::move(color); }
    // Not owned; the owner clears it before it goes.
    UICoordinateViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UICoordinateViewDelegate* delegate) { m_delegate = delegate; }

    // The positions for a view `width` wide with that plotting area.
    static Geometry geometry(CGFloat width, CGSize coordinateSize, const XYAsix& xAxis, const XYAsix& yAxis);
    Geometry geometry() const;

    void reDraw() { setNeedsDisplay(); }
    void drawRect(const CGRect& rect) override;
    void drawX();
    void drawY();
    void drawIntervalLabel() { }
    void drawLine();

private:
    XYAsix m_xAxis;
    XYAsix m_yAxis;
    CGSize m_coordinateSize;
    std::shared_ptr<UIColor> m_axisColor;
    std::shared_ptr<UIColor> m_lineColor;
    UICoordinateViewDelegate* m_delegate { nullptr };
};

}
