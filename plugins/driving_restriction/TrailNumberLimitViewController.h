#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;
class UIRichTextLabel;

// The driving-restriction tool's main screen: today's date and restricted
// tail digits with a line on tomorrow and the day after (a tap opens the
// search by date), and the user's cars, each restricted or not today and
// tomorrow, with an add row. With no rule covering today it shows that the
// rules are being fetched while a fetch is open, and once none is, says
// that they could not be had and offers to fetch them: once a visit (from
// the screen's push to its pop), at its start or when a fetch ends while
// it is on screen, never again on a return from a screen it opened. The
// fetch its 确定 asks for runs in the background: the panel keeps saying
// the rules are unknown, and shows them if it brings them.
// Registered as "TrailNumberLimitViewController", the screen of the
// "trafficlimit" plug-in.
class TrailNumberLimitViewController : public UIViewController,
                                       public UITableViewDataSource,
                                       public UITableViewDelegate,
                                       public UIAlertViewDelegate {
public:
    static constexpr const char* kClassName = "TrailNumberLimitViewController";
    static constexpr const char* kCellIdentifier = "auto restricted cell";
    static constexpr const char* kUpdateName = "CarInformation";
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kHeaderHeight = 48;
    static constexpr CGRect kLimitPanelFrame { { 0, 48 }, { 320, 192 } };
    static constexpr CGRect kSearchButtonFrame { { 55, 90 }, { 210, 50 } };
    static constexpr CGRect kAddCarButtonFrame { { 36, 410 }, { 255, 39 } };

    using Pair = std::optional<std::vector<std::int32_t>>;

    TrailNumberLimitViewController() = default;
    ~TrailNumberLimitViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void updateRecentLimitLabel();
    void searchButtonTapped();
    void addCarWasTapped();
    void back();
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    // The line on tomorrow and the day after, in the rich-text mark-up. A
    // day that no stored rule covers is said to be unknown, never free.
    static std::string recentLimitText(
        const Pair& tomorrow, const Pair& dayAfter, bool tomorrowKnown = true, bool dayAfterKnown = true);
    // A car row's line on today and tomorrow, in the mark-up; the same.
    static std::string carLimitText(const CarInformation& car, const Pair& today, const Pair& tomorrow,
        bool todayKnown = true, bool tomorrowKnown = true);
    static constexpr const char* kUnknownImage = "limit_unknown.png";
    static constexpr const char* kFetchingText = "正在获取限行规则…";
    static constexpr const char* kRulesFailedMessage = "获取限行方案失败,请保证您已经连接到网络";
    // Rules that came and that the plug-ins' database could not take.
    static constexpr const char* kRulesNotStoredMessage
        = "限行方案没有保存（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后点“确定”再取一次。";
    // A car row's name and plate, in the mark-up, both shown as typed.
    static std::string carTitleText(const CarInformation& car);

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    // Outlets and parts.
    const std::shared_ptr<UIView>& headerView() const { return m_headerView; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIButton>& menuButton() const { return m_menuButton; }
    const std::shared_ptr<UITableView>& aTableView() const { return m_table; }
    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }
    const std::shared_ptr<UIButton>& limitNumber1() const { return m_limitNumber1; }
    const std::shared_ptr<UIButton>& limitNumber2() const { return m_limitNumber2; }
    const std::shared_ptr<UIView>& limitNumberBackgroundView() const { return m_limitNumberBackgroundView; }
    const std::shared_ptr<UIView>& carsListBackgroundView() const { return m_carsListBackgroundView; }
    const std::shared_ptr<UIRichTextLabel>& recentLimitLabel() const { return m_recentLimitLabel; }
    const std::shared_ptr<UIButton>& addCarButton() const { return m_addCarButton; }
    const std::shared_ptr<UIButton>& searchButton() const { return m_searchButton; }
    // The arrow on the panel that says a tap opens the search.
    const std::shared_ptr<UIImageView>& nextArrowView() const { return m_nextArrowView; }
    // Turns in place of today's digits while the rules are fetched.
    const std::shared_ptr<UIActivityIndicatorView>& fetchingView() const { return m_fetchingView; }
    const std::vector<std::shared_ptr<CarInformation>>& allCarsList() const { return m_allCarsList; }
    const Pair& todayLimitNumberArray() const { return m_todayLimitNumberArray; }
    const Pair& tommorowLimitNumberArray() const { return m_tommorowLimitNumberArray; }
    // The names of the digit images shown, for the normal state.
    const std::string& limitImage1() const { return m_limitImage1; }
    const std::string& limitImage2() const { return m_limitImage2; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

private:
    void buildHeader(UIView& root);
    // The date, the rules and the cars as they are now.
    void refresh();
    // `stored`: whether rules that came were stored.
    void rulesFetched(bool stored);
    void showDigits(const std::string& first, const std::string& second);
    // The spinner instead of the digits, or the digits back.
    void showFetching(bool fetching);
    void tellRulesFailed();

    std::shared_ptr<UIView> m_headerView;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIButton> m_menuButton;
    std::shared_ptr<UITableView> m_table;
    std::shared_ptr<UILabel> m_dateLabel;
    std::shared_ptr<UIButton> m_limitNumber1;
    std::shared_ptr<UIButton> m_limitNumber2;
    std::shared_ptr<UIView> m_limitNumberBackgroundView;
    std::shared_ptr<UIView> m_carsListBackgroundView;
    std::shared_ptr<UIRichTextLabel> m_recentLimitLabel;
    std::shared_ptr<UIButton> m_addCarButton;
    std::shared_ptr<UIButton> m_searchButton;
    std::shared_ptr<UIImageView> m_nextArrowView;
    std::shared_ptr<UIActivityIndicatorView> m_fetchingView;
    std::vector<std::shared_ptr<CarInformation>> m_allCarsList;
    Pair m_todayLimitNumberArray;
    Pair m_tommorowLimitNumberArray;
    bool m_todayRuleKnown { true };
    bool m_tomorrowRuleKnown { true };
    // The alert on missing rules was shown in this visit: a return from a
    // screen opened here, or a retry that fails too, brings it back no
    // more (each time it would take the next tap meant for the screen).
    bool m_rulesFailureTold { false };
    bool m_observing { false };
    std::string m_limitImage1;
    std::string m_limitImage2;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
