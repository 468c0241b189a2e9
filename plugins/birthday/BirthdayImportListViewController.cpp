/*
 * Shows birthdays with check marks, lets the user search them, mark them all or invert the marks,
 * and hands the marked ones to a settings screen. The main table and the search results are served
 * by the same methods: isResults tells the tables apart and rowsOf picks the list behind each.
 * Both lists point to the same Birthday objects, so a mark made in one table holds for the other
 * too, and a reload makes it visible there. The search controller exists from loadView on.
 */
#include "plugins/birthday/BirthdayImportListViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayImportListTableViewCell.h"
#include "plugins/birthday/BirthdayImportSettingViewController.h"
#include "shell/NavHeaderView.h"

namespace daymark {
namespace {

// The 10 by 20 frame is provisional: sizeToFit sets the real size, and half of the height left
// over in the toolbar becomes y. The left edge is the caller's x, so labels can be chained by
// passing the previous one's CGRectGetMaxX.
std::shared_ptr<UILabel> toolbarLabel(const std::string& text, std::shared_ptr<UIColor> color, CGFloat x)
{
    auto label = UINavViewController::createDefaultLabel(CGRectMake(x, 0, 10, 20), 14, std::move(color), text);
    label->setFont(UIFont::boldSystemFontOfSize(14));
    label->sizeToFit();
    CGRect frame = label->frame();
    frame.origin.y = (BirthdayImportListViewController::kToolbarFrame.size.height - frame.size.height) / 2;
    label->setFrame(frame);
    return label;
}

}

BirthdayImportListViewController::BirthdayImportListViewController()
{
    setNav_Header_Type(NavHeaderView::Birthday);
}

BirthdayImportListViewController::~BirthdayImportListViewController()
{
    // The search controller was given a raw pointer to this object, so the delegate is cleared
    // before the object goes away. The pointer is null if loadView never ran.
    if (m_searchDisplay)
        m_searchDisplay->setDelegate(nullptr);
}

void BirthdayImportListViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<BirthdayImportListViewController>(); });
}

void BirthdayImportListViewController::loadView()
{
    // Comes first because the lines below add their subviews to view().
    UINavViewController::loadView();
    m_searchBar = std::make_shared<UISearchBar>(kSearchBarFrame);
    view()->addSubview(m_searchBar);
    m_toolbarView = std::make_shared<UIView>(kToolbarFrame);
    view()->addSubview(m_toolbarView);
    addNavTable(kTableFrame);
    m_saveButton = std::make_shared<UIButton>(CGRectMake(276, 2, 44, 44));
    m_saveButton->addTarget(this, [this](UIControl&) { saveAndBack(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_saveButton);

    m_searchDisplay = std::make_unique<UISearchDisplayController>(m_searchBar, this);
    m_searchDisplay->setDelegate(this);
    m_searchDisplay->setSearchResultsDataSource(this);
    m_searchDisplay->setSearchResultsDelegate(this);
}

void BirthdayImportListViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Birthday_Import_List", ""));
    m_saveButton->setImage(UIImage::imageNamed("birthday_save.png"), UIControlStateNormal);
    m_saveButton->setImage(UIImage::imageNamed("birthday_save_hl.png"), UIControlStateHighlighted);
    // Sibling views overlap in the order they were added, so the button is raised to stay visible
    // and tappable.
    view()->bringSubviewToFront(m_saveButton.get());
    buildToolbar();
}

void BirthdayImportListViewController::buildToolbar()
{
    m_toolbarView->setBackgroundColor(UIColor::whiteColor());
    const auto grey = birthdaySlateColor();
    auto first = toolbarLabel(NSLocalizedString("Birthday_ImportList_Lable1", ""), grey, 10);
    // Counts the candidates, not the marked ones, and is written once while the toolbar is built.
    // The list therefore has to be in place before the view loads.
    m_countLabel = toolbarLabel(
        formatString(NSLocalizedString("Birthday_ImportList_Lable2", ""), static_cast<int>(m_birthdayList.size())),
        birthdayCountColor(), CGRectGetMaxX(first->frame()));
    auto last = toolbarLabel(NSLocalizedString("Birthday_ImportList_Lable3", ""), grey, CGRectGetMaxX(m_countLabel->frame()));
    for (const auto& label : { first, m_countLabel, last })
        m_toolbarView->addSubview(label);

    // Each control is its picture and its word; one button covers both.
    struct Control {
        // Address of the member that receives the finished button, so the loop can fill
        // m_selectAllButton and m_invertButton alike.
        std::shared_ptr<UIButton>* button;
        const char* image;
        CGFloat x;
        const char* text;
        void (BirthdayImportListViewController::*action)();
    };
    const Control controls[] = {
        { &m_selectAllButton, "birthday_import_allchecked.png", 190, kSelectAll,
            &BirthdayImportListViewController::selectAll },
        { &m_invertButton, "birthday_import_check.png", 252, kInvert,
            &BirthdayImportListViewController::invertSelection },
    };
    const CGFloat height = kToolbarFrame.size.height;
    for (const auto& control : controls) {
        auto image = std::make_shared<UIImageView>(CGRectMake(control.x, (height - 22) / 2, 22, 22));
        image->setImage(UIImage::imageNamed(control.image));
        m_toolbarView->addSubview(image);
        m_toolbarView->addSubview(toolbarLabel(control.text, grey, control.x + 27));
        // Added after the picture and the word, so it lies on top and takes their touches. With a
        // width of 60 the two buttons span 190 to 250 and 252 to 312 and do not overlap.
        auto button = std::make_shared<UIButton>(CGRectMake(control.x, 0, 60, height));
        // Copied out because the lambda outlives the local controls array; it must not hold a
        // reference into it.
        auto action = control.action;
        button->addTarget(this, [this, action](UIControl&) { (this->*action)(); }, UIControlEventTouchUpInside);
        m_toolbarView->addSubview(button);
        *control.button = button;
    }
}

// Walks the full list, not the search results, so marks on rows hidden by a search count as well.
// The result keeps the list's order and shares the Birthday objects.
BirthdayList BirthdayImportListViewController::checkedBirthdays() const
{
    BirthdayList checked;
    for (const auto& birthday : m_birthdayList) {
        if (birthday->bChecked)
            checked.push_back(birthday);
    }
    return checked;
}

// "全选" marks every candidate (also those already marked) and "反选"
// inverts each mark, so that the two together reach any choice quickly.
void BirthdayImportListViewController::selectAll()
{
    for (const auto& birthday : m_birthdayList)
        birthday->bChecked = true;
    reloadTables();
}

void BirthdayImportListViewController::invertSelection()
{
    // Marks of on, off, on become off, on, off. Like selectAll, this covers the full list even
    // during a search and expects no null entries.
    for (const auto& birthday : m_birthdayList)
        birthday->bChecked = !birthday->bChecked;
    reloadTables();
}

void BirthdayImportListViewController::reloadTables()
{
    if (auto table = navTableVw())
        table->reloadData();
    // The results table needs a reload just while a search is active; the main table was reloaded
    // above in either case.
    if (m_searchDisplay->isActive())
        m_searchDisplay->searchResultsTableView()->reloadData();
}

// Moves forward rather than back: it pushes the settings screen with the marked birthdays. An
// empty choice is passed on too, and without a navigation controller nothing happens.
void BirthdayImportListViewController::saveAndBack()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    auto settings = std::make_shared<BirthdayImportSettingViewController>();
    settings->setBirthdayArray(checkedBirthdays());
    navigation->pushViewController(settings, true);
}

void BirthdayImportListViewController::filterContentForSearchText(const std::string& searchText)
{
    // Created by the first search and merely cleared by later ones. An empty search text matches
    // each name, since find("") returns 0, while "an" finds "Dan" but not "Anna".
    if (!m_searchObjects)
        m_searchObjects.emplace();
    m_searchObjects->clear();
    for (const auto& birthday : m_birthdayList) {
        // A plain, case-sensitive substring; a candidate without a name
        // cannot be told apart by it and always stays.
        if (!birthday->name || birthday->name->find(searchText) != std::string::npos)
            m_searchObjects->push_back(birthday);
    }
}

bool BirthdayImportListViewController::searchDisplayControllerShouldReloadTableForSearchString(
    UISearchDisplayController&, const std::string& searchString)
{
    filterContentForSearchText(searchString);
    // True asks for a reload of the results table, which then reads the list just filtered.
    return true;
}

void BirthdayImportListViewController::searchDisplayControllerDidEndSearch(UISearchDisplayController&)
{
    // Marks made in the results show in the main list.
    if (auto table = navTableVw())
        table->reloadData();
}

bool BirthdayImportListViewController::isResults(const UITableView& tableView) const
{
    // Compares addresses: a table other than the main one counts as the results table.
    return &tableView != navTableVw().get();
}

const BirthdayList& BirthdayImportListViewController::rowsOf(const UITableView& tableView) const
{
    // Gives the function something to return by reference before the first search; being static,
    // it outlives the call.
    static const BirthdayList none;
    if (isResults(tableView))
        return m_searchObjects ? *m_searchObjects : none;
    return m_birthdayList;
}

int BirthdayImportListViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int)
{
    return static_cast<int>(rowsOf(tableView).size());
}

CGFloat BirthdayImportListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> BirthdayImportListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // One identifier per table keeps their reusable cells apart. The cast below gives null for an
    // empty reuse queue, and a new cell is made.
    const std::string identifier = isResults(tableView) ? "Search Contacts Cell" : "birthday Cell";
    auto cell = std::dynamic_pointer_cast<BirthdayImportListTableViewCell>(
        tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell)
        cell = std::make_shared<BirthdayImportListTableViewCell>(UITableViewCellStyle::Default, identifier);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    const auto& rows = rowsOf(tableView);
    const auto row = static_cast<std::size_t>(indexPath.row);
    // An index past the end yields a blank row instead of an out-of-range read; a negative one
    // turns into a huge size_t and ends up the same way.
    cell->initCellContent(row < rows.size() ? rows[row] : nullptr);
    return cell;
}

CGFloat BirthdayImportListViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    // Depends on whether a search has created m_searchObjects, not on which table asks.
    return m_searchObjects ? kSectionHeaderHeight : 0;
}

std::shared_ptr<UIView> BirthdayImportListViewController::tableViewViewForHeaderInSection(
    UITableView& tableView, int)
{
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kSectionHeaderHeight));
    // Only the results' header has a word to show on its band.
    const bool results = isResults(tableView);
    header->setBackgroundColor(results ? birthdayDeepPinkColor() : UIColor::clearColor());
    auto label = std::make_shared<UILabel>(CGRectMake(10, 0, 300, kSectionHeaderHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(UIColor::whiteColor());
    label->setText(results ? kSearchHeader : "");
    header->addSubview(label);
    return header;
}

}
