#pragma once

#include "shell/UINavViewController.h"

#include <memory>

namespace daymark {

class UIImageView;

// The page about the follow-us offer that the web page's follow-us box
// opens: "特殊待遇" in the header and the package's picture under it.
// Registered as "FollowUsSpecialViewController".
class FollowUsSpecialViewController : public UINavViewController {
public:
    static constexpr const char* kTitle = "特殊待遇";
    static constexpr const char* kPicture = "follow_us_special.png";
    static constexpr CGRect pictureFrame { { 0, 48 }, { 320, 412 } };

    static void registerScreen();

    const std::shared_ptr<UIImageView>& pictureVw() const { return m_pictureVw; }

    void loadView() override;
    void viewDidLoad() override;

private:
    std::shared_ptr<UIImageView> m_pictureVw;
};

}
