#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class CityListDelegate {
public:
    virtual ~CityListDelegate() = default;
    virtual void didSelectCityAtIndex(int index) = 0;
};

// A plain list of the cities in which the map's search found places, one
// row each; a tap hands the row's index to the delegate.
class CityListViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    static constexpr const char* kTitle = "在以下城市找到相关地点：";
    static constexpr const char* kCellID = "Cell";

    CityListViewController() = default;
    ~CityListViewController() override;

    const std::vector<std::string>& cityArr() const { return m_cityArr; }
    void setCityArr(std::vector<std::string> cities);
    // Not retained; the owner clears it before it goes.
    CityListDelegate* delegate() const { return m_delegate; }
    void setDelegate(CityListDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UITableView>& tableView() const { return m_tableView; }

    void loadView() override;
    void viewDidLoad() override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::vector<std::string> m_cityArr;
    CityListDelegate* m_delegate { nullptr };
    std::shared_ptr<UITableView> m_tableView;
};

}
