#pragma once

#include "plugins/safe_period/UIChartView.h"
#include "plugins/safe_period/UICoordinateView.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace daymark {

class SafePeriodNote;
class UIButton;
class UILabel;

// The safe-period tracker's chart: one month of daily notes as a curve over
// the days, body temperature or weight, stepping month by month with a
// slide. The screen answers for both chart views.
//
// Weight mode: the weight button switches the y axis to 40 kg up over 60 kg
// in steps of 10 (minor ticks every 2 kg), labelled "%gKG" and titled "体重";
// the temperature button switches back. The mode is the selection of the
// temperature button and is kept while stepping months.
class SafePeriodChartViewController : public UINavViewController,
                                      public UIChartViewDelegate,
                                      public UICoordinateViewDelegate {
public:
    // The frames of the chart, within the backdrop: the chart view lies over
    // the coordinate view's plotting area.
    static constexpr CGRect chartBgViewFrame { { 10, 96 }, { 300, 300 } };
    static constexpr CGRect coordinateViewFrame { { 4, 20 }, { 286, 270 } };
    static constexpr CGSize coordinateSize { 236, 249 };
    static constexpr CGRect chartViewFrame { { 54, 20 }, { 236, 249 } };

    static constexpr const char* kPointImage = "sp_chart_point.png";
    static constexpr double kNextMonthStep = 2764800; // 32 days
    static constexpr double kPrevMonthStep = -86400;

    // Days 1 to 31 over the whole width (day 31 at the right edge) on both
    // views, so that points sit under their days' ticks.
    static XYAsix dayAxis() { return { 1, 30, 5, 1, 1 }; }
    static XYAsix temperatureAxis() { return { 35, 5.4f, 1, 0.2f, 35 }; }
    static XYAsix weightAxis() { return { 40, 60, 10, 2, 40 }; }

    SafePeriodChartViewController() = default;
    ~SafePeriodChartViewController() override;

    void viewDidLoad() override;

    // Replaces the notes by those of that month, in time order.
    void loadDataOfYear(int year, int month);
    // The name is kept as the screen's action was always called.
    void showTemeratureChart(UIControl* sender);
    void showWeightChart(UIControl* sender);
    void showNextMonthChart(UIControl* sender);
    void showPrevMonthChart(UIControl* sender);

    std::vector<XYValue> datasOfChartView(UIChartView& chartView) override;
    std::shared_ptr<const UIImage> pointImageForChartView(UIChartView& chartView) override;
    std::optional<std::string> titleForXAsix() override;
    std::optional<std::string> titleForYAsix() override;
    std::optional<std::string> labelForXAsixAtInterval(float value) override;
    std::optional<std::string> labelForYAsixAtInterval(float value) override;

    int year() const { return m_year; }
    int month() const { return m_month; }
    const std::vector<std::shared_ptr<SafePeriodNote>>& allSpNotes() const { return m_allSpNotes; }
    bool isTemperatureMode() const;

    const std::shared_ptr<UIChartView>& chartView() const { return m_chartView; }
    const std::shared_ptr<UICoordinateView>& coordinateView() const { return m_coordinateView; }
    const std::shared_ptr<UIView>& chartBgView() const { return m_chartBgView; }
    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }
    const std::shared_ptr<UIButton>& showTemperatureChartButton() const { return m_showTemperatureChartButton; }
    const std::shared_ptr<UIButton>& showWeightChartButton() const { return m_showWeightChartButton; }
    const std::shared_ptr<UIButton>& showPreMonthButton() const { return m_showPreMonthButton; }
    const std::shared_ptr<UIButton>& showNextMonthButton() const { return m_showNextMonthButton; }

private:
    // A note of the shown month: its day and values.
    struct DayValue {
        int day { 0 };
        float temperature { 0 };
        float weight { 0 };
    };

    void buildViews();
    void showMode(bool temperature);
    void stepMonth(double seconds, int direction);
    void updateDateLabel();

    int m_year { 0 };
    int m_month { 0 };
    std::vector<std::shared_ptr<SafePeriodNote>> m_allSpNotes;
    std::vector<DayValue> m_days;
    int m_daysYear { 0 };
    int m_daysMonth { 0 };
    std::shared_ptr<UIChartView> m_chartView;
    std::shared_ptr<UICoordinateView> m_coordinateView;
    std::shared_ptr<UIView> m_chartBgView;
    std::shared_ptr<UILabel> m_dateLabel;
    std::shared_ptr<UIButton> m_showTemperatureChartButton;
    std::shared_ptr<UIButton> m_showWeightChartButton;
    std::shared_ptr<UIButton> m_showPreMonthButton;
    std::shared_ptr<UIButton> m_showNextMonthButton;
};

}
