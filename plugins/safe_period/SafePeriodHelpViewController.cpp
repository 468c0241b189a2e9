/*
 * Lists the tracker's marks in a table and lets the user choose the picture for each. One static
 * table supplies captions, defaults keys and options, and a mark's position in it is its row
 * number everywhere: it travels as the tag of the tapped control and of the radio group until the
 * choice is stored. A chooser lies on a dimming button held in m_dimBackground, and that pointer
 * being set is what marks a chooser as open. Closing it stores the choice, reloads the table and
 * clears the pointer.
 */
#include "plugins/safe_period/SafePeriodHelpViewController.h"

#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"

#include <cmath>

namespace daymark {

// Built once, on the first call. The order matters, because kMenstrualRow, kSafeRow and
// kFertileRow index into it. Each fallback must also appear among its mark's options, since the
// chooser preselects it by name. Another mark needs a larger array size here and in the header,
// and a higher row count in the table method.
const std::array<SafePeriodHelpViewController::Mark, 6>& SafePeriodHelpViewController::marks()
{
    static const std::array<Mark, 6> all { {
        { { { 10, 10 }, { 17, 24 } }, "月经期", "sp_mestrual",
            { "sp_sanitary_towel.png", "sp_mestrual_icon_2.png", "sp_mestrual_icon_3.png" }, "sp_sanitary_towel.png" },
        { { { 10, 16 }, { 15, 12 } }, "同房日期", "sp_red_heart",
            { "sp_red_heart_1.png", "sp_red_heart_2.png", "sp_red_heart.png" }, "sp_red_heart.png" },
        { { { 8, 11 }, { 21, 21 } }, "预测安全期", "sp_safe_period",
            { "sp_safe_icon_lock.png", "sp_safe_icon_parachute.png", "sp_life_buoy.png" }, "sp_life_buoy.png" },
        { { { 10, 9 }, { 18, 26 } }, "预测受孕期", "sp_cyophoria",
            { "sp_cyophoria_icon_1.png", "sp_cyophoria_icon_2.png", "sp_cyophoria_icon_3.png",
                "sp_cyophoria_icon_4.png", "ovulation_period_icon.png" },
            "ovulation_period_icon.png" },
        { { { 8, 12 }, { 20, 19 } }, "预测排卵日", "sp_ovulation",
            { "sp_ovulation_green_leaf.png", "sp_ovulation_red_cherry.png", "sp_ovulation.png" }, "sp_ovulation.png" },
        { { { 10, 10 }, { 17, 24 } }, "预测月经期", "sp_predict_mestrual",
            { "sp_predict_mestrual.png", "sp_predict_mestrual_2.png", "sp_predict_mestrual_3.png" },
            "sp_predict_mestrual.png" },
    } };
    return all;
}

std::string SafePeriodHelpViewController::iconInUse(int row)
{
    // An unknown row gives an empty name.
    if (row < 0 || row >= int(marks().size()))
        return {};
    const Mark& mark = marks()[std::size_t(row)];
    // A name left by another version, or typed into the defaults, would
    // draw nothing: such a mark keeps its stock picture.
    if (const auto stored = NSUserDefaults::standardUserDefaults().stringForKey(mark.key)) {
        for (const char* option : mark.options) {
            // Compares the text, not the pointers, since the stored side is a std::string.
            if (*stored == option)
                return *stored;
        }
    }
    return mark.fallback;
}

SafePeriodHelpViewController::SafePeriodHelpViewController()
    : SafePeriodSettingsTableScreen("图示说明")
{
}

SafePeriodHelpViewController::~SafePeriodHelpViewController() = default;

void SafePeriodHelpViewController::registerScreen()
{
    // Only a factory is registered; a screen is made when the factory is called.
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodHelpViewController>(); });
}

// The sender's tag is taken as the row number; a call without a sender does nothing.
void SafePeriodHelpViewController::showSetting(UIControl* sender)
{
    if (sender)
        showChooser(sender->tag());
}

void SafePeriodHelpViewController::showChooser(int row)
{
    // A second chooser is refused while one is open. It would overwrite m_dimBackground and leave
    // the first on screen with nothing able to close it.
    if (row < 0 || row >= int(marks().size()) || m_dimBackground)
        return;
    const Mark& mark = marks()[row];
    auto group = std::make_shared<UIRadioGroup>();
    // dissMissModalView reads the row back from this tag to find the key to store under.
    group->setTag(row);
    group->layoutIconRadios(loadAllOptions(mark.options));
    const auto stored = NSUserDefaults::standardUserDefaults().stringForKey(mark.key);
    group->selectRadioWithIdentify(stored.value_or(mark.fallback));
    const CGRect bounds = view()->bounds();
    group->setCenter(CGPointMake(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2));
    showModalView(group);
}

std::vector<std::shared_ptr<IconRadioView>> SafePeriodHelpViewController::loadAllOptions(
    const std::vector<const char*>& imageNames)
{
    // The gap is a whole number, rounded down. Three options give (280 - 150) / 4 = 32, so options
    // 50 wide start at 32, 114 and 196; five give (280 - 250) / 6 = 5.
    const int gap = gapForOptions(int(imageNames.size()));
    std::vector<std::shared_ptr<IconRadioView>> options;
    CGFloat x = gap;
    for (const char* name : imageNames) {
        auto option = std::make_shared<IconRadioView>();
        CGRect frame = option->frame();
        frame.origin = CGPointMake(x, kOptionY);
        option->setFrame(frame);
        // This name is what gets stored if the option is selected when the chooser closes, so it
        // must be the exact image name from the mark's options.
        option->radioView()->key = name;
        option->imageView()->setImage(UIImage::imageNamed(name), UIControlStateNormal);
        options.push_back(option);
        // The step uses the option's real width, while the gap was worked out from kOptionWidth;
        // the two have to agree for the line to come out even.
        x = std::floor(x + frame.size.width + gap);
    }
    return options;
}

void SafePeriodHelpViewController::showModalView(const std::shared_ptr<UIView>& modal)
{
    m_dimBackground = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 480));
    m_dimBackground->setBackgroundColor(UIColor::colorWithRed(0, 0, 0, kDimAlpha));
    m_dimBackground->addSubview(modal);
    // This controller owns the dim button, so its action holds only a weak pointer; a strong one
    // would form a cycle for as long as the chooser is open.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_dimBackground->addTarget(this, [weak](UIControl& sender) {
        if (auto self = std::static_pointer_cast<SafePeriodHelpViewController>(weak.lock()))
            self->dissMissModalView(&sender);
    }, UIControlEventTouchUpInside);
    view()->addSubview(m_dimBackground);
}

// showModalView accepts any view, so the group is searched for by type. The result is null when
// nothing is open or the open view is no radio group.
std::shared_ptr<UIRadioGroup> SafePeriodHelpViewController::openGroup() const
{
    if (!m_dimBackground)
        return nullptr;
    for (const auto& view : m_dimBackground->subviews())
        if (auto group = std::dynamic_pointer_cast<UIRadioGroup>(view))
            return group;
    return nullptr;
}

void SafePeriodHelpViewController::dissMissModalView(UIControl*)
{
    if (!m_dimBackground)
        return;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Without a group, a selection or a valid row nothing is stored, yet the chooser still closes.
    if (auto group = openGroup()) {
        const int row = group->tag();
        if (group->selectedIconRadio() && row >= 0 && row < int(marks().size()))
            defaults.setObject(Value(group->selectedIconRadio()->radioView()->key), marks()[row].key);
    }
    defaults.synchronize();
    // Must follow the store, as the rebuilt rows read their pictures through iconInUse.
    helpMenusTableView()->reloadData();
    // Walks a copy of the list, because each removal changes the dim button's own subviews.
    for (const auto& inner : std::vector(m_dimBackground->subviews()))
        inner->removeFromSuperview();
    m_dimBackground->removeFromSuperview();
    // Clearing the pointer lets showChooser open again.
    m_dimBackground.reset();
}

// Has to match the size of marks(): a higher count would show bare rows, a lower one would hide
// marks.
int SafePeriodHelpViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 6; }
CGFloat SafePeriodHelpViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return 44; }

std::shared_ptr<UITableViewCell> SafePeriodHelpViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = emptiedCell(tableView, kCellId);
    const int row = indexPath.row;
    if (row < 0 || row >= int(marks().size()))
        return cell;
    const Mark& mark = marks()[row];
    auto& content = *cell->contentView();
    // Added first so that it lies beneath the caption, arrow and icon, which are drawn over it.
    content.addSubview(rowButton(row, 44));
    content.addSubview(captionLabel(CGRectMake(36, 10, 120, 24), mark.caption));
    auto arrow = std::make_shared<UIImageView>(UIImage::imageNamed("sp_show_more.png"));
    arrow->setFrame(CGRectMake(247, 15, 10, 15));
    content.addSubview(arrow);
    auto icon = std::make_shared<UIImageView>(UIImage::imageNamed(iconInUse(row)));
    icon->setFrame(mark.iconFrame);
    // The options differ in shape; each keeps its proportions in the frame.
    icon->setContentMode(UIViewContentMode::ScaleAspectFit);
    content.addSubview(icon);
    return cell;
}

void SafePeriodHelpViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // Clears the row's highlight, which would otherwise remain behind the chooser.
    tableView.deselectRowAtIndexPath(indexPath, true);
    showChooser(indexPath.row);
}

}
