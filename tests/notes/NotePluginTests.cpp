/*
 * Checks what the notes and search plug-ins offer to the plug-in bar, first as plain entries and
 * then as buttons in the launched application. The entry tests call pluginBarInfoWithDate directly
 * and read the returned values by key. The application tests store notes through the application's
 * note manager, load the master screen's bar, wait for it to finish and then look at its buttons.
 * Notes have to be stored before the bar is loaded for the badge to count them.
 */
#include "notes/NotePlugin.h"
#include "notes/SearchPlugin.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "plugins/framework/PluginManager.h"
#include "tests/notes/NoteStoreTest.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "views/MasterViewController.h"
#include "platform/foundation/NSUserDefaults.h"
#include "views/PluginButton.h"
#include "views/PluginScrollView.h"

#include <filesystem>

namespace daymark {
namespace {

using test::NoteRow;
using NoteBarEntry = test::NoteStoreTest;

TEST_F(NoteBarEntry, CountsOpenNotesOnly)
{
    struct Case {
        std::string name;
        std::vector<NoteRow> rows;
        int count;
    };
    const std::vector<Case> cases {
        { "none", {}, 0 },
        { "open, new and in step", { { .title = "a", .syncState = "N" }, { .title = "b", .syncState = std::nullopt } }, 2 },
        { "done and deleted left out",
            { { .title = "a" }, { .title = "done", .state = 1 }, { .title = "gone", .syncState = "D" },
                { .title = "important", .syncState = "U", .priority = 1 } },
            2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one test on one database, so each starts by clearing the rows of the
        // case before it.
        exec("DELETE FROM note");
        for (const auto& row : c.rows)
            add(row);
        auto plugin = std::make_shared<NotePlugin>();
        plugin->iconName = "plugin_note_icon.png";
        const NSDate day = NSDate::dateWithTimeIntervalSince1970(kToday);
        auto entries = plugin->pluginBarInfoWithDate(day);
        ASSERT_TRUE(entries);
        ASSERT_EQ(entries->size(), 1u);
        const Value& entry = entries->front();
        // The entry carries the plug-in object itself: reading it back must give the same pointer,
        // not an equal copy.
        EXPECT_EQ(Plugin::fromValue(entry["plugin"]), plugin);
        EXPECT_EQ(entry["showIcon"].stringValue(), "plugin_note_icon.png");
        ASSERT_TRUE(entry["date"].date());
        EXPECT_EQ(*entry["date"].date(), day);
        EXPECT_EQ(entry["count"].longLongValue(), c.count);
    }
}

TEST_F(NoteBarEntry, NoDateGivesNoEntryAndAStoreThatCannotOpenCountsNothing)
{
    add({ .title = "open" });
    NotePlugin plugin;
    // Without a date there is no list at all, which callers must tell apart from a list whose
    // entry has a count of 0, as below.
    EXPECT_FALSE(plugin.pluginBarInfoWithDate(std::optional<NSDate>()));

    // The file's place taken by a folder: no connection opens.
    std::filesystem::remove(mainFile());
    std::filesystem::create_directory(mainFile());
    auto entries = std::make_shared<NotePlugin>()->pluginBarInfoWithDate(NSDate::date());
    // A database that fails to open does not remove the entry from the bar; it is still there,
    // with 0 as its count.
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(entries->front()["count"].longLongValue(), 0);
}

TEST_F(NoteBarEntry, TheSearchEntryCarriesItsIconOnEveryDay)
{
    auto plugin = std::make_shared<SearchPlugin>();
    plugin->iconName = "plugin_search_icon.png";
    auto entries = plugin->pluginBarInfoWithDate(NSDate::dateWithTimeIntervalSince1970(0));
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ(Plugin::fromValue(entries->front()["plugin"]), plugin);
    EXPECT_EQ(entries->front()["showIcon"].stringValue(), "plugin_search_icon.png");
    // The key is absent rather than 0, which is why the search button ends up without a badge
    // further down.
    EXPECT_FALSE(entries->front().dictionary()->contains("count"));
}

// The launched application in a skin with the notes and search plug-ins
// enabled and the month screen's hint taken as seen.
class NoteBarApp : public test::LaunchedAppTest {
protected:
    // The settings are written by a function handed to the base class, because the launched
    // application reads them. The skin is captured by value, so the function does not depend on
    // the constructor's parameter still existing when it runs.
    explicit NoteBarApp(int skin = 0)
        : LaunchedAppTest([skin] {
            PluginManager::defaultManager().saveEnabledPluginIds({ "note", "search" });
            NSUserDefaults::standardUserDefaults().setBool(true, "month_view_show_hint");
            NSUserDefaults::standardUserDefaults().setInteger(skin, "skin_index");
        })
    {
    }

    // Two open notes and one finished one, so a badge that counted every note would read 3 instead
    // of 2. The assertion inside leaves only this helper when it fails; the calling test goes on.
    void storeNotes()
    {
        for (const auto& [title, state] : { std::pair { "买菜", 0 }, { "交电费", 0 }, { "已办", 1 } }) {
            Note note;
            note.title = title;
            note.state = state;
            ASSERT_TRUE(app().noteManager()->createNote(note));
        }
    }

    // Loads the bar for the current date and returns its plug-in buttons. Loading ends some time
    // after the call, so the main run loop is turned until the loading view stops animating, with
    // kHangGuard as the limit on the wait. The clock then moves on by a second before the subviews
    // are read; subviews that are not plug-in buttons are skipped.
    std::vector<std::shared_ptr<PluginButton>> barButtons()
    {
        MasterViewController& master = *app().masterVCtrl();
        master.loadPluginsBar(NSDate::date());
        RunLoop::main().runUntil([&] { return !master.pluginsBar()->loadingVw()->isAnimating(); }, test::kHangGuard);
        host().advanceClock(1);
        std::vector<std::shared_ptr<PluginButton>> buttons;
        for (const auto& view : master.pluginsBar()->subviews())
            if (auto button = std::dynamic_pointer_cast<PluginButton>(view))
                buttons.push_back(button);
        return buttons;
    }
};

TEST_F(NoteBarApp, TheMasterScreensBarShowsTheOpenNotesAsABadge)
{
    storeNotes();
    auto buttons = barButtons();
    std::shared_ptr<PluginButton> notes;
    std::shared_ptr<PluginButton> search;
    // Buttons are recognised by the id of the plug-in in their parameters, not by position, so the
    // order of the bar does not matter here. A button without a "plugin" parameter is passed over.
    for (const auto& button : buttons) {
        auto found = button->pluginParams().find("plugin");
        auto plugin = found == button->pluginParams().end() ? nullptr : Plugin::fromValue(found->second);
        if (plugin && plugin->pluginId == "note")
            notes = button;
        if (plugin && plugin->pluginId == "search")
            search = button;
    }
    ASSERT_TRUE(notes);
    ASSERT_TRUE(notes->badge());
    EXPECT_EQ(notes->badge()->titleForState(UIControlStateNormal), "2");
    ASSERT_TRUE(search);
    EXPECT_FALSE(search->badge());
    EXPECT_FALSE(test::writeScreenshot(host(), "plugins_bar_notes_white.png").empty());
}

class PinkNoteBarApp : public NoteBarApp {
protected:
    PinkNoteBarApp() : NoteBarApp(2) { }
};

TEST_F(PinkNoteBarApp, Screenshot)
{
    storeNotes();
    // Called for its effect only: the bar must be loaded before the picture is taken.
    barButtons();
    EXPECT_FALSE(test::writeScreenshot(host(), "plugins_bar_notes_pink.png").empty());
}

}
}
