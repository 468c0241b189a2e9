#include "platform/kits/MapKit.h"

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITouch.h"

#include <algorithm>
#include <cmath>

namespace daymark {

MKAnnotationView::MKAnnotationView(std::shared_ptr<MKPointAnnotation> annotation, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 16, 32))
    , m_annotation(std::move(annotation))
    , m_reuseIdentifier(std::move(reuseIdentifier))
{
    setBackgroundColor(UIColor::clearColor());
}

void MKAnnotationView::touchesEnded(const UITouchSet&, UIEvent*)
{
    auto* map = dynamic_cast<MKMapView*>(superview());
    if (map && m_annotation)
        map->selectAnnotation(m_annotation, true);
}

MKPinAnnotationView::MKPinAnnotationView(std::shared_ptr<MKPointAnnotation> annotation, std::string reuseIdentifier)
    : MKAnnotationView(std::move(annotation), std::move(reuseIdentifier))
{
}

void MKPinAnnotationView::setPinColor(MKPinAnnotationColor color)
{
    m_pinColor = color;
    setNeedsDisplay();
}

void MKPinAnnotationView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const CGSize size = bounds().size;
    context->setRGBStrokeColor(0.3, 0.3, 0.3, 1);
    context->setLineWidth(2);
    context->beginPath();
    context->moveToPoint(size.width / 2, size.width - 2);
    context->addLineToPoint(size.width / 2, size.height);
    context->strokePath();
    switch (m_pinColor) {
    case MKPinAnnotationColorGreen:
        context->setRGBFillColor(0.2, 0.7, 0.2, 1);
        break;
    case MKPinAnnotationColorPurple:
        context->setRGBFillColor(0.55, 0.25, 0.75, 1);
        break;
    default:
        context->setRGBFillColor(0.85, 0.15, 0.15, 1);
        break;
    }
    context->fillEllipseInRect(CGRectMake(1, 1, size.width - 2, size.width - 2));
}

// The map view.

MKMapView::MKMapView(const CGRect& frame)
    : UIView(frame)
{
    setBackgroundColor(UIColor::colorWithRed(0.93, 0.92, 0.88, 1));
    setClipsToBounds(true);
    setUserInteractionEnabled(true);
}

MKMapView::~MKMapView() = default;

double MKMapView::pointsPerDegree() const
{
    return 256.0 * std::pow(2.0, m_zoomLevel) / 360.0;
}

CGPoint MKMapView::convertCoordinateToPoint(CLLocationCoordinate2D coordinate) const
{
    const CGSize size = bounds().size;
    return CGPointMake(CGFloat(size.width / 2 + (coordinate.longitude - m_center.longitude) * pointsPerDegree()),
        CGFloat(size.height / 2 - (coordinate.latitude - m_center.latitude) * pointsPerDegree()));
}

CLLocationCoordinate2D MKMapView::convertPointToCoordinate(CGPoint point) const
{
    const CGSize size = bounds().size;
    return { m_center.latitude - (point.y - size.height / 2) / pointsPerDegree(),
        m_center.longitude + (point.x - size.width / 2) / pointsPerDegree() };
}

void MKMapView::setCenterCoordinate(CLLocationCoordinate2D coordinate, bool)
{
    m_center = { std::clamp(coordinate.latitude, -90.0, 90.0), std::clamp(coordinate.longitude, -180.0, 180.0) };
    setNeedsLayout();
    setNeedsDisplay();
}

void MKMapView::setZoomLevel(int level)
{
    m_zoomLevel = std::clamp(level, minimumZoomLevel, maximumZoomLevel);
    setNeedsLayout();
    setNeedsDisplay();
}

void MKMapView::setShowsUserLocation(bool shows)
{
    m_showsUserLocation = shows;
    m_userLocation.reset();
    if (shows) {
        auto fix = World::current().service<LocationProvider>().currentFix();
        if (auto* location = std::get_if<CLLocation>(&fix))
            m_userLocation = *location;
    }
    setNeedsDisplay();
}

void MKMapView::addAnnotation(std::shared_ptr<MKPointAnnotation> annotation)
{
    if (!annotation)
        return;
    std::shared_ptr<MKAnnotationView> view;
    if (m_delegate)
        view = m_delegate->mapViewViewForAnnotation(*this, annotation);
    if (!view) {
        auto pin = std::make_shared<MKPinAnnotationView>(annotation, "");
        pin->setCanShowCallout(true);
        pin->setCenterOffset(CGPointMake(0, -pin->bounds().size.height / 2));
        view = pin;
    }
    view->setAnnotation(annotation);
    addSubview(view);
    m_entries.push_back({ std::move(annotation), std::move(view) });
    setNeedsLayout();
}

void MKMapView::removeAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation)
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.annotation == annotation; });
    if (it == m_entries.end())
        return;
    if (m_selected == annotation)
        deselectAnnotation(false);
    it->view->removeFromSuperview();
    it->view->setAnnotation(nullptr);
    m_reusable.emplace(it->view->reuseIdentifier(), it->view);
    m_entries.erase(it);
}

std::vector<std::shared_ptr<MKPointAnnotation>> MKMapView::annotations() const
{
    std::vector<std::shared_ptr<MKPointAnnotation>> out;
    for (const auto& entry : m_entries)
        out.push_back(entry.annotation);
    return out;
}

std::shared_ptr<MKAnnotationView> MKMapView::viewForAnnotation(const MKPointAnnotation& annotation) const
{
    for (const auto& entry : m_entries) {
        if (entry.annotation.get() == &annotation)
            return entry.view;
    }
    return nullptr;
}

std::shared_ptr<MKAnnotationView> MKMapView::dequeueReusableAnnotationViewWithIdentifier(const std::string& identifier)
{
    auto it = m_reusable.find(identifier);
    if (it == m_reusable.end())
        return nullptr;
    auto view = it->second;
    m_reusable.erase(it);
    return view;
}

void MKMapView::selectAnnotation(const std::shared_ptr<MKPointAnnotation>& annotation, bool)
{
    deselectAnnotation(false);
    auto view = annotation ? viewForAnnotation(*annotation) : nullptr;
    if (!view)
        return;
    m_selected = annotation;
    auto* pin = view.get();
    if (!pin->canShowCallout() || annotation->title.empty())
        return;
    m_callout = std::make_shared<UILabel>();
    m_callout->setText(annotation->title);
    m_callout->setFont(UIFont::boldSystemFontOfSize(14));
    m_callout->setTextColor(UIColor::whiteColor());
    m_callout->setTextAlignment(UITextAlignment::Center);
    m_callout->setBackgroundColor(UIColor::colorWithWhite(0.15, 0.85));
    m_callout->layer().setCornerRadius(6);
    addSubview(m_callout);
    setNeedsLayout();
}

void MKMapView::deselectAnnotation(bool)
{
    m_selected.reset();
    if (m_callout)
        m_callout->removeFromSuperview();
    m_callout.reset();
}

void MKMapView::layoutSubviews()
{
    for (const auto& entry : m_entries) {
        CGPoint at = convertCoordinateToPoint(entry.annotation->coordinate);
        entry.view->setCenter(CGPointMake(at.x + entry.view->centerOffset().x, at.y + entry.view->centerOffset().y));
    }
    if (m_callout && m_selected) {
        auto view = viewForAnnotation(*m_selected);
        CGSize fits = m_callout->sizeThatFits(CGSizeMake(280, 30));
        CGFloat width = std::min<CGFloat>(fits.width + 20, 280);
        CGRect pin = view ? view->frame() : CGRectZero;
        m_callout->setFrame(CGRectMake(pin.origin.x + pin.size.width / 2 - width / 2, pin.origin.y - 34, width, 30));
    }
}

void MKMapView::drawRect(const CGRect&)
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    const CGRect box = bounds();
    // Grid lines at a whole fraction of a degree, at least 40 points apart.
    double step = 1;
    while (step * pointsPerDegree() < 40)
        step *= 2;
    while (step * pointsPerDegree() > 160)
        step /= 2;
    auto topLeft = convertPointToCoordinate(CGPointMake(0, 0));
    auto bottomRight = convertPointToCoordinate(CGPointMake(box.size.width, box.size.height));
    context->setRGBStrokeColor(0.78, 0.77, 0.72, 1);
    context->setLineWidth(1);
    context->beginPath();
    for (double lon = std::floor(topLeft.longitude / step) * step; lon <= bottomRight.longitude; lon += step) {
        CGFloat x = convertCoordinateToPoint({ 0, lon }).x;
        context->moveToPoint(x, 0);
        context->addLineToPoint(x, box.size.height);
    }
    for (double lat = std::floor(bottomRight.latitude / step) * step; lat <= topLeft.latitude; lat += step) {
        CGFloat y = convertCoordinateToPoint({ lat, 0 }).y;
        context->moveToPoint(0, y);
        context->addLineToPoint(box.size.width, y);
    }
    context->strokePath();
    if (m_userLocation) {
        CGPoint at = convertCoordinateToPoint(m_userLocation->coordinate);
        context->setRGBFillColor(0.2, 0.45, 0.95, 0.25);
        context->fillEllipseInRect(CGRectMake(at.x - 14, at.y - 14, 28, 28));
        context->setRGBFillColor(0.2, 0.45, 0.95, 1);
        context->fillEllipseInRect(CGRectMake(at.x - 5, at.y - 5, 10, 10));
    }
}

void MKMapView::touchesBegan(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty())
        return;
    m_dragFrom = touches.front()->locationInView(this);
    m_dragged = false;
}

void MKMapView::touchesMoved(const UITouchSet& touches, UIEvent*)
{
    if (touches.empty() || !m_dragFrom)
        return;
    CGPoint now = touches.front()->locationInView(this);
    double dx = now.x - m_dragFrom->x;
    double dy = now.y - m_dragFrom->y;
    if (!m_dragged && std::hypot(dx, dy) < 4)
        return;
    m_dragged = true;
    setCenterCoordinate(
        { m_center.latitude + dy / pointsPerDegree(), m_center.longitude - dx / pointsPerDegree() }, false);
    m_dragFrom = now;
}

void MKMapView::touchesEnded(const UITouchSet&, UIEvent*)
{
    if (!m_dragged)
        deselectAnnotation(true);
    m_dragFrom.reset();
    m_dragged = false;
}

bool MKMapView::scrollWheel(CGFloat, CGFloat dy)
{
    if (dy == 0)
        return false;
    setZoomLevel(m_zoomLevel + (dy > 0 ? 1 : -1));
    return true;
}

// The search.

namespace {

bool nameMatches(const CityEntry& city, const std::string& keyword)
{
    if (keyword.empty())
        return false;
    if (keyword.find(city.name) != std::string::npos || city.name.find(keyword) != std::string::npos)
        return true;
    std::string lower = lowercaseString(keyword);
    return !city.pinyin.empty() && lowercaseString(city.pinyin).find(lower) != std::string::npos;
}

}

MKSearch::MKSearch()
    : m_alive(std::make_shared<MKSearch*>(this))
{
}

MKSearch::~MKSearch()
{
    *m_alive = nullptr;
}

bool MKSearch::suggestionSearch(const std::string& text)
{
    std::string keyword = stringByTrimmingWhitespace(text);
    if (keyword.empty())
        return false;
    MKSuggestionResult result;
    for (const auto& city : World::current().service<CityTable>().cities()) {
        if (nameMatches(city, keyword)) {
            result.cityList.push_back(city.name);
            result.keyList.push_back(keyword);
        }
    }
    std::weak_ptr<MKSearch*> weak = m_alive;
    dispatchMainAsync([weak, result] {
        auto alive = weak.lock();
        if (!alive || !*alive || !(*alive)->m_delegate)
            return;
        (*alive)->m_delegate->onGetSuggestionResult(
            result, result.cityList.empty() ? MKSearchErrorResultNotFound : MKSearchErrorNone);
    });
    return true;
}

bool MKSearch::poiSearchInCity(const std::string& cityName, const std::string& text, int pageIndex)
{
    std::string keyword = stringByTrimmingWhitespace(text);
    if (keyword.empty())
        return false;
    MKPoiResult page;
    page.pageIndex = pageIndex;
    // One page holds every match: the table is small.
    if (pageIndex == 0) {
        for (const auto& city : World::current().service<CityTable>().cities()) {
            bool inCity = cityName.empty() || nameMatches(city, cityName);
            if (inCity && nameMatches(city, keyword))
                page.poiInfoList.push_back({ city.name, city.name, city.coordinate });
        }
    }
    std::vector<MKPoiResult> results;
    if (!page.poiInfoList.empty())
        results.push_back(std::move(page));
    std::weak_ptr<MKSearch*> weak = m_alive;
    dispatchMainAsync([weak, results] {
        auto alive = weak.lock();
        if (!alive || !*alive || !(*alive)->m_delegate)
            return;
        (*alive)->m_delegate->onGetPoiResult(
            results, poiResultType, results.empty() ? MKSearchErrorResultNotFound : MKSearchErrorNone);
    });
    return true;
}

}
