#pragma once

#include "platform/kits/Location.h"
#include "platform/ui/UIView.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UILabel;

// The map kit without map tiles: a plain canvas with a grid of degrees,
// pins and their callouts, and the user's position; place search answers
// from the package's city table.

class MKPointAnnotation {
public:
    CLLocationCoordinate2D coordinate;
    std::string title;
};

// A view that marks an annotation on the map; its centre sits on the
// coordinate, moved by centerOffset.
class MKAnnotationView : public UIView {
public:
    MKAnnotationView(std::shared_ptr<MKPointAnnotation> annotation, std::string reuseIdentifier);

    const std::shared_ptr<MKPointAnnotation>& annotation() const { return m_annotation; }
    void setAnnotation(std::shared_ptr<MKPointAnnotation> annotation) { m_annotation = std::move(annotation); }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    CGPoint centerOffset() const { return m_centerOffset; }
    void setCenterOffset(CGPoint offset) { m_centerOffset = offset; }
    bool canShowCallout() const { return m_canShowCallout; }
    void setCanShowCallout(bool can) { m_canShowCallout = can; }

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;

private:
    std::shared_ptr<MKPointAnnotation> m_annotation;
    std::string m_reuseIdentifier;
    CGPoint m_centerOffset { 0, 0 };
    bool m_canShowCallout { false };
};

enum MKPinAnnotationColor { MKPinAnnotationColorRed = 0, MKPinAnnotationColorGreen = 1, MKPinAnnotationColorPurple = 2 };

// A drawn pin, 16 × 32 points, its foot at the bottom middle.
class MKPinAnnotationView final : public MKAnnotationView {
public:
    MKPinAnnotationView(std::shared_ptr<MKPointAnnotation> annotation, std::string reuseIdentifier);

    MKPinAnnotationColor pinColor() const { return m_pinColor; }
    void setPinColor(MKPinAnnotationColor color);
    bool animatesDrop() const { return m_animatesDrop; }
    void setAnimatesDrop(bool animates) { m_animatesDrop = animates; }

    void drawRect(const CGRect& rect) override;

private:
    MKPinAnnotationColor m_pinColor { MKPinAnnotationColorRed };
    bool m_animatesDrop { false };
};

class MKMapView;

class MKMapViewDelegate {
public:
    virtual ~MKMapViewDelegate() = default;
    // nullptr: the map makes a red pin that shows its callout.
    virtual std::shared_ptr<MKAnnotationView> mapViewViewForAnnotation(
        MKMapView& mapView, const std::shared_ptr<MKPointAnnotation>& annotation)
    {
        (void)mapView, (void)annotation;
        return nullptr;
    }
};

// The map: a centre and a zoom level (at level z a degree is 256 × 2^z /
// 360 points across), drawn as a grid of whole degrees or their fractions.
// A drag moves the map, the wheel zooms, a tap on a pin shows its callout
// and a tap elsewhere hides it. The user's position comes from the world's
// LocationProvider when showsUserLocation is on.
class MKMapView final : public UIView {
public:
    static constexpr int minimumZoomLevel = 3;
    static constexpr int maximumZoomLevel = 18;

    explicit MKMapView(const CGRect& frame = CGRectZero);
    ~MKMapView() override;

    MKMapViewDelegate* delegate() const { return m_delegate; }
    // Not retained.
    void setDelegate(MKMapViewDelegate* delegate) { m_delegate = delegate; }

    CLLocationCoordinate2D centerCoordinate() const { return m_center; }
    void setCenterCoordinate(CLLocationCoordinate2D coordinate, bool animated);
    int zoomLevel() const { return m_zoomLevel; }
    // Kept between minimumZoomLevel and maximumZoomLevel.
    void setZoomLevel(int level);

    bool showsUserLocation() const { return m_showsUserLocation; }
    void setShowsUserLocation(bool shows);
    // The last fix, while showsUserLocation is on.
    const std::optional<CLLocation>& userLocation() const { return m_userLocation; }

    void addAnnotation(std::shared_ptr<MKPointAnnotation> annotation);
    void removeAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation);
    std::vector<std::shared_ptr<MKPointAnnotation>> annotations() const;
    std::shared_ptr<MKAnnotationView> viewForAnnotation(const MKPointAnnotation& annotation) const;
    // A view let go by removeAnnotation, for the delegate to use again.
    std::shared_ptr<MKAnnotationView> dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier);

    void selectAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation, bool animated);
    void deselectAnnotation(bool animated);
    const std::shared_ptr<MKPointAnnotation>& selectedAnnotation() const { return m_selected; }
    // The callout on show (its text is the annotation's title), or nullptr.
    const std::shared_ptr<UILabel>& calloutView() const { return m_callout; }

    // Between the map's points (in its bounds) and coordinates.
    CGPoint convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const;
    CLLocationCoordinate2D convertPointToCoordinate(CGPoint point) const;
    double pointsPerDegree() const;

    void layoutSubviews() override;
    void drawRect(const CGRect& rect) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    bool scrollWheel(CGFloat dx, CGFloat dy) override;

private:
    struct Entry {
        std::shared_ptr<MKPointAnnotation> annotation;
        std::shared_ptr<MKAnnotationView> view;
    };

    MKMapViewDelegate* m_delegate { nullptr };
    CLLocationCoordinate2D m_center { 39.9042, 116.4074 };
    int m_zoomLevel { 10 };
    bool m_showsUserLocation { false };
    std::optional<CLLocation> m_userLocation;
    std::vector<Entry> m_entries;
    std::multimap<std::string, std::shared_ptr<MKAnnotationView>> m_reusable;
    std::shared_ptr<MKPointAnnotation> m_selected;
    std::shared_ptr<UILabel> m_callout;
    std::optional<CGPoint> m_dragFrom;
    bool m_dragged { false };
};

// The search object. Answers arrive on the main run loop, never after the
// search object is gone.
enum MKSearchError { MKSearchErrorNone = 0, MKSearchErrorResultNotFound = 100 };

struct MKSuggestionResult {
    // The city of each suggestion, one entry per suggestion.
    std::vector<std::string> cityList;
    std::vector<std::string> keyList;
};

struct MKPoiInfo {
    std::string name;
    std::string city;
    CLLocationCoordinate2D coordinate;
};

struct MKPoiResult {
    std::vector<MKPoiInfo> poiInfoList;
    int pageIndex { 0 };
};

class MKSearchDelegate {
public:
    virtual ~MKSearchDelegate() = default;
    virtual void onGetSuggestionResult(const MKSuggestionResult& result, int error) { (void)result, (void)error; }
    virtual void onGetPoiResult(const std::vector<MKPoiResult>& results, int type, int error)
    {
        (void)results, (void)type, (void)error;
    }
};

// Names are matched by substring either way ("北京西站" finds 北京,
// "州" finds 广州 and 杭州 …) or by pinyin ("beijing"); what the city
// table does not name is "nothing found" (MKSearchErrorResultNotFound).
class MKSearch {
public:
    static constexpr int poiResultType = 1;

    MKSearch();
    ~MKSearch();
    MKSearch(const MKSearch&) = delete;
    MKSearch& operator=(const MKSearch&) = delete;

    MKSearchDelegate* delegate() const { return m_delegate; }
    // Not retained.
    void setDelegate(MKSearchDelegate* delegate) { m_delegate = delegate; }

    // False for an empty keyword (no answer follows).
    bool suggestionSearch(const std::string& keyword);
    // Places in a city (empty: any city) matching the keyword.
    bool poiSearchInCity(const std::string& city, const std::string& keyword, int pageIndex);

private:
    MKSearchDelegate* m_delegate { nullptr };
    std::shared_ptr<MKSearch*> m_alive;
};

}
