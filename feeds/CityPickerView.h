#pragma once

#include "feeds/FeedItem.h"
#include "feeds/FeedViewController.h"
#include "feeds/LocationManager.h"
#include "platform/ui/UIPickerView.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIAlertView;
class UIButton;

// The feeds' city panel, "CityPickerView" in the screen registry: a shade
// over the screen, a toolbar (取消, 定位, 确定) and a wheel of two columns,
// 150 points each, the provinces and the chosen province's cities. It
// slides up over the feeds home; a confirm stores the city as the feeds'
// choice, drops the advert lists kept for the last city and slides out;
// the delegate removes the panel.
//
// A confirm while the city column is empty (nothing stored and no province
// touched) stores nothing and only slides out: the stored choice stays.
class CityPickerView : public UIViewController,
                       public CityPicker,
                       public UIPickerViewDataSource,
                       public UIPickerViewDelegate {
public:
    static constexpr CGFloat kScreenHeight = 460;
    static constexpr CGFloat kToolbarHeight = 44;
    static constexpr CGFloat kColumnWidth = 150;
    static constexpr double kSlideDuration = 0.3;
    static constexpr double kRemoveDelay = 0.4;
    static constexpr const char* kShowListKey = "big_ima_adv_show_list";
    static constexpr const char* kHideListKey = "big_ima_adv_hide_list";
    static constexpr const char* kNoPositionMessage = "无法获取当前位置，请在列表中选择城市";

    CityPickerView();
    ~CityPickerView() override;

    static void registerScreen();

    void loadView() override;

    // CityPicker
    void setDelegate(CityPickerDelegate* delegate) override { m_delegate = delegate; }
    void setProvinceArray(std::vector<ProvinceItem> provinces) override { m_provinceAry = std::move(provinces); }
    void customInit() override;
    void animationShowPicker() override;

    void cancel();
    void confirm();
    void autoLocate();

    const std::vector<ProvinceItem>& provinceAry() const { return m_provinceAry; }
    const std::vector<CityItem>* citiesAry() const { return m_hasCities ? &m_citiesAry : nullptr; }
    const std::shared_ptr<UIButton>& maskBtn() const { return m_maskBtn; }
    const std::shared_ptr<UIView>& toolbar() const { return m_toolbar; }
    const std::shared_ptr<UIPickerView>& pickerVw() const { return m_pickerVw; }
    const std::shared_ptr<UIAlertView>& noPositionAlert() const { return m_noPositionAlert; }

    int numberOfComponentsInPickerView(UIPickerView& pickerView) override;
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;
    std::optional<CGFloat> pickerViewWidthForComponent(UIPickerView& pickerView, int component) override;
    void pickerViewDidSelectRowInComponent(UIPickerView& pickerView, int row, int component) override;

private:
    void chooseProvince(std::size_t index);
    void slide(CGFloat by);

    CityPickerDelegate* m_delegate { nullptr };
    std::vector<ProvinceItem> m_provinceAry;
    std::vector<CityItem> m_citiesAry;
    bool m_hasCities { false };
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<UIView> m_toolbar;
    std::shared_ptr<UIPickerView> m_pickerVw;
    std::shared_ptr<UIAlertView> m_noPositionAlert;
};

// The city list screen, "CityViewController": the located city (the stored
// "city_name") and all cities of the subscription server. It starts the
// locator when it loads; nothing in the application opens it.
class CityViewController : public UINavViewController, public locationDelegate {
public:
    static constexpr const char* kCityIdKey = "city_id";
    static constexpr const char* kCityNameKey = "city_name";
    static constexpr const char* kLocating = "正在定位获取城市";
    static constexpr CGFloat kRowHeight = 50;

    CityViewController() = default;
    ~CityViewController() override;
    static constexpr CGFloat kHeaderHeight = 48;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;

    const std::vector<CityItem>& cityArray() const { return m_cityArray; }
    void setCityArray(std::vector<CityItem> cities) { m_cityArray = std::move(cities); }

    // locationDelegate
    void didFindLocation(const std::string& locality) override;

    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::vector<CityItem> m_cityArray;
};

}
