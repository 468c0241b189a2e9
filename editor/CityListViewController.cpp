/*
 * Shows a plain list of city names and reports the tapped row to a delegate by its index, leaving
 * it to the delegate to act on the choice and close the screen.
 */
#include "editor/CityListViewController.h"

#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

namespace daymark {

CityListViewController::~CityListViewController()
{
    // Unhooks the table, if one was ever built, so it cannot call back into a destroyed screen.
    if (m_tableView) {
        m_tableView->setDataSource(nullptr);
        m_tableView->setDelegate(nullptr);
    }
}

void CityListViewController::setCityArr(std::vector<std::string> cities)
{
    m_cityArr = std::move(cities);
    // Names may be set before the view is loaded; the table then reads them when it first asks for
    // rows.
    if (m_tableView)
        m_tableView->reloadData();
}

void CityListViewController::loadView()
{
    m_tableView = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 416), UITableViewStyle::Plain);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    setView(m_tableView);
}

void CityListViewController::viewDidLoad()
{
    auto title = std::make_shared<UILabel>(CGRectZero);
    title->setText(kTitle);
    title->setTextColor(UIColor::whiteColor());
    title->setFont(UIFont::boldSystemFontOfSize(16));
    title->setBackgroundColor(UIColor::clearColor());
    title->sizeToFit();
    navigationItem().titleView = title;
}

int CityListViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_cityArr.size());
}

std::shared_ptr<UITableViewCell> CityListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellID);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellID);
    auto row = static_cast<std::size_t>(indexPath.row);
    // The text is set even for a row past the end, as a reused cell would otherwise go on showing
    // its former city.
    cell->textLabel()->setText(row < m_cityArr.size() ? m_cityArr[row] : std::string {});
    cell->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void CityListViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The delegate gets a position, not a name, so it must look it up in the same list, in the
    // same order, that was passed to setCityArr.
    if (m_delegate)
        m_delegate->didSelectCityAtIndex(indexPath.row);
}

}
