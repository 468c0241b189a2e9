/*
 * Lays out a calculator and routes its table: input rows go to the subclass through inputCell and
 * inputRowTapped, while the query row leads to query and so to the subclass's calc. The Pink
 * button and a row selection in the other skins end in that same query. The skin's colours come
 * from setUpTexts and from each cell as it is built, so rows show a changed skin only after the
 * table has been reloaded.
 */
#include "plugins/date_tools/DateToolView.h"

#include "platform/foundation/Localization.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UIColorCategory.h"

namespace daymark {

namespace {

constexpr CGFloat kToolWidth = 320;
constexpr CGFloat kTableX = 10;
constexpr CGFloat kTableY = 45;
constexpr CGFloat kTableWidth = 300;
constexpr CGFloat kResultHeight = 44;

}

std::shared_ptr<UITableViewCell> makeQueryRowCell(const std::function<void()>& query)
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "QueryCell");
    const std::string title = NSLocalizedString("Query", "");
    // Only the Pink cell carries its own action. The plain cell leaves `query` unused and depends
    // on the table's selection callback to run it.
    if (SkinManager::skinIndex() == SkinManager::Pink) {
        // The table owns the cell: the action never outlives the tool that
        // gave it.
        addSkinCellButton(*cell, CGRectMake(-2, -2, 304, 54), title, query)->setTag(DateToolView::kQueryButtonTag);
        cell->textLabel()->setText("");
        return cell;
    }
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    cell->setBackgroundColor(SkinManager::listViewCellBgColor());
    cell->textLabel()->setText(title);
    cell->textLabel()->setTextAlignment(UITextAlignment::Center);
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    return cell;
}

void DateToolView::query()
{
    // The keyboard goes, so that the result line it covers shows.
    endEditing(true);
    calc();
}

DateToolView::DateToolView(int inputRows, CGFloat descriptionInset)
    : UIView(CGRectZero)
    , m_inputRows(inputRows)
{
    // The table does not scroll, so its height must hold the input rows, the query row and the gap
    // between them exactly. Two input rows give 3 * 50 + 10 = 160, which puts the result line at
    // 45 + 160 + 8 = 213 and makes the view 213 + 44 + 4 = 261 high.
    const CGFloat tableHeight = (inputRows + 1) * kRowHeight + kSectionGap;
    const CGFloat resultY = kTableY + tableHeight + 8;
    setFrame(CGRectMake(0, 0, kToolWidth, resultY + kResultHeight + 4));
    setBackgroundColor(UIColor::clearColor());

    m_descLbl = std::make_shared<UILabel>(CGRectMake(15, 10, kToolWidth - 30 - descriptionInset, 26));
    m_descLbl->setBackgroundColor(UIColor::clearColor());
    m_descLbl->setFont(UIFont::systemFontOfSize(15));
    addSubview(m_descLbl);

    m_dateBtnsVw = std::make_shared<UITableView>(CGRectMake(kTableX, kTableY, kTableWidth, tableHeight));
    m_dateBtnsVw->setScrollEnabled(false);
    m_dateBtnsVw->setDataSource(this);
    m_dateBtnsVw->setDelegate(this);
    addSubview(m_dateBtnsVw);

    m_resuleLbl = std::make_shared<UILabel>(CGRectMake(15, resultY, kToolWidth - 30, kResultHeight));
    m_resuleLbl->setBackgroundColor(UIColor::clearColor());
    m_resuleLbl->setFont(UIFont::boldSystemFontOfSize(17));
    m_resuleLbl->setNumberOfLines(2);
    addSubview(m_resuleLbl);
}

DateToolView::~DateToolView()
{
    m_delegate = nullptr;
    // The table is handed out as a shared pointer and can outlive this view, so its plain pointers
    // back here are cut.
    m_dateBtnsVw->setDataSource(nullptr);
    m_dateBtnsVw->setDelegate(nullptr);
}

void DateToolView::setUpTexts(const std::string& description)
{
    m_descLbl->setText(description);
    // White in the White skin was meant for a dark picture; the page here
    // is light, so the skin's text colour takes its place where it must.
    m_descLbl->setTextColor(readableTextColor(SkinManager::toolsContentTextColor()));
    m_resuleLbl->setTextColor(readableTextColor(SkinManager::toolsContentTextColor()));
    // Setting up again also drops an earlier result, so that no old answer stands beside reset
    // inputs.
    m_resuleLbl->setText("");
    m_dateBtnsVw->setSeparatorColor(SkinManager::tableViewSepColor());
    m_dateBtnsVw->setBackgroundColor(UIColor::clearColor());
}

// The caller adds the text; `row` serves only to choose the background colour.
std::shared_ptr<UITableViewCell> DateToolView::inputRowCell(int row) const
{
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(row));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    return cell;
}

int DateToolView::numberOfSectionsInTableView(UITableView&)
{
    return 2;
}

int DateToolView::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // The query row sits alone in its section, so its index path stays the same however many
    // inputs a tool has.
    return section == 0 ? m_inputRows : 1;
}

std::shared_ptr<UITableViewCell> DateToolView::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    if (indexPath.section == 0)
        return inputCell(indexPath.row);
    return makeQueryRowCell([this] { query(); });
}

CGFloat DateToolView::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat DateToolView::tableViewHeightForHeaderInSection(UITableView&, int section)
{
    // This must match the gap counted into the table's height in the constructor; a larger one
    // would push the query row past the table's lower edge, out of reach without scrolling.
    return section == 0 ? 0 : kSectionGap;
}

void DateToolView::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Deselecting first lets the highlight fade instead of staying on the row after the tap is
    // handled.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.section == 1)
        query();
    else
        inputRowTapped(indexPath.row);
}

}
