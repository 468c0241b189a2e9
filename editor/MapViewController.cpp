/*
 * Looks up a search string on a map in two steps: a suggestion search tells which cities have
 * matches, then a place search in one city puts pins on the map. Appearing on screen starts the
 * first step, and onGetSuggestionResult either goes straight on for a single city or offers a list
 * in the floating panel. A tapped row comes back as an index into m_suggestCityArr, which links
 * the two steps. The search string must be set before the view loads, since the title is taken
 * from it there.
 */
#include "editor/MapViewController.h"

#include "platform/foundation/Text.h"
#include "platform/ui/FloatingPanel.h"
#include "platform/ui/UIAlertView.h"
#include "shell/NavHeaderView.h"

#include <algorithm>

namespace daymark {

MapViewController::~MapViewController()
{
    if (m_search)
        m_search->setDelegate(nullptr);
    // The map view and the city list can outlive the screen (a superview
    // or the panel may still hold them).
    if (m_mapVw)
        m_mapVw->setDelegate(nullptr);
    // The list is cleared only while it still reports to this screen, so a delegate set by someone
    // else is left in place.
    if (auto list = m_cityList.lock(); list && list->delegate() == this)
        list->setDelegate(nullptr);
}

void MapViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "MapViewController", [] { return std::make_shared<MapViewController>(); });
}

void MapViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    m_mapVw = std::make_shared<MKMapView>(CGRectMake(0, NavHeaderView::height, 320, 460 - NavHeaderView::height));
    root->addSubview(m_mapVw);
}

void MapViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(m_searchStr);
    m_mapVw->setDelegate(this);
    m_mapVw->setShowsUserLocation(true);
    m_search = std::make_unique<MKSearch>();
    m_search->setDelegate(this);
}

// Runs on every appearance, so coming back to this screen repeats the suggestion search.
void MapViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    if (m_search)
        m_search->suggestionSearch(m_searchStr);
}

void MapViewController::onGetSuggestionResult(const MKSuggestionResult& result, int error)
{
    if (error == MKSearchErrorResultNotFound) {
        showNoResultAlert();
        return;
    }
    // Other errors end the search silently; the alert is kept for a search that found nothing.
    if (error != MKSearchErrorNone)
        return;

    // Distinct names in the order they first appear; an empty name counts
    // as a city of its own but gets no row.
    std::vector<std::string> distinct;
    for (const auto& city : result.cityList) {
        if (std::find(distinct.begin(), distinct.end(), city) == distinct.end())
            distinct.push_back(city);
    }
    // With one distinct name, every entry of cityList equals the front one, so there is nothing to
    // choose and the list is skipped.
    if (distinct.size() == 1) {
        searchPlacesInCity(result.cityList.front());
        return;
    }

    m_suggestCityArr.clear();
    m_suggestCityCounts.clear();
    std::vector<std::string> rows;
    // Names and rows are appended together and empty names are skipped for both, so row i always
    // stands for m_suggestCityArr[i]. The results A, B, A give the rows A（2） and B（1）.
    for (const auto& city : distinct) {
        if (city.empty())
            continue;
        auto count = static_cast<std::int32_t>(std::count(result.cityList.begin(), result.cityList.end(), city));
        m_suggestCityArr.push_back(city);
        m_suggestCityCounts.push_back(count);
        rows.push_back(formatString("%@（%d）", city, count));
    }
    auto list = std::make_shared<CityListViewController>();
    list->setDelegate(this);
    list->setCityArr(std::move(rows));
    // An earlier list may still be on screen, and its indexes belong to the old cities. Detaching
    // it keeps a late tap from picking from the new array.
    if (auto previous = m_cityList.lock(); previous && previous->delegate() == this)
        previous->setDelegate(nullptr);
    m_cityList = list;
    FloatingPanel::sharedInstance().showContentController(list, *view(), true);
}

// The panel closes even when the index is out of range; in that case no search starts.
void MapViewController::didSelectCityAtIndex(int index)
{
    if (index >= 0 && static_cast<std::size_t>(index) < m_suggestCityArr.size())
        searchPlacesInCity(m_suggestCityArr[static_cast<std::size_t>(index)]);
    FloatingPanel::sharedInstance().dismissAnimated(true);
}

void MapViewController::searchPlacesInCity(const std::string& city)
{
    if (m_search)
        m_search->poiSearchInCity(city, m_searchStr, 0);
}

void MapViewController::onGetPoiResult(const std::vector<MKPoiResult>& results, int, int error)
{
    if (error == MKSearchErrorResultNotFound) {
        showNoResultAlert();
        return;
    }
    // The emptiness checks come before the front() calls below, which need at least one result and
    // one place.
    if (error != MKSearchErrorNone || results.empty() || results.front().poiInfoList.empty())
        return;
    const auto& places = results.front().poiInfoList;
    for (const auto& place : places) {
        auto annotation = std::make_shared<MKPointAnnotation>();
        annotation->coordinate = place.coordinate;
        annotation->title = place.name;
        m_mapVw->addAnnotation(std::move(annotation));
    }
    // The map centres on the first place, not on the middle of the pins, so the others may lie
    // outside the visible part.
    m_mapVw->setCenterCoordinate(places.front().coordinate, true);
}

std::shared_ptr<MKAnnotationView> MapViewController::mapViewViewForAnnotation(
    MKMapView& mapView, const std::shared_ptr<MKPointAnnotation>& annotation)
{
    // A reused view keeps the colour and drop animation it was created with, so those are set on
    // new pins alone. It also still carries its earlier annotation, which is why that is assigned
    // again below.
    auto view = mapView.dequeueReusableAnnotationViewWithIdentifier(kAnnotationViewID);
    if (!view) {
        auto pin = std::make_shared<MKPinAnnotationView>(annotation, kAnnotationViewID);
        pin->setPinColor(MKPinAnnotationColorRed);
        pin->setAnimatesDrop(true);
        view = pin;
    }
    // Moves the view up by half its height so that its bottom edge, not its middle, marks the
    // coordinate: a view 40 high shifts by -20.
    view->setCenterOffset(CGPointMake(0, -view->frame().size.height / 2));
    view->setAnnotation(annotation);
    view->setCanShowCallout(true);
    return view;
}

void MapViewController::showNoResultAlert()
{
    // Shown without a delegate, so closing the alert triggers nothing here.
    m_shownAlert = UIAlertView::initWithTitle(kNoResultTitle, kNoResultMessage, nullptr, kNoResultButton);
    m_shownAlert->show();
}

}
