#pragma once

#include "editor/CityListViewController.h"
#include "editor/EditorSubScreens.h"
#include "platform/kits/MapKit.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class UIAlertView;

// Shows a schedule's location on the map: each time the screen comes into
// view it asks the map kit for suggestions on the text; one city searches
// the places there at once, several are offered in a city list in the
// floating panel. Every place found gets a pin; the map centres on the
// first. Writes nothing back. Registered as "MapViewController".
//
// The screen owns its search object and detaches itself from it and from
// the map view when it goes, so that a late answer reaches nothing.
class MapViewController : public UINavViewController,
                          public MapScreen,
                          public MKMapViewDelegate,
                          public MKSearchDelegate,
                          public CityListDelegate {
public:
    static constexpr const char* kAnnotationViewID = "annotationViewID";
    static constexpr const char* kNoResultTitle = "提示";
    static constexpr const char* kNoResultMessage = "搜索结果未找到";
    static constexpr const char* kNoResultButton = "确定";

    MapViewController() = default;
    ~MapViewController() override;

    static void registerScreen();

    void setSearchStr(const std::string& search) override { m_searchStr = search; }
    const std::string& searchStr() const { return m_searchStr; }
    const std::shared_ptr<MKMapView>& mapVw() const { return m_mapVw; }
    MKSearch* search() const { return m_search.get(); }
    const std::vector<std::string>& suggestCityArr() const { return m_suggestCityArr; }
    const std::vector<std::int32_t>& suggestCityCounts() const { return m_suggestCityCounts; }
    // The city list last shown in the panel, while it lives.
    std::shared_ptr<CityListViewController> cityList() const { return m_cityList.lock(); }
    // The no-result alert last shown.
    const std::shared_ptr<UIAlertView>& shownAlert() const { return m_shownAlert; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Map kit answers, on the main loop.
    void onGetSuggestionResult(const MKSuggestionResult& result, int error) override;
    void onGetPoiResult(const std::vector<MKPoiResult>& results, int type, int error) override;
    std::shared_ptr<MKAnnotationView> mapViewViewForAnnotation(
        MKMapView& mapView, const std::shared_ptr<MKPointAnnotation>& annotation) override;
    void didSelectCityAtIndex(int index) override;

private:
    void searchPlacesInCity(const std::string& city);
    void showNoResultAlert();

    std::string m_searchStr;
    std::shared_ptr<MKMapView> m_mapVw;
    std::unique_ptr<MKSearch> m_search;
    std::vector<std::string> m_suggestCityArr;
    std::vector<std::int32_t> m_suggestCityCounts;
    std::weak_ptr<CityListViewController> m_cityList;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
