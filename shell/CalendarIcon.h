#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

// A small filled circle in a calendar's colour (the default calendar colour
// when it has none), on a clear background.
class CalendarIcon : public UIView {
public:
    explicit CalendarIcon(const CGRect& frame = CGRectZero);

    const std::shared_ptr<UIColor>& calendarColor() const { return m_calendarColor; }
    // Does not redraw by itself.
    void setCalendarColor(std::shared_ptr<UIColor> color) { m_calendarColor = std::move(color); }

    void drawRect(const CGRect& rect) override;

private:
    std::shared_ptr<UIColor> m_calendarColor;
};

}
