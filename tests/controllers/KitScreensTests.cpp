#include "platform/foundation/NSData.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/kits/CalendarSource.h"
#include "platform/kits/EventKitUI.h"
#include "platform/kits/MapKit.h"
#include "platform/kits/Speech.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextField.h"
#include "tests/controllers/ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>

namespace daymark {
namespace {

// Speech: callbacks come on a worker thread; the test waits for the end.
class SpeechListener : public RecognizeControlDelegate {
public:
    void onRecognizeResult(RecognizeControl&, const ValueArray& results) override
    {
        std::lock_guard lock(m_mutex);
        heard = results.empty() ? "" : results[0]["NAME"].stringValue();
        calls.push_back("result");
    }
    void onRecognizeEnd(RecognizeControl&, const std::optional<NSError>& error) override
    {
        std::lock_guard lock(m_mutex);
        endError = error;
        calls.push_back("end");
        m_ended.notify_all();
    }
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

class KitScreens : public test::ControllerTest {
protected:
    void SetUp() override
    {
        root = screen("root");
        window().setRootViewController(root);
        settle();
    }
    void tapButton(const std::string& title)
    {
        auto button = host().findByText(title);
        ASSERT_TRUE(button) << title;
        host().tap(*button);
        settle();
    }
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
    EXPECT_EQ(control->initParam(), "server_url=http://speech.daymark.invalid/index.htm,appid=7b1fd03a");
    EXPECT_FALSE(control->start());
    ASSERT_TRUE(listener.waitForEnd());
    EXPECT_EQ(listener.calls, std::vector<std::string> { "end" });
    ASSERT_TRUE(listener.endError);
    EXPECT_EQ(listener.endError->code(), RecognizeControl::kRecognizeErrorUnavailable);
    EXPECT_TRUE(HeadlessHost::isVisible(*control));
    EXPECT_EQ(control->statusLabel()->text(), RecognizeControl::unavailableText);
    tapButton("确定");
    EXPECT_TRUE(control->isHidden());
    control->setDelegate(nullptr);
}

TEST_F(KitScreens, SpeechDialogHandsTheRecordingToTheRecogniser)
{
    world().setService<SpeechAudioSource>(std::make_shared<FixedSpeechAudio>(std::vector<std::int16_t>(1600, 100)));
    // A recogniser of our own: answers its text when the WAV file is there.
    std::string script = stringByAppendingPathComponent(world().home(), "recognise.sh");
    ASSERT_TRUE(writeToFile(std::string_view("#!/bin/sh\n[ \"$1\" = \"--zh\" ] && head -c 4 \"$2\" | grep -q RIFF && echo \"明天上午九点开会\"\n"), script, false));
    ::chmod(script.c_str(), 0755);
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
    void onGetPoiResult(const std::vector<MKPoiResult>& results, int, int error) override
    {
        places = results.empty() ? std::vector<MKPoiInfo> {} : results[0].poiInfoList;
        errors.push_back(error);
    }
    std::shared_ptr<MKAnnotationView> mapViewViewForAnnotation(MKMapView& map, const std::shared_ptr<MKPointAnnotation>& annotation) override
    {
        auto view = map.dequeueReusableAnnotationViewWithIdentifier("annotationViewID");
        if (!view) {
            auto pin = std::make_shared<MKPinAnnotationView>(annotation, "annotationViewID");
            pin->setAnimatesDrop(true);
            view = pin;
        }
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
        ASSERT_TRUE(search.suggestionSearch(c.keyword));
        EXPECT_TRUE(listener.errors.empty()) << "answers come on the main loop";
        settle();
        ASSERT_EQ(listener.errors, std::vector<int> { c.error });
        EXPECT_EQ(listener.cities.empty() ? "" : listener.cities[0], c.firstCity);
    }
    EXPECT_FALSE(search.suggestionSearch("  "));

    listener.errors.clear();
    ASSERT_TRUE(search.poiSearchInCity("北京", "北京西站", 0));
    ASSERT_TRUE(search.poiSearchInCity("广州", "北京西站", 0));
    settle();
    EXPECT_EQ(listener.errors, (std::vector<int> { MKSearchErrorNone, MKSearchErrorResultNotFound }));
    ASSERT_TRUE(search.poiSearchInCity("北京", "北京", 0));
    settle();
    ASSERT_EQ(listener.places.size(), 1u);
    EXPECT_EQ(listener.places[0].name, "北京");
    EXPECT_NEAR(listener.places[0].coordinate.latitude, 39.9, 0.2);

    // Nothing reaches a search object that is gone.
    {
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
    NSUserDefaults::standardUserDefaults().setObject(Value(31.23), LocationProvider::latitudeKey);
    NSUserDefaults::standardUserDefaults().setObject(Value(121.47), LocationProvider::longitudeKey);
    MapListener listener;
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
    host().tap(CGPointMake(40, 400));
    settle();
    EXPECT_FALSE(map->calloutView());

    struct Zoom {
        int asked, kept;
    };
    for (const Zoom& z : { Zoom { 12, 12 }, Zoom { 40, MKMapView::maximumZoomLevel }, Zoom { 0, MKMapView::minimumZoomLevel } }) {
        map->setZoomLevel(z.asked);
        EXPECT_EQ(map->zoomLevel(), z.kept);
        auto back = map->convertPointToCoordinate(map->convertCoordinateToPoint({ 30.5, 114.3 }));
        EXPECT_NEAR(back.latitude, 30.5, 1e-9);
        EXPECT_NEAR(back.longitude, 114.3, 1e-9);
    }

    // A removed pin's view is handed out again for the next annotation.
    map->removeAnnotation(place);
    auto next = std::make_shared<MKPointAnnotation>();
    next->coordinate = { 23.13, 113.26 };
    map->addAnnotation(next);
    EXPECT_EQ(map->viewForAnnotation(*next), pin);
    EXPECT_EQ(map->annotations().size(), 1u);
}

// EventKit screens.

const char* kWorkCalendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Daymark//Test//EN\r\nX-WR-CALNAME:工作\r\n"
                            "X-DAYMARK-CALENDAR-COLOR:#FF8000\r\n"
                            "BEGIN:VEVENT\r\nUID:meeting\r\nDTSTAMP:20121201T000000Z\r\nSUMMARY:周会\r\nLOCATION:三楼\r\n"
                            "DTSTART:20121221T020000Z\r\nDTEND:20121221T030000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";

class EventEditor : public KitScreens, public EKEventEditViewDelegate {
protected:
    void SetUp() override
    {
        KitScreens::SetUp();
        source = std::make_shared<MemoryCalendarSource>();
        world().setService<CalendarSource>(source);
        store = std::make_shared<EKEventStore>(world());
    }
    void eventEditViewControllerDidCompleteWithAction(EKEventEditViewController& controller, EKEventEditViewAction action) override
    {
        actions.push_back(action);
        controller.dismissModalViewControllerAnimated(false);
    }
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

    std::shared_ptr<MemoryCalendarSource> source;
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
    EXPECT_EQ(detail->timeLabel()->text(), "2012年12月21日 星期五 10:00 – 11:00");
    EXPECT_EQ(detail->locationLabel()->text(), "三楼");
    EXPECT_EQ(detail->calendarLabel()->text(), "工作");
    auto colour = CGColor(*event->calendar);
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
        source->set("work.ics", kWorkCalendar);
        actions.clear();
        auto editor = openEditor();
        editor->editScreen().titleField()->setText("周会（改）");
        for (const auto& tap : c.taps) {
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
        EXPECT_EQ(actions, std::vector<int> { c.action });
        auto stored = store->eventWithIdentifier("work.ics/meeting");
        EXPECT_EQ(stored ? stored->title : "", c.titleAfter);
        EXPECT_FALSE(root->modalViewController());
    }
}

TEST_F(EventEditor, RefusedSaveShowsAnAlertAndKeepsTheEditorOpen)
{
    source->set("work.ics", kWorkCalendar, false);
    auto editor = openEditor();
    editor->editScreen().titleField()->setText("改不了");
    tapButton("完成");
    EXPECT_TRUE(actions.empty());
    EXPECT_TRUE(host().findByText("无法存储事件"));
    EXPECT_EQ(editor->event()->title, "周会");
    EXPECT_EQ(store->eventWithIdentifier("work.ics/meeting")->title, "周会");
    EXPECT_EQ(root->modalViewController(), editor);
    tapButton("确定");
}

}
}
