#pragma once

#include "platform/foundation/Value.h"
#include "platform/ui/UIButton.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIImage;

// The header of a list day row: a 320 × 60 button that draws the day of
// month, the weekday, festival and solar-term badges, the lunar date, the
// distance from today and the holiday or workday flag itself rather than
// holding labels. It redraws whenever its pressed look changes.
class ListViewCellView : public UIButton {
public:
    explicit ListViewCellView(const CGRect& frame);

    const std::string& day() const { return m_day; }
    void setDay(std::string text) { m_day = std::move(text); }
    const std::string& dayCount() const { return m_dayCount; }
    void setDayCount(std::string text) { m_dayCount = std::move(text); }
    const std::string& weekday() const { return m_weekday; }
    void setWeekday(std::string text) { m_weekday = std::move(text); }
    const std::string& lunarStr() const { return m_lunarStr; }
    void setLunarStr(std::string text) { m_lunarStr = std::move(text); }
    bool isDayHighlighted() const { return m_isDayHighlighted; }
    void setIsDayHighlighted(bool highlighted) { m_isDayHighlighted = highlighted; }
    // Dictionaries with "name".
    const ValueArray& festivals() const { return m_festivals; }
    void setFestivals(ValueArray festivals) { m_festivals = std::move(festivals); }
    const std::optional<std::string>& termStr() const { return m_termStr; }
    void setTermStr(std::optional<std::string> term) { m_termStr = std::move(term); }
    const std::shared_ptr<UIImage>& holidayFlagImg() const { return m_holidayFlagImg; }
    void setHolidayFlagImg(std::shared_ptr<UIImage> image) { m_holidayFlagImg = std::move(image); }

    // Where the drawing puts the badges and the two lower texts; measured
    // with the world's text measurer.
    struct Layout {
        std::vector<CGRect> festivalBadges;
        std::optional<CGRect> termBadge;
        CGRect lunar { CGRectZero };
        CGRect dayCount { CGRectZero };
    };
    Layout layout() const;

    void setHighlighted(bool highlighted) override;
    void drawRect(const CGRect& rect) override;

private:
    std::string m_day;
    std::string m_dayCount;
    std::string m_weekday;
    std::string m_lunarStr;
    bool m_isDayHighlighted { false };
    ValueArray m_festivals;
    std::optional<std::string> m_termStr;
    std::shared_ptr<UIImage> m_holidayFlagImg;
};

}
