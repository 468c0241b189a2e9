#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/ui/UITextField.h"
#include "plugins/date_tools/DateToolView.h"
#include "shell/CustomSegment.h"

namespace daymark {

class CustomSwitch;

// The date a number of days (or of Monday-to-Friday days) before or after
// a base date. Row 0 shows the base and asks the host for a picker; row 1
// holds the day field and the before/after segment; row 2 the switch that
// counts workdays only.
class CalcDateView : public DateToolView, public UITextFieldDelegate {
public:
    // The day field takes at most this many characters.
    static constexpr std::size_t kMaxDigits = 6;

    static std::shared_ptr<CalcDateView> loadFromNib();
    CalcDateView();
    ~CalcDateView() override;

    // Builds the controls; the base date is now.
    void customInit();
    // The moved date as "%ld%@%02d%@%02d%@".
    void calc() override;

    NSDate startDate() const { return m_startDate; }
    void setStartDate(NSDate date) { m_startDate = date; }

    const std::shared_ptr<UITextField>& numFld() const { return m_numFld; }
    // 0 before ("Qian"), 1 after ("Hou").
    const std::shared_ptr<CustomSegment>& cSeg() const { return m_cSeg; }
    const std::shared_ptr<CustomSwitch>& cSwitch() const { return m_cSwitch; }

    bool textFieldShouldReturn(UITextField& textField) override;
    bool textField(UITextField& textField, NSRange shouldChangeCharactersInRange,
        const std::string& replacementString) override;

protected:
    std::shared_ptr<UITableViewCell> inputCell(int row) override;
    void inputRowTapped(int row) override;

private:
    NSDate m_startDate {};
    std::shared_ptr<UITextField> m_numFld;
    std::shared_ptr<CustomSegment> m_cSeg;
    std::shared_ptr<CustomSwitch> m_cSwitch;
};

}
