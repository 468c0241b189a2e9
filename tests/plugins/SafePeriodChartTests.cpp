/*
 * Drives the safe period chart screen by taps and checks what it loads, plots and draws.
 * ChartScreen supplies the world: a test builds one, stores notes with storeNote, calls open(),
 * and then reads captions, data and positions. The tests follow one month through three stages,
 * the notes loaded, the values handed to the chart and the markers laid out, and tie these to the
 * ticks of the coordinate view. Markers are read after settle(), since they get their places when
 * a frame is drawn.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "platform/graphics/UIBezierPath.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/safe_period/SafePeriodChartViewController.h"
#include "plugins/safe_period/UICoordinateView.h"
#include "shell/SkinManager.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace daymark {
namespace {

constexpr CGFloat kWidth = SafePeriodChartViewController::coordinateSize.width;
constexpr CGFloat kHeight = SafePeriodChartViewController::coordinateSize.height;

// Writes one note straight to the store. The tests call it between building the ChartScreen and
// open(), so the month is complete when the screen first loads it. The time must be text the
// parser accepts, as its result is dereferenced at once.
void storeNote(const char* time, double temperature, double weight = 48)
{
    SafePeriodNote note;
    note.time = *dateFromDescriptionString(time);
    note.temperature = temperature;
    note.weight = weight;
    ASSERT_TRUE(note.insert());
}

// The chart screen pushed over a root screen in the build's package; the
// virtual clock stands at 21 December 2012.
class ChartScreen {
public:
    explicit ChartScreen(int skin = SkinManager::White) { skins.app->index = skin; }

    void open()
    {
        screen = std::make_shared<SafePeriodChartViewController>();
        navigation = UINavigationController::initWithRootViewController(std::make_shared<UIViewController>());
        // As under the master screen, whose stack shows no navigation bar.
        navigation->setNavigationBarHidden(true, false);
        skins.window().setRootViewController(navigation);
        navigation->pushViewController(screen, false);
        settle();
    }
    // Lets a slide end and draws a frame, which places the markers.
    void settle()
    {
        skins.settle();
        skins.host().snapshot();
    }

    UIChartView& chart() { return *screen->chartView(); }
    // The month's points in the chart view's coordinates.
    std::vector<XYValue> points() { return chart().changeToCoordinatePoint(screen->datasOfChartView(chart())); }
    // Finds the markers as the image views directly under the chart, in subview order, which the
    // tests take to be the order of the data. Call it after settle().
    std::vector<CGPoint> markers()
    {
        std::vector<CGPoint> centres;
        for (const auto& child : chart().subviews()) {
            if (dynamic_cast<UIImageView*>(child.get()))
                centres.push_back(child->center());
        }
        return centres;
    }
    // A chart point's x in the coordinate view, where the day ticks are.
    CGFloat onAxes(CGFloat x) const
    {
        // Holds while both views share a parent: the shift is then the difference of their
        // origins. If the chart began 30 points right of the axes' view, chart x 0 would become
        // 30.
        return x + screen->chartView()->frame().origin.x - screen->coordinateView()->frame().origin.x;
    }

    // Declared first and so destroyed last: the controllers go before the world they live in.
    test::SkinWorld skins;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<SafePeriodChartViewController> screen;
};

TEST(SafePeriodChart, NotesOfTheMonthJoinInTimeOrder)
{
    ChartScreen s;
    // Stored out of order, with neighbours just outside the month.
    storeNote("2012-12-10 08:00", 36.9);
    // One minute before December begins; together with midnight of 1 January below it checks that
    // neither neighbour of the month is let in.
    storeNote("2012-11-30 23:59", 36.0);
    storeNote("2012-12-03 08:00", 36.4);
    storeNote("2013-01-01 00:00", 36.0);
    storeNote("2012-12-04 08:00", 36.6);
    s.open();

    EXPECT_EQ(s.screen->dateLabel()->text(), "2012-12");
    ASSERT_EQ(s.screen->allSpNotes().size(), 3u);
    auto data = s.screen->datasOfChartView(s.chart());
    ASSERT_EQ(data.size(), 3u);
    // x is the day of the month and y the temperature. The comparison is exact, so the expected
    // values are floats; the double 36.4 is a slightly different number.
    EXPECT_EQ(data[0], (XYValue { 3, 36.4f }));
    EXPECT_EQ(data[1], (XYValue { 4, 36.6f }));
    EXPECT_EQ(data[2], (XYValue { 10, 36.9f }));

    // One curve: its second segment leads from day 4 straight to day 10.
    auto points = s.points();
    auto segments = UIChartView::curveSegments(points, UIChartView::generateControlPoint(points));
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].to, points[1]);
    EXPECT_EQ(segments[1].to, points[2]);
    // Day 1 sits at x 0 and a day is a thirtieth of the width, so day 10 is nine steps in.
    EXPECT_NEAR(points[2].x, 9 * kWidth / 30, 1e-3);
    EXPECT_FALSE(s.chart().bezirePath()->isEmpty());
    EXPECT_TRUE(s.chart().showShadow());
    EXPECT_EQ(s.markers().size(), 3u);
}

TEST(SafePeriodChart, PointsSitOverTheirDaysAndDegrees)
{
    ChartScreen s;
    storeNote("2012-12-16 08:00", 37.5);
    storeNote("2012-12-31 22:00", 36.5);
    storeNote("2012-11-30 08:00", 36.8);
    s.open();
    // Taken once and used for both months below, so the day axis has to stay the same for 30 and
    // 31 days.
    auto g = s.screen->coordinateView()->geometry();

    // December: 37.5 degrees 2.5/5.4 of the height up; the 31st at the
    // right edge, where the axes end.
    auto december = s.markers();
    ASSERT_EQ(december.size(), 2u);
    // The scale starts at 35 and spans 5.4 degrees, so 37.5 is 2.5 above the bottom; y grows
    // downwards, hence the subtraction from the height.
    EXPECT_NEAR(december[0].y, kHeight - 2.5 / 5.4 * kHeight, 1e-3);
    EXPECT_NEAR(december[0].x, 15 * kWidth / 30, 1e-3);
    EXPECT_NEAR(december[1].x, kWidth, 1e-3);
    EXPECT_NEAR(s.onAxes(december[1].x), s.screen->coordinateView()->frame().size.width, 1e-3);
    EXPECT_NEAR(s.onAxes(december[0].x), g.xMajorTicks[2].from.x + 1 * kWidth / 30, 1e-3) << "a day after the 15th";

    // November: the 30th stands on the tick labelled 30.
    s.screen->showPrevMonthChart(nullptr);
    s.settle();
    auto november = s.markers();
    ASSERT_EQ(november.size(), 1u);
    // The last tick is the 30th, one day step short of the right edge, where the 31st falls.
    EXPECT_EQ(g.xLabels.back().value, 30);
    EXPECT_EQ(s.screen->labelForXAsixAtInterval(g.xLabels.back().value), "30");
    EXPECT_NEAR(s.onAxes(november[0].x), g.xMajorTicks.back().from.x, 1e-3);
}

TEST(SafePeriodChart, MonthStepsCrossTheYearWithASlide)
{
    ChartScreen s;
    storeNote("2013-01-05 08:00", 36.5);
    s.open();
    struct Step {
        const char* name;
        bool next;
        const char* label;
        std::size_t notes;
        CGFloat stillGoesTo;
    };
    // The steps run on one screen, each from the month the last one left, so their order matters.
    // The last column is where the picture of the old month slides: left by a full width for the
    // next month, right for the previous.
    const Step steps[] = {
        { "next from December 2012", true, "2013-01", 1, -kWidth },
        { "previous from January 2013", false, "2012-12", 0, kWidth },
        { "previous again", false, "2012-11", 0, kWidth },
        { "next from November", true, "2012-12", 0, -kWidth },
        { "next from December again", true, "2013-01", 1, -kWidth },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        s.skins.host().tap(step.next ? *s.screen->showNextMonthButton() : *s.screen->showPreMonthButton());
        // The caption and the notes change with the tap itself, while the markers are counted
        // after the slide.
        EXPECT_EQ(s.screen->dateLabel()->text(), step.label);
        EXPECT_EQ(s.screen->allSpNotes().size(), step.notes);
        EXPECT_TRUE(s.chart().isInAnimation());
        ASSERT_TRUE(s.chart().viewImageView());
        EXPECT_EQ(s.chart().viewImageView()->transform().tx, step.stillGoesTo);
        s.settle();
        EXPECT_FALSE(s.chart().isInAnimation());
        EXPECT_EQ(s.markers().size(), step.notes);
    }
}

// A step during a slide loads its month and names it; the chart keeps the
// running slide and then shows the month named.
TEST(SafePeriodChart, AStepDuringASlideShowsTheMonthItNames)
{
    ChartScreen s;
    storeNote("2013-01-05 08:00", 36.5);
    storeNote("2013-02-05 08:00", 36.5);
    storeNote("2013-02-06 08:00", 36.7);
    s.open();
    s.skins.host().tap(*s.screen->showNextMonthButton());
    // There is no settle() between the two taps, so the second one lands while the first slide is
    // running. The still picture and its image are kept to see whether that tap replaces them.
    auto still = s.chart().viewImageView();
    ASSERT_TRUE(still);
    auto image = still->image();
    s.skins.host().tap(*s.screen->showNextMonthButton());
    EXPECT_EQ(s.screen->dateLabel()->text(), "2013-02");
    EXPECT_EQ(s.screen->allSpNotes().size(), 2u);
    EXPECT_EQ(still->image(), image) << "the second slide is dropped";
    s.settle();
    // February has two notes and January one, so the count tells which month is drawn.
    EXPECT_EQ(s.markers().size(), 2u);
}

TEST(SafePeriodChart, AnEmptyMonthShowsAxesAndGridOnly)
{
    ChartScreen s;
    s.open();
    EXPECT_TRUE(s.screen->datasOfChartView(s.chart()).empty());
    EXPECT_TRUE(s.markers().empty());
    EXPECT_TRUE(s.chart().bezirePath()->isEmpty());

    auto& axes = *s.screen->coordinateView();
    EXPECT_EQ(axes.delegate(), s.screen.get());
    auto g = axes.geometry();
    EXPECT_EQ(g.yLabels.size(), 6u);
    EXPECT_EQ(s.screen->titleForXAsix(), "日期");
    EXPECT_EQ(s.screen->titleForYAsix(), "体温");
    EXPECT_EQ(s.screen->labelForYAsixAtInterval(g.yLabels.back().value), "40℃");
    // The x axis in the axis colour on the screen.
    auto shot = s.skins.host().snapshot();
    // A point on the axis line, 100 to the right of the left end and a fraction above xAxisY,
    // turned into window coordinates. The snapshot has two pixels to a point, hence the factor 2
    // below.
    CGPoint p = axes.convertPointToView(CGPointMake(g.left + 100, g.xAxisY - 0.4), nullptr);
    auto colour = shot->colorAtPixel(int(p.x * 2), int(p.y * 2));
    EXPECT_EQ(test::rgbOf(colour), (test::Rgb { 161, 78, 93 }));
}

TEST(SafePeriodChart, WeightModeAndBack)
{
    ChartScreen s;
    storeNote("2012-12-03 08:00", 36.4, 50);
    storeNote("2012-12-04 08:00", 36.6, 52.5);
    storeNote("2012-12-10 08:00", 36.9, 49);
    s.open();
    ASSERT_TRUE(s.screen->isTemperatureMode());
    EXPECT_TRUE(s.screen->showTemperatureChartButton()->isSelected());

    struct Case {
        const char* name;
        bool weight;
        const char* title;
        float label;
        const char* labelText;
        float firstY;
        std::vector<float> yLabels;
    };
    // The second case returns from the first on the same screen, which checks that switching back
    // restores the temperature axis. firstY is the note of 3 December in either unit.
    const Case cases[] = {
        { "weight", true, "体重", 50, "50KG", 50, { 40, 50, 60, 70, 80, 90, 100 } },
        { "temperature again", false, "体温", 37, "37℃", 36.4f, { 35, 36, 37, 38, 39, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.skins.host().tap(c.weight ? *s.screen->showWeightChartButton() : *s.screen->showTemperatureChartButton());
        s.settle();
        EXPECT_EQ(s.screen->isTemperatureMode(), !c.weight);
        EXPECT_EQ(s.screen->showWeightChartButton()->isSelected(), c.weight);
        EXPECT_EQ(s.screen->titleForYAsix(), c.title);
        EXPECT_EQ(s.screen->labelForYAsixAtInterval(c.label), c.labelText);
        auto data = s.screen->datasOfChartView(s.chart());
        ASSERT_EQ(data.size(), 3u);
        EXPECT_EQ(data[0].y, c.firstY);
        std::vector<float> labels;
        for (const auto& l : s.screen->coordinateView()->geometry().yLabels)
            labels.push_back(l.value);
        EXPECT_EQ(labels, c.yLabels);
        // The markers follow the new axis.
        const XYAsix& y = s.chart().yAxis();
        auto markers = s.markers();
        ASSERT_EQ(markers.size(), 3u);
        // location is the value at the bottom and length the span. On the temperature axis 36.4
        // lies (36.4 - 35) / 5.4, about 0.26 of the height, up.
        EXPECT_NEAR(markers[0].y, kHeight - (c.firstY - y.location) / y.length * kHeight, 1e-3);
    }
}

// The charts in every skin, kept in the build tree; the month's buttons
// and caption read on the pale page.
TEST(SafePeriodChartScreenshots, TemperatureAndWeightReadableInEverySkin)
{
    struct Case {
        int skin;
        bool weight;
        const char* file;
    };
    const Case cases[] = {
        { SkinManager::White, false, "safe_period_chart_temperature_white.png" },
        { SkinManager::Brown, false, "safe_period_chart_temperature_brown.png" },
        { SkinManager::Pink, false, "safe_period_chart_temperature_pink.png" },
        { SkinManager::White, true, "safe_period_chart_weight_white.png" },
        { SkinManager::Pink, true, "safe_period_chart_weight_pink.png" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new world for each picture, so the 21 notes are not added to those of the last case.
        ChartScreen s(c.skin);
        // A cycle's temperatures: low before ovulation, higher after.
        for (int day = 1; day <= 21; ++day) {
            char time[32];
            std::snprintf(time, sizeof time, "2012-12-%02d 07:30", day);
            // Days 1 to 13 stay between 36.3 and 36.4, and from day 14 on the values lie between
            // 36.8 and 36.92: day 13 gives 36.35, day 14 gives 36.88. The remainders keep the
            // curve from being flat.
            double temperature = day < 14 ? 36.3 + 0.05 * (day % 3) : 36.8 + 0.04 * (day % 4);
            storeNote(time, temperature, 50 + 0.3 * (day % 5));
        }
        s.open();
        if (c.weight)
            s.skins.host().tap(*s.screen->showWeightChartButton());
        s.settle();
        auto path = test::writeScreenshot(s.skins.host(), c.file);
        ASSERT_FALSE(path.empty());
        auto shot = UIImage::imageWithContentsOfFile(path.string());
        ASSERT_TRUE(shot);
        EXPECT_EQ(test::rgbOf(shot->colorAtPixel(2 * 5, 2 * 420)), (test::Rgb { 254, 238, 238 }));
        EXPECT_EQ(s.markers().size(), 21u);
        for (const char* text : { "上个月", "下个月", "2012-12" })
            test::expectReadable(s.skins.host(), text);
        // The axes' titles and labels (体温, 日期, 36°C, 1, 5, ...) are drawn
        // with the axes in their colour.
        const auto axes = s.skins.host().findAll<UICoordinateView>();
        ASSERT_FALSE(axes.empty());
        for (const auto& axis : axes) {
            const auto colour = axis->axisColor();
            // The callback draws the axes with and without their ink, so the contrast is measured
            // on what they draw themselves. The colour is read beforehand, because the view holds
            // the clear colour while hidden.
            const auto contrast = test::drawnTextContrast(s.skins.host(), *axis, [&](bool shown) {
                axis->setAxisColor(shown ? colour : UIColor::clearColor());
                axis->setNeedsDisplay();
            });
            EXPECT_GE(contrast.ratio, 4.5) << "axis labels: " << contrast.describe();
        }
    }
}

}
}
