#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/UnifiedEvent.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/ui/NSIndexPath.h"
#include "views/CalendarScreen.h"
#include "views/ListWeatherView.h"
#include "views/MasterViewController.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class ListViewCellView;
class UIActivityIndicatorView;
class UIButton;
class UILabel;
class UITableViewCell;

// One day of the list: the day (local midnight), its events (schedule
// occurrences and device events, in the unified order), its festivals
// (dictionaries with "name") and its solar term. The event list is shared
// with the range load's dictionary, and the partial update edits it.
struct ListDayRecord {
    NSDate date;
    std::shared_ptr<UnifiedEventList> schedule { std::make_shared<UnifiedEventList>() };
    ValueArray festival;
    std::string term;
};

// The list (agenda) screen, child 1 of the master screen: one table row
// per loaded day (its header, events, plug-in rows, and on today's row the
// notes and the plug-ins bar), then the pull-up row. Registered as
// "ListViewController".
//
// The window starts with 22 days, today at index 7, and grows by 15 days
// at either end. Every load builds its new lists away from the table (on a
// worker for the full reload and the pull loads) and hands them to the
// main thread, which swaps them in and reloads the table: the table never
// sees a half-built list. One load or partial update runs at a time; one
// that arrives meanwhile is dropped. Everything the table reads is read
// and written on the main thread only.
class ListViewController : public CalendarScreen, public PluginsBarScreen, public HintScreen {
public:
    static constexpr int kWindowDaysBefore = 7;
    static constexpr int kWindowDays = 22;
    static constexpr int kPullDays = 15;
    static constexpr CGFloat kHeaderHeight = 60;
    static constexpr CGFloat kBandHeight = 16;
    static constexpr CGFloat kItemHeight = 52;
    static constexpr CGFloat kPluginsBarHeight = 70;
    static constexpr CGFloat kPullUpRowHeight = 52;
    static constexpr int kDayPictureTagBase = 5065;
    // A drag released further than this past the top loads earlier days;
    // this far past the bottom, later ones.
    static constexpr CGFloat kPullDownThreshold = 52;
    static constexpr CGFloat kPullUpThreshold = 24;

    ListViewController();
    ~ListViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;

    const std::shared_ptr<UITableView>& tableView() const { return m_mainTableVw; }
    // ---- Views of the screen ----
    const std::shared_ptr<UILabel>& monthLbl() const { return m_monthLbl; }
    const std::shared_ptr<UIButton>& menuBtn() const { return m_menuBtn; }
    const std::shared_ptr<UIButton>& todayButton() const { return m_todayButton; }
    const std::shared_ptr<UIView>& singleLineView() const { return m_singleLineView; }
    // The weather strip in the header bar: today's temperature and weather
    // from the weather site, hidden while there is none (and always when
    // no weather site is configured).
    const std::shared_ptr<ListWeatherView>& weatherView() const { return m_weatherView; }
    // Fetches today's weather on a worker at most once a day and shows it.
    void refreshWeather();
    const std::shared_ptr<UIView>& pullDownView() const { return m_pullDownView; }
    const std::shared_ptr<UILabel>& pullDownLabel() const { return m_pullDownLabel; }
    const std::shared_ptr<UIActivityIndicatorView>& pullDownActivityView() const { return m_pullDownActivityView; }
    const std::shared_ptr<UILabel>& loadedOldestDateLbl() const { return m_loadedOldestDateLbl; }
    const std::shared_ptr<UILabel>& pullUpLabel() const { return m_pullUpLabel; }
    const std::shared_ptr<UIActivityIndicatorView>& pullUpActivityView() const { return m_pullUpActivityView; }
    const std::shared_ptr<UILabel>& loadedNewestDateLbl() const { return m_loadedNewestDateLbl; }
    // Whether the view has finished loading (the settings screen asks
    // before it requests a full reload).
    bool hasLoadedView() const { return m_hasLoadedView; }

    // ---- Updates ----
    // The skin's colours and images, then the table again.
    void reloadTheme();
    // "(已加载至yyyy-MM-dd)" over the first and under the last loaded day
    // while only days with schedules show; hidden otherwise.
    void reloadLoadedDateLabel();
    void addPullDownAndUpView();
    // The endings of the pull loads, on the main thread.
    void setUIAfterPullDown();
    void setUIAfterPullUp();
    // Today's row again, when it is on screen and no load runs.
    void reloadTodayCell();
    // The list's one-time hint; not under the first-launch guide.
    void showHint() override;

    // ---- Loaded data (main thread) ----
    NSDate oldestDate() const { return m_oldestDate; }
    NSDate newestDate() const { return m_newestDate; }
    const std::vector<ListDayRecord>& schedulesAry() const { return m_schedulesAry; }
    const std::vector<ValueArray>& pluginsArr() const { return m_pluginsArr; }
    std::int32_t todayIndex() const { return m_todayIndex; }
    CGFloat currentOffset() const { return m_currentOffset; }
    // From any thread.
    bool isLoadingSchedule() const { return m_isLoadingSchedule.load(); }
    bool onlyShowDaysHasSchedule() const { return m_onlyShowDaysHasSchedule; }
    std::int32_t notesCount() const { return m_notesCount; }
    const std::optional<NSIndexPath>& todayIdxPath() const { return m_todayIdxPath; }

    // ---- Loading ----
    // The events of the days first .. last (local midnights) by day, each
    // day's list in the unified order.
    using ScheduleDictionary = std::map<NSDate, std::shared_ptr<UnifiedEventList>>;
    static ScheduleDictionary loadDataForDateRange(const CalendarViewSources& sources, NSDate first, NSDate last);
    // The first load, on the main thread: the window around today.
    void loadFirstWindow();
    // The full reload; does nothing unless the application delegate's
    // shouldReloadListView is set. From any thread.
    void reloadListView();
    // The pull loads: 15 more days before the first or after the last
    // loaded day. From any thread; `done` runs on the main thread after
    // the new rows are in. Returns false when the load was dropped
    // because another one runs (`done` then never runs).
    bool loadPastSchedules(std::function<void()> done = {});
    bool loadFutureSchedules(std::function<void()> done = {});
    // The observer of "refreshPartListView": one schedule was added
    // ("add"), saved ("edit") or deleted ("delete"). Handed to the main
    // thread when posted on another.
    void reloadPartListView(const NSNotification& notification);
    void reloadNotes();
    // The plug-in rows again; while a load runs, once it has ended.
    void refreshListViewPlugins();

    // ---- Rows ----
    CGFloat heightForRowAtIndex(int row) const;
    bool hasYearMonthBand(int row) const;
    void calcMonthOffset();
    void calcTodayHeightAndOffset();
    // Month ranges: "date" ("yyyy-MM"), "start" and "end" (points).
    const ValueArray& monthOffset() const { return m_monthOffset; }
    CGFloat todayOffset() const { return m_todayOffset; }
    CGFloat todayHeight() const { return m_todayHeight; }
    void loadFeedDayIcons();

    // ---- Actions ----
    // A day header: the editor for a new schedule on that day at the
    // current time of day.
    void add(int row);
    // A day picture: the day's feeds.
    void feed(int row);
    void todayFeed();
    void todayButtonTapped();
    void more();

    // PluginsBarScreen
    NSDate pluginsBarDay() const override;
    void reloadPluginsBarRow() override;

    // Table
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    // Scrolling
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDragging(UIScrollView& scrollView, bool willDecelerate) override;

private:
    static std::shared_ptr<ListWeatherView> makeWeatherStrip();
    // Days built away from the table, in ascending order.
    struct DayBatch {
        std::vector<ListDayRecord> records;
        std::vector<ValueArray> plugins;
        // Index of today's record within the batch.
        std::optional<std::int32_t> today;
    };
    static DayBatch buildDays(const CalendarViewSources& sources, NSDate first, NSDate last, bool onlyShowDaysHasSchedule);
    // Runs `step` on the main thread while this screen lives.
    void handOver(std::function<void(ListViewController&)> step);
    bool startPullLoad(bool past, std::function<void()> done);
    void startPullDown();
    void startPullUp();
    // The pulled load (past days, or future ones) on a worker.
    void loadAfterPull(bool past);
    // Puts the pull views back when a pull load was dropped.
    void restoreAfterDroppedPull();
    void updateTodayButton(CGFloat y, CGFloat height);
    void applyTodayButtonSkin();
    void finishPullLoad(bool past, DayBatch batch, NSDate newEdge, const std::function<void()>& done);
    void applyPartialUpdate(const Value& userInfo);
    void runDeferredPluginsRefresh();
    bool readOnlyShowDaysHasSchedule();
    bool isTodayRecord(int row) const;

    // Row building.
    std::shared_ptr<ListViewCellView> makeDayHeader(int row, const ListDayRecord& record);
    void addYearMonthSectionForCell(UITableViewCell& cell, NSDate date);
    void addMonthOffsetDict(NSDate date, int start, int end);
    void addDayPictureButton(UIView& content, int row, const std::string& pictureId, bool withBand, bool placeholder);
    CGFloat addEventRows(UIView& content, int row, CGFloat y);
    CGFloat addPluginRows(UIView& content, int row, CGFloat y);
    void addTodayRows(UIView& content, CGFloat y);
    std::shared_ptr<UIView> separatorLine(CGFloat y) const;
    std::shared_ptr<UITableViewCell> pullUpCell(UITableView& tableView);
    std::shared_ptr<UILabel> pullLabel(const CGRect& frame, CGFloat fontSize) const;

    NSDate m_oldestDate;
    NSDate m_newestDate;
    std::vector<ListDayRecord> m_schedulesAry;
    std::vector<ValueArray> m_pluginsArr;
    std::int32_t m_todayIndex { kWindowDaysBefore };
    CGFloat m_currentOffset { 0 };
    std::atomic<bool> m_isLoadingSchedule { false };
    bool m_onlyShowDaysHasSchedule { false };
    std::int32_t m_notesCount { 0 };
    // Serialises the full reloads' reads of the stores.
    std::shared_ptr<std::mutex> m_loadingScheduleCondition { std::make_shared<std::mutex>() };
    std::optional<NSIndexPath> m_todayIdxPath;
    ValueArray m_monthOffset;
    CGFloat m_todayOffset { 0 };
    CGFloat m_todayHeight { 0 };

    std::shared_ptr<UILabel> m_monthLbl;
    std::shared_ptr<UIButton> m_menuBtn;
    std::shared_ptr<UIButton> m_todayButton;
    std::shared_ptr<UIView> m_singleLineView;
    std::shared_ptr<UIView> m_pullDownView;
    std::shared_ptr<UILabel> m_pullDownLabel;
    std::shared_ptr<UIActivityIndicatorView> m_pullDownActivityView;
    std::shared_ptr<UILabel> m_loadedOldestDateLbl;
    std::shared_ptr<UILabel> m_pullUpLabel;
    std::shared_ptr<UIActivityIndicatorView> m_pullUpActivityView;
    std::shared_ptr<UILabel> m_loadedNewestDateLbl;
    bool m_hasLoadedView { false };
    std::shared_ptr<ListWeatherView> m_weatherView;
    // The day ("yyyy-MM-dd") whose weather was last asked for.
    std::string m_weatherDay;
    TodayButtonFade m_todayFade;
    // A plug-in refresh came while a load ran; it runs when the load ends.
    bool m_pluginsRefreshDeferred { false };
};

}
