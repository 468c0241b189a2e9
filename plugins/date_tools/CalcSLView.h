#pragma once

#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/NSDate.h"
#include "plugins/date_tools/DateToolView.h"
#include "shell/CustomSegment.h"
#include "views/CalendarMonthViewDelegate.h"

namespace daymark {

// The converter's host: besides the Gregorian date picker
// (`showPickerWithType`, type 0) it presents the lunar picker on a date.
class CalcSLViewDelegate : public CalendarMonthViewDelegate {
public:
    virtual void showLunarPicker(const LunarDate& date) { (void)date; }
};

// The solar-lunar converter. The chosen day is always kept as a Gregorian
// date; the segment says in which calendar the input row shows and picks
// it (0 Gregorian to lunar, 1 lunar to Gregorian), and the result line
// shows it in the other calendar. The result changes only on a query.
// Outside the lunar table the lunar text is empty.
class CalcSLView : public DateToolView, public CustomSegmentDelegate {
public:
    static std::shared_ptr<CalcSLView> loadFromNib();
    CalcSLView();
    ~CalcSLView() override;

    // Texts, colours, the direction segment at 0, the date now.
    void customInit();
    void calc() override;
    void selectedIdxHasChanged(CustomSegment& sender) override;

    NSDate currentDate() const { return m_currentDate; }
    void setCurrentDate(NSDate date) { m_currentDate = date; }
    const std::shared_ptr<CustomSegment>& cSeg() const { return m_cSeg; }

    // "%ld年%02d月%02d日".
    static std::string gregorianText(NSDate date);

protected:
    std::shared_ptr<UITableViewCell> inputCell(int row) override;
    void inputRowTapped(int row) override;

private:
    int direction() const { return m_cSeg ? m_cSeg->getSelectedIdx() : 0; }

    NSDate m_currentDate {};
    std::shared_ptr<CustomSegment> m_cSeg;
};

}
