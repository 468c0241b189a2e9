#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>

namespace daymark {

class CalendarMonthViewDelegate;
class UILabel;

// The query row of the date tools. In the Pink skin a button with the
// skin's cell image covers the row and runs `query` on a touch-up inside
// (the row itself then neither highlights nor shows text); in the other
// skins the row reads "Query" and the tool runs the query when the row is
// selected.
std::shared_ptr<UITableViewCell> makeQueryRowCell(const std::function<void()>& query);

// What the four date calculators share: a description line, the table of
// input rows (section 0) and the query row (section 1), and the result
// line, which changes only on a query. The host (not retained) presents
// the pickers that input rows ask for and stores what was picked.
class DateToolView : public UIView, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr CGFloat kRowHeight = 50;
    static constexpr CGFloat kSectionGap = 10;
    static constexpr std::int32_t kQueryButtonTag = 1001;

    ~DateToolView() override;

    const std::shared_ptr<UILabel>& descLbl() const { return m_descLbl; }
    // Spelled as the interface files name it.
    const std::shared_ptr<UILabel>& resuleLbl() const { return m_resuleLbl; }
    const std::shared_ptr<UITableView>& dateBtnsVw() const { return m_dateBtnsVw; }

    CalendarMonthViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(CalendarMonthViewDelegate* delegate) { m_delegate = delegate; }

    // Computes the result line from the current inputs.
    virtual void calc() = 0;
    // The query row's action: typing ends, then the result is computed.
    void query();

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

protected:
    // The view laid out with `inputRows` rows above the query row; the
    // description leaves `descriptionInset` points on the right for a
    // control of the tool.
    DateToolView(int inputRows, CGFloat descriptionInset = 0);

    // The skin's colours, the description text, a clear result line.
    void setUpTexts(const std::string& description);
    // A new default cell of an input row in the skin's row colours.
    std::shared_ptr<UITableViewCell> inputRowCell(int row) const;

    virtual std::shared_ptr<UITableViewCell> inputCell(int row) = 0;
    virtual void inputRowTapped(int row) = 0;

private:
    int m_inputRows { 0 };
    std::shared_ptr<UILabel> m_descLbl;
    std::shared_ptr<UILabel> m_resuleLbl;
    std::shared_ptr<UITableView> m_dateBtnsVw;
    CalendarMonthViewDelegate* m_delegate { nullptr };
};

}
