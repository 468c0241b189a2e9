/*
 * Draws a list of data points as a smooth cubic curve with optional shading and marker subviews,
 * and slides new content in over a snapshot of the old. Each drawing asks the delegate for its
 * data, scales it to view points and derives control points from those; the line, the fill and the
 * markers all work from the same scaled points. The line and the fill share one path object, so
 * each empties it before building its own shape. Markers outlive a drawing and are compared with
 * the new points, while a reload discards them and leaves the rebuilding to the next drawing.
 */
#include "plugins/safe_period/UIChartView.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "shell/ViewSnapshot.h"

namespace daymark {

namespace {

constexpr CGFloat kCurveRed = 124 / 255.0;
constexpr CGFloat kCurveGreen = 204 / 255.0;
constexpr CGFloat kCurveBlue = 250 / 255.0;
constexpr CGFloat kFillAlpha = 0.2;

CGPoint pointOf(const XYValue& value)
{
    return CGPointMake(value.x, value.y);
}

XYValue midpoint(const XYValue& a, const XYValue& b)
{
    return { (a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f };
}

// The inner point pulled towards a midpoint: the factor in double on the
// single-precision difference, the sum kept in single precision.
XYValue pulled(const XYValue& point, const XYValue& towards, const XYValue& from)
{
    float dx = towards.x - from.x;
    float dy = towards.y - from.y;
    return { float(point.x + UIChartView::kSmoothing * dx), float(point.y + UIChartView::kSmoothing * dy) };
}

}

UIChartView::UIChartView(const CGRect& frame)
    : UIView(frame)
    , m_bezirePath(UIBezierPath::bezierPath())
{
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

UIChartView::~UIChartView() = default;

void UIChartView::drawRect(const CGRect&)
{
    drawCoordination();
    drawChart();
}

void UIChartView::drawChart()
{
    if (!m_delegate)
        return;
    std::vector<XYValue> points = changeToCoordinatePoint(m_delegate->datasOfChartView(*this));
    // A curve needs at least one inner point to bend around, so one or two points get markers but
    // no line or fill.
    if (points.size() > 2) {
        std::vector<XYValue> controls = generateControlPoint(points);
        drawLineWithPoints(points, controls);
        if (m_showShadow)
            fillContentWithPoints(points, controls);
    }
    drawPoint(points);
}

std::vector<XYValue> UIChartView::changeToCoordinatePoint(
    const std::vector<XYValue>& datas, CGSize size, const XYAsix& xAxis, const XYAsix& yAxis)
{
    std::vector<XYValue> points;
    points.reserve(datas.size());
    for (const XYValue& d : datas) {
        double x = (double(d.x) - xAxis.location) * size.width / xAxis.length;
        // View y grows downwards, so the scaled value is taken from the height: with location 0,
        // length 100 and height 200, a value of 25 lands at 200 - 50 = 150.
        double y = size.height - (double(d.y) - yAxis.location) * size.height / yAxis.length;
        points.push_back({ float(x), float(y) });
    }
    return points;
}

std::vector<XYValue> UIChartView::changeToCoordinatePoint(const std::vector<XYValue>& datas) const
{
    return changeToCoordinatePoint(datas, frame().size, m_xAxis, m_yAxis);
}

std::vector<XYValue> UIChartView::generateControlPoint(const std::vector<XYValue>& points)
{
    const std::size_t n = points.size();
    // Besides having no inner point, an empty list would make the unsigned n - 1 below wrap
    // around.
    if (n < 3)
        return {};
    std::vector<XYValue> mids;
    mids.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i)
        mids.push_back(midpoint(points[i], points[i + 1]));

    std::vector<XYValue> controls;
    controls.reserve(2 * (n - 1));
    controls.push_back(mids.front());
    // The two handles of an inner point are offset from it by equal and opposite amounts, because
    // a lies halfway between the two midpoints; that lets the curve pass through the point without
    // a corner. For (0,0), (10,10), (20,0) the midpoints are (5,5) and (15,5), a is (10,5), and
    // the handles are (6.91,10) and (13.09,10).
    for (std::size_t i = 0; i + 2 < n; ++i) {
        XYValue a = midpoint(mids[i], mids[i + 1]);
        controls.push_back(pulled(points[i + 1], mids[i], a));
        controls.push_back(pulled(points[i + 1], mids[i + 1], a));
    }
    controls.push_back(mids.back());
    return controls;
}

std::vector<UIChartView::CurveSegment> UIChartView::curveSegments(
    const std::vector<XYValue>& points, const std::vector<XYValue>& controls)
{
    std::vector<CurveSegment> segments;
    // Segment k takes controls 2(k - 1) and the one after it: 0 and 1 lead to point 1, 2 and 3 to
    // point 2. The second condition ends the curve early when there are too few controls for the
    // points.
    for (std::size_t k = 1; k < points.size() && 2 * (k - 1) + 1 < controls.size(); ++k)
        segments.push_back({ controls[2 * (k - 1)], controls[2 * (k - 1) + 1], points[k] });
    return segments;
}

// Appends to the shared path without emptying it, and reads the first point unchecked, so callers
// clear the path and rule out an empty list first.
void UIChartView::buildCurve(const std::vector<XYValue>& points, const std::vector<XYValue>& controls)
{
    m_bezirePath->moveToPoint(pointOf(points.front()));
    for (const CurveSegment& s : curveSegments(points, controls))
        m_bezirePath->addCurveToPoint(pointOf(s.to), pointOf(s.control1), pointOf(s.control2));
}

void UIChartView::drawLineWithPoints(const std::vector<XYValue>& points, const std::vector<XYValue>& controls)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    m_bezirePath->removeAllPoints();
    if (!context || points.empty())
        return;
    context->setRGBStrokeColor(kCurveRed, kCurveGreen, kCurveBlue, 1);
    buildCurve(points, controls);
    m_bezirePath->stroke();
}

void UIChartView::fillContentWithPoints(const std::vector<XYValue>& points, const std::vector<XYValue>& controls)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context || points.empty())
        return;
    const CGFloat height = frame().size.height;
    context->setRGBStrokeColor(kCurveRed, kCurveGreen, kCurveBlue, kFillAlpha);
    context->setRGBFillColor(kCurveRed, kCurveGreen, kCurveBlue, kFillAlpha);
    m_bezirePath->removeAllPoints();
    buildCurve(points, controls);
    // From the last point the outline drops to the bottom edge, runs back under the first point
    // and rises to it, enclosing the area below the curve.
    m_bezirePath->addLineToPoint(CGPointMake(points.back().x, height));
    m_bezirePath->addLineToPoint(CGPointMake(points.front().x, height));
    m_bezirePath->addLineToPoint(pointOf(points.front()));
    m_bezirePath->closePath();
    m_bezirePath->stroke();
    m_bezirePath->fill();
}

// Drawing runs at every frame the host renders, so the markers are only
// replaced when the points or the image changed; adding them anew each time
// would pile up image views and keep the window asking for frames.
void UIChartView::drawPoint(const std::vector<XYValue>& points)
{
    std::shared_ptr<const UIImage> image = m_delegate ? m_delegate->pointImageForChartView(*this) : nullptr;
    if (!image) {
        for (const auto& weak : m_markers) {
            if (auto marker = weak.lock(); marker && marker->superview() == this)
                marker->removeFromSuperview();
        }
        m_markers.clear();
        m_markerPoints.clear();
        return;
    }
    // Images are compared by pointer, so a delegate that returns a new image object each time has
    // its markers rebuilt at every drawing.
    bool same = image == m_markerImage && points == m_markerPoints && m_markers.size() == points.size();
    for (const auto& weak : m_markers) {
        auto marker = weak.lock();
        // A marker that was destroyed or moved out of this view also forces a rebuild.
        same = same && marker && marker->superview() == this;
    }
    if (same)
        return;

    for (const auto& weak : m_markers) {
        if (auto marker = weak.lock(); marker && marker->superview() == this)
            marker->removeFromSuperview();
    }
    m_markers.clear();
    for (const XYValue& p : points) {
        auto marker = std::make_shared<UIImageView>(image);
        marker->setCenter(pointOf(p));
        addSubview(marker);
        // Only a weak reference is kept here; the view hierarchy owns the marker.
        m_markers.push_back(marker);
    }
    m_markerPoints = points;
    m_markerImage = image;
}

void UIChartView::reload()
{
    // Works on a copy of the list, since removing a child changes the view's own. Every subview
    // goes, not just the markers.
    std::vector<std::shared_ptr<UIView>> children = subviews();
    for (const auto& child : children)
        child->removeFromSuperview();
    m_markers.clear();
    m_markerPoints.clear();
    m_bezirePath = UIBezierPath::bezierPath();
    setNeedsDisplay();
}

void UIChartView::reloadAnimation(int direction)
{
    // The flag stays set until animationDidStop, so a second call cannot replace the snapshot in
    // mid-slide.
    if (m_isInAnimation)
        return;
    m_isInAnimation = true;

    // The snapshot has to be taken before reload, while the old content is still there.
    showSnapshotInPlace(*this, m_viewImageView);

    const CGFloat width = frame().size.width;
    // With a width of 320 and direction 1, the new content moves from +320 to 0 while the snapshot
    // moves from 0 to -320. Any other direction mirrors this.
    const CGFloat offset = direction == 1 ? width : -width;
    setHidden(true);
    reload();
    // Set before the animation block begins, so the jump to the starting position is not itself
    // animated.
    setTransform(CGAffineTransformMakeTranslation(offset, 0));
    setHidden(false);

    // The callbacks hold the view weakly, so a running slide does not keep it alive. The view must
    // be owned by a shared_ptr, or the stop callback finds nothing to lock and the flag is never
    // cleared.
    std::weak_ptr<UIView> weak = weak_from_this();
    UIView::beginAnimations("chartSlide", nullptr);
    UIView::setAnimationDuration(kSlideDuration);
    UIView::setAnimationDelegate(weak);
    UIView::setAnimationWillStartSelector([weak](const std::string&, void*) {
        if (auto self = std::static_pointer_cast<UIChartView>(weak.lock()))
            self->animationWillStart();
    });
    UIView::setAnimationDidStopSelector([weak](const std::string&, bool, void*) {
        if (auto self = std::static_pointer_cast<UIChartView>(weak.lock()))
            self->animationDidStop();
    });
    setTransform(CGAffineTransformIdentity);
    m_viewImageView->setTransform(CGAffineTransformMakeTranslation(-offset, 0));
    UIView::commitAnimations();
}

void UIChartView::animationDidStop()
{
    m_isInAnimation = false;
    if (m_viewImageView)
        m_viewImageView->setHidden(true);
}

}
