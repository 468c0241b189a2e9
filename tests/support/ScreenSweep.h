#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace daymark {
class Birthday;
class CarInformation;
class Constellation;
class DaymarkAppDelegate;
class Friend;
class HeadlessHost;
class Note;
class Schedule;
class UIView;
class UIViewController;
}

namespace daymark::test {

// The launched application that a sweep opens its screens in, and the
// records its fixtures stored, for the screens that show one record.
struct SweepWorld {
    DaymarkAppDelegate& app;
    HeadlessHost& host;
    std::shared_ptr<Schedule> schedule {};
    std::shared_ptr<Note> note {};
    std::shared_ptr<Birthday> birthday {};
    std::shared_ptr<Constellation> constellation {};
    std::shared_ptr<CarInformation> car {};
    std::shared_ptr<Friend> person {};
    // The fixtures already stored in this application.
    std::set<std::string> seeded {};
};

// What a screen needs stored to show its texts: the one table of them,
// each stored at most once per launched application.
struct SweepFixture {
    const char* name;
    std::function<void(SweepWorld&)> seed;
};
const std::vector<SweepFixture>& sweepFixtures();
// Stores the named fixtures not stored yet; false for a name not in the table.
bool seedFixtures(SweepWorld& world, const std::vector<std::string>& names);

// How a screen comes on: pushed on the application's navigation, presented
// over it, or put in place by its opener (the first screen's pages and the
// side menu), which leaves it where the application shows it.
enum class SweepShown { Pushed, Presented, InPlace };

// One controller class of the program and how the sweep opens it. A class
// the sweep cannot open has no opener and says why.
struct SweptScreen {
    const char* className;
    std::vector<std::string> fixtures {};
    std::function<std::shared_ptr<UIViewController>(SweepWorld&)> open {};
    SweepShown shown { SweepShown::Pushed };
    const char* notOpened { "" };
    // A panel, sheet or alert the screen raises after a step of the user's
    // (the sign chooser, the export's hand-off), read once the screen is
    // read: the view it answers, or null for the alerts then up.
    std::function<std::shared_ptr<UIView>(SweepWorld&, UIViewController&)> raise {};
};
// Every controller class, by name.
const std::vector<SweptScreen>& sweptScreens();

// What the sweep measures on a screen.
enum class SweepCheck { Contrast, Glyph, Cut, Layout, Ink, Keyboard };

// The classes in the program's sources (outside tests/) that derive from
// UIViewController, directly or through others.
std::set<std::string> controllerClassesInSources(const std::filesystem::path& sourceRoot);

// The class name of a controller, without its namespace.
std::string classNameOf(const UIViewController& controller);

}
