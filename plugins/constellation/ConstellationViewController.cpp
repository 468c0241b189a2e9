/*
 * Shows the stored people in a table with an extra last row for adding, and opens the editor for
 * the row tapped. loadView builds the views, viewDidLoad styles them and connects the table to
 * this object, and viewWillAppear reads the people anew, fits the table to them and reloads it.
 * Row count, cell content and taps go by m_constellationArr: an index below its size is a person,
 * the index equal to it is the adding row. As the list is read again at each appearance, the
 * editor need not report its changes back.
 */
#include "plugins/constellation/ConstellationViewController.h"

#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/constellation/ConstellationHeader.h"
#include "plugins/constellation/ConstellationSettingViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"

namespace daymark {

namespace {

constexpr CGFloat kHeaderHeight = 44;
constexpr CGFloat kTableTop = 60;
// Tags of the cell's own views.
constexpr int kNameTag = 1;
// Tags start at 1 because 0 is what a view has by default, and a search for 0 would find the
// content view itself.
constexpr int kSignTag = 2;
constexpr int kAccessoryTag = 3;

std::shared_ptr<UILabel> cellLabel(CGRect frame, int tag)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setTag(tag);
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

}

// The table is given plain pointers to this object and can outlive it, as the view tree and the
// tableVw accessor share it. Clearing them stops calls into a destroyed screen; the table is null
// if the view was never loaded.
ConstellationViewController::~ConstellationViewController()
{
    if (m_tableVw) {
        m_tableVw->setDataSource(nullptr);
        m_tableVw->setDelegate(nullptr);
    }
}

void ConstellationViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<ConstellationViewController>(); });
}

void ConstellationViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    auto header = ConstellationHeader::add(*root, kHeaderHeight, "星座管理", this, [this] { back(); });
    m_headerVw = header.view;
    m_titleLabel = header.titleLabel;
    m_backButton = header.backButton;

    // Added before the table so that it lies beneath it. It carries the shadow because a table
    // clips what it draws to its own bounds, which would cut off a shadow of its own.
    m_shadowVw = std::make_shared<UIView>(CGRectMake(10, kTableTop, 300, kRowHeight));
    m_shadowVw->setBackgroundColor(UIColor::whiteColor());
    root->addSubview(m_shadowVw);
    m_tableVw = std::make_shared<UITableView>(CGRectMake(10, kTableTop, 300, kRowHeight));
    root->addSubview(m_tableVw);
}

void ConstellationViewController::viewDidLoad()
{
    m_headerVw->setBackgroundColor(
        UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_header_bg.jpg")));
    view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_bg.jpg")));
    m_tableVw->setSeparatorColor(UIColor::whiteColor());
    m_tableVw->setBackgroundColor(
        UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_table_cell_bg.jpg")));
    m_tableVw->layer().setBorderWidth(2);
    m_tableVw->layer().setBorderColor(UIColor::whiteColor()->CGColor());
    m_tableVw->setRowHeight(kRowHeight);
    m_tableVw->setDataSource(this);
    m_tableVw->setDelegate(this);
    CALayer& shadow = m_shadowVw->layer();
    shadow.setShadowColor(UIColor::lightGrayColor()->CGColor());
    shadow.setShadowOffset(CGSizeMake(0.5, 1));
    shadow.setShadowOpacity(1);
    shadow.setShadowRadius(1);
    shadow.setShouldRasterize(true);
}

void ConstellationViewController::viewWillAppear(bool)
{
    // The order matters: the resizing and the reload both read the array filled here.
    m_constellationArr = PluginDataManager::defaultManager().listAllConstellations();
    reSizeTableVw();
    m_tableVw->reloadData();
}

void ConstellationViewController::reSizeTableVw()
{
    // One row more than there are people, for adding. Seven people need 8 * 40 = 320, which fits;
    // eight need 360, above 347, so the table gets 348 and scrolls, with the ninth row partly
    // visible.
    const CGFloat needed = kRowHeight * static_cast<CGFloat>(m_constellationArr.size() + 1);
    CGRect frame = m_tableVw->frame();
    const bool fits = needed <= kFittingLimit;
    frame.size.height = fits ? needed : kScrollingHeight;
    m_tableVw->setFrame(frame);
    m_tableVw->setScrollEnabled(!fits);
    m_shadowVw->setFrame(frame);
}

void ConstellationViewController::back()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // With nobody left the fortune pages below have nothing to show.
    if (m_constellationArr.empty())
        navigation->popToRootViewControllerAnimated(true);
    else
        navigation->popViewControllerAnimated(true);
}

int ConstellationViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_constellationArr.size()) + 1;
}

CGFloat ConstellationViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> ConstellationViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
        // The name spans 10 to 205, where the sign begins. The 12-point accessory sits 14 from the
        // top, which centres it in the 40-point row.
        auto name = cellLabel(CGRectMake(10, 0, 195, kRowHeight), kNameTag);
        name->setLineBreakMode(UILineBreakMode::TailTruncation);
        cell->contentView()->addSubview(name);
        cell->contentView()->addSubview(cellLabel(CGRectMake(205, 0, 70, kRowHeight), kSignTag));
        auto accessory = std::make_shared<UIImageView>(CGRectMake(263, 14, 12, 12));
        accessory->setTag(kAccessoryTag);
        cell->contentView()->addSubview(accessory);
    }
    auto name = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kNameTag));
    auto sign = std::dynamic_pointer_cast<UILabel>(cell->contentView()->viewWithTag(kSignTag));
    auto accessory = std::dynamic_pointer_cast<UIImageView>(cell->contentView()->viewWithTag(kAccessoryTag));
    // A reused cell may have served the other kind of row, so both branches below set the
    // background, both texts and the image; leaving one out would show a stale value.
    const auto row = static_cast<std::size_t>(indexPath.row);
    if (row < m_constellationArr.size()) {
        const Constellation& person = *m_constellationArr[row];
        cell->setBackgroundColor(UIColor::clearColor());
        name->setText(formatString("%@的星座", person.name.value_or("")));
        // A person without a sign, or with a key that is not in the table, gets an empty text;
        // "shizi" gives "狮子座".
        const StarSign* star = person.xingzuo ? StarSign::withKey(*person.xingzuo) : nullptr;
        sign->setText(star ? star->name : "");
        accessory->setImage(UIImage::imageNamed("constellation_accessory.png"));
    } else {
        cell->setBackgroundColor(
            UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_table_cell_bg_h.jpg")));
        name->setText("添加Ta的星座");
        sign->setText("");
        accessory->setImage(UIImage::imageNamed("constellation_accessory_add.png"));
    }
    return cell;
}

void ConstellationViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    auto editor = std::make_shared<ConstellationSettingViewController>();
    const auto row = static_cast<std::size_t>(indexPath.row);
    // The adding row hands over no person, so the editor makes a new one. This has to happen
    // before the push, which brings up the editor's view.
    if (row < m_constellationArr.size())
        editor->setCon(m_constellationArr[row]);
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (auto* navigation = navigationController())
        navigation->pushViewController(editor, true);
}

}
