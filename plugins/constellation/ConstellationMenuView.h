#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class UIButton;

class ConstellationMenuViewDelegate {
public:
    virtual ~ConstellationMenuViewDelegate() = default;
    virtual void selectedMenuAtIndex(int index) { (void)index; }
};

// The fortune pages' pop-up menu: item 0 opens the people list, item 1
// clears all of the plug-in's data; a dimming control closes it without a
// choice. It removes itself when its fade-out ends.
class ConstellationMenuView : public UIView {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr int kPeopleListItem = 0;
    static constexpr int kClearAllItem = 1;

    // As its interface file lays it out over `bounds`, at alpha 0.
    static std::shared_ptr<ConstellationMenuView> loadFromNib(const CGRect& bounds = CGRectMake(0, 0, 320, 460));
    explicit ConstellationMenuView(const CGRect& frame = CGRectZero);
    ~ConstellationMenuView() override;

    ConstellationMenuViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(ConstellationMenuViewDelegate* delegate) { m_delegate = delegate; }
    const std::shared_ptr<UIButton>& cancelControl() const { return m_cancelControl; }
    const std::shared_ptr<UIButton>& peopleListButton() const { return m_items[kPeopleListItem]; }
    const std::shared_ptr<UIButton>& clearAllButton() const { return m_items[kClearAllItem]; }

    void menuBtnTapped(UIButton& button);
    void cancel();

private:
    ConstellationMenuViewDelegate* m_delegate { nullptr };
    std::shared_ptr<UIButton> m_cancelControl;
    std::shared_ptr<UIButton> m_items[2];
    bool m_closing { false };
};

}
