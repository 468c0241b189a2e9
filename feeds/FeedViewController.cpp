/*
 * Shows the feeds home: contents of a city over a day, weekend or week, grouped in folding tag
 * sections, with recommended pictures above and a button for more below. Changes of date, range or
 * city go through clearAndReload, which empties the lists and starts a load. A worker fetches the
 * data and hands it to the main thread, where a number drawn from a shared counter tells whether
 * it is still the latest. The lists are then regrouped by tag before the table is reloaded.
 * Offline, the stored copy of the range is used instead.
 */
#include "feeds/FeedViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "app/DaymarkAppDelegate.h"
#include "feeds/FeedDetailedViewController.h"
#include "feeds/FeedManager.h"
#include "feeds/FeedViewCell.h"
#include "feeds/LocationManager.h"
#include "feeds/TagViewController.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Reachability.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIProgressView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/LoadFailureLabel.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace daymark {

namespace {

// Seconds in a day; the date steps below are multiples of it.
constexpr double day = 86400;
constexpr const char* selectedCityName = LocationManager::selectedCityNameKey;

std::string monthDay(NSDate date)
{
    const CFGregorianDate g = getGregorianDate(date);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d", static_cast<int>(g.month), static_cast<int>(g.day));
    return text;
}

std::int32_t selectedCityId()
{
    return static_cast<std::int32_t>(NSUserDefaults::standardUserDefaults().integerForKey(LocationManager::selectedCityIdKey));
}

}

// What a worker hands to the main thread. It carries its own range and start, so the result is
// stored under the range it was fetched for and not under whatever the screen shows by then.
struct FeedViewController::LoadResult {
    std::vector<FeedItem> recommended;
    // None when the contents request failed, and then why.
    std::optional<std::vector<FeedItem>> content;
    // Filled in just when `content` is none; an empty `content` list is a successful answer with
    // nothing in it.
    std::string failureKey;
    std::vector<TagItem> tags;
    NSDate rangeStart;
    std::int32_t range { 0 };
};

FeedViewController::FeedViewController()
    : m_currentDate(getDatePart(NSDate::date()))
    , m_rangeStartDate(NSDate::date())
{
}

// Cuts the ties of objects that call back into this controller and may outlive it, such as a
// picker view held by a running animation. Load workers need no stop here: they hold a weak
// pointer and the counter, so their late results are dropped.
FeedViewController::~FeedViewController()
{
    // The observer is added in viewDidLoad, so a controller whose view was not loaded has none to
    // remove.
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this, LocationManager::refreshCityTitleNotification);
    for (auto& downloader : m_downloaders)
        downloader->cancel();
    if (m_hScrollView)
        m_hScrollView->setDelegate(nullptr);
    if (m_monthPickerVwCtrl)
        m_monthPickerVwCtrl->setDelegate(nullptr);
    if (m_rangeSheet)
        m_rangeSheet->setDelegate(nullptr);
    if (auto* picker = dynamic_cast<CityPicker*>(m_pickerVw.get()))
        picker->setDelegate(nullptr);
    detachNavTable();
}

void FeedViewController::registerScreen()
{
    // FeedPlugin asks for the screen by this same name, so the two strings have to change
    // together.
    ViewControllerRegistry::shared().registerClass(
        "FeedViewController", [] { return std::make_shared<FeedViewController>(); });
}

// Gives the first day of a range. Today and Week hang on `today` and ignore the shown date; a
// chosen date is cut to midnight here because the picker's date is stored uncut. `today` is
// expected to be a midnight already.
NSDate FeedViewController::rangeStart(std::int32_t range, NSDate currentDate, NSDate today)
{
    switch (range) {
    case Today:
    case Week:
        return today;
    case Weekend:
        // Counts from today to the day numbered 6: number 3 goes three days ahead, 6 stays on
        // today, and a number above 6 would go back, so the weekend already begun is kept.
        return today.dateByAddingTimeInterval((6 - weekdayWithMondayFirst(today)) * day);
    default:
        return getDatePart(currentDate);
    }
}

// Gives the last day of a range as that day's own midnight, so the end is inclusive. A week
// starting on the 10th ends on the 16th, which is seven days, and a weekend is its first day plus
// one. For the single-day ranges the end equals the start.
NSDate FeedViewController::rangeEnd(std::int32_t range, NSDate currentDate, NSDate today)
{
    switch (range) {
    case Weekend:
        return rangeStart(range, currentDate, today).dateByAddingTimeInterval(day);
    case Week:
        return today.dateByAddingTimeInterval(6 * day);
    default:
        return rangeStart(range, currentDate, today);
    }
}

std::string FeedViewController::rangeTitle(std::int32_t range, NSDate currentDate, NSDate today)
{
    // The two longer ranges show their ends, as in "一周 03/10~03/16"; the shown date plays no part
    // in them.
    if (range == Weekend || range == Week) {
        const NSDate first = rangeStart(range, currentDate, today);
        const NSDate last = rangeEnd(range, currentDate, today);
        return std::string(range == Weekend ? "周末 " : "一周 ") + monthDay(first) + "~" + monthDay(last);
    }
    // The moment itself is compared, so a time of day on today's date is
    // not "Today"; the difference is truncated toward zero.
    if (currentDate == today)
        return monthDay(currentDate) + " " + NSLocalizedString("Today", "");
    // A picked moment of 15:00 tomorrow gives 1.625, cut to 1, and reads as Tomorrow; 15:00 today
    // gives 0.625, cut to 0, and falls through to the weekday form.
    const auto days = static_cast<long long>(currentDate.timeIntervalSinceDate(today) / day);
    if (days == 1)
        return monthDay(currentDate) + " " + NSLocalizedString("Tomorrow", "");
    if (days == -1)
        return monthDay(currentDate) + " " + NSLocalizedString("Yesterday", "");
    return monthDay(currentDate) + " 星期" + simpleChineseWeekdayStr(currentDate);
}

void FeedViewController::loadView()
{
    loadRootView();
    auto table = addNavTable(tableFrameFrom(headerHeight));
    table->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}

// Builds the header strip, the spinner and the failure label, and starts the first load at the
// end. That order matters: reloadData writes to the date button, the arrows, the spinner and the
// failure label without checking that they exist.
void FeedViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    auto header = headerVw();
    if (header)
        header->titleLbl()->setHidden(true);

    // The header strip right of the back button: the date bar (previous
    // day, range title, next day) and the city button.
    m_navHeaderVw = std::make_shared<UIView>(CGRectMake(60, 0, 260, headerHeight));
    m_navHeaderVw->setBackgroundColor(UIColor::clearColor());
    m_dateHeaderVw = std::make_shared<UIView>(CGRectMake(0, 6, 190, 36));
    m_dateHeaderVw->setBackgroundColor(SkinManager::contactsPickerViewBgColor());
    for (CGFloat y : { CGFloat(0), CGFloat(35) }) {
        auto line = std::make_shared<UIView>(CGRectMake(0, y, 190, 1));
        line->setBackgroundColor(SkinManager::listViewSepColor());
        m_dateHeaderVw->addSubview(line);
    }
    m_navHeaderVw->addSubview(m_dateHeaderVw);

    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Makes a tap handler out of a member function. The handler holds the controller weakly: the
    // controller owns the buttons, so a strong pointer would keep both alive for good. A tap that
    // arrives after the controller is gone does nothing.
    auto on = [weak](void (FeedViewController::*action)()) {
        return [weak, action](UIControl&) {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                ((*self).*action)();
        };
    };
    m_prevBtn = std::make_shared<UIButton>(CGRectMake(2, 3, 30, 30));
    m_prevBtn->setImage(SkinManager::prevBtnImage(), UIControlStateNormal);
    m_prevBtn->addTarget(this, on(&FeedViewController::prevFeedDate), UIControlEventTouchUpInside);
    m_dateBtn = std::make_shared<UIButton>(CGRectMake(32, 3, 126, 30));
    m_dateBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
    // The date bar is light in every skin; the festival label's colour is
    // white in the coloured skins, so the title takes the main text colour.
    m_dateBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_dateBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateHighlighted);
    m_dateBtn->titleLabel()->setShadowOffset(SkinManager::commonTextShadowSize());
    m_dateBtn->addTarget(this, on(&FeedViewController::monthTapped), UIControlEventTouchUpInside);
    m_nextBtn = std::make_shared<UIButton>(CGRectMake(158, 3, 30, 30));
    m_nextBtn->setImage(SkinManager::nextBtnImage(), UIControlStateNormal);
    m_nextBtn->addTarget(this, on(&FeedViewController::nextFeedDate), UIControlEventTouchUpInside);
    for (const auto& button : { m_prevBtn, m_dateBtn, m_nextBtn })
        m_dateHeaderVw->addSubview(button);
    m_cityBtn = std::make_shared<UIButton>(CGRectMake(196, 9, 60, 30));
    // The skin's city picture centres a pin that would cover the name: the
    // button is drawn as a framed text instead.
    m_cityBtn->layer().setBorderWidth(1);
    m_cityBtn->layer().setCornerRadius(5);
    m_cityBtn->layer().setBorderColor(SkinManager::listViewSepColor());
    m_cityBtn->setBackgroundColor(SkinManager::contactsPickerViewBgColor());
    m_cityBtn->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
    m_cityBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(13));
    m_cityBtn->addTarget(this, on(&FeedViewController::switchCity), UIControlEventTouchUpInside);
    m_navHeaderVw->addSubview(m_cityBtn);
    // Without a header view the strip goes straight into the screen's own view, so date and city
    // can still be changed.
    if (header)
        header->addSubview(m_navHeaderVw);
    else
        view()->addSubview(m_navHeaderVw);

    view()->setBackgroundColor(SkinManager::feedCellBgColor());
    if (SkinManager::skinIndex() == SkinManager::White) {
        if (auto shadow = view()->viewWithTag(shadowViewTag))
            shadow->removeFromSuperview();
    }

    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    // On first use a default city is stored. Name, city id and province id are written together
    // and before the first load, because the button shows the name while the requests read the id.
    if (!defaults.stringForKey(selectedCityName)) {
        defaults.setObject(Value("北京"), selectedCityName);
        defaults.setInteger(2, LocationManager::selectedCityIdKey);
        defaults.setInteger(2, LocationManager::selectedProvinceIdKey);
        defaults.synchronize();
    }
    m_cityBtn->setTitle(defaults.stringForKey(selectedCityName).value_or(""), UIControlStateNormal);

    m_observing = true;
    // The notification leads to refreshCityTitle, which renames the button and loads the new
    // city's contents.
    NSNotificationCenter::defaultCenter().addObserver(this, LocationManager::refreshCityTitleNotification,
        [weak](const NSNotification&) {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                self->refreshCityTitle();
        });

    m_activityIndicatorVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    CGRect spinner = m_activityIndicatorVw->frame();
    spinner.origin = CGPointMake((320 - spinner.size.width) / 2, 120);
    m_activityIndicatorVw->setFrame(spinner);
    view()->addSubview(m_activityIndicatorVw);
    m_failureLbl = std::make_shared<LoadFailureLabel>(failureFrame);
    view()->addSubview(m_failureLbl);

    navTableVw()->setBackgroundColor(UIColor::clearColor());
    navTableVw()->setFrame(CGRectMake(0, headerHeight, 320, view()->bounds().size.height - headerHeight));
    // The lists are still empty here, so a plain reloadData is enough; later changes need
    // clearAndReload.
    reloadData();
}

// Another part of the application can ask for fresh contents through a flag, which is lowered
// after one reload. If it is raised on the very first appearance, the load begun in viewDidLoad is
// overtaken, and its result is dropped by its number.
void FeedViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    auto* app = DaymarkAppDelegate::shared();
    if (app && app->shouldReloadFeedView()) {
        clearAndReload();
        app->setShouldReloadFeedView(false);
    }
}

// Drops the pictures cached in memory; the lists stay, so the table can still be drawn.
void FeedViewController::didReceiveMemoryWarning()
{
    ImageCache::shared().clearMemory();
}

bool FeedViewController::networkReachable() const { return subscriptionReachable(); }

bool FeedViewController::subscriptionReachable()
{
    // With the application running, its own status answers, and 0 stands for no connection.
    if (auto* app = DaymarkAppDelegate::shared())
        return app->getReachabilityStatus() != 0;
    // Without the application (a screen shown alone) the network's own
    // status answers.
    return Reachability::reachabilityWithHostName(ServerHosts::shared().host(ServerHosts::subscription))
               ->currentReachabilityStatus()
        != NotReachable;
}

void FeedViewController::showNetworkAlert()
{
    UIAlertView::initWithTitle("设置网络", "网络错误，请检查网络设置", nullptr, "确定")->show();
}

// Brings the header into line with the range and then loads it, by a worker when online and from
// the stored copy otherwise. Both ways append to m_feedArray, so it has to be empty on entry or
// the contents would show twice. Runs on the main thread, as it touches the views.
void FeedViewController::reloadData()
{
    const NSDate today = getDatePart(NSDate::date());
    // The arrows step by one day, so they are hidden for the weekend and the week, and the date
    // button takes the picture without separators.
    const bool singleDay = m_timeRangeIdx == Today || m_timeRangeIdx == ChosenDate;
    m_dateBtn->setBackgroundImage(
        SkinManager::skinImage(singleDay ? "Button/feed_title_btn_with_sep.png" : "Button/feed_title_btn.png"),
        UIControlStateNormal);
    m_prevBtn->setHidden(!singleDay);
    m_nextBtn->setHidden(!singleDay);
    m_dateBtn->setTitle(rangeTitle(m_timeRangeIdx, m_currentDate, today), UIControlStateNormal);

    m_activityIndicatorVw->startAnimating();
    m_failureLbl->clearFailure();
    m_isLoadingData = true;
    // The old recommended strip stays hidden until layoutHorizontalScrollImageViews has filled a
    // new one and shows it again.
    if (m_pageControl)
        m_pageControl->setHidden(true);
    if (m_hScrollView)
        m_hScrollView->setHidden(true);

    if (networkReachable()) {
        // Takes the next number for this load. With three quick taps on the next-day arrow the
        // loads get, say, 5, 6 and 7, and when 5 and 6 come back the counter reads 7, so they are
        // dropped. Range and date are copied now because the worker must not read members that the
        // main thread may change.
        const std::int32_t number = ++*m_threadCount;
        const std::int32_t range = m_timeRangeIdx;
        const NSDate currentDate = m_currentDate;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The worker does not wait for the main thread: a closing world
        // joins its threads there.
        NSThread::detachNewThread(
            [weak, latest = m_threadCount, number, range, currentDate] {
                LoadResult result = loadFeeds(range, currentDate);
                // An overtaken result is dropped here without troubling the main thread; the
                // callback tests the number once more for a load started in between.
                if (latest->load() != number)
                    return;
                dispatchMainAsync([weak, number, result = std::move(result)]() mutable {
                    if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                        self->loadFeedsThreadCallback(number, std::move(result));
                });
            },
            "feeds load");
        return;
    }

    const NSDate start = rangeStart(m_timeRangeIdx, m_currentDate, today);
    // The stored copy has contents and tags but no recommended list, which is why the strip is
    // switched off below.
    if (auto cached = FeedManager::loadRangeCache(start, m_timeRangeIdx)) {
        m_feedArray.insert(m_feedArray.end(), cached->content.begin(), cached->content.end());
        m_tagArr = cached->tags;
    }
    // Offline with nothing stored of the range, the page says why it is
    // empty.
    if (m_feedArray.empty())
        m_failureLbl->showFailure(loadFailureText(nullptr));
    // Has to follow the change of m_tagArr and come before the table's reload, since the row
    // counts are taken from the grouped lists.
    loadTagArr();
    m_activityIndicatorVw->stopAnimating();
    m_showHorizontalVw = false;
    m_isLoadingData = false;
    navTableVw()->reloadData();
}

// Runs on the worker thread and works from its arguments and the stored settings, without touching
// the controller. `today` is taken afresh here, so start and end of the range are reckoned from
// the same midnight.
FeedViewController::LoadResult FeedViewController::loadFeeds(std::int32_t range, NSDate currentDate)
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    const std::string user = defaults.objectForKey("userid").stringValue();
    const NSDate today = getDatePart(NSDate::date());
    LoadResult result;
    result.range = range;
    result.rangeStart = rangeStart(range, currentDate, today);
    const NSDate end = rangeEnd(range, currentDate, today);
    // Recommended contents are asked for single days; for a weekend or a week the list stays empty
    // and the strip does not appear. The city is read from the settings at this moment, not copied
    // when the load began; a city change starts a newer load, whose number makes this one stale.
    if (range == Today || range == ChosenDate)
        result.recommended = FeedManager::listRecommendedContent(user, result.rangeStart, selectedCityId());
    FeedManager::ContentPage page = FeedManager::listContentForUser2(user, result.rangeStart, end, selectedCityId(), -1);
    if (page.content) {
        // An answer without tags becomes an empty tag list, which leaves the table with no tag
        // sections.
        result.content = std::move(page.content);
        result.tags = page.tags.value_or(std::vector<TagItem> {});
    } else {
        result.failureKey = FeedManager::lastFailureKey().value_or("Unknown error");
    }
    return result;
}

// Takes a worker's result over on the main thread. The recommended list is replaced even when the
// contents request failed, so the strip can appear above an otherwise empty page that states the
// failure.
void FeedViewController::loadFeedsThreadCallback(std::int32_t number, LoadResult result)
{
    // A newer load may have started after the worker handed this one over.
    if (number != m_threadCount->load())
        return;
    m_recommendedFeedArray = std::move(result.recommended);
    m_rangeStartDate = result.rangeStart;
    if (result.content) {
        // Appending is right because clearAndReload emptied the list when this load was started.
        m_feedArray.insert(m_feedArray.end(), result.content->begin(), result.content->end());
        m_tagArr = result.tags;
        // Stored on success alone, so a failed request leaves the earlier copy of the range for
        // offline use.
        FeedManager::updateRangeCache({ *result.content, result.tags }, result.rangeStart, result.range);
    } else {
        // With the tags gone, loadTagArr makes no groups and the table keeps no tag sections.
        m_tagArr.clear();
        m_failureLbl->showFailure(loadFailureText(result.failureKey.c_str()));
    }
    loadTagArr();
    m_activityIndicatorVw->stopAnimating();
    m_isLoadingData = false;
    // Set before the reload: it shifts the tag sections by one, and the table must count its
    // sections with the new value.
    m_showHorizontalVw = !m_recommendedFeedArray.empty();
    navTableVw()->reloadData();
    // After the first load the advert lists are merged and their images
    // fetched, for the next opening of the home.
    if (!m_advertsStarted) {
        // Set once per screen object, on the main thread, so later loads start no second thread.
        // The thread captures nothing and may run on after the screen is closed.
        m_advertsStarted = true;
        NSThread::detachNewThread([] {
            FeedManager::summaryBigAdvImage();
            FeedManager::downloadBigAdvImage();
        }, "feeds adverts");
    }
}

// Rebuilds the two lists that run parallel to m_tagArr: the items of a tag and its open flag. An
// item belongs to a tag when the names are equal, so one whose tag is not in m_tagArr appears in
// no section. Folding done by the user is replaced by the tag's own isOpen.
void FeedViewController::loadTagArr()
{
    // Both lists get one entry per tag before the early return, so their indexes stay valid even
    // without contents.
    m_tagedFeedArr.assign(m_tagArr.size(), {});
    m_tagFolderFlag.assign(m_tagArr.size(), 0);
    if (m_feedArray.empty())
        return;
    for (std::size_t i = 0; i < m_tagArr.size(); ++i) {
        m_tagFolderFlag[i] = m_tagArr[i].isOpen ? 1 : 0;
        for (const FeedItem& item : m_feedArray) {
            if (item.tag == m_tagArr[i].tagName)
                m_tagedFeedArr[i].push_back(item);
        }
    }
}

// Empties what the tag sections are drawn from. m_recommendedFeedArray keeps its old items, but
// with the flag lowered its row is gone from the table, and the next finished load replaces it.
void FeedViewController::clearAllFeedArr()
{
    m_feedArray.clear();
    m_tagArr.clear();
    m_tagedFeedArr.clear();
    m_tagFolderFlag.clear();
    m_showHorizontalVw = false;
}

void FeedViewController::clearAndReload()
{
    clearAllFeedArr();
    // The table has to count again right after the lists are emptied; otherwise it could ask for
    // rows that no longer exist while the load is running.
    navTableVw()->reloadData();
    reloadData();
}

void FeedViewController::refreshCityTitle()
{
    m_cityBtn->setTitle(
        NSUserDefaults::standardUserDefaults().stringForKey(selectedCityName).value_or(""), UIControlStateNormal);
    clearAndReload();
}

// The button order has to match the range values Today, Weekend, Week and ChosenDate, because the
// tapped index is used as the range itself.
void FeedViewController::monthTapped()
{
    m_rangeSheet = UIActionSheet::initWithTitle(
        "请选择时间范围：", this, NSLocalizedString("Cancel", ""), "", { "今天", "周末", "一周", "选择日期" });
    m_rangeSheet->showInView(*view());
}

void FeedViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, int buttonIndex)
{
    // Cancel is tested first, as its index is not one of the ranges.
    if (buttonIndex == sheet.cancelButtonIndex())
        return;
    switch (buttonIndex) {
    case Today:
        // Picking the range already shown starts no load. After a step with an arrow the range is
        // ChosenDate, so picking today then does go back to it.
        if (m_timeRangeIdx == Today)
            return;
        m_timeRangeIdx = Today;
        m_currentDate = getDatePart(NSDate::date());
        clearAndReload();
        return;
    case Weekend:
    case Week:
        if (m_timeRangeIdx == buttonIndex)
            return;
        m_timeRangeIdx = buttonIndex;
        clearAndReload();
        return;
    case ChosenDate: {
        m_timeRangeIdx = ChosenDate;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // The dark mask goes in before the picker's view, so it covers the page but lies under the
        // sheet, and a tap beside the sheet closes it.
        m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 460));
        m_maskBtn->setBackgroundColor(UIColor::blackColor());
        m_maskBtn->setAlpha(0);
        m_maskBtn->addTarget(this, [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                self->dismissPicker();
        }, UIControlEventTouchUpInside);
        view()->addSubview(m_maskBtn);
        m_monthPickerVwCtrl = std::make_shared<MonthPickerViewController>();
        m_monthPickerVwCtrl->setDelegate(this);
        m_monthPickerVwCtrl->datePicker()->setDate(m_currentDate);
        auto sheetView = m_monthPickerVwCtrl->view();
        // Starts just below the 460 high page, and the animation lifts it by its own height.
        sheetView->setFrame(CGRectMake(0, 460, 320, MonthPickerViewController::sheetHeight));
        view()->addSubview(sheetView);
        // The animation gets its own pointer, since dismissPicker empties the member.
        auto mask = m_maskBtn;
        UIView::animateWithDuration(0.3, [sheetView, mask] {
            sheetView->setFrame(CGRectMake(0, 460 - MonthPickerViewController::sheetHeight, 320,
                MonthPickerViewController::sheetHeight));
            mask->setAlpha(0.5);
        });
        return;
    }
    default:
        return;
    }
}

// Takes the picked date over. It is stored as the picker gives it, with any time of day, and
// rangeStart cuts it to midnight for the requests. The date is read before dismissPicker, which
// lets go of the picker.
void FeedViewController::switchDate()
{
    if (!m_monthPickerVwCtrl)
        return;
    m_timeRangeIdx = ChosenDate;
    m_currentDate = m_monthPickerVwCtrl->datePicker()->date();
    clearAndReload();
    dismissPicker();
}

// Closes the picker sheet without changing the date. The members are moved out first, so a second
// call during the animation finds no picker and returns.
void FeedViewController::dismissPicker()
{
    auto picker = std::move(m_monthPickerVwCtrl);
    auto mask = std::move(m_maskBtn);
    if (!picker)
        return;
    picker->setDelegate(nullptr);
    auto sheetView = picker->view();
    UIView::animateWithDuration(
        0.3,
        [sheetView, mask] {
            sheetView->setFrame(CGRectMake(0, 460, 320, MonthPickerViewController::sheetHeight));
            if (mask)
                mask->setAlpha(0);
        },
        [picker, sheetView, mask](bool) {
            sheetView->removeFromSuperview();
            if (mask)
                mask->removeFromSuperview();
        });
}

// Stepping from Today turns the range into ChosenDate, and it stays so even when the steps lead
// back to today; the title still reads Today then if the moment equals today's midnight.
void FeedViewController::prevFeedDate()
{
    m_timeRangeIdx = ChosenDate;
    m_currentDate = m_currentDate.dateByAddingTimeInterval(-day);
    clearAndReload();
}

void FeedViewController::nextFeedDate()
{
    m_timeRangeIdx = ChosenDate;
    m_currentDate = m_currentDate.dateByAddingTimeInterval(day);
    clearAndReload();
}

// Opens the city wheels over the page. The picker needs its delegate and its provinces before
// customInit, and customInit before it is shown.
void FeedViewController::switchCity()
{
    if (!networkReachable()) {
        showNetworkAlert();
        return;
    }
    auto screen = makeScreenWith<CityPicker>("CityPickerView");
    if (!screen)
        return;
    auto& picker = dynamic_cast<CityPicker&>(*screen);
    picker.setDelegate(this);
    LocationManager& locator = LocationManager::defaultManager();
    // The list is kept in the LocationManager, so the server is asked again just as long as it is
    // missing or empty.
    if (!locator.provinceArray() || locator.provinceArray()->empty())
        locator.setProvinceArray(FeedManager::listProvinces());
    // Without the server's list the wheels show the package's cities.
    picker.setProvinceArray(
        locator.provinceArray()->empty() ? FeedManager::packagedProvinces() : *locator.provinceArray());
    picker.customInit();
    view()->addSubview(screen->view());
    picker.animationShowPicker();
    // Keeps the picker's controller alive while its view is on the page; hidePickerVw lets it go.
    m_pickerVw = screen;
}

// The load started here reads the city id from the settings, so the picker must have stored the
// new ids before this call; the name passed in serves the button alone.
void FeedViewController::confirmPickerVw(const std::string& cityName)
{
    m_cityBtn->setTitle(cityName, UIControlStateNormal);
    clearAndReload();
}

void FeedViewController::hidePickerVw()
{
    if (!m_pickerVw)
        return;
    // Asking an unloaded controller for its view would load it just to remove it.
    if (m_pickerVw->isViewLoaded())
        m_pickerVw->view()->removeFromSuperview();
    m_pickerVw.reset();
}

// Opens the category list at its top level, parent 0 and level 1. These values and the link back
// to this screen are set before the push, as the push may load the view.
void FeedViewController::tagBtnTapped()
{
    if (!networkReachable()) {
        showNetworkAlert();
        return;
    }
    auto screen = std::dynamic_pointer_cast<TagViewController>(
        ViewControllerRegistry::shared().controllerWithClassName("TagViewController"));
    if (!screen || !navigationController())
        return;
    screen->setParentCategoryId(0);
    screen->setTitle(TagViewController::kRootTitle);
    screen->setCategoryLevel(1);
    screen->setFeedVwController(shared_from_this());
    navigationController()->pushViewController(screen, true);
}

// Both the tag rows and the recommended pictures open their content here.
void FeedViewController::openDetail(const FeedItem& item)
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("FeedDetailedViewController");
    if (!screen || !navigationController())
        return;
    if (auto* detail = dynamic_cast<FeedDetailedViewController*>(screen.get())) {
        // The detail screen gets its own copy of the item, because the lists here may be emptied
        // and refilled while it is open.
        detail->setFeedItem(std::make_shared<FeedItem>(item));
        detail->setCurrentDate(m_currentDate);
        // This is the start of the last load that finished, while the date above is the one now
        // shown.
        detail->setRangeStartDate(m_rangeStartDate);
    }
    navigationController()->pushViewController(screen, true);
}

void FeedViewController::buttonTapped(std::int32_t index)
{
    // The index was fixed when the button was laid out, and the list may have been replaced by a
    // shorter one since.
    if (index >= 0 && static_cast<std::size_t>(index) < m_recommendedFeedArray.size())
        openDetail(m_recommendedFeedArray[static_cast<std::size_t>(index)]);
}

// Folds or unfolds one tag. `tag` counts tags, not table sections. The flag changes at once, but
// the table is reloaded after the arrow has turned, since a reload would replace the header in the
// middle of its animation.
void FeedViewController::sectionBtnTapped(std::int32_t tag)
{
    if (tag < 0 || static_cast<std::size_t>(tag) >= m_tagFolderFlag.size())
        return;
    auto& flag = m_tagFolderFlag[static_cast<std::size_t>(tag)];
    const bool opening = !flag;
    flag = opening ? 1 : 0;
    std::shared_ptr<UIView> accessory;
    // With the recommended row on top, tag 2 is section 3; without it, section 2.
    const int section = tag + (m_showHorizontalVw ? 1 : 0);
    // A header that has no view at the moment leaves `accessory` null; nothing turns then, but the
    // reload still follows.
    if (auto header = navTableVw()->headerViewForSection(section))
        accessory = header->viewWithTag(1);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIView::animateWithDuration(
        0.25,
        [accessory, opening] {
            if (accessory)
                accessory->setTransform(CGAffineTransformMakeRotation(opening ? std::numbers::pi / 2 : 0));
        },
        [weak](bool) {
            // accessoryRotateDidStop
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                self->navTableVw()->reloadData();
        });
}

// Maps a table section to what it shows. With the strip and three tags, section 0 is the strip, 1
// to 3 are tags 0 to 2, and 4 is the More row; without the strip the tags start at 0. `tag` is
// written just for a tag section, and may be null.
FeedViewController::SectionKind FeedViewController::sectionKind(int section, std::size_t* tag) const
{
    int index = section;
    if (m_showHorizontalVw) {
        if (index == 0)
            return SectionKind::Recommended;
        --index;
    }
    if (index >= 0 && static_cast<std::size_t>(index) < m_tagArr.size()) {
        if (tag)
            *tag = static_cast<std::size_t>(index);
        return SectionKind::Tag;
    }
    return SectionKind::More;
}

int FeedViewController::numberOfSectionsInTableView(UITableView&)
{
    // Has to agree with sectionKind. The last 1 is the More row, which is there even when nothing
    // was loaded.
    return (m_showHorizontalVw ? 1 : 0) + static_cast<int>(m_tagArr.size()) + 1;
}

int FeedViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    std::size_t tag = 0;
    if (sectionKind(section, &tag) != SectionKind::Tag)
        return 1;
    // A closed tag has no rows but keeps its header, so it can be opened again.
    if (!isTagOpen(tag) || tag >= m_tagedFeedArr.size())
        return 0;
    return static_cast<int>(m_tagedFeedArr[tag].size());
}

CGFloat FeedViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    return sectionKind(indexPath.section, nullptr) == SectionKind::Recommended ? recommendedRowHeight : rowHeight;
}

CGFloat FeedViewController::tableViewHeightForHeaderInSection(UITableView&, int section)
{
    // The strip and the More row get no header.
    return sectionKind(section, nullptr) == SectionKind::Tag ? tagHeaderHeight : 0;
}

// Makes the tappable header of a tag section, with the name, the number of contents and the arrow.
// It is built anew on each call, so it shows the current flag and count.
std::shared_ptr<UIView> FeedViewController::tableViewViewForHeaderInSection(UITableView&, int section)
{
    std::size_t tag = 0;
    if (sectionKind(section, &tag) != SectionKind::Tag)
        return nullptr;
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 320, tagHeaderHeight));
    // viewWithTag also looks at the view it is called on. Without the 1000 the header of tag 1
    // would itself answer to 1, and sectionBtnTapped would turn the whole header instead of the
    // arrow.
    button->setTag(static_cast<std::int32_t>(tag) + 1000);
    if (auto pattern = SkinManager::skinImage("Background/feed_section_bg.png"))
        button->setBackgroundColor(UIColor::colorWithPatternImage(pattern));
    button->setBackgroundImage(UIImage::imageNamed("btn_hl_bg.png"), UIControlStateHighlighted);
    auto name = std::make_shared<UILabel>(CGRectMake(12, 0, 220, tagHeaderHeight));
    name->setText(m_tagArr[tag].tagName);
    name->setFont(UIFont::boldSystemFontOfSize(14));
    name->setTextColor(SkinManager::mainTextColor());
    name->setShadowColor(UIColor::whiteColor());
    name->setShadowOffset(CGSizeMake(0, 1));
    name->setBackgroundColor(UIColor::clearColor());
    // The labels and the arrow take no touches, so a tap anywhere on the header reaches the
    // button.
    name->setUserInteractionEnabled(false);
    button->addSubview(name);
    auto count = std::make_shared<UILabel>(CGRectMake(240, 0, 48, tagHeaderHeight));
    count->setTag(2);
    count->setText(std::to_string(tag < m_tagedFeedArr.size() ? m_tagedFeedArr[tag].size() : 0));
    count->setTextAlignment(UITextAlignment::Right);
    count->setFont(UIFont::systemFontOfSize(13));
    count->setTextColor(SkinManager::helperTextColor());
    count->setBackgroundColor(UIColor::clearColor());
    count->setUserInteractionEnabled(false);
    button->addSubview(count);
    auto accessory = std::make_shared<UIImageView>(CGRectMake(296, (tagHeaderHeight - 12) / 2, 12, 12));
    accessory->setImage(SkinManager::skinImage("Icon/feed_section_accessory.png"));
    accessory->setTag(1);
    // A header made after the reload has to start with the arrow where the animation left it, at a
    // quarter turn for an open tag.
    if (isTagOpen(tag))
        accessory->setTransform(CGAffineTransformMakeRotation(std::numbers::pi / 2));
    accessory->setUserInteractionEnabled(false);
    button->addSubview(accessory);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    const auto index = static_cast<std::int32_t>(tag);
    button->addTarget(this, [weak, index](UIControl&) {
        if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
            self->sectionBtnTapped(index);
    }, UIControlEventTouchUpInside);
    return button;
}

std::shared_ptr<UITableViewCell> FeedViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    std::size_t tag = 0;
    switch (sectionKind(indexPath.section, &tag)) {
    case SectionKind::Recommended:
        return recommendedCell(tableView);
    case SectionKind::Tag: {
        auto cell = FeedViewCell::dequeueOrMake(tableView);
        const auto& items = m_tagedFeedArr.at(tag);
        // Both lookups check their index: `at` throws if the grouped lists ever fall out of step
        // with the row counts given to the table.
        cell->fill(items.at(static_cast<std::size_t>(indexPath.row)), FeedViewCell::Screen::FeedsHome);
        return cell;
    }
    case SectionKind::More:
        break;
    }
    static constexpr const char* moreId = "more feed cell";
    auto cell = tableView.dequeueReusableCellWithIdentifier(moreId);
    // The button is added when the cell is made; a reused cell already has it, and adding it again
    // would stack buttons.
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, moreId);
        cell->setFrame(CGRectMake(0, 0, 320, rowHeight));
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        cell->setBackgroundColor(UIColor::clearColor());
        auto button = std::make_shared<UIButton>(CGRectMake(10, (rowHeight - 36) / 2, 300, 36));
        button->setTitle(moreTitle, UIControlStateNormal);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
        button->setTitleColor(SkinManager::mainTextColor(), UIControlStateNormal);
        // The skin's picture carries a text of its own under the title, so
        // the button is framed by its layer.
        button->layer().setBorderWidth(1);
        button->layer().setCornerRadius(5);
        button->layer().setBorderColor(SkinManager::listViewSepColor());
        button->setBackgroundColor(SkinManager::contactsPickerViewBgColor());
        std::weak_ptr<UIViewController> weak = weak_from_this();
        button->addTarget(this, [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                self->tagBtnTapped();
        }, UIControlEventTouchUpInside);
        cell->contentView()->addSubview(button);
    }
    return cell;
}

// Builds the recommended row from scratch whenever the table asks for it. It first undoes the last
// build, then makes an empty strip and starts one download per picture address. The strip is
// filled when the last of them has reported, because the width of a button depends on its
// picture's shape.
std::shared_ptr<UITableViewCell> FeedViewController::recommendedCell(UITableView& tableView)
{
    static constexpr const char* horizontalId = "horizontal cell id";
    auto cell = tableView.dequeueReusableCellWithIdentifier(horizontalId);
    if (!cell) {
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, horizontalId);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    cell->setFrame(CGRectMake(0, 0, 320, recommendedRowHeight));
    // A copy of the list is walked, since removing a subview changes the original.
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        subview->removeFromSuperview();
    // Old downloads are cancelled before the counts are reset, so that their answers are not
    // counted among the new ones.
    for (auto& downloader : m_downloaders)
        downloader->cancel();
    m_downloaders.clear();
    // The old scroll view may still be held elsewhere, and it should no longer move the new page
    // control.
    if (m_hScrollView)
        m_hScrollView->setDelegate(nullptr);

    m_hScrollView = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 150));
    m_hScrollView->setPagingEnabled(true);
    m_hScrollView->setShowsHorizontalScrollIndicator(true);
    m_hScrollView->setClipsToBounds(true);
    m_hScrollView->setTag(horizontalScrollTag);
    m_hScrollView->setDelegate(static_cast<UITableViewDelegate*>(this));
    m_pageControl = std::make_shared<UIPageControl>(CGRectMake(0, 150, 320, 12));
    m_recommendImgStarted = 0;
    m_recommendImgNum = 0;
    m_itemImgsDict.clear();
    // All downloaders are made before the first is started. The total is then final, and a
    // download that reports at once cannot make the counts equal too early. The strip and page
    // control are in place by then as well.
    for (const FeedItem& item : m_recommendedFeedArray) {
        if (item.imgUrl.empty())
            continue;
        ++m_recommendImgStarted;
        m_downloaders.push_back(std::make_unique<ImageDownloader>(item.imgUrl, this));
    }
    cell->contentView()->addSubview(m_hScrollView);
    cell->contentView()->addSubview(m_pageControl);
    for (auto& downloader : m_downloaders)
        downloader->start();
    // Only downloads that started are waited for: a content without a
    // picture address would otherwise keep the row from ever being laid out.
    if (m_recommendImgStarted == 0)
        layoutHorizontalScrollImageViews();
    return cell;
}

void FeedViewController::imageDownloader(ImageDownloader& downloader, const CachedImage& image)
{
    // Counted even if the data cannot be decoded; the item then has no entry in m_itemImgsDict and
    // gets a narrow button. Items sharing an address share the entry but are counted separately.
    ++m_recommendImgNum;
    if (auto decoded = UIImage::imageWithData(image.data))
        m_itemImgsDict[downloader.url()] = decoded;
    if (m_recommendImgNum == m_recommendImgStarted)
        layoutHorizontalScrollImageViews();
}

void FeedViewController::imageDownloader(ImageDownloader&, const NSError&)
{
    // A failed download counts too, or the strip would wait for it and stay empty.
    ++m_recommendImgNum;
    if (m_recommendImgNum == m_recommendImgStarted)
        layoutHorizontalScrollImageViews();
}

// Lays the recommended pictures side by side, in the order of the list so that a button's index
// finds its item. The downloaded images serve to tell wide from narrow; the button's picture
// itself is set from the address, with a placeholder until it arrives.
void FeedViewController::layoutHorizontalScrollImageViews()
{
    if (!m_hScrollView)
        return;
    for (const auto& subview : std::vector<std::shared_ptr<UIView>>(m_hScrollView->subviews()))
        subview->removeFromSuperview();
    CGFloat x = 0;
    float pages = 0;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < m_recommendedFeedArray.size(); ++i) {
        const FeedItem& item = m_recommendedFeedArray[i];
        auto found = m_itemImgsDict.find(item.imgUrl);
        const bool landscape = found != m_itemImgsDict.end() && found->second->size().width > found->second->size().height;
        // A wide picture fills a 320 page. Others, square and missing ones included, are 106 wide
        // with a gap of 1, so three of them take about a page.
        auto button = std::make_shared<UIButton>(CGRectMake(x, 0, landscape ? 320 : 106, 150));
        if (landscape) {
            pages += 1;
            x += 320;
        } else {
            // Three narrow pictures add up to 0.99 and round up to one page, four make 1.32 and
            // give two, and a wide one with a narrow one makes 1.33 and also gives two.
            pages += 0.33f;
            x += 107;
        }
        setImageWithURL(*button, item.imgUrl, UIImage::imageNamed("feed_placehold.png"));
        const auto index = static_cast<std::int32_t>(i);
        button->setTag(index);
        button->addTarget(this, [weak, index](UIControl&) {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                self->buttonTapped(index);
        }, UIControlEventTouchUpInside);
        m_hScrollView->addSubview(button);
    }
    m_pageControl->setNumberOfPages(static_cast<int>(std::ceil(pages)));
    m_pageControl->setCurrentPage(0);
    m_pageControl->setUserInteractionEnabled(false);
    m_pageControl->setBackgroundColor(UIColor::blackColor());
    m_pageControl->setHidden(false);
    m_hScrollView->setContentSize(CGSizeMake(x, 150));
    m_hScrollView->setHidden(false);
}

void FeedViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    // Other scroll views, such as the table, may report here too; the tag picks out the strip.
    if (scrollView.tag() != horizontalScrollTag || !m_pageControl)
        return;
    const CGFloat width = scrollView.bounds().size.width;
    const CGFloat offset = scrollView.contentOffset().x;
    // The last page can be narrower than the view. A wide and a narrow picture make 427, so the
    // offset stops at 107, which the rounding below would still call page 0, though the end of
    // page 1 is in sight.
    if (offset == scrollView.contentSize().width - width) {
        m_pageControl->setCurrentPage(m_pageControl->numberOfPages() - 1);
        return;
    }
    // Rounds to the nearest page: at width 320, offset 159 gives -1 + 1 = 0 and offset 160 gives 0
    // + 1 = 1.
    m_pageControl->setCurrentPage(static_cast<int>(std::floor((offset - width / 2) / width)) + 1);
}

void FeedViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    std::size_t tag = 0;
    // Rows of the strip and the More row do nothing when selected; their buttons handle the taps.
    if (sectionKind(indexPath.section, &tag) != SectionKind::Tag)
        return;
    if (!networkReachable()) {
        showNetworkAlert();
        return;
    }
    openDetail(m_tagedFeedArr.at(tag).at(static_cast<std::size_t>(indexPath.row)));
}

void FeedViewController::setProgress(float progress)
{
    // Does nothing when the bar is not on the page, so a delayed step may come after its removal.
    if (auto bar = std::dynamic_pointer_cast<UIProgressView>(view()->viewWithTag(bigImageProgressTag)))
        bar->setProgress(progress);
}

// Shows the first stored advert over the page for its play time and moves it to the end of the
// list, so the next call shows the one after it. It works from files already on disk: if the
// picture is not there, it returns before changing the page or the list.
void FeedViewController::showBigImgVw()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    std::optional<ValueArray> list = defaults.arrayForKey("big_ima_adv_show_list");
    if (!list || list->empty() || !list->front().dictionary())
        return;
    ValueDictionary advert = *list->front().dictionary();
    const std::string file = FeedManager::bigAdvImagePath(advert["img_url"].stringValue());
    if (!NSFileManager::defaultManager().fileExistsAtPath(file))
        return;

    navTableVw()->setHidden(true);
    auto image = std::make_shared<UIImageView>(CGRectMake(0, headerHeight, 320, 460));
    image->setImage(UIImage::imageWithContentsOfFile(file));
    image->setTag(bigImageTag);
    image->setAlpha(0);
    view()->addSubview(image);
    auto bar = std::make_shared<UIProgressView>();
    bar->setFrame(CGRectMake(0, headerHeight, 320, 9));
    bar->setTag(bigImageProgressTag);
    bar->setProgress(0.3f);
    view()->addSubview(bar);
    // Whole seconds by integer division: 5500 gives 5, and a value below 1000 gives 0. With 5 the
    // bar moves to 0.5 after 3 seconds and to 0.8 after 4, and the picture goes after 5.
    const double seconds = static_cast<double>(advert["play_time"].intValue() / 1000);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Each delayed step finds the controller through a weak pointer, so closing the screen early
    // turns the remaining steps into nothing.
    auto later = [this, weak](double delay, std::function<void(FeedViewController&)> step) {
        performAfterDelay(this, [weak, step] {
            if (auto self = std::static_pointer_cast<FeedViewController>(weak.lock()))
                step(*self);
        }, delay);
    };
    later(0.6 * seconds, [](FeedViewController& self) { self.setProgress(0.5f); });  // setProgress6
    later(0.8 * seconds, [](FeedViewController& self) { self.setProgress(0.8f); });  // setProgress8
    later(seconds, [](FeedViewController& self) { self.removeBigImgVw(); });
    UIView::animateWithDuration(1.0, [image] { image->setAlpha(1); });

    // The count drops at most once a day.
    const std::int64_t today = toMilliSecond(getDatePart(NSDate::date()));
    // "endtime" holds the midnight of the day on which the count last dropped. With a count of 3,
    // the first showing of a day stores 2 and that midnight, and a second showing on the same day
    // leaves 2. The count does not go below 0, and an entry at 0 stays in the list here.
    if (advert["duration"].intValue() > 0 && advert["endtime"].longLongValue() != today) {
        advert["duration"] = Value(advert["duration"].intValue() - 1);
        advert["endtime"] = Value(static_cast<long long>(today));
    }
    // `advert` is a changed copy, so the old entry is erased and the copy appended; the list is
    // then saved for the next opening.
    list->erase(list->begin());
    list->push_back(Value(std::move(advert)));
    defaults.setObject(Value(std::move(*list)), "big_ima_adv_show_list");
    defaults.synchronize();
}

// Ends the advert and brings the table back. The bar is found by its tag, so it has to be filled
// to the end before it is removed.
void FeedViewController::removeBigImgVw()
{
    navTableVw()->setHidden(false);
    if (auto image = view()->viewWithTag(bigImageTag))
        image->removeFromSuperview();
    setProgress(1.0f);
    if (auto bar = view()->viewWithTag(bigImageProgressTag))
        bar->removeFromSuperview();
}

}
