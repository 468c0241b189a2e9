#pragma once

#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIButton;
class UIImageView;
class UILabel;
class UITableView;

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellSelectionStyle { None, Blue, Gray };
enum class UITableViewCellEditingStyle { None, Delete, Insert };
enum class UITableViewCellSeparatorStyle { None, SingleLine, SingleLineEtched };

// One row of a table. Its parts lie in the content view, which the cell
// narrows for the accessory on the right and, while editing, for the
// delete control on the left and the reorder control on the right. The
// selected background shows behind the content while the cell is
// highlighted or selected (unless the selection style is none), and the
// labels then take their highlighted colours.
//
// drawRect draws the accessory mark and the separator line; a subclass
// that draws more calls it first.
class UITableViewCell : public UIView {
public:
    UITableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier);
    ~UITableViewCell() override;

    UITableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }
    const std::shared_ptr<UILabel>& textLabel() const { return m_textLabel; }
    // None in the default style.
    const std::shared_ptr<UILabel>& detailTextLabel() const { return m_detailTextLabel; }
    // Made on first use.
    const std::shared_ptr<UIImageView>& imageView();

    UITableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    // Takes the place of the accessory mark.
    const std::shared_ptr<UIView>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<UIView> view);

    UITableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(UITableViewCellSelectionStyle style);
    const std::shared_ptr<UIView>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    // A default one in the selection style's colour is made when needed.
    const std::shared_ptr<UIView>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);

    bool isEditing() const { return m_editing; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    UITableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    bool showsReorderControl() const { return m_showsReorderControl; }
    void setShowsReorderControl(bool shows);
    // The confirmation button of a delete, when one is shown.
    const std::shared_ptr<UIButton>& deleteConfirmationButton() const { return m_deleteButton; }
    // The red control at the left while editing a deletable row.
    const std::shared_ptr<UIButton>& editingControl() const { return m_editingControl; }
    const std::shared_ptr<UIView>& reorderControl() const { return m_reorderControl; }

    // Called before the table hands the cell out again.
    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;

private:
    friend class UITableView;

    void applyHighlight();
    void setEditingStyle(UITableViewCellEditingStyle style);
    void setSeparator(UITableViewCellSeparatorStyle style, std::shared_ptr<UIColor> color);
    void showDeleteConfirmation(const std::string& title);
    void hideDeleteConfirmation();
    UITableView* tableView() const;
    CGFloat accessoryWidth() const;

    UITableViewCellStyle m_style { UITableViewCellStyle::Default };
    std::string m_reuseIdentifier;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UILabel> m_textLabel;
    std::shared_ptr<UILabel> m_detailTextLabel;
    std::shared_ptr<UIImageView> m_imageView;
    UITableViewCellAccessoryType m_accessoryType { UITableViewCellAccessoryType::None };
    std::shared_ptr<UIView> m_accessoryView;
    UITableViewCellSelectionStyle m_selectionStyle { UITableViewCellSelectionStyle::Blue };
    std::shared_ptr<UIView> m_backgroundView;
    std::shared_ptr<UIView> m_selectedBackgroundView;
    bool m_defaultSelectedBackground { false };
    bool m_selected { false };
    bool m_highlighted { false };
    bool m_editing { false };
    bool m_showsReorderControl { false };
    UITableViewCellEditingStyle m_editingStyle { UITableViewCellEditingStyle::None };
    UITableViewCellSeparatorStyle m_separatorStyle { UITableViewCellSeparatorStyle::None };
    std::shared_ptr<UIColor> m_separatorColor;
    std::shared_ptr<UIButton> m_editingControl;
    std::shared_ptr<UIButton> m_deleteButton;
    std::shared_ptr<UIView> m_reorderControl;
};

}
