/*
 * Builds, lays out and paints one row of a table. Most setters only store a value and ask for
 * layout; layoutSubviews then works out from the stored state which editing controls exist,
 * whether they are attached and how much width is left for the content. The separator and the
 * built-in accessory marks are not views but are painted by drawRect. Taps on the editing and
 * delete buttons and drags on the grip go to the table, found through the superview, so they do
 * nothing while the cell is not directly inside one.
 */
#include "platform/ui/UITableViewCell.h"

#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITouch.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kMargin = 10;
constexpr CGFloat kAccessoryMarkWidth = 20;
// Must hold the round editing button, which layoutSubviews puts at x 5 with a width of 22, so it
// ends at 27, short of the content at 32.
constexpr CGFloat kEditingIndent = 32;
constexpr CGFloat kReorderWidth = 40;
constexpr CGFloat kDeleteButtonWidth = 64;

// The grip at the right of a row that can move while editing; its touches
// drag the row.
class ReorderControl : public UIView {
public:
    // Keeps a plain reference to the cell that makes it, so the control must not be used after
    // that cell is gone.
    explicit ReorderControl(UITableViewCell& cell) : m_cell(cell) { }

    void drawRect(const CGRect&) override
    {
        GraphicsContext* c = UIGraphicsGetCurrentContext();
        c->setStrokeColorWithColor(UIColor::grayColor());
        c->setLineWidth(2);
        CGRect b = bounds();
        for (int i = -1; i <= 1; ++i) {
            CGFloat y = CGRectGetMidY(b) + i * 5;
            c->moveToPoint(b.origin.x + 10, y);
            c->addLineToPoint(CGRectGetMaxX(b) - 10, y);
        }
        c->strokePath();
    }
    void touchesBegan(const UITouchSet& t, UIEvent*) override { send(UITouchPhase::Began, t); }
    void touchesMoved(const UITouchSet& t, UIEvent*) override { send(UITouchPhase::Moved, t); }
    void touchesEnded(const UITouchSet& t, UIEvent*) override { send(UITouchPhase::Ended, t); }
    void touchesCancelled(const UITouchSet& t, UIEvent*) override { send(UITouchPhase::Cancelled, t); }

private:
    // Hands the first touch to the table, converted to the table's own coordinates as reorderTouch
    // expects. Without a table as direct parent, or with an empty set, nothing is sent.
    void send(UITouchPhase phase, const UITouchSet& touches)
    {
        if (auto* table = dynamic_cast<UITableView*>(m_cell.superview()); table && !touches.empty())
            table->reorderTouch(m_cell, phase, touches.front()->locationInView(table));
    }
    UITableViewCell& m_cell;
};

// Every style but Gray yields the blue, None included; applyHighlight keeps a None cell from ever
// being lit, so the colour does not show there.
std::shared_ptr<UIColor> selectionColor(UITableViewCellSelectionStyle style)
{
    return style == UITableViewCellSelectionStyle::Gray ? UIColor::colorWithWhite(0.75, 1)
                                                        : UIColor::colorWithRed(0.02, 0.44, 0.91, 1);
}

}

UITableViewCell::UITableViewCell(UITableViewCellStyle style, const std::string& reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, 44))
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
{
    setBackgroundColor(UIColor::whiteColor());
    m_contentView = std::make_shared<UIView>(bounds());
    // The content view is not opaque and the labels have clear backgrounds, so that the background
    // views lying behind them show through.
    m_contentView->setOpaque(false);
    addSubview(m_contentView);
    m_textLabel = std::make_shared<UILabel>();
    m_textLabel->setBackgroundColor(UIColor::clearColor());
    m_textLabel->setHighlightedTextColor(UIColor::whiteColor());
    m_textLabel->setFont(UIFont::boldSystemFontOfSize(style == UITableViewCellStyle::Value2 ? 12 : 18));
    m_contentView->addSubview(m_textLabel);
    // A Default cell has no detail label, so m_detailTextLabel stays null; code shared by all
    // styles must test it before use.
    if (style != UITableViewCellStyle::Default) {
        m_detailTextLabel = std::make_shared<UILabel>();
        m_detailTextLabel->setBackgroundColor(UIColor::clearColor());
        m_detailTextLabel->setHighlightedTextColor(UIColor::whiteColor());
        bool small = style == UITableViewCellStyle::Subtitle;
        m_detailTextLabel->setFont(UIFont::systemFontOfSize(small ? 14 : 17));
        m_detailTextLabel->setTextColor(style == UITableViewCellStyle::Value1 ? UIColor::colorWithRed(0.22, 0.33, 0.53, 1)
                                                                              : UIColor::grayColor());
        if (style == UITableViewCellStyle::Value1)
            m_detailTextLabel->setTextAlignment(UITextAlignment::Right);
        m_contentView->addSubview(m_detailTextLabel);
    }
    if (style == UITableViewCellStyle::Value2) {
        m_textLabel->setTextColor(UIColor::colorWithRed(0.32, 0.4, 0.57, 1));
        m_textLabel->setTextAlignment(UITextAlignment::Right);
    }
}

UITableViewCell::~UITableViewCell() = default;

// Made on the first call, so even just asking for it adds a view. Until it has an image,
// layoutSubviews gives it an empty frame and the text keeps its usual left edge.
const std::shared_ptr<UIImageView>& UITableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = std::make_shared<UIImageView>();
        m_contentView->addSubview(m_imageView);
        setNeedsLayout();
    }
    return m_imageView;
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type)
{
    m_accessoryType = type;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view)
{
    if (m_accessoryView == view)
        return;
    // The old view has to leave the cell before the pointer is replaced, or it would stay on
    // screen with nothing here to remove it. Passing null just removes it.
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
}

void UITableViewCell::setSelectionStyle(UITableViewCellSelectionStyle style)
{
    m_selectionStyle = style;
    // Only the background made by applyHighlight is recoloured; one given through
    // setSelectedBackgroundView keeps its own colour.
    if (m_defaultSelectedBackground && m_selectedBackgroundView)
        m_selectedBackgroundView->setBackgroundColor(selectionColor(style));
    applyHighlight();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 puts it behind everything else, including the selected background, which goes in
    // just below the content view.
    if (m_backgroundView)
        insertSubviewAtIndex(m_backgroundView, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view)
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    // Marks the view as the caller's, so later style changes leave its colour alone. After a null
    // view, applyHighlight makes a default one again the next time the cell is lit, and sets the
    // flag back.
    m_defaultSelectedBackground = false;
    applyHighlight();
}

void UITableViewCell::setSelected(bool selected, bool)
{
    m_selected = selected;
    applyHighlight();
}

void UITableViewCell::setHighlighted(bool highlighted, bool)
{
    m_highlighted = highlighted;
    applyHighlight();
}

// Brings the background, labels and image in line with the selected and highlighted flags; either
// one lights the cell unless the selection style is None. The default background is made only when
// first needed. When the cell goes dark the view is detached but kept for the next time.
void UITableViewCell::applyHighlight()
{
    bool lit = (m_selected || m_highlighted) && m_selectionStyle != UITableViewCellSelectionStyle::None;
    if (lit && !m_selectedBackgroundView) {
        m_selectedBackgroundView = std::make_shared<UIView>();
        m_selectedBackgroundView->setBackgroundColor(selectionColor(m_selectionStyle));
        m_defaultSelectedBackground = true;
    }
    if (m_selectedBackgroundView) {
        if (lit && m_selectedBackgroundView->superview() != this)
            insertSubviewBelowSubview(m_selectedBackgroundView, m_contentView.get());
        else if (!lit)
            m_selectedBackgroundView->removeFromSuperview();
    }
    m_textLabel->setHighlighted(lit);
    if (m_detailTextLabel)
        m_detailTextLabel->setHighlighted(lit);
    if (m_imageView)
        m_imageView->setHighlighted(lit);
    setNeedsLayout();
}

void UITableViewCell::setEditing(bool editing, bool)
{
    // A call with the current value changes nothing, so it also leaves a delete button that is
    // showing in place.
    if (editing == m_editing)
        return;
    m_editing = editing;
    if (!editing)
        hideDeleteConfirmation();
    setNeedsLayout();
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle style)
{
    m_editingStyle = style;
    setNeedsLayout();
}

void UITableViewCell::setShowsReorderControl(bool shows)
{
    m_showsReorderControl = shows;
    setNeedsLayout();
}

// A null colour selects the light grey in drawRect. The style affects layout too, since a
// separator takes one point from the height of the content.
void UITableViewCell::setSeparator(UITableViewCellSeparatorStyle style, std::shared_ptr<UIColor> color)
{
    m_separatorStyle = style;
    m_separatorColor = std::move(color);
    setNeedsLayout();
}

UITableView* UITableViewCell::tableView() const { return dynamic_cast<UITableView*>(superview()); }

void UITableViewCell::showDeleteConfirmation(const std::string& title)
{
    if (!m_deleteButton) {
        m_deleteButton = std::make_shared<UIButton>();
        m_deleteButton->setBackgroundColor(UIColor::colorWithRed(0.85, 0.1, 0.1, 1));
        m_deleteButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_deleteButton->layer().setCornerRadius(4);
        // The callback holds a bare pointer to the cell, which keeps the button in m_deleteButton.
        // The table is looked up at the tap, not when the button is made, because the cell may
        // have changed parents in between.
        m_deleteButton->addTarget(this, [this](UIControl&) {
            if (auto* table = tableView())
                table->deleteConfirmed(*this);
        }, UIControlEventTouchUpInside);
    }
    m_deleteButton->setTitle(title, UIControlStateNormal);
    // Being a subview of the cell is what counts as showing: layoutSubviews tests the button's
    // superview and keeps no separate flag.
    addSubview(m_deleteButton);
    setNeedsLayout();
}

void UITableViewCell::hideDeleteConfirmation()
{
    if (m_deleteButton)
        m_deleteButton->removeFromSuperview();
    setNeedsLayout();
}

// Clears selection, highlight and the delete button only. Text, image, accessory and editing state
// stay from the previous row, so whoever fills the cell again must set them. The flags are cleared
// first because applyHighlight reads them.
void UITableViewCell::prepareForReuse()
{
    m_selected = false;
    m_highlighted = false;
    hideDeleteConfirmation();
    applyHighlight();
}

CGFloat UITableViewCell::accessoryWidth() const
{
    // An accessory view wins over the accessory type: a view 30 wide takes 40 with its margin, a
    // built-in mark takes 30.
    if (m_accessoryView)
        return m_accessoryView->frame().size.width + kMargin;
    return m_accessoryType == UITableViewCellAccessoryType::None ? 0 : kAccessoryMarkWidth + kMargin;
}

void UITableViewCell::layoutSubviews()
{
    CGRect b = bounds();
    CGFloat line = m_separatorStyle == UITableViewCellSeparatorStyle::None ? 0 : 1;
    bool deleting = m_deleteButton && m_deleteButton->superview() == this;
    CGFloat left = m_editing && m_editingStyle != UITableViewCellEditingStyle::None ? kEditingIndent : 0;
    // While editing, the accessory gets no room, since it is neither shown nor drawn then; only
    // the grip takes space on the right.
    CGFloat right = m_editing ? (m_showsReorderControl ? kReorderWidth : 0) : accessoryWidth();
    // The larger of the two widths is used, not their sum. In a 320 wide cell with the editing
    // button, grip and delete button, right is max(40, 74) = 74 and the content is 320 - 32 - 74 =
    // 214 wide.
    if (deleting)
        right = std::max(right, kDeleteButtonWidth + kMargin);
    CGFloat height = std::max<CGFloat>(0, b.size.height - line);
    m_contentView->setFrame(CGRectMake(left, 0, std::max<CGFloat>(0, b.size.width - left - right), height));
    if (m_backgroundView)
        m_backgroundView->setFrame(b);
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(b);

    // The editing controls.
    bool minus = m_editing && m_editingStyle != UITableViewCellEditingStyle::None;
    // Serves inserting as well as deleting, despite the flag's name. It is made the first time it
    // is needed and afterwards only attached and detached.
    if (minus && !m_editingControl) {
        m_editingControl = std::make_shared<UIButton>();
        m_editingControl->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_editingControl->layer().setCornerRadius(11);
        m_editingControl->addTarget(this, [this](UIControl&) {
            if (auto* table = tableView())
                table->editingControlTapped(*this);
        }, UIControlEventTouchUpInside);
    }
    if (m_editingControl) {
        bool insert = m_editingStyle == UITableViewCellEditingStyle::Insert;
        // Title and colour are set on each pass because the editing style can change during the
        // life of the cell.
        m_editingControl->setTitle(insert ? "+" : "−", UIControlStateNormal);
        m_editingControl->setBackgroundColor(insert ? UIColor::colorWithRed(0.2, 0.7, 0.2, 1) : UIColor::colorWithRed(0.85, 0.1, 0.1, 1));
        if (minus && m_editingControl->superview() != this)
            addSubview(m_editingControl);
        else if (!minus)
            m_editingControl->removeFromSuperview();
        m_editingControl->setFrame(CGRectMake(5, (height - 22) / 2, 22, 22));
    }
    bool grip = m_editing && m_showsReorderControl;
    if (grip && !m_reorderControl)
        m_reorderControl = std::make_shared<ReorderControl>(*this);
    if (m_reorderControl) {
        if (grip && m_reorderControl->superview() != this)
            addSubview(m_reorderControl);
        else if (!grip)
            m_reorderControl->removeFromSuperview();
        m_reorderControl->setFrame(CGRectMake(b.size.width - kReorderWidth, 0, kReorderWidth, height));
    }
    if (deleting)
        m_deleteButton->setFrame(CGRectMake(b.size.width - kDeleteButtonWidth - kMargin, (height - 30) / 2, kDeleteButtonWidth, 30));
    if (m_accessoryView) {
        // Hidden rather than removed, so it comes back by itself on the first layout after editing
        // and delete confirmation end.
        m_accessoryView->setHidden(m_editing || deleting);
        CGSize size = m_accessoryView->frame().size;
        m_accessoryView->setFrame(CGRectMake(b.size.width - kMargin - size.width, (height - size.height) / 2, size.width, size.height));
    }

    // The parts of the content.
    CGRect content = m_contentView->bounds();
    CGFloat x = kMargin;
    // The image keeps its natural size and is centred vertically. One 29 wide moves the start of
    // the text from 10 to 10 + 29 + 10 = 49.
    if (m_imageView && m_imageView->image()) {
        CGSize size = m_imageView->image()->size();
        m_imageView->setFrame(CGRectMake(kMargin, (content.size.height - size.height) / 2, size.width, size.height));
        x = CGRectGetMaxX(m_imageView->frame()) + kMargin;
    } else if (m_imageView) {
        m_imageView->setFrame(CGRectZero);
    }
    CGFloat width = std::max<CGFloat>(0, content.size.width - x - kMargin);
    switch (m_style) {
    case UITableViewCellStyle::Default:
        m_textLabel->setFrame(CGRectMake(x, 0, width, content.size.height));
        break;
    case UITableViewCellStyle::Value1: {
        // A title too long for the row gives way to the value (up to half
        // the row), which is often what the row is read for; it ends
        // with its ellipsis at the value.
        const CGFloat detail = m_detailTextLabel->text().empty()
            ? 0
            : std::min(width / 2, m_detailTextLabel->sizeThatFits({ width, content.size.height }).width + kMargin);
        // With width 270 and a value that needs 60, detail is min(135, 70) = 70, so a title that
        // wants 240 is cut to 200. An empty value reserves nothing, and the title may use all 270.
        CGFloat textWidth = std::min(width - detail, m_textLabel->sizeThatFits({ width, content.size.height }).width);
        m_textLabel->setFrame(CGRectMake(x, 0, textWidth, content.size.height));
        CGFloat detailX = x + textWidth + kMargin;
        // The value gets all that remains, here 280 - 220 = 60. The clamp matters when the title
        // fills the row, as detailX then lies a margin beyond the right edge and the width would
        // be -10.
        m_detailTextLabel->setFrame(CGRectMake(detailX, 0, std::max<CGFloat>(0, x + width - detailX), content.size.height));
        break;
    }
    case UITableViewCellStyle::Value2: {
        // A fixed title column lines the values up from row to row: without an image they start at
        // 10 + 67 + 6 = 83.
        CGFloat titleWidth = std::min<CGFloat>(67, width);
        m_textLabel->setFrame(CGRectMake(x, 0, titleWidth, content.size.height));
        CGFloat detailX = x + titleWidth + 6;
        m_detailTextLabel->setFrame(CGRectMake(detailX, 0, std::max<CGFloat>(0, x + width - detailX), content.size.height));
        break;
    }
    case UITableViewCellStyle::Subtitle: {
        CGFloat half = content.size.height / 2;
        bool detail = !m_detailTextLabel->text().empty();
        // With content 43 high, half is 21.5: the title spans 1.5 to 23.5 and the detail 23.5 to
        // 41.5. Without detail text the title takes the full height and is centred alone.
        m_textLabel->setFrame(CGRectMake(x, detail ? half - 22 + 2 : 0, width, detail ? 22 : content.size.height));
        m_detailTextLabel->setFrame(CGRectMake(x, half + 2, width, detail ? 18 : 0));
        break;
    }
    }
}

void UITableViewCell::drawRect(const CGRect&)
{
    GraphicsContext* c = UIGraphicsGetCurrentContext();
    if (!c)
        return;
    CGRect b = bounds();
    // The same condition as in applyHighlight; the two must stay in step, or the mark's colour
    // would not match the labels.
    bool lit = (m_selected || m_highlighted) && m_selectionStyle != UITableViewCellSelectionStyle::None;
    if (!m_accessoryView && !m_editing && m_accessoryType != UITableViewCellAccessoryType::None) {
        // Centres the mark in the space accessoryWidth reserves: at width 320 that space is 290 to
        // 320, and cx is 300.
        CGFloat cx = b.size.width - kMargin - kAccessoryMarkWidth / 2;
        CGFloat cy = (b.size.height - 1) / 2;
        c->saveGState();
        c->setLineWidth(3);
        switch (m_accessoryType) {
        case UITableViewCellAccessoryType::Checkmark:
            c->setStrokeColorWithColor(lit ? UIColor::whiteColor() : UIColor::colorWithRed(0.2, 0.3, 0.5, 1));
            c->moveToPoint(cx - 7, cy);
            c->addLineToPoint(cx - 2, cy + 6);
            c->addLineToPoint(cx + 7, cy - 7);
            break;
        // Both types draw the same chevron; this cell gives the button type no touch handling of
        // its own.
        case UITableViewCellAccessoryType::DetailDisclosureButton:
        case UITableViewCellAccessoryType::DisclosureIndicator:
            c->setStrokeColorWithColor(lit ? UIColor::whiteColor() : UIColor::grayColor());
            c->moveToPoint(cx - 3, cy - 6);
            c->addLineToPoint(cx + 3, cy);
            c->addLineToPoint(cx - 3, cy + 6);
            break;
        case UITableViewCellAccessoryType::None:
            break;
        }
        c->strokePath();
        c->restoreGState();
    }
    if (m_separatorStyle != UITableViewCellSeparatorStyle::None) {
        c->setFillColorWithColor(m_separatorColor ? m_separatorColor : UIColor::colorWithWhite(0.88, 1));
        // Fills the bottom point of the cell, which layoutSubviews keeps free of content by taking
        // one off the height.
        c->fillRect(CGRectMake(0, b.size.height - 1, b.size.width, 1));
    }
}

}
