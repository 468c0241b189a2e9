#pragma once

#include "platform/ui/UIView.h"
#include "plugins/safe_period/XYAsix.h"

#include <memory>
#include <vector>

namespace daymark {

class UIBezierPath;
class UIChartView;
class UIImage;
class UIImageView;

// What a chart view shows; asked again at every drawing.
class UIChartViewDelegate {
public:
    virtual ~UIChartViewDelegate() = default;
    // The data points in data units, in the order the curve runs through them.
    virtual std::vector<XYValue> datasOfChartView(UIChartView& chartView) = 0;
    // The marker drawn centred on every point; none draws no markers.
    virtual std::shared_ptr<const UIImage> pointImageForChartView(UIChartView& chartView) = 0;
};

// The data of a line chart as a smooth curve over the view's whole area,
// with an optional translucent fill under it and a marker image view on
// every point; a sliding reload brings new content in over a still image
// of the old.
//
// The geometry is in static functions of plain numbers, which the drawing
// calls and tests check.
class UIChartView : public UIView {
public:
    // One cubic segment of the curve, from the previous point to `to`.
    struct CurveSegment {
        XYValue control1;
        XYValue control2;
        XYValue to;
    };

    static constexpr double kSmoothing = 0.618;
    static constexpr double kSlideDuration = 0.4;

    explicit UIChartView(const CGRect& frame = CGRectZero);
    ~UIChartView() override;

    const XYAsix& xAxis() const { return m_xAxis; }
    void setXAxis(const XYAsix& axis) { m_xAxis = axis; }
    const XYAsix& yAxis() const { return m_yAxis; }
    void setYAxis(const XYAsix& axis) { m_yAxis = axis; }
    // Not owned; the owner clears it before it goes.
    UIChartViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIChartViewDelegate* delegate) { m_delegate = delegate; }
    bool showShadow() const { return m_showShadow; }
    void setShowShadow(bool show) { m_showShadow = show; }
    const std::shared_ptr<UIBezierPath>& bezirePath() const { return m_bezirePath; }
    bool isInAnimation() const { return m_isInAnimation; }
    const std::shared_ptr<UIImageView>& viewImageView() const { return m_viewImageView; }

    void drawRect(const CGRect& rect) override;
    void drawCoordination() { }
    void drawChart();

    // Data to view points over a view of that size: x from the left edge,
    // y up from the bottom; nothing clamps. The order is kept.
    static std::vector<XYValue> changeToCoordinatePoint(
        const std::vector<XYValue>& datas, CGSize size, const XYAsix& xAxis, const XYAsix& yAxis);
    std::vector<XYValue> changeToCoordinatePoint(const std::vector<XYValue>& datas) const;
    // For n >= 3 points, 2 (n - 1) control points: the first midpoint, two
    // per inner point, the last midpoint. Empty for fewer points.
    static std::vector<XYValue> generateControlPoint(const std::vector<XYValue>& points);
    // The segments after the first point, two control points each.
    static std::vector<CurveSegment> curveSegments(
        const std::vector<XYValue>& points, const std::vector<XYValue>& controls);

    void drawLineWithPoints(const std::vector<XYValue>& points, const std::vector<XYValue>& controls);
    void fillContentWithPoints(const std::vector<XYValue>& points, const std::vector<XYValue>& controls);
    void drawPoint(const std::vector<XYValue>& points);

    // Drops the markers, starts a new path and redraws.
    void reload();
    // Reloads with a horizontal slide: 1 brings the new content in from the
    // right, 0 from the left. Dropped while a slide runs.
    void reloadAnimation(int direction);
    void animationWillStart() { }
    void animationDidStop();

private:
    void buildCurve(const std::vector<XYValue>& points, const std::vector<XYValue>& controls);

    XYAsix m_xAxis;
    XYAsix m_yAxis;
    UIChartViewDelegate* m_delegate { nullptr };
    bool m_showShadow { false };
    std::shared_ptr<UIBezierPath> m_bezirePath;
    bool m_isInAnimation { false };
    std::shared_ptr<UIImageView> m_viewImageView;
    // The marker views now shown and the points they sit on.
    std::vector<std::weak_ptr<UIView>> m_markers;
    std::vector<XYValue> m_markerPoints;
    std::shared_ptr<const UIImage> m_markerImage;
};

}
