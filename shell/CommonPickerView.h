#pragma once

#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIView.h"

#include <memory>

namespace daymark {

class CommonPickerView;
class UIBarButtonItem;
class UIButton;
class UIColor;
class UIToolbar;

// Told when the picker closes: 1 confirm, 0 cancel or a tap on the cover,
// before the picker moves, so the chosen rows can still be read.
class CommonPickerViewDelegate {
public:
    virtual ~CommonPickerViewDelegate() = default;
    virtual void commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option) = 0;
};

// The shared number-and-choice picker that slides up from the bottom of a
// screen: a dimming cover, a toolbar (cancel, description, confirm) and a
// wheel whose rows the calling screen supplies. It works in the
// coordinates of the view it is shown on, with y = 460 as the bottom edge,
// and keeps the size it was given. Each use loads a new one.
class CommonPickerView : public UIView, public UIPickerViewDelegate {
public:
    static constexpr CGFloat kBottom = 460;
    static constexpr double kSlideDuration = 0.3;
    // The whole screen: the cover dims what the toolbar and wheel leave above.
    static constexpr CGFloat kDefaultHeight = 460;

    // The picker as its interface file lays it out: the cover over the top,
    // the toolbar and the wheel at the bottom of the given size.
    static std::shared_ptr<CommonPickerView> loadFromNib(CGSize size = CGSizeMake(320, kDefaultHeight));
    explicit CommonPickerView(const CGRect& frame);
    ~CommonPickerView() override;

    // The wheel's delegate (titles, widths, selection); the data source is
    // set on the wheel by the caller.
    void setPickerDelegate(UIPickerViewDelegate* delegate);
    UIPickerViewDelegate* pickerDelegate() const;
    // Not retained.
    void setCommonPickerViewDelegate(CommonPickerViewDelegate* delegate) { m_commonPickerViewDelegate = delegate; }
    CommonPickerViewDelegate* commonPickerViewDelegate() const { return m_commonPickerViewDelegate; }

    // Nothing without a view.
    void showOnView(UIView* view);
    void dismiss();
    void setPickerBackgroundColor(std::shared_ptr<UIColor> color);

    void confirmButtonWasTouchedUpInside();
    void cancelButtonWasTouchedUpInside();
    void coverButtonWasTouchedUpInside();

    const std::shared_ptr<UIButton>& coverButton() const { return m_coverButton; }
    const std::shared_ptr<UIBarButtonItem>& descriptionLabel() const { return m_descriptionLabel; }
    const std::shared_ptr<UIBarButtonItem>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIBarButtonItem>& confirmButton() const { return m_confirmButton; }
    const std::shared_ptr<UIToolbar>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<UIPickerView>& pickerView() const { return m_pickerView; }

    // While the picker is its own wheel's delegate.
    std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int component) override;
    std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView&, int component) override;
    std::optional<CGFloat> pickerViewRowHeightForComponent(UIPickerView&, int component) override;

private:
    void close(int option);
    void dismissDidStop();

    CommonPickerViewDelegate* m_commonPickerViewDelegate { nullptr };
    std::shared_ptr<UIButton> m_coverButton;
    std::shared_ptr<UIToolbar> m_toolbar;
    std::shared_ptr<UIBarButtonItem> m_descriptionLabel;
    std::shared_ptr<UIBarButtonItem> m_cancelButton;
    std::shared_ptr<UIBarButtonItem> m_confirmButton;
    std::shared_ptr<UIPickerView> m_pickerView;
};

}
