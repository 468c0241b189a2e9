#pragma once

#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>

namespace daymark {

class UIImageView;

// The import result: how many birthdays were stored, and the ways out: to
// the birthday list or back to the checklist. It has no back button.
class BirthdayImportSucceedViewController : public UINavViewController {
public:
    static constexpr const char* kClassName = "BirthdayImportSucceedViewController";
    static constexpr std::int32_t kPanelHeight = 125;

    BirthdayImportSucceedViewController();

    static void registerScreen();

    std::int32_t totalCount() const { return m_totalCount; }
    void setTotalCount(std::int32_t count) { m_totalCount = count; }

    void loadView() override;
    void viewDidLoad() override;

    void initResultView(std::int32_t height);
    // Back to the birthday list screen: the screen that opened the nearest
    // import menu on the stack, the whole import popped in one animated
    // step. Nothing without an import menu on the stack.
    void onListBtnClick();
    // Back to the nearest checklist; nothing without one.
    void onReturnBtnClick();

    const std::shared_ptr<UIButton>& BirthdayListbtn() const { return m_listBtn; }
    const std::shared_ptr<UIButton>& Returnbtn() const { return m_returnBtn; }
    const std::shared_ptr<UIImageView>& resultImgView() const { return m_resultImgView; }
    const std::shared_ptr<UIImageView>& logoImageView() const { return m_logoImageView; }
    const std::shared_ptr<UILabel>& countLabel() const { return m_countLabel; }

private:
    std::int32_t m_totalCount { 0 };
    std::shared_ptr<UIButton> m_listBtn;
    std::shared_ptr<UIButton> m_returnBtn;
    std::shared_ptr<UIImageView> m_resultImgView;
    std::shared_ptr<UIImageView> m_logoImageView;
    std::shared_ptr<UILabel> m_countLabel;
};

}
