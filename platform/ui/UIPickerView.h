#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIPickerView;

// Selectors sharing their first name would make ambiguous overloads, so
// the later labels belong to each name.
class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(UIPickerView& pickerView) = 0;
    virtual int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    // A row shows the view if one is given, else the title.
    virtual std::string pickerViewTitleForRowForComponent(UIPickerView&, int row, int component)
    {
        (void)row, (void)component;
        return {};
    }
    virtual std::shared_ptr<UIView> pickerViewViewForRowForComponentReusingView(
        UIPickerView&, int row, int component, std::shared_ptr<UIView> reusingView)
    {
        (void)row, (void)component, (void)reusingView;
        return nullptr;
    }
    // Unset: the components share the width equally.
    virtual std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView&, int component)
    {
        (void)component;
        return std::nullopt;
    }
    virtual std::optional<CGFloat> pickerViewRowHeightForComponent(UIPickerView&, int component)
    {
        (void)component;
        return std::nullopt;
    }
    // A finger chose a row (the wheel has come to rest on it).
    virtual void pickerViewDidSelectRowInComponent(UIPickerView&, int row, int component) { (void)row, (void)component; }
};

// Columns of rows drawn as wheels: the row in the middle band is the
// selected one. A drag turns a wheel; on release it snaps to the nearest
// row over a short animation and then tells the delegate. Selecting by
// call moves the wheel without telling the delegate.
class UIPickerView : public UIView {
public:
    static constexpr CGFloat kDefaultHeight = 216;
    static constexpr CGFloat kDefaultRowHeight = 40;

    explicit UIPickerView(const CGRect& frame = CGRectMake(0, 0, 320, kDefaultHeight));
    ~UIPickerView() override;

    // Neither is retained.
    void setDataSource(UIPickerViewDataSource* dataSource);
    void setDelegate(UIPickerViewDelegate* delegate);
    UIPickerViewDataSource* dataSource() const { return m_dataSource; }
    UIPickerViewDelegate* delegate() const { return m_delegate; }

    int numberOfComponents() const { return static_cast<int>(m_wheels.size()); }
    int numberOfRowsInComponent(int component) const;
    CGSize rowSizeForComponent(int component) const;
    // -1 when the component has no rows.
    int selectedRowInComponent(int component) const;
    void selectRow(int row, int inComponent, bool animated);
    void reloadAllComponents();
    void reloadComponent(int component);
    // The view that shows a row, when it was made.
    std::shared_ptr<UIView> viewForRow(int row, int forComponent) const;

    bool showsSelectionIndicator() const { return m_showsSelectionIndicator; }
    void setShowsSelectionIndicator(bool shows);

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    CGSize sizeThatFits(CGSize size) const override { return { size.width, kDefaultHeight }; }

private:
    class Wheel;
    friend class Wheel;

    void rebuildWheel(int component);
    void wheelSettled(int component, int row);

    UIPickerViewDataSource* m_dataSource { nullptr };
    UIPickerViewDelegate* m_delegate { nullptr };
    std::vector<std::shared_ptr<Wheel>> m_wheels;
    std::shared_ptr<UIView> m_band;
    bool m_showsSelectionIndicator { false };
};

}
