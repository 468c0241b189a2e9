/*
 * Lets the user type a location or pick one from a table, and writes the field's text into the
 * schedule on confirm. The table switches between two lists: the usual locations, read once when
 * the view loads, and the matches that locationFldDidChanged rebuilds on each edit. The row
 * callbacks go through shownLocations, so count, cells and taps agree on the list in use. The
 * location to edit has to be set before the view loads, because it is copied into the field just
 * then.
 */
#include "editor/LocationSetViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/AddViewController.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

constexpr CGFloat kScreenHeight = 460;
constexpr CGFloat kFieldAreaTop = NavHeaderView::height;
constexpr CGFloat kFieldAreaHeight = 50;
constexpr CGFloat kSectionHeight = 20;
// The field area and the section strip are stacked under the header, so the table starts 50 + 20 =
// 70 below it and takes the rest of the screen.
constexpr CGFloat kTableTop = kFieldAreaTop + kFieldAreaHeight + kSectionHeight;

}

// The field and the table are shared objects that may outlive this screen, and they were given
// this as delegate or data source. Both are null if the view was never loaded, hence the checks.
LocationSetViewController::~LocationSetViewController()
{
    if (m_locationFld)
        m_locationFld->setDelegate(nullptr);
    if (navTableVw()) {
        navTableVw()->setDataSource(nullptr);
        navTableVw()->setDelegate(nullptr);
    }
}

// Has to run before the screen is asked for by name. The factory makes a new controller on every
// call.
void LocationSetViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "LocationSetViewController", [] { return std::make_shared<LocationSetViewController>(); });
}

void LocationSetViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);

    m_textFldBg = std::make_shared<UIImageView>(CGRectMake(0, kFieldAreaTop, 320, kFieldAreaHeight));
    root->addSubview(m_textFldBg);
    m_locationFld = std::make_shared<UITextField>(CGRectMake(15, kFieldAreaTop + 10, 290, 30));
    m_locationFld->setFont(UIFont::systemFontOfSize(16));
    root->addSubview(m_locationFld);

    m_sectionBg = std::make_shared<UIImageView>(CGRectMake(0, kFieldAreaTop + kFieldAreaHeight, 320, kSectionHeight));
    root->addSubview(m_sectionBg);
    m_usualLbl = std::make_shared<UILabel>(CGRectMake(10, kFieldAreaTop + kFieldAreaHeight, 300, kSectionHeight));
    m_usualLbl->setFont(UIFont::boldSystemFontOfSize(13));
    m_usualLbl->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_usualLbl);

    auto table = std::make_shared<UITableView>(CGRectMake(0, kTableTop, 320, kScreenHeight - kTableTop));
    table->setDataSource(this);
    table->setDelegate(this);
    root->addSubview(table);
    // Hands the table to the base class; the rest of this class, the destructor included, reaches
    // it through navTableVw.
    setNavTableVw(table);
}

void LocationSetViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Set location", ""));
    if (auto header = headerVw())
        header->backBtn()->setHidden(!bSaveCancelModel());
    navTableVw()->setBackgroundColor(UIColor::whiteColor());
    navTableVw()->setSeparatorColor(SkinManager::listViewSepColor());

    // The callbacks receive the controller as its base type. The casts hold because the controller
    // passed in is this one.
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<LocationSetViewController&>(self).confirmLocation(); },
        [](UIViewController& self) { static_cast<LocationSetViewController&>(self).cancel(); });
    m_navRightVw = buttons.navRightVw;
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;

    m_textFldBg->setImage(SkinManager::skinImage("Background/location_textfield_bg.png"));
    m_sectionBg->setImage(SkinManager::skinImage("Background/table_section_bg_20.png"));
    m_locationFld->setPlaceholder(NSLocalizedString("Please input location", ""));
    m_locationFld->returnKeyType = UIReturnKeyType::Done;
    m_locationFld->setDelegate(this);
    // The handler holds the screen weakly, so an edit event from a field that outlives the screen
    // does nothing, and holding the field does not keep the screen alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_locationFld->addTarget(this, [weak](UIControl&) {
        if (auto self = std::static_pointer_cast<LocationSetViewController>(weak.lock()))
            self->locationFldDidChanged();
    }, UIControlEventEditingChanged);
    m_locationFld->setText(m_locationStr);
    m_usualLbl->setText(NSLocalizedString("Usual location", ""));
    m_usualLbl->setTextColor(SkinManager::mainTextColor());

    // Without an app delegate or a calendar manager the list is empty and the screen still works
    // as a plain text field.
    auto* app = DaymarkAppDelegate::shared();
    m_usualLocationArr = app && app->calendarManager() ? app->calendarManager()->findAllScheduleLocationList()
                                                       : std::vector<std::string> {};
    m_filteredLocationArr.clear();
    // A field handed in with text lists its matches from the start.
    locationFldDidChanged();
}

// The choice depends on the field's text, not on whether anything matched: text without a match
// shows an empty table. The result refers to a member, so rows taken from it do not survive the
// next filter run.
const std::vector<std::string>& LocationSetViewController::shownLocations() const
{
    return m_locationFld && !m_locationFld->text().empty() ? m_filteredLocationArr : m_usualLocationArr;
}

// A plain, case-sensitive substring test that keeps the order of the usual list. With "Home" and
// "Home office" as usual locations, typing "office" keeps the second and "home" keeps neither.
void LocationSetViewController::locationFldDidChanged()
{
    const std::string& typed = m_locationFld->text();
    m_filteredLocationArr.clear();
    for (const auto& location : m_usualLocationArr) {
        if (location.find(typed) != std::string::npos)
            m_filteredLocationArr.push_back(location);
    }
    navTableVw()->reloadData();
}

int LocationSetViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(shownLocations().size());
}

std::shared_ptr<UITableViewCell> LocationSetViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, kCellID);
    const auto& rows = shownLocations();
    auto row = static_cast<std::size_t>(indexPath.row);
    // A row past the end of the list gives a blank cell instead of reading out of range.
    cell->textLabel()->setText(row < rows.size() ? rows[row] : std::string {});
    cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    cell->textLabel()->setTextColor(SkinManager::mainTextColor());
    return cell;
}

void LocationSetViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    const auto& rows = shownLocations();
    auto row = static_cast<std::size_t>(indexPath.row);
    if (row < rows.size()) {
        // A copy: the filter below rebuilds the list the row came from.
        std::string picked = rows[row];
        m_locationFld->setText(picked);
        // Called directly, so the table does not depend on setText raising an edit event. Picking
        // "Home" leaves the rows that contain it, such as "Home" and "Home office".
        locationFldDidChanged();
    }
    m_locationFld->resignFirstResponder();
    tableView.deselectRowAtIndexPath(indexPath, true);
}

// The return key just closes the keyboard; saving takes the confirm button.
bool LocationSetViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

// What counts is the field's text at this moment, whether typed or picked. It is passed on as it
// stands, neither trimmed nor checked for being empty.
void LocationSetViewController::confirmLocation()
{
    confirmIntoEditor(*this, [&](Schedule& schedule) { schedule.location = m_locationFld->text(); });
}

// Leaves without touching the schedule, so the edited text is dropped with the screen.
void LocationSetViewController::cancel() { back(nullptr); }

}
