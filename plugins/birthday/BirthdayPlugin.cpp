/*
 * Connects the stored birthdays to the calendar. For a date it supplies one icon row for the
 * plugin bar and one row per birthday for the calendar, and it opens the editor for a tapped one.
 * The link between the last two is the bid entry: showOnCalendarInfoWithDate writes the birthday's
 * row id into it, and openPluginWithParams looks the birthday up again by that id.
 */
#include "plugins/birthday/BirthdayPlugin.h"

#include "platform/foundation/Text.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/BirthdayDetailViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginRows.h"

namespace daymark {

void BirthdayPlugin::registerPlugin()
{
    PluginClasses::registerClass(kClassName, [] { return std::make_shared<BirthdayPlugin>(); });
    BirthdayDetailViewController::registerScreen();
}

std::optional<ValueArray> BirthdayPlugin::pluginBarInfoWithDate(NSDate date)
{
    // The explicit optional selects the other overload; passing the plain date would call this
    // method again without end.
    return pluginBarInfoWithDate(std::optional<NSDate>(date));
}

std::optional<ValueArray> BirthdayPlugin::pluginBarInfoWithDate(const std::optional<NSDate>& date)
{
    if (!date)
        return std::nullopt;
    PluginDataManager manager;
    if (manager.findUnRemoveBirthdaysOfDate(*date).empty())
        return std::nullopt;
    return ValueArray { Value(
        pluginRow({ { PluginRowKey::plugin, asValue() }, { PluginRowKey::showIcon, rowValue(iconName) } })) };
}

std::optional<ValueArray> BirthdayPlugin::showOnCalendarInfoWithDate(NSDate date)
{
    return showOnCalendarInfoWithDate(std::optional<NSDate>(date));
}

// A missing date or a day without birthdays gives an empty array, whereas the bar method answers
// nullopt. A birthday without a name gets the bare title "的生日".
ValueArray BirthdayPlugin::showOnCalendarInfoWithDate(const std::optional<NSDate>& date)
{
    ValueArray rows;
    if (!date)
        return rows;
    PluginDataManager manager;
    for (const auto& birthday : manager.findUnRemoveBirthdaysOfDate(*date)) {
        // The whole 64-bit row id, so that a row above the 32-bit range
        // still opens its own birthday.
        rows.push_back(Value(pluginRow({ { PluginRowKey::plugin, asValue() },
            { PluginRowKey::title, Value(formatString("%@的生日", birthday->name.value_or(""))) },
            { PluginRowKey::text, Value(birthday->getBirthdayDisplay()) },
            { PluginRowKey::bid, Value(static_cast<std::int64_t>(birthday->ID)) } })));
    }
    return rows;
}

void BirthdayPlugin::openPluginWithParams(const ValueDictionary& params, UIViewController* viewController)
{
    // Counted before the checks, so an opening that ends without a screen is recorded too.
    Analytics::shared().event("OpenPlugin", "生日");
    auto bid = params.find(PluginRowKey::bid);
    if (bid == params.end() || bid->second.isNil()) {
        Plugin::openPluginWithParams(params, viewController);
        return;
    }
    // The editor has to be pushed, so a null controller or one that is not a navigation controller
    // ends the call here.
    auto* navigation = dynamic_cast<UINavigationController*>(viewController);
    if (!navigation)
        return;
    PluginDataManager manager;
    // Undoes the signed cast made when the row was built, so the id comes back unchanged.
    auto birthday = manager.findFullBirthdayById(static_cast<std::uint64_t>(bid->second.longLongValue()));
    auto editor = std::make_shared<BirthdayDetailViewController>();
    editor->setBirthday(std::move(birthday));
    navigation->pushViewController(editor, true);
}

}
