#pragma once

#include "platform/ui/AlertOverlayView.h"

#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIActionSheet;
class UILabel;

class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
    {
        (void)actionSheet, (void)buttonIndex;
    }
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet& actionSheet, int buttonIndex)
    {
        (void)actionSheet, (void)buttonIndex;
    }
};

// A modal list of choices that slides up from the bottom of a view: the
// destructive button first (index 0, in red), then the others, then the
// cancel button last, set apart.
class UIActionSheet : public AlertOverlayView {
public:
    static std::shared_ptr<UIActionSheet> initWithTitle(const std::string& title, UIActionSheetDelegate* delegate,
        const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
        const std::vector<std::string>& otherButtonTitles = {});
    UIActionSheet();

    const std::string& title() const;
    void setTitle(const std::string& title);
    UIActionSheetDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIActionSheetDelegate* delegate) { m_delegate = delegate; }
    int destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(int index);

    // The destructive button (when titled), the others, then cancel.
    void addButtons(const std::string& cancelButtonTitle, const std::string& destructiveButtonTitle,
        const std::vector<std::string>& otherButtonTitles);

    // Shows the sheet at the bottom of the window that holds view.
    void showInView(UIView& view);

    void layoutSubviews() override;

protected:
    void placeForShowing(bool shown, const CGRect& windowBounds) override;
    void clicked(int index) override;
    void didDismiss(int index) override;
    void styleButton(UIButton& button, int index) override;

private:
    CGFloat titleHeight(CGFloat width) const;
    CGFloat contentHeight(CGFloat width) const;

    std::shared_ptr<UILabel> m_titleLabel;
    UIActionSheetDelegate* m_delegate { nullptr };
};

}
