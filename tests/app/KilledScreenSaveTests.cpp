// A save the user confirms in the program's own window (a schedule's
// editor, a note's), and the process
// then killed outright (SIGKILL: nothing of it runs again) at a point
// after the confirmation that a seed draws: the next start on that home
// holds the action whole or not at all, and whole once the window showed
// it done. The program is the real one, on a virtual display of the
// test's own, driven as a user drives it: pointer and keyboard through
// the X server.

#include "Library/CalendarLib/DatabaseManager.h"
#include "tests/support/DaymarkProgram.h"
#include "tests/support/QueryColumn.h"
#include "tests/support/UnderCI.h"
#include "tests/support/VirtualDisplay.h"

#include <X11/Xutil.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;

using test::Program;
using test::TemporaryFolder;
using test::VirtualDisplay;

constexpr const char* kTitle = "killedsave";

// Window pixels of the points the test touches (the window shows the
// screen's points at twice their size): the month screen's add button and
// its menu button, the menu's row of the notes, the notes' list's add
// button and its first row, a key of the on-screen keyboard (up while an
// editor is), its space bar and points just below its top edge, an
// editor's confirm mark (shown once there is text to save) and its title,
// and a point where the menu is dark and the screens white.
struct Spot {
    int x;
    int y;
};
constexpr Spot kAddButton { 580, 573 };
constexpr Spot kMenuButton { 595, 88 };
constexpr Spot kNotesRow { 332, 622 };
constexpr Spot kNotesAdd { 589, 88 };
constexpr Spot kFirstNote { 100, 258 };
constexpr Spot kKeyboardKey { 64, 905 };
constexpr Spot kSpaceBar { 400, 905 };
constexpr Spot kKeyboardTop[] { { 3, 532 }, { 320, 532 }, { 636, 532 } };
constexpr Spot kConfirm { 580, 84 };
constexpr Spot kEditorTitle { 320, 84 };
constexpr Spot kMenuGround { 400, 800 };

// A home past the first start's guide and hints, with `defaults` (more
// members of the defaults' object) besides: the month screen shows, ready
// for a tap.
std::string makeHome(const TemporaryFolder& folder, const std::string& defaults)
{
    const std::string home = folder.path + "/home";
    fs::create_directories(home + "/Library/Preferences");
    for (const char* made : { "", "/Library", "/Library/Preferences" })
        chmod((home + made).c_str(), 0700);
    const std::string file = home + "/Library/Preferences/daymark.defaults.json";
    std::ofstream(file) << R"({"has_show_new_guide": true, "month_view_show_hint": true)" << defaults << "}";
    chmod(file.c_str(), 0600);
    return home;
}

// The colour of one pixel of the window, as 0xRRGGBB.
unsigned long pixelAt(Display* x, Window window, Spot spot)
{
    XImage* image = XGetImage(x, window, spot.x, spot.y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel & 0xffffff;
}

// The month screen's add button: blue, where the editor has its text or
// its keyboard's white keys.
bool monthShown(Display* x, Window window)
{
    const unsigned long pixel = pixelAt(x, window, kAddButton);
    return ((pixel >> 16) & 0xff) < 100 && (pixel & 0xff) > 150;
}

// The on-screen keyboard's key: grey, neither the month screen's white
// nor the window's black before it draws.
bool keyboardUp(Display* x, Window window)
{
    const unsigned long pixel = pixelAt(x, window, kKeyboardKey);
    const unsigned long red = (pixel >> 16) & 0xff;
    return red > 100 && red < 235;
}

// Some dark stroke within the square of `half` pixels around `spot`.
bool darkAround(Display* x, Window window, Spot spot, int half)
{
    XImage* image = XGetImage(x, window, spot.x - half, spot.y - half, 2 * half, 2 * half, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool dark = false;
    for (int i = 0; i < 2 * half && !dark; ++i) {
        for (int j = 0; j < 2 * half && !dark; ++j) {
            const unsigned long pixel = XGetPixel(image, i, j);
            dark = ((pixel >> 16) & 0xff) + ((pixel >> 8) & 0xff) + (pixel & 0xff) < 300;
        }
    }
    XDestroyImage(image);
    return dark;
}

// The on-screen keyboard wholly in place, so an editor's text has taken
// the keys: the keyboard's band one grey from edge to edge just below its
// top, and in its bottom row the grey key beside the white space bar. A
// keyboard still sliding up shows an editor's text at the top of its place
// (white margins, ruled lines that stop short of the edges), and an editor
// still sliding up, its text not yet taking the keys, has neither row.
bool keyboardInPlace(Display* x, Window window)
{
    const unsigned long band = pixelAt(x, window, kKeyboardTop[0]);
    for (const Spot& spot : kKeyboardTop) {
        if (pixelAt(x, window, spot) != band)
            return false;
    }
    const unsigned long bar = pixelAt(x, window, kSpaceBar);
    return ((band >> 16) & 0xff) < 235 && keyboardUp(x, window) && bar == 0xffffff;
}

// The editor in its place, its text taking the keys.
bool editorOpen(Display* x, Window window)
{
    return keyboardInPlace(x, window) && darkAround(x, window, kEditorTitle, 18);
}

// The notes' list, its first row written: the note editor has closed on a
// saved note.
bool noteListed(Display* x, Window window)
{
    return !keyboardUp(x, window) && darkAround(x, window, kFirstNote, 20) && darkAround(x, window, kNotesAdd, 16);
}

// The side menu out: its ground is dark where the screens are white.
bool menuOut(Display* x, Window window)
{
    return ((pixelAt(x, window, kMenuGround) >> 16) & 0xff) < 100;
}

// The changes of the watched folder that have come; none waited for.
int changesCome(int watch)
{
    int changes = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(watch, buffer, sizeof(buffer))) > 0;) {
        for (ssize_t at = 0; at < n; ++changes)
            at += static_cast<ssize_t>(
                sizeof(inotify_event) + reinterpret_cast<const inotify_event*>(buffer + at)->len);
    }
    return changes;
}

// Waits until `done` holds, looking again whenever the display or the
// watched folder has news and at least every 10 ms; a bound that only
// ends a broken case. The folder's changes are counted into `changes`.
bool waitUntil(Display* x, int watch, const std::function<bool()>& done, int* changes = nullptr)
{
    for (int turn = 0; turn < 12'000; ++turn) {
        if (done())
            return true;
        pollfd waiting[2] = { { ConnectionNumber(x), POLLIN, 0 }, { watch, POLLIN, 0 } };
        poll(waiting, 2, 10);
        const int come = changesCome(watch);
        if (changes)
            *changes += come;
        while (XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
        }
    }
    return done();
}

// xdotool's words sent to the display; whether it did them.
bool xdotool(const std::string& display, std::vector<std::string> words)
{
    words.insert(words.begin(), "xdotool");
    const pid_t pid = VirtualDisplay::spawn(words, -1, display);
    return test::waitForExit(pid) == 0;
}

// What the store holds of the saved record: how many rows carry its
// title, and of the one there, the rows that go with it (a schedule's
// instances and reminders).
struct Stored {
    std::size_t records { 0 };
    std::size_t instances { 0 };
    std::size_t alarms { 0 };
};

std::size_t counted(const std::string& store, const std::string& sql)
{
    const auto column = test::firstColumnOf(store, sql);
    return column.empty() ? 0 : std::stoul(column.front());
}

Stored storedSchedule(const std::string& home)
{
    const std::string store = home + "/Documents/" + DatabaseManager::kCalDaymarkFile;
    Stored stored;
    const auto ids = test::firstColumnOf(store, std::string("SELECT id FROM schedule WHERE title = '") + kTitle + "'");
    stored.records = ids.size();
    if (ids.size() == 1) {
        stored.instances = counted(store, "SELECT count(*) FROM schedule_instance WHERE schedule_id = " + ids.front());
        stored.alarms = counted(store, "SELECT count(*) FROM schedule_alarm WHERE schedule_id = " + ids.front());
    }
    return stored;
}

// A note is its one row.
Stored storedNote(const std::string& home)
{
    Stored stored;
    stored.records = test::firstColumnOf(home + "/Documents/" + DatabaseManager::kCalDaymarkFile,
        std::string("SELECT id FROM note WHERE title = '") + kTitle + "'")
                         .size();
    return stored;
}

// One editor of the program, as the user reaches it from the month screen
// and sees it done: the defaults its home needs, the taps that open it
// (answering whether it opened), what the window shows once the save is
// done, and what the store holds of the save.
using Tap = std::function<bool(Spot)>;
using Until = std::function<bool(const std::function<bool()>&)>;
struct Editor {
    const char* name;
    const char* defaults;
    std::function<bool(Display*, Window, const Tap&, const Until&)> open;
    std::function<bool(Display*, Window)> shownDone;
    std::function<Stored(const std::string& home)> stored;
    // The instances a whole save has at least.
    std::size_t leastInstances;
};

// Where, after the confirmation, the process is killed: right away; at
// the first change of the store's folder; once the schedule's row can be
// read from the store; once the window shows the month screen again (the
// save said done). Each then `extra` more changes of the folder on, or
// the save said done, whichever comes first.
enum class KillAt { Confirmed, FolderChanged, RowThere, ShownDone };
const char* const kKillAtNames[]
    = { "at the confirmation", "at the folder's first change", "at the row", "at the save shown done" };

struct KillPoint {
    KillAt at;
    int extra;
};

// One run of the program on a new home: a schedule typed into the editor
// and confirmed; then killed at `point`, or, with none, left to finish and
// ended in order. Answers whether the window had shown the save done
// before the end.
bool saveThroughTheEditor(
    const std::string& display, const std::string& home, std::optional<KillPoint> point, const Editor& editor)
{
    bool shownDone = false;
    Program program(home, { {}, display, {} });
    EXPECT_TRUE(program.waitForFirstFrame()) << program.errors();
    Display* x = XOpenDisplay(display.c_str());
    EXPECT_TRUE(x);
    if (!x)
        return false;
    XSetErrorHandler(test::ignoreXErrors);
    const Window window = test::waitForWindow(x, program.pid());
    EXPECT_NE(window, 0u) << "the window never showed";
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(watch, (home + "/Documents").c_str(), IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO);
    const std::string id = std::to_string(window);
    // The pointer's button and the keys go through the X server's test
    // extension, as a user's would: to the window under the pointer.
    auto tap = [&](Spot spot) {
        return xdotool(
            display, { "mousemove", "--window", id, std::to_string(spot.x), std::to_string(spot.y), "click", "1" });
    };
    const Until until = [&](const std::function<bool()>& done) { return waitUntil(x, watch, done); };
    bool ready = window != 0 && waitUntil(x, watch, [&] { return monthShown(x, window); })
        && editor.open(x, window, tap, until) && waitUntil(x, watch, [&] { return editorOpen(x, window); });
    EXPECT_TRUE(ready) << "the editor did not open";
    ready = ready && xdotool(display, { "type", "--delay", "20", kTitle })
        && waitUntil(x, watch, [&] { return darkAround(x, window, kConfirm, 16); });
    EXPECT_TRUE(ready) << "the title was not taken";
    if (ready) {
        // What the launch's own work changed is not counted.
        changesCome(watch);
        EXPECT_TRUE(tap(kConfirm));
        int changes = 0;
        std::optional<int> reachedAt;
        auto reached = [&] {
            switch (point->at) {
            case KillAt::Confirmed:
                return true;
            case KillAt::FolderChanged:
                return changes > 0;
            case KillAt::RowThere:
                return editor.stored(home).records > 0;
            case KillAt::ShownDone:
                return shownDone;
            }
            return true;
        };
        const bool ended = waitUntil(
            x, watch,
            [&] {
                shownDone = editor.shownDone(x, window);
                if (!point)
                    return shownDone;
                if (!reachedAt && reached())
                    reachedAt = changes;
                return shownDone || (reachedAt && changes >= *reachedAt + point->extra);
            },
            &changes);
        EXPECT_TRUE(ended) << "the save never ended";
    }
    close(watch);
    XCloseDisplay(x);
    if (point) {
        kill(program.pid(), SIGKILL);
        program.exitStatus();
    } else {
        kill(program.pid(), SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << program.errors();
    }
    return shownDone;
}

const std::vector<Editor>& editors()
{
    static const std::vector<Editor> all {
        { "the schedule editor", "",
            [](Display*, Window, const Tap& tap, const Until&) { return tap(kAddButton); },
            [](Display* x, Window window) { return monthShown(x, window); }, storedSchedule, 1 },
        // The notes reached from the side menu, with the notes' plug-in
        // enabled.
        { "the note editor", R"(, "enable_plugins_id": ["settings", "birthday", "festival", "note"])",
            [](Display* x, Window window, const Tap& tap, const Until& until) {
                return tap(kMenuButton) && until([&] { return menuOut(x, window); }) && tap(kNotesRow)
                    && until([&] { return !menuOut(x, window) && darkAround(x, window, kNotesAdd, 16); })
                    && tap(kNotesAdd);
            },
            [](Display* x, Window window) { return noteListed(x, window); }, storedNote, 0 },
    };
    return all;
}

TEST(KilledScreenSave, AnEditorsSaveIsWholeOrAbsentAfterAKill)
{
    VirtualDisplay display;
    const char* missing = display.name().empty()  ? "no virtual display: Xvfb is not installed"
        : !VirtualDisplay::findProgram("xdotool") ? "xdotool is not installed"
                                                  : nullptr;
    if (!test::canRunHere("a save in the window, then a kill", missing))
        return;

    const std::uint32_t seed = std::random_device {}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (const Editor& editor : editors()) {
        SCOPED_TRACE(editor.name);
        // The save left alone: what a whole one stores.
        TemporaryFolder first;
        const std::string firstHome = makeHome(first, editor.defaults);
        ASSERT_TRUE(saveThroughTheEditor(display.name(), firstHome, std::nullopt, editor));
        const Stored expected = editor.stored(firstHome);
        ASSERT_EQ(expected.records, 1u) << "a save left alone did not land";
        ASSERT_GE(expected.instances, editor.leastInstances);

        std::uniform_int_distribution<int> at(0, 3);
        std::uniform_int_distribution<int> extra(0, 3);
        std::vector<KillPoint> points;
        for (int n = 0; n < 3; ++n)
            points.push_back({ static_cast<KillAt>(at(random)), extra(random) });
        for (const KillPoint& point : points) {
            const std::string where = std::string(kKillAtNames[static_cast<int>(point.at)]) + ", then "
                + std::to_string(point.extra) + " changes of the store's folder";
            SCOPED_TRACE("killed " + where);
            TemporaryFolder folder;
            const std::string home = makeHome(folder, editor.defaults);
            const bool shownDone = saveThroughTheEditor(display.name(), home, point, editor);
            if (HasFatalFailure())
                return;
            // The next start on that home runs, and ends in order.
            {
                Program next(home, {});
                EXPECT_EQ(next.runUntilShownThenTerminate(), 0) << next.errors();
            }
            const Stored stored = editor.stored(home);
            std::cout << "[ killed   ] " << editor.name << ", " << where << ": "
                      << (stored.records ? "stored" : "not stored") << (shownDone ? ", shown done" : "") << "\n";
            EXPECT_LE(stored.records, 1u);
            if (stored.records == 1) {
                EXPECT_EQ(stored.instances, expected.instances) << "a record without its instances";
                EXPECT_EQ(stored.alarms, expected.alarms) << "a record without its reminders";
            }
            if (shownDone)
                EXPECT_EQ(stored.records, 1u) << "the window showed the save done, and it is not in the store";
        }
    }
}

}
}
