#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/graphics/Geometry.h"

namespace daymark {

class UIColor;
class UIImage;
class UIView;

enum class UIBarButtonItemStyle { Plain, Bordered, Done };
enum class UIBarButtonSystemItem { None, Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace };

// A button on a navigation bar or a toolbar: a title or an image, or a
// custom view, or a space that takes its share of the bar. The bar makes
// the control that shows it; a tap runs the action.
class UIBarButtonItem : public std::enable_shared_from_this<UIBarButtonItem> {
public:
    using Action = std::function<void(UIBarButtonItem& sender)>;

    static std::shared_ptr<UIBarButtonItem> initWithTitle(std::string title, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> initWithImage(
        std::shared_ptr<const UIImage> image, UIBarButtonItemStyle style, Action action);
    static std::shared_ptr<UIBarButtonItem> initWithBarButtonSystemItem(UIBarButtonSystemItem item, Action action);
    static std::shared_ptr<UIBarButtonItem> initWithCustomView(std::shared_ptr<UIView> view);

    const std::string& title() const { return m_title; }
    // The setters of what the bar shows update the view already made for
    // the item, as a bar's items do when a property changes.
    void setTitle(std::string title);
    const std::shared_ptr<const UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<const UIImage> image);
    UIBarButtonItemStyle style() const { return m_style; }
    void setStyle(UIBarButtonItemStyle style) { m_style = style; }
    UIBarButtonSystemItem systemItem() const { return m_systemItem; }
    const std::shared_ptr<UIView>& customView() const { return m_customView; }
    // 0: as wide as the title or image needs.
    CGFloat width() const { return m_width; }
    void setWidth(CGFloat width);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    std::int32_t tag() const { return m_tag; }
    void setTag(std::int32_t tag) { m_tag = tag; }
    const std::shared_ptr<UIColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);
    void setAction(Action action) { m_action = std::move(action); }
    bool isSpace() const
    {
        return m_systemItem == UIBarButtonSystemItem::FlexibleSpace || m_systemItem == UIBarButtonSystemItem::FixedSpace;
    }

    // What a tap does: nothing while disabled.
    void trigger();
    // The view a bar shows for the item (made once; spaces have none).
    std::shared_ptr<UIView> barView();

private:
    // Brings the made view in line with the item and asks its bar to lay
    // the items out again (a new title changes the button's width).
    void updateBarView();

    std::string m_title;
    std::shared_ptr<const UIImage> m_image;
    std::shared_ptr<UIView> m_customView;
    std::shared_ptr<UIView> m_barView;
    std::shared_ptr<UIColor> m_tintColor;
    Action m_action;
    UIBarButtonItemStyle m_style { UIBarButtonItemStyle::Plain };
    UIBarButtonSystemItem m_systemItem { UIBarButtonSystemItem::None };
    CGFloat m_width { 0 };
    std::int32_t m_tag { 0 };
    bool m_enabled { true };
};

// What a screen shows on the navigation bar while it is on top.
struct UINavigationItem {
    std::string title;
    std::shared_ptr<UIView> titleView;
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem;
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem;
    std::shared_ptr<UIBarButtonItem> backBarButtonItem;
    bool hidesBackButton { false };
};

}
