/*
 * Offers a day's almanac to the calendar as a bar entry or as a text row, with one stored switch
 * choosing between them: for a given date exactly one of the two hooks yields an entry. Both
 * entries carry the plug-in and the date, and openPluginWithParams reads that date back to open
 * the home screen on the same day.
 */
#include "plugins/almanac/AlmanacPlugin.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/almanac/AlmanacHomeViewController.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

namespace {

// A missing field and a nil one both become empty text, so the row's format gets a string for each
// placeholder.
std::string almanacText(const ValueDictionary& almanac, const char* field)
{
    auto found = almanac.find(field);
    return found == almanac.end() || found->second.isNil() ? std::string() : found->second.stringValue();
}

}

void AlmanacPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<AlmanacPlugin>(); });
    AlmanacHomeViewController::registerScreen();
}

bool AlmanacPlugin::getShowOnCalendarValue() const
{
    return NSUserDefaults::standardUserDefaults().boolForKey(kShowOnCalendarKey);
}

void AlmanacPlugin::setShowOnCalendarValue(bool value)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setBool(value, kShowOnCalendarKey);
    defaults.synchronize();
}

std::optional<ValueArray> AlmanacPlugin::pluginBarInfoWithDate(NSDate date)
{
    // The explicit optional selects the other overload; passing the bare date would call this
    // method again without end.
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> AlmanacPlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date || getShowOnCalendarValue())
        return std::nullopt;
    return ValueArray { Value(pluginRow({ { PluginRowKey::plugin, asValue() },
        { PluginRowKey::showIcon, rowValue(iconName) }, { PluginRowKey::date, Value(*date) } })) };
}

std::optional<ValueArray> AlmanacPlugin::showOnCalendarInfoWithDate(NSDate date)
{
    // The inner overload returns a plain array, so the optional is filled even when there are no
    // rows.
    return showOnCalendarInfoWithDate(std::optional<NSDate>(date));
}

ValueArray AlmanacPlugin::showOnCalendarInfoWithDate(const std::optional<NSDate>& date)
{
    ValueArray rows;
    if (!date || !getShowOnCalendarValue())
        return rows;
    const ValueDictionary almanac = CalendarManager::defaultManager().almanacDictionary(*date);
    rows.push_back(Value(pluginRow({ { PluginRowKey::plugin, asValue() },
        { PluginRowKey::title,
            Value(formatString("宜：%@ 忌：%@", almanacText(almanac, "y"), almanacText(almanac, "j"))) },
        { PluginRowKey::text, Value("今日黄历") }, { PluginRowKey::date, Value(*date) } })));
    return rows;
}

void AlmanacPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    // Reported before the controller is checked, so a call that opens nothing is counted too.
    Analytics::shared().event("OpenPlugin", "黄历");
    auto found = params.find(PluginRowKey::date);
    // Stays null when the entry has no date; the page then opens on the present day.
    const NSDate* date = found != params.end() ? found->second.date() : nullptr;
    auto* navigation = dynamic_cast<UINavigationController*>(viewController);
    if (!navigation)
        return;
    auto home = AlmanacHomeViewController::create();
    navigation->pushViewController(home, true);
    // The day is set after the push because AlmanacView::customInit resets it to today; a date set
    // before that would be lost.
    if (auto page = home->almanacPage()) {
        page->setCurrentDate(date ? *date : NSDate::date());
        page->reload();
    }
}

}
