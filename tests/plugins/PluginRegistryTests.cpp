#include "platform/foundation/Value.h"
#include "plugins/constellation/ConstellationLuckToldViewController.h"
#include "plugins/constellation/ConstellationViewController.h"
#include "plugins/framework/Plugin.h"
#include "plugins/framework/PluginManager.h"
#include "tests/support/LaunchedApp.h"

#include <typeindex>

namespace daymark {
namespace {

using PluginRegistry = test::LaunchedScreenTest;

// Every entry of the package's registry, as the side menu and the tools
// manager use it: its plug-in class builds, and opening it in the launched
// application pushes the screen of the class that the entry names.
TEST_F(PluginRegistry, EveryShippedEntryBuildsItsClassAndOpensItsNamedScreen)
{
    const ValueDictionary& registry = PluginManager::defaultManager().allPlugins();
    ASSERT_GE(registry.size(), 10u);
    auto navigation = app().navigationController();
    ASSERT_TRUE(navigation);
    for (const auto& [id, entry] : registry) {
        SCOPED_TRACE(id);
        const std::string pluginClass = entry["pluginClass"].stringValue();
        const std::string screenName = entry["viewControllerName"].stringValue();
        auto plugins = PluginManager::defaultManager().getPluginsFromIds({ id });
        ASSERT_EQ(plugins.size(), 1u) << "the class " << pluginClass << " builds";
        auto& plugin = *plugins.front();
        if (pluginClass != "Plugin")
            EXPECT_NE(std::type_index(typeid(plugin)), std::type_index(typeid(Plugin))) << pluginClass;
        EXPECT_EQ(plugin.viewControllerName, screenName);
        auto named = ViewControllerRegistry::shared().controllerWithClassName(screenName);
        ASSERT_TRUE(named) << screenName << " is a screen";

        // As the side menu and the tools manager open it: by the name.
        navigation->popToRootViewControllerAnimated(false);
        settle();
        const std::size_t depth = navigation->viewControllers().size();
        navigation->pushViewController(named, false);
        settle();
        ASSERT_GT(navigation->viewControllers().size(), depth);
        EXPECT_EQ(navigation->viewControllers()[depth], named);
        EXPECT_TRUE(named->isViewLoaded()) << screenName << " shows";

        // As the plug-ins bar opens it: the plug-in's own way, which pushes
        // the named screen (the friends plug-in leaves that to the
        // application's delegate and pushes nothing).
        navigation->popToRootViewControllerAnimated(false);
        settle();
        plugin.openPluginWithParams({}, navigation.get());
        settle();
        if (id == "friendsmanager") {
            EXPECT_EQ(navigation->viewControllers().size(), depth);
            continue;
        }
        ASSERT_GT(navigation->viewControllers().size(), depth) << screenName << " is pushed";
        const UIViewController& opened = *navigation->viewControllers()[depth];
        const UIViewController& expected = *named;
        EXPECT_EQ(std::type_index(typeid(opened)), std::type_index(typeid(expected))) << screenName;
    }
    navigation->popToRootViewControllerAnimated(false);
    settle();
}

// The constellation entry opens the fortune pages, which with nobody
// stored lead on to the people list.
TEST_F(PluginRegistry, TheConstellationEntryOpensTheFortunePagesThenThePeopleList)
{
    auto plugins = PluginManager::defaultManager().getPluginsFromIds({ "constellation" });
    ASSERT_EQ(plugins.size(), 1u);
    auto navigation = app().navigationController();
    const std::size_t depth = navigation->viewControllers().size();
    plugins.front()->openPluginWithParams({}, navigation.get());
    settle();
    const auto& stack = navigation->viewControllers();
    ASSERT_EQ(stack.size(), depth + 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<ConstellationLuckToldViewController>(stack[depth]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ConstellationViewController>(stack[depth + 1]));
    EXPECT_TRUE(HeadlessHost::isVisible(*stack[depth + 1]->view())) << "the list shows on top";
    EXPECT_FALSE(HeadlessHost::isVisible(*stack[depth]->view())) << "not the empty pages over it";
}

}
}
