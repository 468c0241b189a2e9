/*
 * Checks what the user reads when a screen that needs the network can't reach its server. Each
 * Screen entry pairs a step, which opens the screen and sets off the request, with a function that
 * reads the resulting message. The single test runs each pair of screen and failure in a freshly
 * launched FailingApp, polls the reader until it returns something, and compares the settled text.
 * Hosts and stored account have to be in place before the launch, while the simulated network
 * status is set after it and cleared when the app goes.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "accounts/AccountManagerViewController.h"
#include "accounts/EditAccountViewController.h"
#include "accounts/SwitchDaymarkAccountViewController.h"
#include "editor/AddViewController.h"
#include "feeds/CityPickerView.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewController.h"
#include "feeds/SimpleWebViewController.h"
#include "feeds/TagViewController.h"
#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/RevealSideViewController.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "plugins/constellation/ConstellationLuckToldViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "plugins/framework/PluginManager.h"
#include "shell/LoadFailureLabel.h"
#include "shell/SettingsViewController.h"
#include "shell/TextViewWithPlaceholder.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/SilentPeer.h"
#include "tests/support/Dates.h"
#include "tests/support/LaunchedApp.h"
#include "tests/support/Screenshots.h"
#include "tests/support/ShareRecipients.h"
#include "views/MasterViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace daymark {
namespace {

// Refused and Silent both report a working network, so the request goes out and fails at the host;
// Offline reports none.
enum class Failure { Refused, Silent, Offline };

// The name becomes part of the trace and of the screenshot's file name, so it must differ for each
// failure.
const char* nameOf(Failure failure)
{
    switch (failure) {
    case Failure::Refused:
        return "refused";
    case Failure::Silent:
        return "silent";
    case Failure::Offline:
        return "offline";
    }
    return "";
}

// Every server of the application at one failing host: one that refuses,
// one that takes the connection and never answers (the requests give up
// after a third of a second instead of a minute), or no network at all.
class FailingHosts {
public:
    // Offline also gets the refusing host. A request sent in spite of the missing network would
    // then fail with the refused text instead of reaching a server, and the comparison would show
    // it.
    explicit FailingHosts(Failure failure)
    {
        const std::string host = failure == Failure::Silent ? m_silent.host() : test::refusingHost();
        for (const char* name : { ServerHosts::api, ServerHosts::web, ServerHosts::sync, ServerHosts::changePoll,
                 ServerHosts::subscription, ServerHosts::pluginData, ServerHosts::content, ServerHosts::download,
                 ServerHosts::weather, ServerHosts::googleBind, ServerHosts::qh360Auth, ServerHosts::appStore,
                 ServerHosts::speech })
            m_hosts.push_back(std::make_unique<test::ScopedServerHost>(name, host));
    }

private:
    // Declared before the overrides, so the peer is listening before any host name points to it
    // and goes away after they do.
    test::SilentPeer m_silent;
    std::vector<std::unique_ptr<test::ScopedServerHost>> m_hosts;
};

// The application launched with its servers failing in one way (the hosts
// are set before the launch); a new user (no account yet) unless told
// that one is stored.
class FailingApp : private FailingHosts, public test::LaunchedScreenTest {
public:
    // Bases are built in the order of the class declaration, so the failing hosts are set before
    // LaunchedScreenTest launches the application, and they outlast it on the way down. The
    // function handed to LaunchedScreenTest stores the settings that the launch should find.
    FailingApp(Failure failure, bool withAccount)
        : FailingHosts(failure)
        , LaunchedScreenTest([withAccount] {
            auto& defaults = NSUserDefaults::standardUserDefaults();
            // The short limit matters to the silent host, where a request ends only by timing out.
            defaults.setObject(Value(0.3), kHttpTimeoutSecondsKey);
            if (withAccount) {
                defaults.setObject(Value("anon0001"), "username");
                // The publishing step builds its address with user_id=5, in agreement with this
                // id.
                defaults.setObject(Value("5"), "userid");
                defaults.setObject(Value("0123456789abcdef0123456789abcdef"), "password");
                defaults.setBool(true, "account_init");
            }
        })
    {
        setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
        // Runs after the launch, since the base is complete by now. The two failures with a
        // network say Wi-Fi explicitly, so the result doesn't depend on the network of the machine
        // that runs the test.
        Reachability::setSimulatedStatus(failure == Failure::Offline ? NotReachable : ReachableViaWiFi);
        settle();
    }
    // The simulated status is shared by the whole process; left in place, it would carry over into
    // the next case. Work still pending is settled first, under the status it started with.
    ~FailingApp() override
    {
        settle();
        Reachability::setSimulatedStatus(std::nullopt);
    }
    // The base is a gtest fixture, whose TestBody is pure virtual. An empty one lets the test
    // create this class as an ordinary local object, once per case; gtest doesn't run it.
    void TestBody() override { }

    using LaunchedScreenTest::host;
    using LaunchedScreenTest::push;
    using LaunchedScreenTest::settle;
    using LaunchedScreenTest::shownMessages;
    using LaunchedScreenTest::waitFor;

    DaymarkAppDelegate& application() { return app(); }
    // Creates the screen by its registered name and pushes it. An unknown name or a screen of
    // another type records a failure and gives null.
    template<class Screen>
    std::shared_ptr<Screen> open(const char* className)
    {
        auto screen = std::dynamic_pointer_cast<Screen>(ViewControllerRegistry::shared().controllerWithClassName(className));
        EXPECT_TRUE(screen) << className;
        return screen ? push(screen) : screen;
    }
    // Null when the top screen is of another type, which the readers below can take as "not there
    // yet".
    template<class Screen>
    std::shared_ptr<Screen> top()
    {
        return std::dynamic_pointer_cast<Screen>(app().navigationController()->topViewController());
    }
    // The alert messages once one shows; nothing until then.
    std::optional<std::string> alertShown()
    {
        auto messages = shownMessages();
        if (messages.empty())
            return std::nullopt;
        // Several alerts are joined, so an unexpected second one spoils the comparison: "A" and
        // "B" give "A / B".
        std::string joined;
        for (const auto& message : messages)
            joined += (joined.empty() ? "" : " / ") + message;
        return joined;
    }
};

// What the page's failure line says once it shows.
std::optional<std::string> failureLine(const std::shared_ptr<LoadFailureLabel>& label)
{
    // A missing label and one that shows no failure both mean "still waiting", so callers can pass
    // on a label that may be null.
    if (!label || !label->isShowingFailure())
        return std::nullopt;
    return label->text();
}

// Reads one wheel through the picker's own title method, so the result is what the user would see,
// top to bottom.
std::vector<std::string> wheel(CityPickerView& picker, int component)
{
    std::vector<std::string> names;
    UIPickerView& view = *picker.pickerVw();
    for (int row = 0; row < view.numberOfRowsInComponent(component); ++row)
        names.push_back(picker.pickerViewTitleForRowForComponent(view, row, component));
    return names;
}

// One screen: whether an account is stored before launch, the user's step
// on the screen, and what it shows once it has shown something (nothing
// while it is still waiting).
struct Screen {
    const char* name;
    bool withAccount;
    // Runs once per case, and an ASSERT inside leaves only this function: the test still goes on
    // to wait for a message.
    std::function<void(FailingApp&)> step;
    // Called repeatedly while waiting and once more after settling, so it must only look and
    // change nothing.
    std::function<std::optional<std::string>(FailingApp&)> shown;
};

const Screen kRegistration { "registration", false,
    [](FailingApp& app) {
        auto screen = app.open<EditAccountViewController>(EditAccountViewController::kClassName);
        screen->textField1()->setText("daymarker");
        screen->textField3()->setText("secret1");
        screen->textField4()->setText("secret1");
        // Return in the last field submits the form, as the user would from the keyboard.
        screen->textFieldShouldReturn(*screen->textField4());
        // Behind the progress panel until the answer or the failure.
        if (NSUserDefaults::standardUserDefaults().stringForKey("username").value_or("").empty()
            && app.application().getReachabilityStatus() != 0)
            EXPECT_TRUE(screen->progressAlert() && screen->progressAlert()->isVisible());
    },
    [](FailingApp& app) { return app.alertShown(); } };

const Screen kLogIn { "login", false,
    [](FailingApp& app) {
        auto screen = app.open<AccountManagerViewController>(AccountManagerViewController::kClassName);
        screen->accountTextField()->setText("daymarker");
        screen->passwordTextField()->setText("secret1");
        // Called directly, without a sender, in place of a tap on the button.
        screen->loginBtnTapped(nullptr);
    },
    [](FailingApp& app) { return app.alertShown(); } };

const Screen kWeiboRow { "weibo_login", false,
    [](FailingApp& app) {
        auto screen = app.open<AccountManagerViewController>(AccountManagerViewController::kClassName);
        auto& table = *screen->navTableVw();
        // Row 1 of section 1, both counted from zero, is the row that starts this login.
        screen->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(1, 1));
    },
    [](FailingApp& app) { return app.alertShown(); } };

const Screen kSwitchLogIn { "switch_login", false,
    [](FailingApp& app) {
        auto screen = app.open<SwitchDaymarkAccountViewController>(SwitchDaymarkAccountViewController::kClassName);
        screen->accountTextField()->setText("daymarker");
        screen->passwordTextField()->setText("secret1");
        screen->switchAccountBtnTapped(nullptr);
    },
    [](FailingApp& app) { return app.alertShown(); } };

const Screen kHelp { "faq", true,
    [](FailingApp& app) {
        auto settings = app.open<SettingsViewController>("SettingsViewController");
        settings->tableViewDidSelectRowAtIndexPath(
            *settings->navTableVw(), NSIndexPath::indexPathForRow(SettingsViewController::HelpRow, 0));
        app.settle();
    },
    [](FailingApp& app) {
        // Until the web page is on top there is nothing to read, so the wait goes on.
        auto page = app.top<SimpleWebViewController>();
        return page ? failureLine(page->failureLbl()) : std::nullopt;
    } };

const Screen kFortune { "constellation", true,
    [](FailingApp& app) {
        // A person marked as shown has to be stored before the screen opens, so that there is a
        // page whose failure line can be read.
        auto person = std::make_shared<Constellation>();
        person->name = "小明";
        person->xingzuo = "baiyang";
        person->show = true;
        EXPECT_TRUE(PluginDataManager::defaultManager().createConstellation(*person));
        app.open<ConstellationLuckToldViewController>(ConstellationLuckToldViewController::kClassName);
    },
    [](FailingApp& app) {
        auto pages = app.top<ConstellationLuckToldViewController>();
        return pages ? failureLine(pages->failureLbl()) : std::nullopt;
    } };

const Screen kFeeds { "feeds", true,
    [](FailingApp& app) { app.open<FeedViewController>("FeedViewController"); },
    [](FailingApp& app) {
        auto home = app.top<FeedViewController>();
        // While the spinner turns the load is undecided, so nothing is reported. The full type is
        // written out because both returns of a lambda without a declared return type must agree.
        if (!home || home->activityIndicatorVw()->isAnimating())
            return std::optional<std::string>();
        return failureLine(home->failureLbl());
    } };

const Screen kMoreFollows { "more_follows", true,
    [](FailingApp& app) {
        app.open<FeedViewController>("FeedViewController")->tagBtnTapped();
        app.settle();
    },
    [](FailingApp& app) {
        // The message can come from two places: the tree's own failure line if the tree opened, or
        // an alert if it didn't.
        if (auto tree = app.top<TagViewController>())
            return tree->activityIndicatorVw()->isAnimating() ? std::nullopt : failureLine(tree->failureLbl());
        return app.alertShown();
    } };

const Screen kPublish { "publish", true,
    [](FailingApp& app) {
        // Set up by hand as a first-level tree and pushed, instead of being reached through the
        // feeds screen.
        auto tree = std::dynamic_pointer_cast<TagViewController>(
            ViewControllerRegistry::shared().controllerWithClassName("TagViewController"));
        tree->setTitle("关注");
        tree->setCategoryLevel(1);
        app.push(tree);
        if (app.application().getReachabilityStatus() == 0) {
            // Offline the tree shows no rows: the page opens as its row would.
            auto page = std::dynamic_pointer_cast<SimpleWebViewController>(
                ViewControllerRegistry::shared().controllerWithClassName("SimpleWebViewController"));
            page->setTitleStr("发布活动");
            page->setUrlStr(ServerHosts::shared().url(ServerHosts::subscription, "/subscribe/user_submit.do?user_id=5"));
            app.push(page);
            return;
        }
        // The servers fail here too, so hasLoaded() has to become true after a failed load as
        // well. The publish row is selected only then.
        ASSERT_TRUE(app.waitFor([&] { return tree->hasLoaded(); }));
        app.settle();
        tree->tableViewDidSelectRowAtIndexPath(
            *tree->navTableVw(), NSIndexPath::indexPathForRow(0, TagViewController::PublishSection));
        app.settle();
    },
    [](FailingApp& app) {
        auto page = app.top<SimpleWebViewController>();
        // The title is compared too, so another web page on top is not mistaken for the publishing
        // page.
        return page && page->titleStr() == "发布活动" ? failureLine(page->failureLbl()) : std::nullopt;
    } };

const Screen kCityPicker { "city_picker", true,
    [](FailingApp& app) {
        app.open<FeedViewController>("FeedViewController")->switchCity();
        app.settle();
    },
    [](FailingApp& app) -> std::optional<std::string> {
        // An alert takes precedence over the wheels. Offline is expected to end here; the two
        // server failures go on to the picker.
        if (auto alert = app.alertShown())
            return alert;
        auto pickers = app.host().findAll<UIPickerView>();
        for (const auto& found : pickers) {
            // A picker view says nothing about its purpose, so the right one is recognised by the
            // type of its data source.
            auto* picker = dynamic_cast<CityPickerView*>(found->dataSource());
            if (!picker)
                continue;
            const auto provinces = wheel(*picker, 0);
            const auto cities = wheel(*picker, 1);
            // Sums the wheels up as the province count and the first name on each wheel. An empty
            // wheel gives an empty name instead of a call to front() on an empty list.
            return formatString("%d provinces, first %@, cities %@", static_cast<int>(provinces.size()),
                provinces.empty() ? "" : provinces.front(), cities.empty() ? "" : cities.front());
        }
        return std::nullopt;
    } };

const Screen kSmsShare { "sms_share", true,
    [](FailingApp& app) {
        // Texting has to be reported as possible before the editor is used; otherwise the share
        // might stop for that reason and not for the server's.
        NSUserDefaults::standardUserDefaults().setBool(true, MFMessageComposeViewController::canSendTextKey);
        auto editor = std::dynamic_pointer_cast<AddViewController>(makeScheduleEditorScreen());
        ASSERT_TRUE(editor);
        editor->setSTime(test::localTime(2012, 12, 21, 9, 30));
        // Presented modally inside its own navigation controller, which is where the reader below
        // looks for it.
        app.application().navigationController()->topViewController()->presentModalViewController(
            UINavigationController::initWithRootViewController(editor), false);
        app.settle();
        editor->mainTextVw()->setText("周会");
        editor->setScheduleShareArray({ test::contactRecipient("张三", "13800000000") });
        editor->save();
        // Saving with a recipient brings up the share question. It is recognised by its tag, so
        // another alert doesn't end the wait, and its second button is then tapped to go on.
        ASSERT_TRUE(app.waitFor([&] {
            return editor->shownAlert() && editor->shownAlert()->tag() == AddViewController::kShareQuestionTag;
        }));
        app.host().tap(*editor->shownAlert()->buttons().at(1));
        app.settle();
    },
    [](FailingApp& app) -> std::optional<std::string> {
        auto alert = app.alertShown();
        if (!alert)
            return std::nullopt;
        // The editor stays, its back button works, and nothing went out.
        AddViewController* editor = nullptr;
        // The modal screen may be held by either container, so both are asked and the first editor
        // found is kept. Casting a null modal screen gives null, which skips that container.
        for (UIViewController* screen : { static_cast<UIViewController*>(app.application().revealSideViewController().get()),
                 static_cast<UIViewController*>(app.application().navigationController().get()) }) {
            auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->modalViewController());
            if (navigation && !navigation->viewControllers().empty() && !editor)
                editor = dynamic_cast<AddViewController*>(navigation->viewControllers().front().get());
        }
        const auto outbox = NSFileManager().contentsOfDirectoryAtPath(outboxFolder(World::current()));
        // Builds one string from the facts, for example the message followed by ", editor open,
        // back enabled". A written Outbox would add a further part and so break the comparison.
        return *alert + (editor ? ", editor open" : ", editor closed")
            + (editor && editor->backBtn()->isEnabled() ? ", back enabled" : "")
            + (outbox && !outbox->empty() ? ", outbox written" : "");
    } };

const Screen kCarRules { "car_rules", true,
    [](FailingApp& app) {
        // The car gives the table a row 0, whose text the reader below takes.
        auto car = std::make_shared<CarInformation>();
        car->description = "上班";
        car->licensePlates = "京A12345";
        EXPECT_TRUE(PluginDataManager::defaultManager().createCar(*car));
        // Start-up's fetch of the rules fails first; while it is open the
        // screen claims no failure.
        auto& plugins = PluginManager::defaultManager();
        EXPECT_TRUE(app.waitFor([&plugins] { return !plugins.isFetchingCarLimitCases(); }));
        app.settle();
        auto screen = app.open<TrailNumberLimitViewController>(TrailNumberLimitViewController::kClassName);
        // The first showing without rules says so and asks to fetch them.
        ASSERT_TRUE(screen->shownAlert() && screen->shownAlert()->isVisible());
    },
    [](FailingApp& app) -> std::optional<std::string> {
        auto screen = app.top<TrailNumberLimitViewController>();
        auto alert = app.alertShown();
        if (!screen || !alert)
            return std::nullopt;
        // The cell can be null, in which case an empty list is walked and the row text stays
        // empty. If the cell holds several rich text labels, the last one counts.
        auto cell = screen->aTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        std::string row;
        for (const auto& child : cell ? cell->contentView()->subviews() : std::vector<std::shared_ptr<UIView>> {}) {
            if (auto* label = dynamic_cast<UIRichTextLabel*>(child.get()))
                row = label->plainText();
        }
        // Three parts, split by " | ": the alert, the car's row and the label for the recent
        // limit. With no rules, both of the latter must say 限行规则未知.
        return *alert + " | " + row + " | " + screen->recentLimitLabel()->plainText();
    } };

// Runs the whole table in one test, so a failed comparison in one case doesn't keep the later ones
// from running.
TEST(FailureMessages, EveryOnlineScreenSaysWhatFailed)
{
    // Taken through the same lookup by key as a localized text, so these three follow the language
    // in use, while the literals below are fixed.
    const std::string refused = L("Can not connect to server");
    const std::string silent = L("Server did not answer");
    const std::string offline = L("No available network connection");
    const std::string feedsOffline = "网络错误，请检查网络设置";
    // When the server fails, the picker is expected to fall back to the packaged provinces. The
    // count is taken from that list, so a change to the packaged data needs no change here.
    const std::string packageWheels = formatString("%d provinces, first 北京, cities 北京",
        static_cast<int>(FeedManager::packagedProvinces().size()));
    const std::string carRules = "获取限行方案失败,请保证您已经连接到网络 | 限行规则未知 | 限行规则未知";
    // The server's message alone isn't enough for sharing: the editor must still be open with a
    // working back button.
    const auto sms = [](const std::string& message) { return message + ", editor open, back enabled"; };
    struct Case {
        // A reference is enough, as the screens are constants that live as long as the program.
        const Screen& screen;
        Failure failure;
        std::string expected;
    };
    // Twelve screens with three failures each, 36 cases. Most tell the failures apart, but the car
    // rules use one text for all three and the city picker one for both server failures.
    const Case cases[] = {
        { kRegistration, Failure::Refused, refused },
        { kRegistration, Failure::Silent, silent },
        { kRegistration, Failure::Offline, offline },
        { kLogIn, Failure::Refused, refused },
        { kLogIn, Failure::Silent, silent },
        { kLogIn, Failure::Offline, offline },
        { kWeiboRow, Failure::Refused, refused },
        { kWeiboRow, Failure::Silent, silent },
        { kWeiboRow, Failure::Offline, offline },
        { kSwitchLogIn, Failure::Refused, refused },
        { kSwitchLogIn, Failure::Silent, silent },
        { kSwitchLogIn, Failure::Offline, offline },
        { kHelp, Failure::Refused, refused },
        { kHelp, Failure::Silent, silent },
        { kHelp, Failure::Offline, offline },
        { kFortune, Failure::Refused, refused },
        { kFortune, Failure::Silent, silent },
        { kFortune, Failure::Offline, offline },
        { kFeeds, Failure::Refused, refused },
        { kFeeds, Failure::Silent, silent },
        { kFeeds, Failure::Offline, offline },
        { kMoreFollows, Failure::Refused, refused },
        { kMoreFollows, Failure::Silent, silent },
        { kMoreFollows, Failure::Offline, feedsOffline },
        { kPublish, Failure::Refused, refused },
        { kPublish, Failure::Silent, silent },
        { kPublish, Failure::Offline, offline },
        { kCityPicker, Failure::Refused, packageWheels },
        { kCityPicker, Failure::Silent, packageWheels },
        { kCityPicker, Failure::Offline, feedsOffline },
        { kSmsShare, Failure::Refused, sms(refused) },
        { kSmsShare, Failure::Silent, sms(silent) },
        { kSmsShare, Failure::Offline, sms(offline) },
        { kCarRules, Failure::Refused, carRules },
        { kCarRules, Failure::Silent, carRules },
        { kCarRules, Failure::Offline, carRules },
    };
    for (const auto& c : cases) {
        // The name for registration with a refusing host is "registration_refused", and its
        // picture is offline_registration_refused.png; the prefix is the same for every failure.
        const std::string name = std::string(c.screen.name) + "_" + nameOf(c.failure);
        SCOPED_TRACE(name);
        // A fresh launch per case, destroyed at the end of the pass, so no alert, account or
        // network status is carried into the next one.
        FailingApp app(c.failure, c.screen.withAccount);
        c.screen.step(app);
        std::optional<std::string> shown;
        // The predicate stores what it read and stops at the first value. A timeout is recorded
        // but doesn't end the test, and the comparison then reads "(nothing)".
        EXPECT_TRUE(app.waitFor([&] { return (shown = c.screen.shown(app)).has_value(); }));
        app.settle();
        // Read again after settling, so that the final text is compared and not one that was shown
        // briefly on the way.
        shown = c.screen.shown(app);
        EXPECT_EQ(shown.value_or("(nothing)"), c.expected);
        // An empty result means that no picture was written, which counts as a failure.
        EXPECT_FALSE(test::writeScreenshot(app.host(), "offline_" + name + ".png").empty());

        // The calendar views go on working meanwhile.
        app.application().navigationController()->popToRootViewControllerAnimated(false);
        app.settle();
        // Going to 1 and then back to 0 forces at least one real change, whichever view was
        // selected before.
        for (int index : { 1, 0 }) {
            app.application().masterVCtrl()->setSelectedIndex(index);
            app.settle();
            EXPECT_EQ(app.application().masterVCtrl()->selectedIndex(), index);
        }
    }
}

}
}
