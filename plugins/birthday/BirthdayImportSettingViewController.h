#pragma once

#include "Library/CalendarLib/PluginRecords.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class UIImageView;

// The import settings: how many birthdays are about to be imported, two
// options that start marked and the start button, which stores the marked
// candidates of the checklist and opens the result screen.
//
// What the options do:
// - btn_default_alarm ("默认开启生日提醒"): each birthday gets the editor's
//   default reminder, one day ahead, and it is scheduled at once; without
//   it each keeps the address book's plain reminder on the day (0 minutes)
//   and nothing is scheduled until the birthday is next edited or synced.
// - btn_auto_change ("自动识别农历生日"): the address book gives no lunar
//   dates to recognise, so the option keeps its mark and changes nothing.
class BirthdayImportSettingViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "BirthdayImportSettingViewController";
    // What the alert says when the store takes none of them.
    static constexpr const char* kImportFailed
        = "导入失败：生日没有保存（磁盘可能已满，或数据库文件是只读的）。请腾出存储空间后再导入一次。";
    static constexpr std::int32_t kPanelHeight = 210;
    static constexpr std::int32_t kDefaultAlarmMinutes = 1440;

    BirthdayImportSettingViewController();
    ~BirthdayImportSettingViewController() override;

    static void registerScreen();

    // The candidates to store (the checklist's marked ones), shared with it.
    void setBirthdayArray(BirthdayList birthdays);
    const BirthdayList& birthdays() const { return m_birthdays; }
    std::int32_t totalCount() const { return m_totalCount; }

    void loadView() override;
    void viewDidLoad() override;

    void initResultView(std::int32_t height);
    void onCheckbtnClick(UIButton& button);
    // Stores the candidates and opens the result screen; a refused write
    // shows kImportFailed, stores nothing and stays.
    void onBtnClick();

    const std::shared_ptr<UIButton>& btn_default_alarm() const { return m_btnDefaultAlarm; }
    const std::shared_ptr<UIButton>& btn_auto_change() const { return m_btnAutoChange; }
    const std::shared_ptr<UIButton>& startBtn() const { return m_startBtn; }
    const std::shared_ptr<UIImageView>& resultImgView() const { return m_resultImgView; }
    const std::shared_ptr<UIImageView>& logoImageView() const { return m_logoImageView; }

    // The result panel of both import screens at (20, 31): the top picture
    // stretched below a 40-point cap over the bottom strip.
    static std::shared_ptr<UIImageView> makeResultPanel(std::int32_t height);
    // Both screens' panel labels: bold, sized to fit when asked.
    static std::shared_ptr<UILabel> panelLabel(
        const CGRect& frame, std::int32_t fontSize, std::shared_ptr<UIColor> color, const std::string& text, bool fit);
    static void styleSubmitButton(UIButton& button, const std::string& title);

private:
    // Stores those not stored yet in one transaction; how many, or none
    // when the write was refused.
    std::optional<std::int32_t> storeBirthdays();
    std::shared_ptr<UIButton> makeOption(const CGRect& frame);

    BirthdayList m_birthdays;
    std::int32_t m_totalCount { 0 };
    std::shared_ptr<UIButton> m_btnDefaultAlarm;
    std::shared_ptr<UIButton> m_btnAutoChange;
    std::shared_ptr<UIButton> m_startBtn;
    std::shared_ptr<UIImageView> m_resultImgView;
    std::shared_ptr<UIImageView> m_logoImageView;
};

}
