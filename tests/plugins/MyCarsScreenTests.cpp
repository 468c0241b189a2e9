/*
 * Exercises the my-cars screen of the driving-restriction plugin: what it says about stored cars,
 * the ways to the editor and the search, and how it behaves while the restriction rules are
 * missing, being fetched or refused. The fixture fixes the clock and the stored rules first, cars
 * are stored next, and the screen is opened last. Tests that fetch also choose the network status
 * and the rule host before they post the update message, then wait for the plugin's message
 * handling and let the interface settle before reading it. Peers that refuse, keep silent or
 * answer stand in for the server, so that a test decides when a fetch ends.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/host/Renderer.h"
#include "platform/host/UIScreen.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/Reachability.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitSearchViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"
#include "plugins/framework/PluginManager.h"
#include "shell/NavHeaderView.h"
#include "tests/fakes/FakePeer.h"
#include "tests/fakes/SilentPeer.h"
#include "tests/plugins/CarScreensSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>

#include <string>
#include <vector>

namespace daymark {
namespace {

using test::localTime;

// The screen's texts are built as markup; passing one through a throwaway label gives the words as
// they are shown, so expectations can be written without tags.
std::string plainTextOf(const std::string& markup)
{
    UIRichTextLabel label(CGRectMake(0, 0, 200, 20));
    label.setText(markup);
    return label.plainText();
}

// The my-cars screen at 10:00 of a day, with cars stored before it opens.
// A fetch of the rules finds no network unless the test gives it one.
class MyCars : public test::CarScreens {
public:
    // Expects the midnight of the day, as it adds ten hours to it. With withRule false no rule
    // covers today.
    explicit MyCars(NSDate day, bool withRule = true, int skin = SkinManager::White)
        : CarScreens(day.dateByAddingTimeInterval(10 * 3600.0), withRule, skin)
    {
        // Set again for each fixture, so a status left by an earlier one does not carry over. A
        // test that wants a fetch to go out changes it after construction, since this line would
        // overwrite an earlier choice.
        Reachability::setSimulatedStatus(NotReachable);
    }

    // Makes a new controller each time. To visit the same screen object again, push it directly,
    // as the test of one failure per visit does.
    void open()
    {
        screen = std::make_shared<TrailNumberLimitViewController>();
        push(screen);
    }
    // The plain texts of a car row's two labels, "" for a missing row.
    std::vector<std::string> row(int section)
    {
        // Each car has a section of its own with one row, so the car's index is the section and
        // the row stays 0.
        auto cell = screen->aTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, section));
        std::vector<std::string> texts;
        if (!cell)
            return texts;
        // Looks at the direct subviews in their order, which puts the name and plate first and the
        // restriction line second; other kinds of view are passed over.
        for (const auto& child : cell->contentView()->subviews()) {
            if (auto* label = dynamic_cast<UIRichTextLabel*>(child.get()))
                texts.push_back(label->plainText());
        }
        return texts;
    }
    int alertsShown()
    {
        int shown = 0;
        // The search may also return alerts that are not visible, so each one found is tested
        // before it counts.
        for (const auto& alert : ui().findAll<UIAlertView>())
            shown += HeadlessHost::isVisible(*alert) ? 1 : 0;
        return shown;
    }
    bool onScreen() const { return top() == screen.get(); }
    std::string todayOf(int section)
    {
        // Unless the row has exactly two labels the result is empty, so a missing row fails a
        // comparison instead of reading past the end.
        auto texts = row(section);
        return texts.size() == 2 ? texts[1] : std::string();
    }

    std::shared_ptr<TrailNumberLimitViewController> screen;
};

TEST(MyCars, EachCarReadsItsRestrictionByTheRulesTail)
{
    struct Case {
        const char* name;
        const char* plate;
        NSDate day;
        const char* line;
    };
    // The rule pairs Monday to Friday with 1 and 6, 2 and 7, 3 and 8, 4 and 9, 5 and 0. Tail 5 on
    // a Thursday is therefore free today and restricted tomorrow, and a letter counts as 0, which
    // shares Friday. An empty plate must not count as 0: it stays free on both the Thursday and
    // the Friday that restrict letter B.
    const Case cases[] = {
        { "tail 5 on a Friday", "京A12345", localTime(2013, 4, 19), "今天限行，明天不限行" },
        { "tail 5 on a Thursday", "京A12345", localTime(2013, 4, 18), "今天不限行，明天限行" },
        { "letter B on a Friday (tail 0)", "京A1234B", localTime(2013, 4, 19), "今天限行，明天不限行" },
        { "letter B on a Thursday", "京A1234B", localTime(2013, 4, 18), "今天不限行，明天限行" },
        { "letter B on a Monday (1 and 6)", "京A1234B", localTime(2013, 4, 15), "今天不限行，明天不限行" },
        { "empty plate on a Thursday", "", localTime(2013, 4, 18), "今天不限行，明天不限行" },
        { "empty plate on a Friday", "", localTime(2013, 4, 19), "今天不限行，明天不限行" },
        { "empty plate on a Monday", "", localTime(2013, 4, 15), "今天不限行，明天不限行" },
        { "tail 0 on the exception Wednesday", "京A12340", localTime(2013, 5, 1), "今天不限行，明天不限行" },
        { "tail 1 on a Sunday", "京A12341", localTime(2013, 4, 14), "今天不限行，明天限行" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MyCars m(c.day);
        m.stored("上班", c.plate);
        m.open();
        EXPECT_EQ(m.todayOf(0), c.line);
        // A rule covers today in these cases, so opening the screen has nothing to report.
        EXPECT_FALSE(m.alert());
    }
}

TEST(MyCars, TheHeaderShowsTodaysDigitsAndTheNextTwoDays)
{
    struct Case {
        const char* name;
        NSDate day;
        const char* date;
        const char* first;
        const char* second;
        const char* line;
    };
    // The pictures are today's two digits, or b.png and x.png on a free day. On Monday 29 April
    // the day after tomorrow is Wednesday 1 May, which the weekday pairs would restrict to 3 and
    // 8; the exception makes it free.
    const Case cases[] = {
        { "Tuesday", localTime(2013, 4, 16), "2013年04月16日 星期二", "2.png", "7.png", "明天 3.8 限行 后天 4.9 限行" },
        { "Friday", localTime(2013, 4, 19), "2013年04月19日 星期五", "5.png", "0.png", "明天不限行 后天不限行" },
        { "Sunday", localTime(2013, 4, 14), "2013年04月14日 星期日", "b.png", "x.png", "明天 1.6 限行 后天 2.7 限行" },
        { "before the exception", localTime(2013, 4, 29), "2013年04月29日 星期一", "1.png", "6.png", "明天 2.7 限行 后天不限行" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MyCars m(c.day);
        m.stored("上班", "京A12345");
        m.stored("周末", "京A12340");
        m.open();
        EXPECT_EQ(m.screen->dateLabel()->text(), c.date);
        EXPECT_EQ(m.screen->limitImage1(), c.first);
        EXPECT_EQ(m.screen->limitImage2(), c.second);
        EXPECT_EQ(m.screen->recentLimitLabel()->plainText(), c.line);
        // Monday restricts 1 and 6, so neither the car ending in 5 nor the one ending in 0 is
        // affected tomorrow.
        if (std::string(c.name) == "Sunday") {
            EXPECT_EQ(m.todayOf(0), "今天不限行，明天不限行");
            EXPECT_EQ(m.todayOf(1), "今天不限行，明天不限行");
        }
    }
}

TEST(MyCars, WithoutCarsTheAddButtonShowsAndAnAddedCarJoinsTheList)
{
    MyCars m(localTime(2013, 4, 16));
    m.open();
    EXPECT_TRUE(m.screen->aTableView()->isHidden());
    EXPECT_FALSE(m.screen->addCarButton()->isHidden());
    m.tap(*m.screen->addCarButton());
    auto editor = std::dynamic_pointer_cast<AddCarViewController>(m.navigation->topViewController());
    ASSERT_TRUE(editor);
    m.tap(*editor->descriptionField());
    m.type("上班");
    // The field has to be scrolled into view first, as the tap goes to its place on the screen.
    m.bringIntoView(*editor->aTabelView(), *editor->licensePlates());
    m.tap(*editor->licensePlates());
    m.type("京A12345");
    m.tap(*editor->confirmButton());

    // Confirming returns to the same controller, so the list has to pick up the new car without
    // the screen being made again.
    ASSERT_EQ(m.top(), m.screen.get());
    EXPECT_FALSE(m.screen->aTableView()->isHidden());
    EXPECT_TRUE(m.screen->addCarButton()->isHidden());
    // One section for the car and one below it for the add row.
    EXPECT_EQ(m.screen->aTableView()->numberOfSections(), 2);
    EXPECT_EQ(m.row(0).front(), "上班 京A12345");
    // The add row under the car opens a new editor.
    auto addRow = m.screen->aTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1));
    ASSERT_TRUE(addRow);
    auto* add = dynamic_cast<UIButton*>(addRow->contentView()->subviews().front().get());
    ASSERT_TRUE(add);
    EXPECT_EQ(add->currentTitle(), "添加我的车辆");
    m.tap(*add);
    editor = std::dynamic_pointer_cast<AddCarViewController>(m.navigation->topViewController());
    ASSERT_TRUE(editor);
    // Id 0 marks a car that is not stored yet, so the add row did not reopen the car just saved.
    EXPECT_EQ(editor->car()->carId, 0);
}

TEST(MyCars, ACarRowOpensTheEditorOnThatCarWithItsReminders)
{
    MyCars m(localTime(2013, 4, 16));
    m.stored("上班", "京A12345");
    auto second = m.stored("周末", "京A12340", 4, { 7200 });
    m.open();
    // Section 1 is the second car. Comparing ids below shows that the section chose the car, not
    // merely that some editor opened.
    m.screen->aTableView()->delegate()->tableViewDidSelectRowAtIndexPath(*m.screen->aTableView(), NSIndexPath::indexPathForRow(0, 1));
    m.settle();
    auto editor = std::dynamic_pointer_cast<AddCarViewController>(m.navigation->topViewController());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->car()->carId, second->carId);
    EXPECT_EQ(editor->licensePlates()->text(), "京A12340");
    EXPECT_EQ(editor->alarmNumberBtn()->currentTitle(), "5");
    // A stored car opens for viewing; it is not in an editing state until the user asks for one.
    EXPECT_EQ(editor->state(), AddCarViewController::State::Viewing);
}

TEST(MyCars, WithoutARuleForTodayTheRulesAreUnknownAndTheAlertAsksForThem)
{
    MyCars m(localTime(2013, 4, 16), false);
    m.stored("上班", "京A12340");
    m.open();
    auto alert = m.alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "获取限行方案失败,请保证您已经连接到网络");
    // Nothing is claimed without a rule: neither digits nor "不限".
    EXPECT_EQ(m.screen->limitImage1(), TrailNumberLimitViewController::kUnknownImage);
    EXPECT_EQ(m.screen->limitImage2(), TrailNumberLimitViewController::kUnknownImage);
    // With both days unknown the line is a single statement rather than one for today and one for
    // tomorrow.
    EXPECT_EQ(m.todayOf(0), "限行规则未知");
    EXPECT_EQ(m.screen->recentLimitLabel()->plainText(), "限行规则未知");
    // Opening the screen does not request the rules by itself; the one message counted below comes
    // from tapping 确定.
    EXPECT_TRUE(m.posted(PluginMessage::kUpdatePlugin).empty());
    ASSERT_TRUE(m.tapIn(*alert, "确定"));
    auto updates = m.posted(PluginMessage::kUpdatePlugin);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]->pluginName, "CarInformation");
    EXPECT_FALSE(m.alert());
}

// Rules that came but could not be stored are said as such, not as a
// network's failure; 确定 fetches them again, and once they can be stored
// they show.
TEST(MyCars, RulesThatCameButCouldNotBeStoredAreSaidSo)
{
    MyCars m(localTime(2013, 4, 16), false);
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    test::FakePeer peer;
    peer.start();
    test::ScopedServerHost host(ServerHosts::pluginData, peer.host());
    // The range from 1 April to 30 June contains the test's day, 16 April, so these rules would
    // settle today's digits as soon as they are stored.
    const std::string rules = "[{\"TrailNumberLimitCase\":{\"startTime\":"
        + std::to_string(toMilliSecond(localTime(2013, 4, 1))) + ",\"endTime\":"
        + std::to_string(toMilliSecond(localTime(2013, 6, 30)))
        + ",\"caseType\":7,\"uuid\":\"R-1\",\"content\":[[1,6],[2,7],[3,8],[4,9],[5,0]]}}]";
    peer.route("/data/carlimitcase", test::FakeReply::json(rules));
    const auto& store = PluginDataManager::defaultManager().dbManager();
    store.inDatabase([](SqliteDatabase& db) {
        // The trigger aborts inserts into the rules table alone. The car can still be stored and
        // the reply still arrives, which separates a storage failure from a failed fetch.
        ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse_rule BEFORE INSERT ON trail_number_limit_case "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
    });
    auto& plugins = PluginManager::defaultManager();
    m.stored("上班", "京A12340");
    // The start's fetch brings the rules; they cannot be stored.
    PluginNotificationCenter::defaltCenter().postUpdatePluginMessage(TrailNumberLimitViewController::kUpdateName);
    // The plugin's work has to finish first; settling afterwards lets the interface take in its
    // outcome.
    plugins.waitUntilMessagesHandled();
    m.settle();
    m.open();
    // Asserted, as the next line dereferences the alert.
    ASSERT_EQ(m.alertsShown(), 1);
    EXPECT_EQ(m.alert()->message(), TrailNumberLimitViewController::kRulesNotStoredMessage);
    EXPECT_EQ(m.screen->limitImage1(), TrailNumberLimitViewController::kUnknownImage);

    // Dropped before the tap, because confirming starts the next fetch and its rules have to be
    // storable by then.
    store.inDatabase([](SqliteDatabase& db) { ASSERT_TRUE(db.executeUpdate("DROP TRIGGER refuse_rule")); });
    ASSERT_TRUE(m.tapIn(*m.alert(), "确定"));
    plugins.waitUntilMessagesHandled();
    m.settle();
    EXPECT_EQ(m.alertsShown(), 0);
    EXPECT_NE(m.screen->limitImage1(), TrailNumberLimitViewController::kUnknownImage);
    // One request from start-up and one from 确定; opening the screen added none.
    EXPECT_EQ(peer.requestsTo("/data/carlimitcase").size(), 2u);
}

TEST(MyCars, WhileTheRulesAreFetchedTheScreenSaysSoAndTheirFailureOncePerVisit)
{
    // Refusing fails before the screen opens. Silent keeps the fetch open until the test ends the
    // peer, with the my-cars screen on top; the last kind does the same while the search covers
    // it.
    enum class RuleHost { Refusing, Silent, SilentFailingUnderTheSearch };
    struct Case {
        const char* name;
        RuleHost host;
    };
    const Case cases[] = {
        { "refusing rule host", RuleHost::Refusing },
        { "silent rule host, failing on screen", RuleHost::Silent },
        { "silent rule host, failing under the search", RuleHost::SilentFailingUnderTheSearch },
    };
    const std::string failed = TrailNumberLimitViewController::kRulesFailedMessage;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held by pointer so that reset() can hang up in the middle of the test and make the open
        // fetch fail at a chosen moment.
        auto silent = std::make_unique<test::SilentPeer>();
        MyCars m(localTime(2013, 4, 16), false);
        // Measured as drawn, for the pictures.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        Reachability::setSimulatedStatus(ReachableViaWiFi);
        test::ScopedServerHost rules(
            ServerHosts::pluginData, c.host == RuleHost::Refusing ? test::refusingHost() : silent->host());
        auto& plugins = PluginManager::defaultManager();
        m.stored("上班", "京A12340");
        // Waits for the plugin before settling; the other way round the interface could settle
        // before the failure reached it.
        const auto fetchEnds = [&] {
            plugins.waitUntilMessagesHandled();
            m.settle();
        };
        // Each sub-screen is reached by a tap and left by its own back
        // button: the tap is taken, nothing is in its way.
        const auto visitSearch = [&m] {
            m.tap(*m.screen->searchButton());
            auto search = std::dynamic_pointer_cast<TrailNumberLimitSearchViewController>(m.navigation->topViewController());
            ASSERT_TRUE(search);
            // The search depends on the same rules, so it too has to say they are unknown instead
            // of claiming a free day.
            EXPECT_EQ(search->limitNumberLabel()->text(), "限行规则未知");
            m.tap(*search->headerVw()->backBtn());
            ASSERT_TRUE(m.onScreen());
        };
        const auto visitCarEditor = [&m] {
            auto cell = m.screen->aTableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
            ASSERT_TRUE(cell);
            m.tap(*cell);
            auto editor = std::dynamic_pointer_cast<AddCarViewController>(m.navigation->topViewController());
            ASSERT_TRUE(editor);
            m.tap(*editor->backButton());
            ASSERT_TRUE(m.onScreen());
        };

        // Start-up asks for the rules; the user opens the screen meanwhile.
        PluginNotificationCenter::defaltCenter().postUpdatePluginMessage(TrailNumberLimitViewController::kUpdateName);
        // The refused fetch is over before the screen exists, so its failure has to be remembered
        // and told on opening.
        if (c.host == RuleHost::Refusing)
            fetchEnds();
        m.open();
        if (c.host != RuleHost::Refusing) {
            // Nothing has failed yet: the panel shows the fetch, the car's
            // rules read as unknown and nothing stands in the way.
            ASSERT_TRUE(plugins.isFetchingCarLimitCases());
            EXPECT_EQ(m.alertsShown(), 0);
            EXPECT_TRUE(m.screen->fetchingView()->isAnimating());
            EXPECT_TRUE(HeadlessHost::isVisible(*m.screen->fetchingView()));
            // The wheel takes the place of the digits while the fetch runs, so the digit picture
            // has to be hidden, not just unchanged.
            EXPECT_FALSE(HeadlessHost::isVisible(*m.screen->limitNumber1()));
            EXPECT_EQ(m.screen->recentLimitLabel()->plainText(), "正在获取限行规则…");
            EXPECT_EQ(m.todayOf(0), "限行规则未知");
            if (c.host == RuleHost::Silent)
                EXPECT_FALSE(test::writeScreenshot(m.ui(), "my_cars_fetching_rules.png").empty());
            // The host hangs up: the fetch fails, on this screen or under
            // the search, which it leaves alone.
            if (c.host == RuleHost::SilentFailingUnderTheSearch) {
                m.tap(*m.screen->searchButton());
                auto search = std::dynamic_pointer_cast<TrailNumberLimitSearchViewController>(m.navigation->topViewController());
                ASSERT_TRUE(search);
                silent.reset();
                fetchEnds();
                // The failure arrives while the search is on top. It must wait there and be told
                // once the user is back on the my-cars screen.
                EXPECT_EQ(m.alertsShown(), 0);
                m.tap(*search->headerVw()->backBtn());
                ASSERT_TRUE(m.onScreen());
            } else {
                silent.reset();
                fetchEnds();
            }
        }
        // Said once, as soon as the screen is there to say it.
        ASSERT_EQ(m.alertsShown(), 1);
        EXPECT_EQ(m.alert()->message(), failed);
        EXPECT_FALSE(m.screen->fetchingView()->isAnimating());
        EXPECT_EQ(m.screen->limitImage1(), TrailNumberLimitViewController::kUnknownImage);
        EXPECT_EQ(m.screen->recentLimitLabel()->plainText(), "限行规则未知");
        if (c.host == RuleHost::Silent)
            EXPECT_FALSE(test::writeScreenshot(m.ui(), "my_cars_rules_failed.png").empty());
        // 确定 asks for the rules again, from a host that keeps silent too.
        // That fetch runs unseen: no wheel, no new wait on the panel, which
        // keeps saying what is known; its failure is not said a second time
        // in this visit.
        {
            // This peer lives to the end of the block. Its destruction closes the connection,
            // which is what lets the wait after the block finish.
            test::SilentPeer retryHost;
            test::ScopedServerHost retry(ServerHosts::pluginData, retryHost.host());
            ASSERT_TRUE(m.tapIn(*m.alert(), "确定"));
            // The start-up message and the one from 确定.
            EXPECT_EQ(m.posted(PluginMessage::kUpdatePlugin).size(), 2u);
            // Makes sure the retry has really reached its host before the checks; otherwise they
            // could run before the fetch was under way and prove nothing about it.
            ASSERT_TRUE(retryHost.waitForClient());
            m.settle();
            EXPECT_TRUE(plugins.isFetchingCarLimitCases());
            EXPECT_FALSE(m.screen->fetchingView()->isAnimating());
            EXPECT_FALSE(HeadlessHost::isVisible(*m.screen->fetchingView()));
            EXPECT_EQ(m.screen->limitImage1(), TrailNumberLimitViewController::kUnknownImage);
            EXPECT_TRUE(HeadlessHost::isVisible(*m.screen->limitNumber1()));
            EXPECT_EQ(m.screen->recentLimitLabel()->plainText(), "限行规则未知");
        }
        fetchEnds();
        EXPECT_FALSE(plugins.isFetchingCarLimitCases());
        // The second failure has been handled by now and still brings no alert, since this visit
        // has had one.
        EXPECT_EQ(m.alertsShown(), 0);
        EXPECT_FALSE(m.screen->fetchingView()->isAnimating());
        EXPECT_EQ(m.todayOf(0), "限行规则未知");
        // Nor on the returns from the screens opened here.
        visitSearch();
        EXPECT_EQ(m.alertsShown(), 0);
        visitCarEditor();
        EXPECT_EQ(m.alertsShown(), 0);
        visitSearch();
        EXPECT_EQ(m.alertsShown(), 0);
        // A new visit says it again, once.
        m.tap(*m.screen->backButton());
        ASSERT_FALSE(m.onScreen());
        // The same controller comes back, so the note that the failure was told has to be reset by
        // leaving or entering the screen, not by constructing it.
        m.push(m.screen);
        EXPECT_EQ(m.alertsShown(), 1);
    }
}

// Idle while waiting: over two seconds of an open fetch (its host never
// answers), the window changes only where the wheel turns, once for each
// of its twelve spokes a second, and what a frame of that square draws is
// what a whole frame would show.
TEST(MyCars, AnOpenFetchRedrawsOnlyItsWheelAtItsTurningRate)
{
    auto silent = std::make_unique<test::SilentPeer>();
    MyCars m(localTime(2013, 4, 16), false);
    Reachability::setSimulatedStatus(ReachableViaWiFi);
    test::ScopedServerHost rules(ServerHosts::pluginData, silent->host());
    auto& plugins = PluginManager::defaultManager();
    PluginNotificationCenter::defaltCenter().postUpdatePluginMessage(TrailNumberLimitViewController::kUpdateName);
    m.open();
    ASSERT_TRUE(plugins.isFetchingCarLimitCases());
    ASSERT_TRUE(m.screen->fetchingView()->isAnimating());

    UIWindow& window = m.ui().window();
    const auto& wheel = *m.screen->fetchingView();
    // In window coordinates, so that it can be compared with the window's damaged rectangle.
    const CGRect square = wheel.convertRectToView(wheel.bounds(), &window);
    // This renderer keeps its last frame and paints the damage over it; the other draws complete
    // frames for comparison.
    Renderer partial;
    Renderer whole;
    // The full first frame gives the later partial ones a base, and settles the redraw that
    // opening the screen asked for.
    partial.render(window);
    const auto pixels = [](GraphicsContext& context) {
        cairo_surface_t* surface = cairo_get_target(context.cairo());
        // Cairo may hold back drawing, so the surface is flushed before its bytes are read. The
        // bytes are copied because a later render may overwrite them; stride times height covers
        // the rows with their padding.
        cairo_surface_flush(surface);
        const auto* data = cairo_image_surface_get_data(surface);
        return std::vector<unsigned char>(
            data, data + std::ptrdiff_t(cairo_image_surface_get_stride(surface)) * cairo_image_surface_get_height(surface));
    };
    int frames = 0;
    // 48 steps of 1/24 s make two seconds. The wheel turns twelve times a second, so about every
    // other step has something to draw, some 24 frames in all.
    for (int step = 0; step < 48; ++step) {
        RunLoop::main().advanceBy(1.0 / 24);
        if (!window.needsDisplay())
            continue;
        ++frames;
        // No rectangle means that the whole window is damaged, so its presence is asserted before
        // it is read.
        ASSERT_TRUE(window.damagedRect()) << "step " << step << ": the whole window asked for a redraw";
        EXPECT_EQ(*window.damagedRect(), square);
        const auto drawn = pixels(partial.render(window, true));
        ASSERT_TRUE(partial.lastDrawn());
        const CGFloat scale = UIScreen::mainScreen().scale();
        // Points become pixels through the screen's scale, rounded up; one more pixel allows for
        // an edge that falls between two pixels.
        EXPECT_LE(partial.lastDrawn()->width, int(std::ceil(square.size.width * scale)) + 1);
        EXPECT_LE(partial.lastDrawn()->height, int(std::ceil(square.size.height * scale)) + 1);
        if (step % 12 == 0)
            EXPECT_TRUE(drawn == pixels(whole.render(window))) << "step " << step << ": the frame reads as a whole one";
    }
    // The range leaves room for a turn that falls just outside either end of the two seconds, but
    // not for redrawing at each step.
    EXPECT_GE(frames, 22);
    EXPECT_LE(frames, 24);
    EXPECT_TRUE(plugins.isFetchingCarLimitCases());
    // Hanging up comes before the wait, as the wait would otherwise be for a fetch whose host does
    // not answer.
    silent.reset();
    plugins.waitUntilMessagesHandled();
    m.settle();
}

TEST(MyCars, ADayNoRuleCoversIsUnknownTheOthersAsTheRuleSays)
{
    struct Case {
        const char* name;
        bool todayKnown;
        bool tomorrowKnown;
        const char* line;
        const char* recent;
    };
    const Case cases[] = {
        { "both known", true, true, "今天不限行，明天限行", "明天 3.8 限行 后天规则未知" },
        { "today unknown", false, true, "今天规则未知，明天限行", "明天 3.8 限行 后天规则未知" },
        { "tomorrow unknown", true, false, "今天不限行，明天规则未知", "限行规则未知" },
        { "neither", false, false, "限行规则未知", "限行规则未知" },
    };
    CarInformation car;
    car.licensePlates = "京A12348";
    // An empty pair by itself says that the day is free; whether a rule covers the day comes in
    // separately through the flags. With the same empty pair, today reads 今天不限行 when known and
    // 今天规则未知 when not.
    const TrailNumberLimitViewController::Pair none;
    const TrailNumberLimitViewController::Pair threeEight = std::vector<std::int32_t> { 3, 8 };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Tail 8 matches tomorrow's 3 and 8, so tomorrow is restricted whenever it is known. Two
        // unknown days collapse into one phrase.
        EXPECT_EQ(plainTextOf(TrailNumberLimitViewController::carLimitText(car, none, threeEight, c.todayKnown, c.tomorrowKnown)),
            c.line);
        // The day after tomorrow is passed as unknown throughout, so the line falls back to the
        // single phrase as soon as tomorrow is unknown too.
        EXPECT_EQ(plainTextOf(TrailNumberLimitViewController::recentLimitText(threeEight, none, c.tomorrowKnown, false)),
            c.recent);
    }
}

TEST(MyCars, NamesAndPlatesShowAsTyped)
{
    MyCars m(localTime(2013, 4, 16));
    // Both texts contain characters that mean something in markup. Unless they are escaped on the
    // way into the label, the tag-like parts would vanish from the plain text.
    m.stored("<b>x", "京A<1>&5");
    m.open();
    EXPECT_EQ(m.row(0).front(), "<b>x 京A<1>&5");
}

TEST(MyCars, TheHeaderOpensTheSearch)
{
    MyCars m(localTime(2013, 4, 16));
    m.open();
    m.tap(*m.screen->searchButton());
    EXPECT_TRUE(std::dynamic_pointer_cast<TrailNumberLimitSearchViewController>(m.navigation->topViewController()));
}

TEST(MyCars, ScreenshotsReadInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        MyCars m(localTime(2013, 4, 19), true, c.skin);
        // Set before the screen opens, so that its layout uses the same text sizes as the picture.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        m.stored("上班", "京A12345", 2);
        m.stored("周末", "京B66661", 5);
        m.open();
        EXPECT_FALSE(test::writeScreenshot(m.ui(), std::string("my_cars_") + c.name + ".png").empty());
        // The bar, today's date and the next two days, and each car's name,
        // plate and restriction.
        EXPECT_GE(test::expectAllTextReadable(m.ui(), *m.screen->view()), 3);
        // Plain and marked-up labels are checked by separate helpers, each with its own minimum,
        // so a screen missing its car rows cannot pass on the header alone.
        EXPECT_GE(test::expectAllMarkedUpTextReadable(m.ui(), *m.screen->view()), 6);
        // The arrow that says the panel opens the search, on the panel's
        // slate.
        auto& arrow = *m.screen->nextArrowView();
        // The arrow is an image, so its contrast comes from drawing it shown and hidden through
        // the callback and comparing the two.
        const auto drawn = test::drawnTextContrast(m.ui(), arrow, [&arrow](bool show) { arrow.setHidden(!show); });
        EXPECT_GE(drawn.ratio, 3.0) << drawn.describe();
    }
}

}
}
