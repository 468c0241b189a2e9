#pragma once

#include "platform/ui/UIViewController.h"

#include <array>
#include <cstdint>
#include <memory>

namespace daymark {

class UIAlertView;
class UIButton;
class UIImageView;

// What the weekday panel tells the repeat editor: the user finished with
// at least one day flagged; the panel has faded out and may go.
class WeekdayPickerDelegate {
public:
    virtual ~WeekdayPickerDelegate() = default;
    virtual void confirmWeekdayPicker() = 0;
    virtual void hideWeekdayPicker() = 0;
};

// A panel over the repeat editor on which the weekdays of a weekly repeat
// are flagged, Monday first (buttons tagged 1..7). A tap on the mask
// leaves without finishing. Registered as "WeekdayPickerViewController".
class WeekdayPickerViewController : public UIViewController {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kHideDelay = 0.4;

    WeekdayPickerViewController();
    ~WeekdayPickerViewController() override;

    WeekdayPickerDelegate* delegate() const { return m_delegate; }
    void setDelegate(WeekdayPickerDelegate* delegate) { m_delegate = delegate; }
    bool getWeekdayIdx(int index) const { return m_flags.at(static_cast<std::size_t>(index)) != 0; }
    void setWeekdayIdx(bool on, int index) { m_flags.at(static_cast<std::size_t>(index)) = on ? 1 : 0; }

    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<UIView>& mainVw() const { return m_mainVw; }
    const std::shared_ptr<UIButton>& weekdayBtn(int tag) const { return m_weekdayBtns.at(static_cast<std::size_t>(tag - 1)); }
    const std::shared_ptr<UIButton>& finishBtn() const { return m_finishBtn; }
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void reload();
    void weekdayBtnTapped(UIButton& sender);
    void didFinishPick();
    void goodbye();

private:
    void reloadButton(int tag);

    WeekdayPickerDelegate* m_delegate { nullptr };
    std::array<std::uint8_t, 7> m_flags {};
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<UIView> m_mainVw;
    std::shared_ptr<UIImageView> m_bgView;
    std::array<std::shared_ptr<UIButton>, 7> m_weekdayBtns;
    std::shared_ptr<UIButton> m_finishBtn;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
