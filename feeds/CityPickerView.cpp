/*
 * Lets the user pick a city, either on a two-column wheel in a sliding panel or from a table that
 * also shows the located city. The panel's owner sets the provinces first, then calls customInit,
 * which builds the views and restores the stored choice, and then animationShowPicker. Turning the
 * province column refills the city column; confirm writes the pair to the user defaults, tells the
 * delegate and leaves through cancel. The table screen instead listens to the shared locator and
 * stores the city that matches the reported place.
 */
#include "feeds/CityPickerView.h"

#include "feeds/FeedManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"

namespace daymark {

namespace {

std::shared_ptr<UIButton> toolbarButton(const char* title, CGRect frame)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    return button;
}

}

CityPickerView::CityPickerView() = default;

CityPickerView::~CityPickerView()
{
    // A removal scheduled by cancel may still be waiting, so it is dropped here. The wheel is
    // shared and could outlive the panel, hence its two pointers back to the panel are cleared as
    // well.
    cancelPreviousPerformRequests(this);
    if (m_pickerVw) {
        m_pickerVw->setDataSource(nullptr);
        m_pickerVw->setDelegate(nullptr);
    }
}

void CityPickerView::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "CityPickerView", [] { return std::make_shared<CityPickerView>(); });
}

void CityPickerView::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(UIColor::clearColor());
    setView(root);

    // The shade covers the whole screen; a tap on it cancels.
    m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, 320, kScreenHeight));
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    // The shade starts invisible; animationShowPicker brings it to 0.5 and cancel takes it back to
    // 0.
    m_maskBtn->setAlpha(0);
    m_maskBtn->addTarget(this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    root->addSubview(m_maskBtn);

    // Toolbar and wheel start just below the lower edge.
    m_toolbar = std::make_shared<UIView>(CGRectMake(0, kScreenHeight, 320, kToolbarHeight));
    // The toolbar's rose made deep enough for its white titles (4.5:1).
    m_toolbar->setBackgroundColor(UIColor::colorWithRed(190 / 255.0, 84 / 255.0, 99 / 255.0, 1));
    auto cancelBtn = toolbarButton("取消", CGRectMake(5, 5, 60, 34));
    cancelBtn->addTarget(this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    auto locateBtn = toolbarButton("定位", CGRectMake(130, 5, 60, 34));
    locateBtn->addTarget(this, [this](UIControl&) { autoLocate(); }, UIControlEventTouchUpInside);
    auto confirmBtn = toolbarButton("确定", CGRectMake(255, 5, 60, 34));
    confirmBtn->addTarget(this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    m_toolbar->addSubview(cancelBtn);
    m_toolbar->addSubview(locateBtn);
    m_toolbar->addSubview(confirmBtn);
    root->addSubview(m_toolbar);

    // The wheel starts at 460 + 44 = 504, right under the toolbar, so one common shift moves both
    // as a single block.
    m_pickerVw = std::make_shared<UIPickerView>(
        CGRectMake(0, kScreenHeight + kToolbarHeight, 320, UIPickerView::kDefaultHeight));
    m_pickerVw->setBackgroundColor(UIColor::whiteColor());
    m_pickerVw->setShowsSelectionIndicator(true);
    m_pickerVw->setClipsToBounds(true);
    m_pickerVw->setDataSource(this);
    m_pickerVw->setDelegate(this);
    root->addSubview(m_pickerVw);
}

void CityPickerView::customInit()
{
    // Asking for the view makes loadView run if it has not yet, and that creates the wheel used on
    // the next line.
    view();
    m_pickerVw->reloadAllComponents();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // With no stored city the second column stays empty, because m_hasCities is still false.
    if (defaults.objectForKey(LocationManager::selectedCityNameKey).isNil())
        return;
    const auto provinceId = defaults.integerForKey(LocationManager::selectedProvinceIdKey);
    const auto cityId = defaults.integerForKey(LocationManager::selectedCityIdKey);
    // The defaults hold ids, not row numbers, so the rows are searched for again and a reordered
    // list still restores the same choice. An unknown province id selects nothing; an unknown city
    // id still leaves the province selected with its cities loaded.
    for (std::size_t p = 0; p < m_provinceAry.size(); ++p) {
        if (m_provinceAry[p].provinceId != provinceId)
            continue;
        m_pickerVw->selectRow(static_cast<int>(p), 0, false);
        // Must come before the inner loop, which searches the list filled here. It is called by
        // hand because UIKit reports only the user's own turns of a wheel to the delegate.
        chooseProvince(p);
        for (std::size_t c = 0; c < m_citiesAry.size(); ++c) {
            if (m_citiesAry[c].cityId == cityId) {
                m_pickerVw->selectRow(static_cast<int>(c), 1, false);
                break;
            }
        }
        return;
    }
}

void CityPickerView::chooseProvince(std::size_t index)
{
    // at() throws for a bad index, so callers check the range first. The cities are copied, and
    // m_hasCities becomes true even for a province without cities: citiesAry() then returns an
    // empty list instead of null.
    m_citiesAry = m_provinceAry.at(index).citiesAry;
    m_hasCities = true;
    // The wheel asks for counts and titles again, so the reload has to follow the new list.
    m_pickerVw->reloadComponent(1);
}

// The shift is relative to the current frames; a negative value moves the parts up. Called inside
// an animation block, so the frame changes are animated.
void CityPickerView::slide(CGFloat by)
{
    for (const auto& part : { std::static_pointer_cast<UIView>(m_toolbar), std::static_pointer_cast<UIView>(m_pickerVw) }) {
        CGRect frame = part->frame();
        frame.origin.y += by;
        part->setFrame(frame);
    }
}

void CityPickerView::animationShowPicker()
{
    view();
    // With a wheel of height H the rise is 44 + H: the toolbar goes from 460 to 416 - H and the
    // wheel from 504 to 460 - H, which puts the wheel's lower edge exactly on 460.
    const CGFloat rise = m_toolbar->frame().size.height + m_pickerVw->frame().size.height;
    UIView::animateWithDuration(kSlideDuration, [this, rise] {
        m_maskBtn->setAlpha(0.5);
        slide(-rise);
    });
}

void CityPickerView::cancel()
{
    const CGFloat fall = m_toolbar->frame().size.height + m_pickerVw->frame().size.height;
    UIView::animateWithDuration(kSlideDuration, [this, fall] {
        m_maskBtn->setAlpha(0);
        slide(fall);
    });
    // The removal waits 0.4 seconds, longer than the 0.3 second slide, so the panel is not taken
    // away while it still moves. The weak pointer lets the panel die in between, and the delegate
    // is read when the call fires, not now.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    performAfterDelay(this, [weak] {
        auto self = std::static_pointer_cast<CityPickerView>(weak.lock());
        if (self && self->m_delegate)
            self->m_delegate->hidePickerVw();
    }, kRemoveDelay);
}

void CityPickerView::confirm()
{
    const int provinceRow = m_pickerVw->selectedRowInComponent(0);
    const int cityRow = m_pickerVw->selectedRowInComponent(1);
    // Rows are checked against the lists before they are used as indexes, and the signed test
    // comes first because a negative row would turn into a huge unsigned number. If any test
    // fails, nothing is stored and the delegate gets no confirmation.
    if (m_hasCities && provinceRow >= 0 && cityRow >= 0 && static_cast<std::size_t>(provinceRow) < m_provinceAry.size()
        && static_cast<std::size_t>(cityRow) < m_citiesAry.size()) {
        const ProvinceItem& province = m_provinceAry[static_cast<std::size_t>(provinceRow)];
        // A copy, so the name stays valid during the delegate call even if the delegate replaces
        // the province list.
        const CityItem city = m_citiesAry[static_cast<std::size_t>(cityRow)];
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value(city.name), LocationManager::selectedCityNameKey);
        defaults.setInteger(city.cityId, LocationManager::selectedCityIdKey);
        defaults.setInteger(province.provinceId, LocationManager::selectedProvinceIdKey);
        defaults.removeObjectForKey(kShowListKey);
        defaults.removeObjectForKey(kHideListKey);
        defaults.synchronize();
        // Told after the defaults are written, so a delegate that reads them sees the new city.
        if (m_delegate)
            m_delegate->confirmPickerVw(city.name);
    }
    // Runs whether or not a city was stored: the panel closes in both cases.
    cancel();
}

void CityPickerView::autoLocate()
{
    // Without a source of positions no city would ever come: the panel
    // stays for a choice on the wheels and says why.
    if (!CLLocationManager::locationServicesEnabled()) {
        m_noPositionAlert = UIAlertView::initWithTitle("提示", kNoPositionMessage, nullptr, "确定");
        m_noPositionAlert->show();
        return;
    }
    // The panel leaves at once on this path, without the slide and the delay that cancel uses. The
    // located city is left to the locator's delegate.
    LocationManager::defaultManager().startLocate();
    if (m_delegate)
        m_delegate->hidePickerVw();
}

int CityPickerView::numberOfComponentsInPickerView(UIPickerView&) { return 2; }

int CityPickerView::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    if (component == 0)
        return static_cast<int>(m_provinceAry.size());
    // No rows until a province is chosen. Titles and confirm test the same flag, so all three
    // agree on when the city column exists.
    if (component == 1)
        return m_hasCities ? static_cast<int>(m_citiesAry.size()) : 0;
    return 0;
}

std::string CityPickerView::pickerViewTitleForRowForComponent(UIPickerView&, int row, int component)
{
    // Rejected before the cast, since -1 as std::size_t would be the largest value.
    if (row < 0)
        return {};
    const auto at = static_cast<std::size_t>(row);
    if (component == 0 && at < m_provinceAry.size())
        return m_provinceAry[at].name;
    if (component == 1 && m_hasCities && at < m_citiesAry.size())
        return m_citiesAry[at].name;
    return {};
}

std::optional<CGFloat> CityPickerView::pickerViewWidthForComponent(UIPickerView&, int component)
{
    // Two columns of 150 points take 300 of the 320 available.
    return component < 2 ? kColumnWidth : 0;
}

void CityPickerView::pickerViewDidSelectRowInComponent(UIPickerView&, int row, int component)
{
    // Only the province column needs an answer. The city row is read from the wheel when confirm
    // runs.
    if (component == 0 && row >= 0 && static_cast<std::size_t>(row) < m_provinceAry.size())
        chooseProvince(static_cast<std::size_t>(row));
}

// ---- City list screen ----

CityViewController::~CityViewController()
{
    detachNavTable();
    LocationManager& locator = LocationManager::defaultManager();
    // The locator is shared and another screen may have become its delegate since, so the pointer
    // is cleared only if it is still this one.
    if (locator.delegate() == this)
        locator.setDelegate(nullptr);
}

void CityViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "CityViewController", [] { return std::make_shared<CityViewController>(); });
}

void CityViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(kHeaderHeight));
}

void CityViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("城市选择");
    LocationManager& locator = LocationManager::defaultManager();
    // Set before the search starts, so that an early answer already finds its receiver.
    locator.setDelegate(this);
    locator.startLocate();
    m_cityArray = FeedManager::listCities();
    if (navTableVw())
        navTableVw()->reloadData();
}

void CityViewController::didFindLocation(const std::string& locality)
{
    // matchCity searches a list of provinces, while this screen has a flat list of cities. One
    // unnamed province wraps them all, and only the city half of the match is used below.
    ProvinceItem all;
    all.citiesAry = m_cityArray;
    auto match = LocationManager::matchCity({ all }, locality);
    // A place that matches no city leaves the stored one as it was, so the first row keeps its
    // text.
    if (!match)
        return;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(match->first.cityId, kCityIdKey);
    defaults.setObject(Value(match->first.name), kCityNameKey);
    defaults.synchronize();
    // The first row reads its name from the defaults, so the reload must come after the write.
    if (navTableVw())
        navTableVw()->reloadData();
}

int CityViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int CityViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    // Section 0 is the single row for the located city; section 1 lists the server's cities.
    return section == 0 ? 1 : static_cast<int>(m_cityArray.size());
}

CGFloat CityViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return kRowHeight; }

std::shared_ptr<UITableViewCell> CityViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    static constexpr const char* identifier = "cityCellIdentifier";
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
        cell->textLabel()->setBackgroundColor(UIColor::clearColor());
    }
    // Starts empty and is set on the cell in every case, so a reused cell cannot keep the text of
    // its former row.
    std::string text;
    if (indexPath.section == 0) {
        // A name stored on an earlier run shows straight away; the "locating" text appears only
        // while none has been stored.
        Value name = NSUserDefaults::standardUserDefaults().objectForKey(kCityNameKey);
        text = name.isNil() ? kLocating : name.stringValue();
    } else if (indexPath.row >= 0 && static_cast<std::size_t>(indexPath.row) < m_cityArray.size()) {
        text = m_cityArray[static_cast<std::size_t>(indexPath.row)].name;
    }
    cell->textLabel()->setText(text);
    return cell;
}

}
