/*
 * Feeds one month of notes to a chart view and to the coordinate view behind it, acting as
 * delegate of both. Loading a month reduces its notes to day values, which the chart's callback
 * turns into points for temperature or weight. The selected state of the temperature button
 * decides which, and the titles and axis labels follow it too, so it must be set before either
 * view redraws. Stepping moves the shown month, loads its notes and only then starts the chart's
 * slide.
 */
#include "plugins/safe_period/SafePeriodChartViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"

#include <algorithm>
#include <cstdio>

namespace daymark {

namespace {

std::string format(const char* pattern, float value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, double(value));
    return text;
}

// Expects a month from 1 to 12, so callers wrap December themselves. Only the date fields are set
// here.
NSDate firstOfMonth(int year, int month)
{
    CFGregorianDate first;
    first.year = year;
    first.month = static_cast<std::int8_t>(month);
    first.day = 1;
    return dateFromCFGregorianDate(first);
}

}

// Both views were given a bare pointer to this controller and are shared, so they could outlive it
// and call back into a destroyed object. The checks cover a controller whose view never loaded.
SafePeriodChartViewController::~SafePeriodChartViewController()
{
    if (m_chartView)
        m_chartView->setDelegate(nullptr);
    if (m_coordinateView)
        m_coordinateView->setDelegate(nullptr);
}

void SafePeriodChartViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("图标统计");
    buildViews();

    m_chartView->setXAxis(dayAxis());
    m_chartView->setYAxis(temperatureAxis());
    auto selected = UIImage::imageNamed("sp_chart_button_bg.png");
    m_showTemperatureChartButton->setBackgroundImage(selected, UIControlStateSelected);
    m_showWeightChartButton->setBackgroundImage(selected, UIControlStateSelected);
    // Selects the temperature button and sets up the axes. No month has been loaded at this point,
    // so a chart asking for points now gets none.
    showTemeratureChart(nullptr);

    CFGregorianDate today = getGregorianDate(NSDate::date());
    // The shown month has to match the loaded one, since datasOfChartView compares the two before
    // it gives out points.
    m_year = today.year;
    m_month = today.month;
    loadDataOfYear(m_year, m_month);
    updateDateLabel();
}

// The controls and their frames; the skin's header stays on top.
void SafePeriodChartViewController::buildViews()
{
    UIView& root = *view();
    root.setBackgroundColor(rgb(254, 238, 238));
    auto pink = SafePeriodLengthPickers::captionColor();
    // The buttons belong to this controller, so a strong capture in their actions would keep it
    // alive for good. With the weak one, a tap after its end does nothing. The controller must
    // already be held by a shared_ptr here, or the pointer stays empty and no button works.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto action = [weak](void (SafePeriodChartViewController::*act)(UIControl*)) {
        return [weak, act](UIControl& sender) {
            if (auto self = std::static_pointer_cast<SafePeriodChartViewController>(weak.lock()))
                (self.get()->*act)(&sender);
        };
    };
    // Captures locals by reference, so it may only be used while this function runs; what outlives
    // it is the action, which holds its captures by value.
    auto button = [&](const CGRect& frame, const char* title, void (SafePeriodChartViewController::*act)(UIControl*)) {
        auto b = std::make_shared<UIButton>(frame);
        b->setTitle(title, UIControlStateNormal);
        b->setTitleColor(pink, UIControlStateNormal);
        b->setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
        b->addTarget(this, action(act), UIControlEventTouchUpInside);
        root.addSubview(b);
        return b;
    };

    m_showPreMonthButton
        = button(CGRectMake(20, 58, 70, 30), "上个月", &SafePeriodChartViewController::showPrevMonthChart);
    m_showNextMonthButton
        = button(CGRectMake(230, 58, 70, 30), "下个月", &SafePeriodChartViewController::showNextMonthChart);
    m_dateLabel = std::make_shared<UILabel>(CGRectMake(100, 58, 120, 30));
    m_dateLabel->setBackgroundColor(UIColor::clearColor());
    m_dateLabel->setTextAlignment(UITextAlignment::Center);
    m_dateLabel->setFont(UIFont::boldSystemFontOfSize(18));
    m_dateLabel->setTextColor(pink);
    root.addSubview(m_dateLabel);

    m_chartBgView = std::make_shared<UIView>(chartBgViewFrame);
    m_chartBgView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("sp_tie_bg_center.png")));
    // The slides stay within the backdrop.
    m_chartBgView->setClipsToBounds(true);
    root.addSubview(m_chartBgView);
    m_coordinateView = std::make_shared<UICoordinateView>(coordinateViewFrame);
    m_coordinateView->setDelegate(this);
    m_chartBgView->addSubview(m_coordinateView);
    // Added after the coordinate view so that the curve lies over the grid. The right edges meet:
    // 4 + 286 and 54 + 236 both give 290.
    m_chartView = std::make_shared<UIChartView>(chartViewFrame);
    m_chartView->setDelegate(this);
    m_chartBgView->addSubview(m_chartView);

    m_showTemperatureChartButton
        = button(CGRectMake(40, 408, 110, 34), "体温", &SafePeriodChartViewController::showTemeratureChart);
    m_showWeightChartButton
        = button(CGRectMake(170, 408, 110, 34), "体重", &SafePeriodChartViewController::showWeightChart);
}

// Before the buttons are built this answers false, the same as weight mode.
bool SafePeriodChartViewController::isTemperatureMode() const
{
    return m_showTemperatureChartButton && m_showTemperatureChartButton->isSelected();
}

void SafePeriodChartViewController::showTemeratureChart(UIControl*)
{
    showMode(true);
}

void SafePeriodChartViewController::showWeightChart(UIControl*)
{
    showMode(false);
}

void SafePeriodChartViewController::showMode(bool temperature)
{
    if (!m_chartView)
        return;
    // The selection comes first because the redraw and reload below ask this controller for
    // titles, labels and points, and those answers depend on it.
    m_showTemperatureChartButton->setSelected(temperature);
    m_showWeightChartButton->setSelected(!temperature);

    // The temperature axis runs from 35 to 40.4, the weight axis from 40 to 100.
    const XYAsix values = temperature ? temperatureAxis() : weightAxis();
    m_coordinateView->setCoordinateSize(coordinateSize);
    m_coordinateView->setXAxis(dayAxis());
    m_coordinateView->setYAxis(values);
    m_coordinateView->reDraw();

    // The chart maps with location and length only.
    XYAsix x;
    x.location = dayAxis().location;
    x.length = dayAxis().length;
    x.interval = dayAxis().interval;
    x.orthogonalCoordinate = dayAxis().orthogonalCoordinate;
    XYAsix y;
    y.location = values.location;
    y.length = values.length;
    y.interval = values.interval;
    y.orthogonalCoordinate = values.orthogonalCoordinate;
    m_chartView->setXAxis(x);
    m_chartView->setYAxis(y);
    m_chartView->setShowShadow(true);
    m_chartView->reload();
}

// The store hands the month's notes back in no set order; they are joined
// in time order so that the curve runs through the days as they came.
void SafePeriodChartViewController::loadDataOfYear(int year, int month)
{
    NSDate from = firstOfMonth(year, month);
    // December rolls over into the next year: for 2023 and 12 the range ends at 1 January 2024.
    NSDate to = firstOfMonth(month == 12 ? year + 1 : year, month == 12 ? 1 : month + 1);
    m_allSpNotes = SafePeriodNote::notesFromDate(from, to);
    std::stable_sort(m_allSpNotes.begin(), m_allSpNotes.end(), [](const auto& a, const auto& b) {
        // Notes without a time sort after those with one. Two of them compare as equal, so the
        // stable sort leaves them in the order they came.
        if (!a->time || !b->time)
            return a->time.has_value() && !b->time.has_value();
        return a->time->timeIntervalSince1970() < b->time->timeIntervalSince1970();
    });

    // The days are worked out once here: the chart asks for its points at
    // every frame it draws.
    m_days.clear();
    // Records which month the day values belong to, even when it turns out to have no notes.
    m_daysYear = year;
    m_daysMonth = month;
    for (const auto& note : m_allSpNotes) {
        if (!note->time)
            continue;
        CFGregorianDate date = getGregorianDate(*note->time);
        // Drops a note that the store's range lets in from outside the month, such as one at the
        // very start of the next.
        if (date.year != year || date.month != month)
            continue;
        // Two notes on one day give two points at the same x, the earlier one first.
        m_days.push_back({ date.day, float(note->temperature), float(note->weight) });
    }
}

// loadDataOfYear can be called from outside and leaves m_year and m_month alone, so the loaded
// month may differ from the shown one. The curve is then empty instead of showing another month's
// values under this month's label.
std::vector<XYValue> SafePeriodChartViewController::datasOfChartView(UIChartView&)
{
    const bool temperature = isTemperatureMode();
    std::vector<XYValue> points;
    // Only notes of the month shown.
    if (m_daysYear != m_year || m_daysMonth != m_month)
        return points;
    points.reserve(m_days.size());
    for (const DayValue& d : m_days)
        points.push_back({ float(d.day), temperature ? d.temperature : d.weight });
    return points;
}

std::shared_ptr<const UIImage> SafePeriodChartViewController::pointImageForChartView(UIChartView&)
{
    return UIImage::imageNamed(kPointImage);
}

std::optional<std::string> SafePeriodChartViewController::titleForXAsix()
{
    return std::string("日期");
}

std::optional<std::string> SafePeriodChartViewController::titleForYAsix()
{
    return std::string(isTemperatureMode() ? "体温" : "体重");
}

std::optional<std::string> SafePeriodChartViewController::labelForXAsixAtInterval(float value)
{
    return format("%g", value);
}

// The unit follows the mode at the time of the call: 36 reads "36℃" for temperature, 50 reads
// "50KG" for weight.
std::optional<std::string> SafePeriodChartViewController::labelForYAsixAtInterval(float value)
{
    return format(isTemperatureMode() ? "%g℃" : "%gKG", value);
}

void SafePeriodChartViewController::showNextMonthChart(UIControl*)
{
    stepMonth(kNextMonthStep, 1);
}

void SafePeriodChartViewController::showPrevMonthChart(UIControl*)
{
    stepMonth(kPrevMonthStep, 0);
}

// Jumps from the first of the shown month by a fixed span and snaps back to the first of the month
// it lands in. Adding 32 days always passes a month's end without skipping a month: 1 January
// leads to 2 February, then to 1 February. One day back from 1 March lands on the last of
// February. The direction, 1 for next and 0 for previous, only goes to the chart's animation.
void SafePeriodChartViewController::stepMonth(double seconds, int direction)
{
    NSDate next = firstDayOfMonth(firstOfMonth(m_year, m_month).dateByAddingTimeInterval(seconds));
    CFGregorianDate date = getGregorianDate(next);
    m_year = date.year;
    m_month = date.month;
    // The notes must be in place before the animation starts, as the chart fetches its points
    // while drawing.
    loadDataOfYear(m_year, m_month);
    if (m_chartView)
        m_chartView->reloadAnimation(direction);
    updateDateLabel();
}

void SafePeriodChartViewController::updateDateLabel()
{
    if (!m_dateLabel)
        return;
    char text[32];
    // March 2024 reads "2024-03".
    std::snprintf(text, sizeof text, "%d-%02d", m_year, m_month);
    m_dateLabel->setText(text);
}

}
