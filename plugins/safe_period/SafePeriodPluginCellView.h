#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "plugins/framework/PluginCellView.h"

#include <optional>

namespace daymark {

// One day's phase as two lines: the phase name with the day in the phase
// ("安全期第3天"), then the start of the cycle ("上次月经日期 2012-07-01").
class SafePeriodPluginCellView : public PluginCellView {
public:
    static constexpr CGRect kPhaseRect { { 10, 3 }, { 300, 20 } };
    static constexpr CGRect kLastDateRect { { 30, 23 }, { 260, 20 } };

    // pluginData: a SafePeriod::Period (Value::object); anything else
    // draws nothing.
    explicit SafePeriodPluginCellView(const Value& pluginData);

    const std::optional<SafePeriod::Period>& period() const { return m_period; }
    void setPeriod(std::optional<SafePeriod::Period> period);

    // "安全期", "月经期" or "危险期"; empty for an unknown code.
    static const char* phaseName(std::int32_t phase);
    // The two lines as drawn; empty without a period.
    std::string phaseLine() const;
    std::string lastDateLine() const;

    void drawRect(const CGRect& rect) override;

private:
    std::optional<SafePeriod::Period> m_period;
};

}
