#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UITableViewCell.h"

#include <memory>

namespace daymark {

class UIButton;
class UILabel;

// One candidate of the import checklist: its mark, its name and its solar
// birth day. The mark lives on the candidate (bChecked), so a reused row or
// the other table of the screen shows the same mark.
class BirthdayImportListTableViewCell : public UITableViewCell {
public:
    static constexpr CGFloat kHeight = 45;

    using UITableViewCell::UITableViewCell;

    // Rebuilds the row for the candidate.
    void initCellContent(std::shared_ptr<Birthday> birthday);
    // Flips the candidate's mark with the button's tag and image.
    void onTableCellBtnCheck();

    const std::shared_ptr<Birthday>& birthDay() const { return m_birthDay; }
    const std::shared_ptr<UIButton>& checkButton() const { return m_checkButton; }
    const std::shared_ptr<UILabel>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }

private:
    void showMark();

    std::shared_ptr<Birthday> m_birthDay;
    std::shared_ptr<UIButton> m_checkButton;
    std::shared_ptr<UILabel> m_nameLabel;
    std::shared_ptr<UILabel> m_dateLabel;
};

}
