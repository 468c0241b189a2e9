#pragma once

#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableView.h"

#include <memory>
#include <string>

namespace daymark {

class UISearchDisplayController;
class UIViewController;

class UISearchDisplayDelegate {
public:
    virtual ~UISearchDisplayDelegate() = default;
    virtual void searchDisplayControllerWillBeginSearch(UISearchDisplayController&) { }
    virtual void searchDisplayControllerDidBeginSearch(UISearchDisplayController&) { }
    virtual void searchDisplayControllerWillEndSearch(UISearchDisplayController&) { }
    virtual void searchDisplayControllerDidEndSearch(UISearchDisplayController&) { }
    // Whether the results table reloads for the new text.
    virtual bool searchDisplayControllerShouldReloadTableForSearchString(
        UISearchDisplayController& controller, const std::string& searchString)
    {
        (void)controller, (void)searchString;
        return true;
    }
    virtual bool searchDisplayControllerShouldReloadTableForSearchScope(
        UISearchDisplayController& controller, int searchOption)
    {
        (void)controller, (void)searchOption;
        return true;
    }
};

// A search bar over a screen's content with a table of results. Editing
// the bar starts the search: the bar offers "取消" and a dimmed cover lies
// over the content below it; once there is text the results table takes
// the cover's place and reloads (when the delegate agrees) for each
// change. "取消" ends the search: the text goes, the keyboard and the
// results table leave. The results table has its own data source and
// delegate, commonly the same screen that serves the main table, which
// tells the two apart by the table it is asked about.
class UISearchDisplayController : private UISearchBarDelegate {
public:
    // The controller becomes the bar's delegate. contentsController is not
    // retained.
    UISearchDisplayController(std::shared_ptr<UISearchBar> searchBar, UIViewController* contentsController);
    ~UISearchDisplayController() override;
    UISearchDisplayController(const UISearchDisplayController&) = delete;
    UISearchDisplayController& operator=(const UISearchDisplayController&) = delete;

    const std::shared_ptr<UISearchBar>& searchBar() const { return m_searchBar; }
    UIViewController* searchContentsController() const { return m_contents; }
    // Made on first use.
    const std::shared_ptr<UITableView>& searchResultsTableView();
    UITableViewDataSource* searchResultsDataSource() const { return m_resultsDataSource; }
    void setSearchResultsDataSource(UITableViewDataSource* dataSource);
    UITableViewDelegate* searchResultsDelegate() const { return m_resultsDelegate; }
    void setSearchResultsDelegate(UITableViewDelegate* delegate);
    UISearchDisplayDelegate* delegate() const { return m_delegate; }
    // Not retained, like the data source and delegate above.
    void setDelegate(UISearchDisplayDelegate* delegate) { m_delegate = delegate; }

    bool isActive() const { return m_active; }
    void setActive(bool visible, bool animated);
    // A scope button was chosen.
    void selectSearchScope(int searchOption);
    // The cover shown while the search has no text, or nullptr.
    const std::shared_ptr<UIView>& dimmingView() const { return m_dimming; }

private:
    void searchBarTextDidBeginEditing(UISearchBar&) override;
    void searchBar(UISearchBar&, const std::string& textDidChange) override;
    void searchBarCancelButtonClicked(UISearchBar&) override;
    void searchBarSearchButtonClicked(UISearchBar&) override;

    // Below the bar, in the content's view.
    CGRect coveredFrame() const;
    void showResults(bool withText);

    std::shared_ptr<UISearchBar> m_searchBar;
    UIViewController* m_contents { nullptr };
    std::shared_ptr<UITableView> m_results;
    std::shared_ptr<UIView> m_dimming;
    UITableViewDataSource* m_resultsDataSource { nullptr };
    UITableViewDelegate* m_resultsDelegate { nullptr };
    UISearchDisplayDelegate* m_delegate { nullptr };
    bool m_active { false };
};

}
