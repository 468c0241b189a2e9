/*
 * Runs a search over a short list of names, from the tap on the bar to the tap on cancel.
 * FriendList feeds two tables, its own and the search controller's results table, and picks names
 * or filtered by which one asks. Typed text reaches the delegate, which rebuilds filtered and lets
 * the results table reload. The asked and events logs show which table was served last and which
 * delegate calls came.
 */
#include "platform/ui/UILabel.h"
#include "platform/ui/UISearchDisplayController.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

// A friend list: one data source for its own table and the results table,
// told apart by the table asking, as the screens do.
class FriendList : public UIViewController, public UITableViewDataSource, public UISearchDisplayDelegate {
public:
    void viewDidLoad() override
    {
        searchBar = std::make_shared<UISearchBar>();
        table = std::make_shared<UITableView>(view()->bounds());
        table->setTableHeaderView(searchBar);
        table->setDataSource(this);
        view()->addSubview(table);
        // The bar has to exist by now, and so does the table that carries it as its header.
        search = std::make_unique<UISearchDisplayController>(searchBar, this);
        search->setDelegate(this);
        search->setSearchResultsDataSource(this);
    }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int) override
    {
        asked.push_back(&tableView == table.get() ? "main" : "results");
        // Whatever table is not the list's own counts as the results table.
        return int((&tableView == table.get() ? names : filtered).size());
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override
    {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        cell->textLabel()->setText((&tableView == table.get() ? names : filtered).at(std::size_t(indexPath.row)));
        return cell;
    }
    // Rebuilds filtered before answering true, because the reload that follows reads it. An empty
    // text is found in every name and so would keep the whole list.
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&, const std::string& text) override
    {
        filtered.clear();
        for (const auto& name : names)
            if (name.find(text) != std::string::npos)
                filtered.push_back(name);
        events.push_back("filter " + text);
        return true;
    }
    bool searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController&, int) override
    {
        events.push_back("scope");
        // False leaves the results table as it stands, as the scope changes nothing in filtered.
        return false;
    }
    void searchDisplayControllerDidEndSearch(UISearchDisplayController&) override
    {
        events.push_back("did end");
        // Makes the list's own table ask again, which the test's last check on asked depends on.
        table->reloadData();
    }

    std::vector<std::string> names { "张三", "李四", "张伟", "王五" };
    std::vector<std::string> filtered;
    std::vector<std::string> asked;
    std::vector<std::string> events;
    std::shared_ptr<UISearchBar> searchBar;
    std::shared_ptr<UITableView> table;
    // Declared last and so destroyed first, while the fixture's bar and table still exist.
    std::unique_ptr<UISearchDisplayController> search;
};

class SearchDisplay : public test::ControllerTest { };

TEST_F(SearchDisplay, ResultsTableOverTheListWhileSearching)
{
    auto list = std::make_shared<FriendList>();
    window().setRootViewController(list);
    settle();
    auto& search = *list->search;
    EXPECT_FALSE(search.isActive());

    host().tap(*list->searchBar);
    settle();
    EXPECT_TRUE(search.isActive());
    EXPECT_TRUE(list->searchBar->showsCancelButton());
    ASSERT_TRUE(search.dimmingView());
    EXPECT_TRUE(HeadlessHost::isVisible(*search.dimmingView()));
    EXPECT_EQ(search.dimmingView()->frame().origin.y, UISearchBar::kHeight);

    // Cleared so that the last entry can only come from the typing that follows.
    list->asked.clear();
    host().type("张");
    settle();
    EXPECT_EQ(list->events, std::vector<std::string> { "filter 张" });
    const auto& results = search.searchResultsTableView();
    ASSERT_TRUE(HeadlessHost::isVisible(*results));
    EXPECT_FALSE(search.dimmingView()->superview());
    // Two of the four names contain the typed character.
    EXPECT_EQ(results->numberOfRowsInSection(0), 2);
    EXPECT_TRUE(host().findByText("张伟"));
    EXPECT_EQ(list->asked.back(), "results");

    search.selectSearchScope(1);
    EXPECT_EQ(list->events.back(), "scope");

    auto cancel = host().findByText("取消");
    ASSERT_TRUE(cancel);
    host().tap(*cancel);
    settle();
    EXPECT_FALSE(search.isActive());
    EXPECT_EQ(list->events.back(), "did end");
    EXPECT_FALSE(results->superview());
    EXPECT_EQ(list->searchBar->text(), "");
    EXPECT_FALSE(list->searchBar->isFirstResponder());
    // The reload in the did-end call put the list's own table last in the log.
    EXPECT_EQ(list->asked.back(), "main");
}

}
}
