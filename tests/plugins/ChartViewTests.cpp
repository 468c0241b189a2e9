/*
 * Checks the chart's geometry with plain tables first, then what the views really paint. The
 * static functions of UIChartView and UICoordinateView take points, sizes and axes and are
 * compared with worked numbers. The drawing tests feed a view through FixedChart, render its layer
 * into an image and read single pixels. Drawing is also what creates the marker subviews, and a
 * reload throws them away, so those tests draw before they count. The last test runs the reload
 * slide on a clock moved by hand.
 */
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "plugins/safe_period/UIChartView.h"
#include "plugins/safe_period/UICoordinateView.h"
#include "tests/shell/SkinTestSupport.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace daymark {
namespace {

// Single-precision results, compared to a hundredth of a point.
constexpr float kNear = 0.01f;

// A size mismatch ends this helper before it can index past the shorter list; the calling test
// carries on regardless.
void expectPoints(const std::vector<XYValue>& got, const std::vector<XYValue>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].x, want[i].x, kNear);
        EXPECT_NEAR(got[i].y, want[i].y, kNear);
    }
}

TEST(ChartGeometry, ControlPointsAndSegmentsFollowTheGivenOrder)
{
    struct Case {
        const char* name;
        std::vector<XYValue> points;
        std::vector<XYValue> controls;
    };
    const Case cases[] = {
        // Midpoints (5, 5) and (15, 5), their midpoint A0 (10, 5): the curve
        // passes (10, 10) level.
        { "a peak", { { 0, 0 }, { 10, 10 }, { 20, 0 } }, { { 5, 5 }, { 6.91f, 10 }, { 13.09f, 10 }, { 15, 5 } } },
        // Out of x order the curve turns back on itself.
        { "turning back", { { 0, 0 }, { 20, 0 }, { 10, 10 } },
            { { 10, 0 }, { 18.455f, -1.545f }, { 21.545f, 1.545f }, { 15, 5 } } },
        { "four points", { { 0, 0 }, { 10, 10 }, { 20, 0 }, { 30, 10 } },
            { { 5, 5 }, { 6.91f, 10 }, { 13.09f, 10 }, { 16.91f, 0 }, { 23.09f, 0 }, { 25, 5 } } },
        { "two points give no curve", { { 0, 0 }, { 10, 10 } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controls = UIChartView::generateControlPoint(c.points);
        expectPoints(controls, c.controls);
        auto segments = UIChartView::curveSegments(c.points, controls);
        ASSERT_EQ(segments.size(), controls.empty() ? 0 : c.points.size() - 1);
        for (std::size_t k = 0; k < segments.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(segments[k].to, c.points[k + 1]) << "joined in the given order";
            // Segment k takes controls 2k and 2k + 1 unchanged, hence the exact comparison: the
            // peak's segment 1 runs to (20, 0) with (13.09, 10) and (15, 5).
            EXPECT_EQ(segments[k].control1, controls[2 * k]);
            EXPECT_EQ(segments[k].control2, controls[2 * k + 1]);
        }
    }
}

// x maps as (value - location) / length * width, and y likewise but measured up from the bottom
// edge. Day 16 gives 15 / 30 * 236 = 118, and 37.5 degrees gives 249 - 115.28 = 133.72. A value
// beyond the axis keeps its place outside the view: 43 degrees lands at about -119.89.
TEST(ChartGeometry, DataMapOntoTheWholeViewWithYDown)
{
    const CGSize size { 236, 249 };
    const XYAsix days { 1, 30, 5, 1, 1 };
    const XYAsix degrees { 35, 5.4f, 1, 0.2f, 35 };
    struct Case {
        const char* name;
        XYValue data;
        XYValue view;
    };
    const Case cases[] = {
        { "day 1 at 35 degrees: bottom left", { 1, 35 }, { 0, 249 } },
        { "day 31 at the right edge", { 31, 35 }, { 236, 249 } },
        { "37.5 degrees 2.5/5.4 of the height up", { 16, 37.5f }, { 118, float(249 - 2.5 / 5.4 * 249) } },
        { "40.4 degrees at the top", { 1, 40.4f }, { 0, 0 } },
        { "above the axis: not clamped", { 1, 43 }, { 0, float(249 - 8 / 5.4 * 249) } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectPoints(UIChartView::changeToCoordinatePoint({ c.data }, size, days, degrees), { c.view });
    }
}

std::vector<float> valuesOf(const std::vector<UICoordinateView::Label>& labels)
{
    std::vector<float> values;
    for (const auto& l : labels)
        values.push_back(l.value);
    return values;
}

TEST(ChartGeometry, AxesTicksLabelsAndGrid)
{
    const CGFloat width = 286;
    const CGSize area { 236, 249 };
    const CGFloat left = width - area.width;
    struct Case {
        const char* name;
        XYAsix x;
        XYAsix y;
        // The first label is the start of the axis and the others fall on multiples of the
        // interval: 1, then 5 and 10, not 6 and 11.
        std::vector<float> xLabels;
        std::vector<float> yLabels;
        // Minor ticks stop short of the right edge but may reach the top. A length of 31 in steps
        // of 1 gives 30 x ticks, not 31, while 60 in steps of 2 gives the full 30 y ticks, the
        // last at y = 0.
        std::size_t xMinor;
        std::size_t yMinor;
    };
    const Case cases[] = {
        { "temperature over 31 days", { 1, 31, 5, 1, 1 }, { 35, 5.4f, 1, 0.2f, 35 }, { 1, 5, 10, 15, 20, 25, 30 },
            { 35, 36, 37, 38, 39, 40 }, 30, 27 },
        { "one axis for both views: day 31 at the edge", { 1, 30, 5, 1, 1 }, { 35, 5.4f, 1, 0.2f, 35 },
            { 1, 5, 10, 15, 20, 25, 30 }, { 35, 36, 37, 38, 39, 40 }, 29, 27 },
        // Labels step by the interval, not by one.
        { "weight in tens", { 1, 30, 5, 1, 1 }, { 40, 60, 10, 2, 40 }, { 1, 5, 10, 15, 20, 25, 30 },
            { 40, 50, 60, 70, 80, 90, 100 }, 29, 30 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = UICoordinateView::geometry(width, area, c.x, c.y);
        EXPECT_DOUBLE_EQ(g.left, left);
        EXPECT_DOUBLE_EQ(g.xAxisY, area.height) << "the crossing at the bottom";
        EXPECT_DOUBLE_EQ(g.yAxisX, left);
        EXPECT_EQ(valuesOf(g.xLabels), c.xLabels);
        EXPECT_EQ(valuesOf(g.yLabels), c.yLabels);
        EXPECT_EQ(g.xMinorTicks.size(), c.xMinor);
        EXPECT_EQ(g.yMinorTicks.size(), c.yMinor);

        // The first labels at the crossing, at the left end and the bottom.
        EXPECT_DOUBLE_EQ(g.xLabels[0].origin.x, left - 3);
        EXPECT_DOUBLE_EQ(g.yLabels[0].origin.y, area.height - 6);
        // Every major x tick sits at its label's value, 3 points right of
        // the label; the y ticks likewise, 6 points below their labels.
        ASSERT_EQ(g.xMajorTicks.size() + 1, g.xLabels.size());
        // The label at the crossing has no tick, so tick k belongs to label k + 1. On the 30-day
        // axis day 10 is at 50 + 9 / 30 * 236 = 120.8 and its label starts at 117.8.
        for (std::size_t k = 0; k < g.xMajorTicks.size(); ++k) {
            CGFloat x = g.xMajorTicks[k].from.x;
            EXPECT_NEAR(x, left + (g.xLabels[k + 1].value - c.x.location) / c.x.length * area.width, 1e-4);
            EXPECT_DOUBLE_EQ(g.xLabels[k + 1].origin.x, x - 3);
            EXPECT_DOUBLE_EQ(g.xMajorTicks[k].to.y, area.height - 5);
        }
        ASSERT_EQ(g.yMajorTicks.size() + 1, g.yLabels.size());
        for (std::size_t k = 0; k < g.yMajorTicks.size(); ++k) {
            CGFloat y = g.yMajorTicks[k].from.y;
            EXPECT_NEAR(y, area.height - (g.yLabels[k + 1].value - c.y.location) / c.y.length * area.height, 1e-4);
            // At 40 degrees the tick is at about 18.44 and the label at 12.44. The weight axis
            // ends on a label: 100 sits at y = 0, so its label stays at 0 instead of rising to -6.
            EXPECT_DOUBLE_EQ(g.yLabels[k + 1].origin.y, std::max<CGFloat>(0, y - 6)) << "inside the view";
            EXPECT_DOUBLE_EQ(g.yMajorTicks[k].to.x, left + 5);
        }
        // Minor ticks: evenly spaced, inside the area, nothing below the x axis.
        const CGFloat step = c.y.microInterval / c.y.length * area.height;
        for (std::size_t k = 0; k < g.yMinorTicks.size(); ++k) {
            EXPECT_NEAR(g.yMinorTicks[k].from.y, area.height - (k + 1) * step, 1e-4);
            EXPECT_GE(g.yMinorTicks[k].from.y, -1e-6);
        }
        for (const auto& t : g.xMinorTicks)
            EXPECT_LT(t.from.x, width);
        // The grid: one line per major tick, across the area.
        ASSERT_EQ(g.grid.size(), g.xMajorTicks.size() + g.yMajorTicks.size());
        // Vertical lines come first and horizontal ones last; the axes drawing test relies on this
        // order to pick the line of a given day.
        EXPECT_DOUBLE_EQ(g.grid.front().to.y, area.height);
        EXPECT_DOUBLE_EQ(g.grid.back().from.x, left);
        EXPECT_DOUBLE_EQ(g.grid.back().to.x, width);
    }
}

// A delegate answering with fixed points and a small solid marker.
class FixedChart : public UIChartViewDelegate, public UICoordinateViewDelegate {
public:
    std::vector<XYValue> datasOfChartView(UIChartView&) override { return points; }
    std::shared_ptr<const UIImage> pointImageForChartView(UIChartView&) override { return marker; }
    std::optional<std::string> titleForYAsix() override { return std::string("体温"); }
    std::optional<std::string> labelForYAsixAtInterval(float value) override { return std::to_string(int(value)); }

    std::vector<XYValue> points;
    // Solid red, so a marker's pixel can't be mistaken for the curve, which the tests recognise by
    // having more blue than red.
    std::shared_ptr<UIImage> marker = []() {
        auto context = GraphicsContext::makeImageContext(CGSizeMake(4, 4), 1, false);
        context->setRGBFillColor(1, 0, 0, 1);
        context->fillRect(CGRectMake(0, 0, 4, 4));
        return context->makeImage();
    }();
};

// Two pixels per point, so the point (x, y) is read at pixel (2x, 2y). The ground is transparent:
// where nothing was painted alpha is 0, and the tests tell ink from empty space by it. The image
// has to be fetched before the context is ended.
std::shared_ptr<UIImage> render(const UIView& view)
{
    UIGraphicsBeginImageContextWithOptions(view.bounds().size, false, 2);
    view.layer().renderInContext(*UIGraphicsGetCurrentContext());
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::size_t markerCount(const UIView& view)
{
    std::size_t n = 0;
    for (const auto& child : view.subviews())
        n += dynamic_cast<const UIImageView*>(child.get()) != nullptr;
    return n;
}

TEST(ChartView, DrawsCurveFillAndMarkersFromThreePoints)
{
    test::TestWorld world;
    struct Case {
        const char* name;
        std::vector<XYValue> points;
        bool shadow;
        bool curve;
    };
    // On a 100 x 100 view with axes of 0 to 100 the data are view points
    // with y up.
    const Case cases[] = {
        { "a peak with its fill", { { 10, 10 }, { 50, 90 }, { 90, 10 } }, true, true },
        { "a peak without fill", { { 10, 10 }, { 50, 90 }, { 90, 10 } }, false, true },
        { "two points: markers only", { { 10, 10 }, { 90, 10 } }, true, false },
        { "no points", {}, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixedChart data;
        data.points = c.points;
        auto chart = std::make_shared<UIChartView>(CGRectMake(0, 0, 100, 100));
        chart->setXAxis({ 0, 100 });
        chart->setYAxis({ 0, 100 });
        chart->setShowShadow(c.shadow);
        chart->setDelegate(&data);
        auto image = render(*chart);
        EXPECT_EQ(markerCount(*chart), c.points.size());
        EXPECT_EQ(chart->bezirePath()->isEmpty(), !c.curve);
        // Another drawing keeps the same markers rather than adding more.
        render(*chart);
        EXPECT_EQ(chart->subviews().size(), c.points.size());

        // The curve's colour on the peak's left flank; under the peak the
        // fill's faint tint, or nothing.
        bool stroked = false;
        // Looks down the column at x = 30, between the first point and the peak, because the exact
        // crossing height depends on the control points. The alpha limit of 0.6 keeps the fill,
        // expected below 0.4, from passing as the stroke.
        for (int y = 20; y < 180 && !stroked; ++y) {
            auto p = image->colorAtPixel(2 * 30, y);
            stroked = p.alpha > 0.6 && p.blue > p.red;
        }
        EXPECT_EQ(stroked, c.curve);
        // The peak is drawn at y = 100 - 90 = 10, so this spot 60 points beneath it is out of the
        // stroke's reach and shows the fill alone.
        auto under = image->colorAtPixel(2 * 50, 2 * 70);
        EXPECT_EQ(under.alpha > 0.1 && under.alpha < 0.4, c.curve && c.shadow) << under.alpha;
        // A marker is drawn on the first point.
        if (!c.points.empty()) {
            // The data have y up, so (10, 10) is drawn at view point (10, 90), pixel (20, 180).
            auto marker = image->colorAtPixel(2 * 10, 2 * 90);
            EXPECT_GT(marker.red, 0.9);
            EXPECT_GT(marker.alpha, 0.9);
        }
        chart->reload();
        EXPECT_TRUE(chart->subviews().empty());
        EXPECT_TRUE(chart->bezirePath()->isEmpty());
    }
}

TEST(CoordinateView, DrawsAxesGridAndTexts)
{
    test::TestWorld world;
    FixedChart texts;
    auto view = std::make_shared<UICoordinateView>(CGRectMake(0, 0, 286, 270));
    view->setCoordinateSize(CGSizeMake(236, 249));
    view->setXAxis({ 1, 30, 5, 1, 1 });
    view->setYAxis({ 35, 5.4f, 1, 0.2f, 35 });
    view->setDelegate(&texts);
    auto image = render(*view);
    auto g = view->geometry();
    // Turns points into pixels by truncation: y = 248.6 becomes row 497, which covers 248.5 to 249
    // and so lies wholly inside the axis line.
    auto alphaAt = [&](CGFloat x, CGFloat y) { return image->colorAtPixel(int(2 * x), int(2 * y)).alpha; };
    // The x axis line (one point wide about y = 249) and the y axis line.
    EXPECT_GT(alphaAt(150, 248.6), 0.9);
    EXPECT_GT(alphaAt(50.2, 100), 0.5);
    // A grid line at day 10 is fainter than the axes.
    CGFloat gridX = g.grid[1].from.x;
    EXPECT_GT(alphaAt(gridX + 0.2, 100), 0.05);
    EXPECT_LT(alphaAt(gridX + 0.2, 100), 0.5);
    // Some ink where the label "40" stands; none where the x labels would
    // stand, since this delegate gives none.
    bool label = false;
    bool xLabel = false;
    // Searches an area because the exact place of the glyphs depends on the font. Shifted by 100
    // it covers x from 112 to 124, around 117.8 where the label for day 10 would start, and y from
    // 251 keeps clear of the axis line.
    for (CGFloat x = 12; x < 24; x += 0.5) {
        for (CGFloat y = g.yLabels.back().origin.y; y < g.yLabels.back().origin.y + 9; y += 0.5)
            label = label || alphaAt(x, y) > 0.3;
        for (CGFloat y = 251; y < 258; y += 0.5)
            xLabel = xLabel || alphaAt(x + 100, y) > 0.3;
    }
    EXPECT_TRUE(label);
    EXPECT_FALSE(xLabel);
}

// A slide over a still image of the old content; a second request while it
// runs is dropped.
TEST(ChartView, SlideDropsASecondReloadWhileItRuns)
{
    test::SkinWorld skins;
    FixedChart data;
    data.points = { { 10, 10 }, { 50, 90 }, { 90, 10 } };
    auto parent = std::make_shared<UIView>(CGRectMake(0, 100, 320, 200));
    skins.window().addSubview(parent);
    auto chart = std::make_shared<UIChartView>(CGRectMake(50, 20, 100, 100));
    chart->setXAxis({ 0, 100 });
    chart->setYAxis({ 0, 100 });
    chart->setDelegate(&data);
    parent->addSubview(chart);
    skins.settle();
    skins.host().snapshot();
    ASSERT_EQ(chart->subviews().size(), 3u);

    // Direction 1 sends the old content out to the left by the chart's width, 0 to the right. The
    // transform holds its end value as soon as the animation starts, so it can be read without
    // moving the clock.
    chart->reloadAnimation(1);
    EXPECT_TRUE(chart->isInAnimation());
    auto still = chart->viewImageView();
    ASSERT_TRUE(still);
    EXPECT_EQ(still->superview(), parent.get());
    EXPECT_TRUE(CGPointEqualToPoint(still->center(), chart->center()));
    EXPECT_FALSE(still->isHidden());
    EXPECT_EQ(still->transform().tx, -100) << "the old content leaves to the left";
    EXPECT_TRUE(chart->subviews().empty()) << "reloaded";
    auto snapshot = still->image();
    EXPECT_EQ(snapshot->scale(), 2);
    EXPECT_GT(snapshot->colorAtPixel(2 * 10, 2 * 90).alpha, 0.9) << "the old marker is in the still image";

    skins.host().advanceClock(0.2);
    skins.host().runUntilIdle();
    // New data and the opposite direction would make an accepted request visible: it would replace
    // the image and turn -100 into 100.
    data.points = { { 10, 50 } };
    chart->reloadAnimation(0);
    EXPECT_TRUE(chart->isInAnimation());
    EXPECT_EQ(still->image(), snapshot);
    EXPECT_EQ(still->transform().tx, -100);
    EXPECT_FALSE(still->isHidden());

    // The slide was still running after 0.2 seconds; 0.3 more are enough to end it.
    skins.host().advanceClock(0.3);
    skins.host().runUntilIdle();
    EXPECT_FALSE(chart->isInAnimation());
    EXPECT_TRUE(still->isHidden());
    EXPECT_TRUE(CGAffineTransformIsIdentity(chart->transform()));

    // Once it has ended, the next slide runs the other way with the same view.
    chart->reloadAnimation(0);
    EXPECT_EQ(chart->viewImageView(), still);
    EXPECT_NE(still->image(), snapshot);
    EXPECT_EQ(still->transform().tx, 100);
    skins.settle();
    EXPECT_FALSE(chart->isInAnimation());
}

}
}
