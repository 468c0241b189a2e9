/*
 * Exercises the speech dialog, place search, the map and the calendar event screens through a test
 * host, with listeners that note each delegate call for the test to compare. Answers seldom come
 * inside the call that asks for them: speech reports from a worker thread, searches answer on a
 * later turn of the main loop, and calendar changes run on a thread of their own, so each group
 * has its own way to wait. The editor tests keep their calendars in memory behind a source that
 * can hold back whole reads, which lets them look at a save or a removal halfway through. Whatever
 * a test holds has to be released again before the fixture goes.
 */
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKitUI.h"
#include "platform/kits/MapKit.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/HangGuard.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>

namespace daymark {
namespace {

// Speech: callbacks come on a worker thread; the test waits for the end.
class SpeechListener : public RecognizeControlDelegate {
public:
    // Comes on the worker thread, hence the lock. Only the first result's NAME is kept, and no
    // results leave an empty text.
    void onRecognizeResult(RecognizeControl&, const ValueArray& results) override
    {
        std::lock_guard lock(m_mutex);
        heard = results.empty() ? "" : results[0]["NAME"].stringValue();
        calls.push_back("result");
    }
    // The error is stored before "end" is added, both under the lock, so a waiter that sees "end"
    // sees the matching error too.
    void onRecognizeEnd(RecognizeControl&, const std::optional<NSError>& error) override
    {
        std::lock_guard lock(m_mutex);
        endError = error;
        calls.push_back("end");
        m_ended.notify_all();
    }
    // Looks at the recorded calls and not just at the signal, so an end that came before the wait
    // is not missed. It blocks the main thread without turning the run loop, which works because
    // the callbacks come on another thread. After 20 seconds it returns false and the test fails
    // instead of hanging. Tests read the public fields without the lock once this has returned
    // true, taking "end" for the last call.
    bool waitForEnd()
    {
        std::unique_lock lock(m_mutex);
        return m_ended.wait_for(lock, std::chrono::seconds(20), [this] { return !calls.empty() && calls.back() == "end"; });
    }

    std::string heard;
    std::vector<std::string> calls;
    std::optional<NSError> endError;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
};

// Puts a root screen on the window for the kit views to sit on. EventEditor builds on this fixture
// and runs this SetUp before its own.
class KitScreens : public test::ControllerTest {
protected:
    void SetUp() override
    {
        root = screen("root");
        window().setRootViewController(root);
        settle();
    }
    // On return the main loop has gone idle, but work the tap started on another thread may still
    // be running; that needs a wait of its own.
    void tapButton(const std::string& title)
    {
        auto button = host().findByText(title);
        ASSERT_TRUE(button) << title;
        host().tap(*button);
        settle();
    }
    // Expects a listener that lives on the test's stack. The root view holds the control as well,
    // so the control outlives the test body and the listener.
    std::shared_ptr<RecognizeControl> dialog(SpeechListener& listener)
    {
        auto control = std::make_shared<RecognizeControl>(
            CGPointMake(20, 70), RecognizeControl::initParamWithServer("http://speech.daymark.invalid/index.htm"));
        control->setEngine("sms", "", "");
        control->setSampleRate(16000);
        control->setDelegate(&listener);
        root->view()->addSubview(control);
        return control;
    }

    std::shared_ptr<test::JournalController> root;
};

TEST_F(KitScreens, SpeechDialogWithoutRecogniserReportsItsError)
{
    SpeechListener listener;
    auto control = dialog(listener);
    // The caller passed only the server address; the appid is added to it on the way.
    EXPECT_EQ(control->initParam(), "server_url=http://speech.daymark.invalid/index.htm,appid=7b1fd03a");
    // A start that fails still reports: the listener hears a single "end" with the error and no
    // "result" before it.
    EXPECT_FALSE(control->start());
    ASSERT_TRUE(listener.waitForEnd());
    EXPECT_EQ(listener.calls, std::vector<std::string> { "end" });
    ASSERT_TRUE(listener.endError);
    EXPECT_EQ(listener.endError->code(), RecognizeControl::kRecognizeErrorUnavailable);
    // The failed dialog stays up with its message until the user confirms it.
    EXPECT_TRUE(HeadlessHost::isVisible(*control));
    EXPECT_EQ(control->statusLabel()->text(), RecognizeControl::unavailableText);
    tapButton("确定");
    EXPECT_TRUE(control->isHidden());
    // The control stays in the root view after the listener has left the stack, so it must let go
    // of the pointer here.
    control->setDelegate(nullptr);
}

TEST_F(KitScreens, SpeechDialogHandsTheRecordingToTheRecogniser)
{
    // 1600 samples, each of value 100: at the dialog's rate of 16000 a second, a tenth of a second
    // of sound.
    world().setService<SpeechAudioSource>(std::make_shared<FixedSpeechAudio>(std::vector<std::int16_t>(1600, 100)));
    // A recogniser of our own: answers its text when the WAV file is there.
    std::string script = stringByAppendingPathComponent(world().home(), "recognise.sh");
    // The script answers only when its first argument is --zh and the file named by the second
    // begins with RIFF, the four bytes that open a WAV file. If either is wrong it prints nothing,
    // so the expected text proves both.
    ASSERT_TRUE(writeToFile(std::string_view("#!/bin/sh\n[ \"$1\" = \"--zh\" ] && head -c 4 \"$2\" | grep -q RIFF && echo \"明天上午九点开会\"\n"), script, false));
    ::chmod(script.c_str(), 0755);
    // The setting is a command with arguments, not just a path. The recording's path is added
    // behind --zh and so becomes the script's second argument.
    NSUserDefaults::standardUserDefaults().setObject(Value(script + " --zh"), RecognizeControl::recognizerKey);

    SpeechListener listener;
    auto control = dialog(listener);
    ASSERT_TRUE(control->start());
    EXPECT_TRUE(control->isListening());
    tapButton("说完了");
    ASSERT_TRUE(listener.waitForEnd());
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "result", "end" }));
    EXPECT_EQ(listener.heard, "明天上午九点开会");
    EXPECT_FALSE(listener.endError);
    control->setDelegate(nullptr);
}

// Map kit.

class MapListener : public MKSearchDelegate, public MKMapViewDelegate {
public:
    void onGetSuggestionResult(const MKSuggestionResult& result, int error) override
    {
        cities = result.cityList;
        errors.push_back(error);
    }
    // An answer without results empties `places`, so a place from an earlier search is not
    // mistaken for a new one.
    void onGetPoiResult(const std::vector<MKPoiResult>& results, int, int error) override
    {
        places = results.empty() ? std::vector<MKPoiInfo> {} : results[0].poiInfoList;
        errors.push_back(error);
    }
    // Asks the map for a view it no longer uses and builds a pin only when there is none. The
    // check on the reused pin at the end of the map test rests on this order.
    std::shared_ptr<MKAnnotationView> mapViewViewForAnnotation(MKMapView& map, const std::shared_ptr<MKPointAnnotation>& annotation) override
    {
        auto view = map.dequeueReusableAnnotationViewWithIdentifier("annotationViewID");
        if (!view) {
            auto pin = std::make_shared<MKPinAnnotationView>(annotation, "annotationViewID");
            pin->setAnimatesDrop(true);
            view = pin;
        }
        // Moves the view up by half its height, so that its foot and not its middle stands on the
        // coordinate.
        view->setCenterOffset(CGPointMake(0, -view->frame().size.height / 2));
        view->setCanShowCallout(true);
        return view;
    }

    std::vector<std::string> cities;
    std::vector<MKPoiInfo> places;
    std::vector<int> errors;
};

TEST_F(KitScreens, PlaceSearchAnswersFromTheCityTable)
{
    MapListener listener;
    MKSearch search;
    search.setDelegate(&listener);
    struct Case {
        std::string name;
        std::string keyword;
        int error;
        std::string firstCity;
    };
    const std::vector<Case> cases {
        { "a place in a city", "北京西站", MKSearchErrorNone, "北京" },
        { "pinyin", "Shanghai", MKSearchErrorNone, "上海" },
        { "nothing found", "火星基地", MKSearchErrorResultNotFound, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        listener.errors.clear();
        // True means only that the search was accepted. The answer waits for the main loop, which
        // is why `errors` is still empty until settle().
        ASSERT_TRUE(search.suggestionSearch(c.keyword));
        EXPECT_TRUE(listener.errors.empty()) << "answers come on the main loop";
        settle();
        ASSERT_EQ(listener.errors, std::vector<int> { c.error });
        EXPECT_EQ(listener.cities.empty() ? "" : listener.cities[0], c.firstCity);
    }
    // A keyword of nothing but blanks is turned down at once, by the return value.
    EXPECT_FALSE(search.suggestionSearch("  "));

    listener.errors.clear();
    // Both searches are under way before the loop turns, and the answers come in the order asked.
    // The station is found in 北京 but not in 广州, so the city does limit the search.
    ASSERT_TRUE(search.poiSearchInCity("北京", "北京西站", 0));
    ASSERT_TRUE(search.poiSearchInCity("广州", "北京西站", 0));
    settle();
    EXPECT_EQ(listener.errors, (std::vector<int> { MKSearchErrorNone, MKSearchErrorResultNotFound }));
    ASSERT_TRUE(search.poiSearchInCity("北京", "北京", 0));
    settle();
    ASSERT_EQ(listener.places.size(), 1u);
    EXPECT_EQ(listener.places[0].name, "北京");
    // The wide tolerance checks that this is the right city, not an exact point in it.
    EXPECT_NEAR(listener.places[0].coordinate.latitude, 39.9, 0.2);

    // Nothing reaches a search object that is gone.
    {
        // The object goes while its answer is still due. The settle() below gives that answer its
        // chance to arrive, and the listener, which is still alive, must hear nothing.
        MKSearch gone;
        gone.setDelegate(&listener);
        gone.suggestionSearch("北京");
    }
    listener.errors.clear();
    settle();
    EXPECT_TRUE(listener.errors.empty());
}

TEST_F(KitScreens, MapShowsPinsCalloutsAndTheUserLocation)
{
    // The user's position is read from these two settings, so they are written before the map is
    // told to show it.
    NSUserDefaults::standardUserDefaults().setObject(Value(31.23), LocationProvider::latitudeKey);
    NSUserDefaults::standardUserDefaults().setObject(Value(121.47), LocationProvider::longitudeKey);
    MapListener listener;
    // A map of 320 by 416 has its middle at x 160 and y 208, the numbers the pin is checked
    // against.
    auto map = std::make_shared<MKMapView>(CGRectMake(0, 0, 320, 416));
    map->setDelegate(&listener);
    root->view()->addSubview(map);
    map->setShowsUserLocation(true);
    ASSERT_TRUE(map->userLocation());
    EXPECT_NEAR(map->userLocation()->coordinate.longitude, 121.47, 1e-9);

    auto place = std::make_shared<MKPointAnnotation>();
    place->coordinate = { 39.9042, 116.4074 };
    place->title = "北京西站";
    map->addAnnotation(place);
    // The move is animated, so settle() lets it end, and the layout is forced after it, before any
    // frame is read.
    map->setCenterCoordinate(place->coordinate, true);
    settle();
    window().layoutIfNeeded();
    auto pin = map->viewForAnnotation(*place);
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->reuseIdentifier(), "annotationViewID");
    // The pin's foot marks the coordinate, which is the centre of the map.
    EXPECT_EQ(pin->frame().origin.y + pin->frame().size.height, 208);
    EXPECT_EQ(pin->center().x, 160);

    host().tap(*pin);
    settle();
    ASSERT_TRUE(map->calloutView());
    EXPECT_EQ(map->calloutView()->text(), "北京西站");
    // A point far from the pin, which stands around x 160: a tap on the bare map closes the
    // callout.
    host().tap(CGPointMake(40, 400));
    settle();
    EXPECT_FALSE(map->calloutView());

    struct Zoom {
        int asked, kept;
    };
    // 12 lies inside the range and is kept, 40 is cut to the maximum and 0 is raised to the
    // minimum.
    for (const Zoom& z : { Zoom { 12, 12 }, Zoom { 40, MKMapView::maximumZoomLevel }, Zoom { 0, MKMapView::minimumZoomLevel } }) {
        map->setZoomLevel(z.asked);
        EXPECT_EQ(map->zoomLevel(), z.kept);
        // There and back at each zoom level. Rounding the point to whole pixels on the way would
        // miss by far more than 1e-9 degrees.
        auto back = map->convertPointToCoordinate(map->convertCoordinateToPoint({ 30.5, 114.3 }));
        EXPECT_NEAR(back.latitude, 30.5, 1e-9);
        EXPECT_NEAR(back.longitude, 114.3, 1e-9);
    }

    // A removed pin's view is handed out again for the next annotation.
    map->removeAnnotation(place);
    auto next = std::make_shared<MKPointAnnotation>();
    next->coordinate = { 23.13, 113.26 };
    map->addAnnotation(next);
    // Compares the pointers: it is the very same view object, not a new one that looks alike.
    EXPECT_EQ(map->viewForAnnotation(*next), pin);
    // The removed place is gone from the list, and the user's location, though still shown, is not
    // counted in it.
    EXPECT_EQ(map->annotations().size(), 1u);
}

// EventKit screens.

const char* kWorkCalendar
    = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Daymark//Test//EN\r\nX-WR-CALNAME:工作\r\n"
                            "X-DAYMARK-CALENDAR-COLOR:#FF8000\r\n"
                            "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20121201T000000Z\r\nSUMMARY:周会\r\nLOCATION:三楼\r\n"
                            "DTSTART:20121221T020000Z\r\nDTEND:20121221T030000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

// The calendars of `inner`, whose whole texts are handed out only while
// the test does not hold them: a save or a removal that reads its file
// waits here, as one of a large file waits for the disk and the reader.
class HeldCalendarSource final : public CalendarSource {
public:
    // Shares the inner source with the fixture, so a test can change a file through `source` while
    // the store reads it through this one.
    explicit HeldCalendarSource(std::shared_ptr<MemoryCalendarSource> inner)
        : m_inner(std::move(inner))
    {
    }
    // Stops reads that reach the wait from now on; one that has already passed it is not called
    // back.
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    // Clears the flag under the lock but wakes the readers after letting it go, so they don't wake
    // only to wait for the mutex. All are woken, since more than one may be waiting.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_changed.notify_all();
    }
    // Counts the reads that have begun, those still held included.
    int reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }

    // The list of files and their first bytes are given even while held, so calendars can still be
    // found; only whole texts wait.
    std::vector<Entry> entries() const override { return m_inner->entries(); }
    std::string top(const std::string& name, std::size_t bytes) const override { return m_inner->top(name, bytes); }
    // The count goes up before the wait, so a held read can already be seen in reads(). Waiting
    // gives the mutex back, and that is what lets the test call release() or reads() from the main
    // thread meanwhile.
    std::optional<Text> read(const std::string& name) const override
    {
        std::unique_lock lock(m_mutex);
        ++m_reads;
        m_changed.wait(lock, [this] { return !m_held; });
        return m_inner->read(name);
    }
    // Counted and held just like read(), so it makes no difference to a test which of the two a
    // change uses.
    std::optional<OpenCalendarFile> open(const std::string& name) const override
    {
        std::unique_lock lock(m_mutex);
        ++m_reads;
        m_changed.wait(lock, [this] { return !m_held; });
        return m_inner->open(name);
    }
    // Not held: a change has to read the file before it writes, so it is stopped before it gets
    // here. The stamp is passed on for the inner source to judge.
    bool write(const std::string& name, const std::string& text, const CalendarStamp* unchangedSince) override
    {
        return m_inner->write(name, text, unchangedSince);
    }

private:
    std::shared_ptr<MemoryCalendarSource> m_inner;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_reads { 0 };
    bool m_held { false };
};

// Adds a calendar store to the root screen and acts as the editor's delegate: an action is noted
// in `actions`, and the editor is closed in the same call.
class EventEditor : public KitScreens, public EKEventEditViewDelegate {
protected:
    // The held source is registered before the store is made from the same world, so the store
    // can't meet another source.
    void SetUp() override
    {
        KitScreens::SetUp();
        source = std::make_shared<MemoryCalendarSource>();
        held = std::make_shared<HeldCalendarSource>(source);
        world().setService<CalendarSource>(held);
        store = std::make_shared<EKEventStore>(world());
    }
    // Also runs when an ASSERT has ended a test early with the source still held, where a reading
    // thread would otherwise wait for ever.
    void TearDown() override
    {
        // A change still running finds its file, and its reader its end.
        held->release();
        setHeldReaders("");
        KitScreens::TearDown();
    }
    void eventEditViewControllerDidCompleteWithAction(
        EKEventEditViewController& controller, EKEventEditViewAction action) override
    {
        actions.push_back(action);
        controller.dismissModalViewControllerAnimated(false);
    }
    // The calendar text must be set before this call, as the event is looked up here. Its
    // identifier is the file name followed by the event's UID: "work.ics/meeting".
    std::shared_ptr<EKEventEditViewController> openEditor()
    {
        auto editor = std::make_shared<EKEventEditViewController>();
        editor->setEventStore(store);
        editor->setEvent(store->eventWithIdentifier("work.ics/meeting"));
        editor->setEditViewDelegate(this);
        root->presentModalViewController(editor, true);
        settle();
        return editor;
    }
    // Until the change the editor runs apart has come back.
    void waitForChange(EKEventEditViewController& editor)
    {
        // An editor that is not busy meets the condition from the start, so this can also follow a
        // cancel. The settle() then runs the closing of the editor to its end.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor.isBusy(); }, test::kHangGuard));
        settle();
    }

    std::shared_ptr<MemoryCalendarSource> source;
    std::shared_ptr<HeldCalendarSource> held;
    // The last test waits for this pointer's use count to fall to 1, so a second copy kept in the
    // fixture would make it time out.
    std::shared_ptr<EKEventStore> store;
    std::vector<int> actions;
};

TEST_F(EventEditor, DetailScreenShowsTheEventAndItsCalendarColour)
{
    source->set("work.ics", kWorkCalendar);
    auto event = store->eventWithIdentifier("work.ics/meeting");
    ASSERT_TRUE(event);
    auto detail = std::make_shared<EKEventViewController>();
    detail->setEvent(event);
    root->presentModalViewController(UINavigationController::initWithRootViewController(detail), true);
    settle();
    EXPECT_EQ(detail->titleLabel()->text(), "周会");
    // The file gives 02:00 to 03:00 in UTC; the screen shows 10:00 to 11:00, so the tests run in a
    // zone eight hours ahead.
    EXPECT_EQ(detail->timeLabel()->text(), "2012年12月21日 星期五 10:00 – 11:00");
    EXPECT_EQ(detail->locationLabel()->text(), "三楼");
    EXPECT_EQ(detail->calendarLabel()->text(), "工作");
    auto colour = CGColor(*event->calendar);
    // #FF8000 taken apart: FF is 255 / 255 = 1, 80 is 128 / 255, about 0.502, and 00 is 0.
    EXPECT_EQ(colour->components().red, 1);
    EXPECT_NEAR(colour->components().green, 128 / 255.0, 1e-6);
    EXPECT_EQ(colour->components().blue, 0);
}

TEST_F(EventEditor, EditorReportsCancelledSavedOrDeleted)
{
    struct Case {
        std::string name;
        std::vector<std::string> taps;
        int action;
        std::string titleAfter;  // empty: the event is gone
    };
    const std::vector<Case> cases {
        { "cancelled: nothing changes", { "取消" }, EKEventEditViewActionCanceled, "周会" },
        { "saved with the new title", { "完成" }, EKEventEditViewActionSaved, "周会（改）" },
        { "deleted after asking", { "删除事件", "sheet 0" }, EKEventEditViewActionDeleted, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the ones before have renamed or deleted the event.
        source->set("work.ics", kWorkCalendar);
        actions.clear();
        auto editor = openEditor();
        // The title is changed in the cancelled case too, which shows that cancelling throws the
        // edit away.
        editor->editScreen().titleField()->setText("周会（改）");
        for (const auto& tap : c.taps) {
            // "sheet 0" is a marker and not a title. The sheet's button reads 删除事件 just like the
            // button that opened it, so a search by text could hit the wrong one; it is tapped by
            // its index instead.
            if (tap != "sheet 0") {
                tapButton(tap);
                continue;
            }
            auto sheets = host().findAll<UIActionSheet>();
            ASSERT_EQ(sheets.size(), 1u);
            EXPECT_EQ(sheets[0]->buttonTitleAtIndex(0), "删除事件");
            host().tap(*sheets[0]->buttons()[0]);
            settle();
        }
        waitForChange(*editor);
        EXPECT_EQ(actions, std::vector<int> { c.action });
        auto stored = store->eventWithIdentifier("work.ics/meeting");
        EXPECT_EQ(stored ? stored->title : "", c.titleAfter);
        EXPECT_FALSE(root->modalViewController());
    }
}

// A refused save says why in Chinese, and what to do.
TEST_F(EventEditor, RefusedSaveShowsAnAlertAndKeepsTheEditorOpen)
{
    struct Case {
        const char* name;
        // Without one the editor has no calendar to store into.
        bool withStore;
        const char* reason;
    };
    const Case cases[] = {
        { "a read-only calendar", true, "这个日历是只读的" },
        { "no calendar store", false, "没有可以存放事件的日历" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument makes the calendar read-only. The second case uses the same file, but
        // its editor is never given a store or an event.
        source->set("work.ics", kWorkCalendar, false);
        actions.clear();
        std::shared_ptr<EKEventEditViewController> editor;
        if (c.withStore) {
            editor = openEditor();
        } else {
            editor = std::make_shared<EKEventEditViewController>();
            editor->setEditViewDelegate(this);
            root->presentModalViewController(editor, true);
            settle();
        }
        editor->editScreen().titleField()->setText("改不了");
        tapButton("完成");
        waitForChange(*editor);
        EXPECT_TRUE(actions.empty());
        std::shared_ptr<UIAlertView> refusal;
        // The alert is picked by visibility and title, so one left from the case before is not
        // taken for this refusal.
        for (const auto& alert : host().findAll<UIAlertView>()) {
            if (alert->isVisible() && alert->title() == "无法存储事件")
                refusal = alert;
        }
        ASSERT_TRUE(refusal);
        EXPECT_NE(refusal->message().find(c.reason), std::string::npos) << refusal->message();
        // Counts the Latin letters in the message: a single one, as from an untranslated system
        // error, fails the test.
        EXPECT_EQ(std::count_if(refusal->message().begin(), refusal->message().end(),
                      [](char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }),
            0)
            << "no English in the reason: " << refusal->message();
        // The form still says 改不了, but the refused title must not stay behind in the event object.
        if (c.withStore)
            EXPECT_EQ(editor->event()->title, "周会");
        EXPECT_EQ(store->eventWithIdentifier("work.ics/meeting")->title, "周会");
        EXPECT_EQ(root->modalViewController(), editor);
        // The alert is closed before the editor under it. Cancelling then reports an action of its
        // own, one reason why `actions` is cleared at the start of each case.
        tapButton("确定");
        tapButton("取消");
    }
}

// A save or a removal reads the calendar's file whole and writes it back
// off the window's thread: while it waits (for the file, or for a reader
// that never answers) the run loop turns, the screen says what it does and
// takes no second tap, and the outcome comes back to the main thread.
TEST_F(EventEditor, ASaveOrRemovalWaitsOffTheWindowsThread)
{
    // File stops the change before it gets the calendar's text. Reader hands the text out, but the
    // one that should make events of it doesn't answer.
    enum class Hold { File, Reader };
    struct Case {
        std::string name;
        std::vector<std::string> taps;
        Hold hold;
        std::string word;
        std::vector<int> actions;
        std::string alert; // empty: none
        std::string titleAfter; // empty: the event is gone
    };
    const std::vector<Case> cases {
        { "saved once the file is read", { "完成" }, Hold::File, "正在存储…", { EKEventEditViewActionSaved }, "",
            "周会（改）" },
        { "deleted once the file is read", { "删除事件", "sheet 0" }, Hold::File, "正在删除…",
            { EKEventEditViewActionDeleted }, "", "" },
        // The file changed since the editor opened: the save reads it
        // afresh, and its reader is ended at its deadline.
        { "refused when the reader never answers", { "完成" }, Hold::Reader, "正在存储…", {}, "无法存储事件", "周会" },
    };
    // Time stands still here unless a test moves it. The cast holds only as long as the test world
    // runs on a VirtualClock.
    auto& clock = static_cast<VirtualClock&>(world().clock());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->set("work.ics", kWorkCalendar);
        actions.clear();
        auto editor = openEditor();
        auto field = editor->editScreen().titleField();
        field->setText("周会（改）");
        // A save starts while the user is typing in the title.
        const bool saving = c.word == "正在存储…";
        if (saving) {
            ASSERT_TRUE(field->becomeFirstResponder());
            settle();
            ASSERT_TRUE(window().keyboard() && window().keyboard()->isShown());
        }
        // An extra line end changes the file but not its event, so the save can't rely on what was
        // read when the editor opened.
        const std::string changed = std::string(kWorkCalendar) + "\r\n";
        if (c.hold == Hold::File) {
            held->hold();
        } else {
            source->set("work.ics", changed);
            setHeldReaders("ics");
        }
        // Taken after the editor has opened, so the reads made for that are left out of the count.
        const int readsBefore = held->reads();
        for (const auto& tap : c.taps) {
            if (tap != "sheet 0") {
                tapButton(tap);
                continue;
            }
            auto sheets = host().findAll<UIActionSheet>();
            ASSERT_EQ(sheets.size(), 1u);
            host().tap(*sheets[0]->buttons()[0]);
        }
        // The run loop turns while the change waits.
        bool fired = false;
        // settle() moves the clock on by 1, past the timer's 0.5, so the timer fires if the main
        // loop is free to run.
        RunLoop::main().addTimer(0.5, false, [&fired] { fired = true; });
        settle();
        EXPECT_TRUE(fired);
        EXPECT_TRUE(editor->isBusy());
        EXPECT_TRUE(host().findByText(c.word));
        // The keyboard went down with the field: nothing typed now lands
        // in the form that is being stored, nor is taken and dropped.
        EXPECT_FALSE(field->isFirstResponder());
        EXPECT_FALSE(window().keyboard() && window().keyboard()->isShown());
        if (saving) {
            // With the field no longer first responder, the typed character has nowhere to go and
            // the title stays as it was.
            host().type("字");
            settle();
            EXPECT_EQ(field->text(), "周会（改）");
        }
        EXPECT_FALSE(editor->editScreen().navigationItem().rightBarButtonItem->isEnabled());
        EXPECT_TRUE(actions.empty());
        // A second tap, and the buttons' own calls, start nothing.
        tapButton(c.taps.front());
        editor->save();
        editor->deleteEvent(EKSpanThisEvent);
        editor->cancel();
        settle();
        EXPECT_TRUE(actions.empty());

        // The read goes on only now, so everything checked above was seen while the change was
        // certainly still waiting.
        if (c.hold == Hold::File)
            held->release();
        if (c.hold == Hold::Reader) {
            // The reader's deadline is measured on the virtual clock, so waiting alone would never
            // reach it. Each turn moves the clock on by 1 until the editor has given up.
            ASSERT_TRUE(RunLoop::main().runUntil(
                [&] {
                    clock.advance(1);
                    return !editor->isBusy();
                },
                test::kHangGuard));
        }
        waitForChange(*editor);
        // If the second tap or one of the direct calls had started another change, it would show
        // here as a further read.
        EXPECT_EQ(held->reads() - readsBefore, 1) << "one change, read once";
        EXPECT_EQ(actions, c.actions);
        EXPECT_FALSE(host().findByText(c.word));
        EXPECT_TRUE(editor->editScreen().navigationItem().rightBarButtonItem->isEnabled());
        EXPECT_EQ(host().findByText("无法存储事件") != nullptr, !c.alert.empty());
        if (c.hold == Hold::Reader) {
            // Neither read nor written: the file is as the other program left it.
            EXPECT_EQ(source->text("work.ics"), changed);
            // As with the read-only calendar, the failed save puts the old title back into the
            // event.
            EXPECT_EQ(editor->event()->title, "周会");
            setHeldReaders("");
            tapButton("确定");
            tapButton("取消");
        } else {
            auto stored = store->eventWithIdentifier("work.ics/meeting");
            EXPECT_EQ(stored ? stored->title : "", c.titleAfter);
        }
        EXPECT_FALSE(root->modalViewController());
}
}

// An editor closed while its save runs is gone when the save ends: the
// save is stored, nobody is told, nothing is shown.
TEST_F(EventEditor, AnEditorClosedWhileItsSaveRunsHearsNothing)
{
    source->set("work.ics", kWorkCalendar);
    auto editor = openEditor();
    editor->editScreen().titleField()->setText("周会（改）");
    // Held before the tap, so the save is sure to be still running when the editor is closed.
    held->hold();
    tapButton("完成");
    ASSERT_TRUE(editor->isBusy());
    // Closing drops the root's hold on the editor, and the reset below drops the test's own. If
    // the editor is gone after that, the running save was not keeping it alive.
    root->dismissModalViewControllerAnimated(false);
    settle();
    std::weak_ptr<EKEventEditViewController> gone = editor;
    editor.reset();
    EXPECT_TRUE(gone.expired());
    held->release();
    // The save's thread and the outcome it hands the main thread both hold
    // the store: once neither does, the outcome has met the closed editor.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return store.use_count() == 1; }, test::kHangGuard));
    // Looks at the stored text itself: the save went through to the file although its editor was
    // gone.
    EXPECT_NE(source->text("work.ics").find("周会（改）"), std::string::npos);
    settle();
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(host().findByText("无法存储事件"));
    EXPECT_EQ(store->eventWithIdentifier("work.ics/meeting")->title, "周会（改）");
}

}
}
