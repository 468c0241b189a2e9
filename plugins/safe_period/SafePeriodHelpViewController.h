#pragma once

#include "plugins/safe_period/SafePeriodSettingsTableScreen.h"
#include "plugins/safe_period/UIRadio.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

// The legend of the safe-period tracker's six marks, each with the icon in
// use. A tap on a mark opens a chooser of its icon styles over a dimmed
// screen; closing the chooser (a tap on the dim background) stores the
// chosen image name in the user defaults under the mark's key, and the
// legend and the month screen draw it from then on. Registered as
// "SafePeriodHelpViewController".
class SafePeriodHelpViewController : public SafePeriodSettingsTableScreen {
public:
    static constexpr const char* kClassName = "SafePeriodHelpViewController";
    static constexpr const char* kCellId = "safeperiod help menu cell";
    // The options sit in one line of this width, each taken as this wide.
    static constexpr int kOptionsWidth = 280;
    static constexpr int kOptionWidth = 50;
    static constexpr CGFloat kOptionY = 15;
    static constexpr double kDimAlpha = 0.4;

    struct Mark {
        CGRect iconFrame;
        const char* caption;
        const char* key;
        std::vector<const char*> options;
        const char* fallback;
    };
    static const std::array<Mark, 6>& marks();
    // The rows of the marks that the month screen draws on its days.
    static constexpr int kMenstrualRow = 0;
    static constexpr int kSafeRow = 2;
    static constexpr int kFertileRow = 3;
    // The image a mark is drawn with: the stored choice when it names one
    // of the mark's options, else the option taken when nothing is stored.
    static std::string iconInUse(int row);
    // The gap between and around n options.
    static int gapForOptions(int count) { return (kOptionsWidth - kOptionWidth * count) / (count + 1); }

    SafePeriodHelpViewController();
    ~SafePeriodHelpViewController() override;
    static void registerScreen();

    void showSetting(UIControl* sender) override;
    // Opens the chooser of a row.
    void showChooser(int row);
    std::vector<std::shared_ptr<IconRadioView>> loadAllOptions(const std::vector<const char*>& imageNames);
    void showModalView(const std::shared_ptr<UIView>& view);
    void dissMissModalView(UIControl* sender);

    // The open chooser's dim background and group, or nullptr.
    const std::shared_ptr<UIButton>& dimBackground() const { return m_dimBackground; }
    std::shared_ptr<UIRadioGroup> openGroup() const;

    const std::shared_ptr<UITableView>& helpMenusTableView() const { return settingsTableView(); }
    const std::shared_ptr<UIView>& helpMenusBackgroundView() const { return settingsBackgroundView(); }

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<UIButton> m_dimBackground;
};

}
