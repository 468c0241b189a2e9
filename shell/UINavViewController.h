#pragma once

#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace daymark {

class NavHeaderView;
class NavViewDelegate;
class UIButton;
class UIControl;
class UIImageView;
class UILabel;

// The base of the secondary screens: hides the navigation bar and shows its
// own header (title, back or cancel, confirm) in one of three styles, asks
// its delegate before either button closes it, gives the screen its skinned
// background and table colours and, in the White skin, the shadow strip
// under the header; it re-applies the header after a skin change. It is the
// data source and delegate of its table with empty defaults that screens
// override.
//
// A derived screen sets the style, the mode and the delegate before the
// view loads (in its constructor, or in its viewDidLoad before calling
// this one).
class UINavViewController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // The tag of the White skin's shadow strip.
    static constexpr std::int32_t shadowViewTag = 2000;
    static constexpr CGRect shadowViewFrame { { 0, 48 }, { 320, 7 } };

    UINavViewController() = default;
    ~UINavViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Close the screen unless the delegate answers false; no delegate closes.
    // A screen that stores its changes on the way out overrides back.
    virtual void back(UIControl* sender);
    void confirm(UIControl* sender);

    // The height of the screens' root view, below the status bar.
    static constexpr CGFloat screenHeight = 460;
    // A table's frame over the whole width from `top` down to the foot of
    // the screen.
    static CGRect tableFrameFrom(CGFloat top) { return { { 0, top }, { 320, screenHeight - top } }; }
    // Makes the screen's root view, 320 by screenHeight, for loadView.
    std::shared_ptr<UIView> loadRootView();
    // Adds to the root view a table that this screen serves as data source
    // and delegate, and keeps it as navTableVw; the screen goes on setting
    // it up through the result.
    std::shared_ptr<UITableView> addNavTable(const CGRect& frame, UITableViewStyle style = UITableViewStyle::Plain);
    // Lets go of navTableVw's data source and delegate, for the screen's
    // destructor: the table may outlive the screen.
    void detachNavTable();

    // Nothing before the view has loaded.
    void setHeadViewTitle(const std::string& title);
    // Nothing without a table.
    void setTableViewHeight(std::int32_t height);

    // The header, once the view has loaded (the view owns it).
    std::shared_ptr<NavHeaderView> headerVw() const { return m_headerVw.lock(); }
    const std::shared_ptr<UITableView>& navTableVw() const { return m_navTableVw; }
    void setNavTableVw(std::shared_ptr<UITableView> table) { m_navTableVw = std::move(table); }
    bool bSaveCancelModel() const { return m_bSaveCancelModel; }
    void setBSaveCancelModel(bool saveCancel) { m_bSaveCancelModel = saveCancel; }
    // Not owned; the owner clears it before it goes.
    NavViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(NavViewDelegate* delegate) { m_delegate = delegate; }
    // 0 Default, 1 Friend, 2 Birthday.
    std::int32_t nav_Header_Type() const { return m_navHeaderType; }
    void setNav_Header_Type(std::int32_t type) { m_navHeaderType = type; }

    // Pops, animated, to the topmost screen of the stack that is a Screen
    // (or derives from one); nothing when none is.
    template<class Screen>
    void popToViewController()
    {
        popToFirst([](const UIViewController& c) { return dynamic_cast<const Screen*>(&c) != nullptr; });
    }

    // Table defaults: no rows, rows 45 high, no cells.
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // Small factories for the screens' cells, labels and check buttons.
    static std::shared_ptr<UITableViewCell> createTableViewCell(UITableView& tableView, const std::string& cellID);
    static std::shared_ptr<UILabel> createDefaultLabel(
        const CGRect& frame, std::int32_t fontSize, std::shared_ptr<UIColor> fontColor, const std::string& title);
    // The caller keeps the on/off state in the button's tag (1 on, 0 off).
    static std::shared_ptr<UIButton> createDefaultCheckBtn(const CGRect& frame, const std::string& btnImg, bool status);

private:
    void popToFirst(const std::function<bool(const UIViewController&)>& matches);
    void addShadowView();
    void closeIf(bool (NavViewDelegate::*ask)());

    std::weak_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UITableView> m_navTableVw;
    bool m_bSaveCancelModel { false };
    NavViewDelegate* m_delegate { nullptr };
    std::int32_t m_navHeaderType { 0 };
};

}
