/*
 * Builds the weather strip and fills it with today's temperature and condition. The strip starts
 * hidden and is shown once a forecast for today has been read. Loading runs on its own thread, and
 * the two texts return to the main thread, where the labels are set. The day key stored in the
 * screen limits this to one attempt a day, so refreshWeather can be called repeatedly.
 */
#include "Library/CalendarLib/DateHelpers.h"
#include "feeds/WeatherManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "views/ListViewController.h"

namespace daymark {

namespace {

std::shared_ptr<UILabel> stripLabel(CGRect frame)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::systemFontOfSize(11));
    label->setTextAlignment(UITextAlignment::Center);
    return label;
}

}

// Between the month and the way back to today. The icon stays empty (the
// site's pictures are not shipped) and the button does nothing yet: it is
// there so that a later weather screen has its tap target.
std::shared_ptr<ListWeatherView> ListViewController::makeWeatherStrip()
{
    auto strip = std::make_shared<ListWeatherView>(CGRectMake(140, 6, 66, 36));
    strip->setBackgroundColor(UIColor::clearColor());
    strip->setTypeIcon(std::make_shared<UIImageView>(CGRectMake(0, 0, 0, 0)));
    strip->setTempLbl(stripLabel(CGRectMake(0, 1, 66, 17)));
    strip->setTypeLbl(stripLabel(CGRectMake(0, 18, 66, 17)));
    // The button covers the whole strip and is added last, so it lies above the labels and
    // receives the taps.
    strip->setWeatherBtn(std::make_shared<UIButton>(CGRectMake(0, 0, 66, 36)));
    strip->addSubview(strip->typeIcon());
    strip->addSubview(strip->tempLbl());
    strip->addSubview(strip->typeLbl());
    strip->addSubview(strip->weatherBtn());
    strip->setHidden(true);
    return strip;
}

void ListViewController::refreshWeather()
{
    if (!m_weatherView)
        return;
    if (!WeatherManager::hasHost()) {
        m_weatherView->setHidden(true);
        return;
    }
    const std::string today = WeatherManager::dayKey(NSDate::date(), 0);
    if (m_weatherDay == today)
        return;
    // Stored before the thread starts, so further calls on the same day return early even while
    // the load is still running.
    m_weatherDay = today;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    NSThread::detachNewThread(
        [weak, today] {
            WeatherManager weather;
            auto forecast = weather.loadWeatherData();
            // Only a forecast read today counts: the page is read once a day.
            auto hasToday = [&] {
                const Value& fetched = forecast ? (*forecast)["date"] : Value();
                return forecast && fetched.date() && WeatherManager::dayKey(*fetched.date(), 0) == today
                    && (*forecast)[today].dictionary() && !(*forecast)[today].dictionary()->empty();
            };
            // The stored forecast is tried first; an update is requested only if it lacks today's
            // entry or was fetched on another day.
            if (!hasToday() && weather.updateWeatherData())
                forecast = weather.loadWeatherData();
            if (!hasToday())
                return;
            const Value day = (*forecast)[today];
            std::string temperature = day["temperature"].stringValue();
            std::string condition = day["condition"].stringValue();
            // Views are touched only on the main thread, and the screen is looked up again because
            // it may have closed meanwhile.
            dispatchMainAsync([weak, temperature = std::move(temperature), condition = std::move(condition)] {
                auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock());
                if (!screen || !screen->m_weatherView)
                    return;
                screen->m_weatherView->tempLbl()->setText(temperature);
                screen->m_weatherView->typeLbl()->setText(condition);
                screen->m_weatherView->setHidden(false);
                screen->m_weatherView->setNeedsLayout();
            });
        },
        "list weather");
}

}
