#pragma once

#include "platform/ui/UIAlertView.h"

#include <memory>
#include <string>

namespace daymark {

class UIActivityIndicatorView;
class UIImage;
class UIImageView;
class UILabel;

// The modal waiting panel: an alert without buttons whose look is the
// picture "SyncBg.png", a large white spinner 10 points above its centre and
// a one-line message 35 points below it. Work on worker threads updates
// and dismisses it from there; both move to the main thread.
class UISyncAlertView : public UIAlertView {
public:
    static std::shared_ptr<UISyncAlertView> initWithLabel(const std::string& message);
    UISyncAlertView();

    const std::shared_ptr<UIImageView>& backgroundImageView() const { return m_backgroundImageView; }
    const std::shared_ptr<UILabel>& progressMessage() const { return m_progressMessage; }
    const std::shared_ptr<UIActivityIndicatorView>& activityIndicator() const { return m_activityIndicator; }

    void show() override;
    // dismissWithClickedButtonIndex(0, true): from another thread it waits
    // until the panel has gone.
    void dismiss();
    // Returns at once; the label changes on the main thread.
    void updateMessage(const std::string& text);

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

    // The package's picture, or a plain rounded panel of the same role
    // when the package has none.
    static std::shared_ptr<UIImage> backgroundImage();

private:
    std::shared_ptr<UIImageView> m_backgroundImageView;
    std::shared_ptr<UILabel> m_progressMessage;
    std::shared_ptr<UIActivityIndicatorView> m_activityIndicator;
};

}
