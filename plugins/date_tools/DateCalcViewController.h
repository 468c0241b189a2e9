#pragma once

#include "plugins/date_tools/DateToolHosts.h"
#include "shell/UINavViewController.h"

#include <memory>
#include <vector>

namespace daymark {

class UIButton;
class UIImageView;

// The date-calculator home: day count, date offset, weekday and week of
// year, and the solar-lunar converter under four bottom tab buttons
// (tags 1000 to 1003). The chosen button rises out of the bar; the tab's
// view is swapped in under `kTabViewTag`. The tab controllers live as long
// as the home, so each tool keeps its inputs and result between visits.
class DateCalcViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "DateCalcViewController";
    static constexpr std::int32_t kFirstButtonTag = 1000;
    static constexpr std::int32_t kTabViewTag = 7176;
    static constexpr CGRect bottomBarFrame { { 0, 411 }, { 320, 49 } };
    static constexpr CGFloat kRaise = -15;
    static constexpr double kRaiseDuration = 0.2;

    static std::shared_ptr<DateCalcViewController> create();
    static void registerScreen();

    DateCalcViewController();
    ~DateCalcViewController() override;

    void viewDidLoad() override;

    void selectBottomBtn(UIControl* sender);
    // Shows the current tab; `previous` is the tab shown before.
    void reloadBottomSegUIWith(int previous);

    int selectedBottomSeg() const { return m_selectedBottomSeg; }
    const std::vector<std::shared_ptr<ToolHostViewController>>& vCtrls() const { return m_vCtrls; }
    std::shared_ptr<UIButton> tabButton(int tab) const;
    const std::shared_ptr<UIImageView>& bottomBarBg() const { return m_bottomBarBg; }

private:
    int m_selectedBottomSeg { 0 };
    std::shared_ptr<UIImageView> m_bottomBarBg;
    std::vector<std::shared_ptr<ToolHostViewController>> m_vCtrls;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
};

}
