#pragma once

#include "feeds/FeedItem.h"
#include "platform/foundation/NSDate.h"
#include "platform/kits/ImageCache.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIScrollView.h"
#include "shell/MonthPickerViewController.h"
#include "shell/UINavViewController.h"
#include "views/ScheduleEditorScreen.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImageView;
class LoadFailureLabel;
class UIPageControl;
class UIProgressView;

// What the city picker tells the feeds home: the chosen city's name after
// it stored the city, and that it slid out (or the user asked to locate).
class CityPickerDelegate {
public:
    virtual ~CityPickerDelegate() = default;
    virtual void confirmPickerVw(const std::string& cityName) = 0;
    virtual void hidePickerVw() = 0;
};

// The city picker, "CityPickerView" in the screen registry: the home hands
// it the province list, adds its view and asks it to slide in.
class CityPicker {
public:
    virtual ~CityPicker() = default;
    virtual void setDelegate(CityPickerDelegate* delegate) = 0;
    virtual void setProvinceArray(std::vector<ProvinceItem> provinces) = 0;
    virtual void customInit() = 0;
    virtual void animationShowPicker() = 0;
};

// The feeds home: the subscription contents of the chosen city for today,
// the weekend, the week or a chosen day, in folding sections by tag, with
// a paged row of recommended contents on top for single days. Each load
// runs on a worker of its own and is numbered; only the latest is applied.
// Offline it shows what the last successful load of that range stored.
// Registered as "FeedViewController".
class FeedViewController : public UINavViewController,
                           public FeedScreen,
                           public UIActionSheetDelegate,
                           public MonthPickerHost,
                           public CityPickerDelegate,
                           public ImageDownloaderDelegate {
public:
    enum TimeRange : std::int32_t { Today = 0, Weekend = 1, Week = 2, ChosenDate = 3 };
    static constexpr CGFloat headerHeight = 48;
    static constexpr CGFloat recommendedRowHeight = 162;
    static constexpr CGFloat rowHeight = 87;
    static constexpr CGFloat tagHeaderHeight = 47;
    static constexpr std::int32_t horizontalScrollTag = 100;
    static constexpr std::int32_t bigImageTag = 8191019;
    static constexpr std::int32_t bigImageProgressTag = 8191020;
    static constexpr const char* moreTitle = "更多关注";
    // Below the more row, which stays when a load fails.
    static constexpr CGRect failureFrame { { 20, 160 }, { 280, 80 } };

    FeedViewController();
    ~FeedViewController() override;

    static void registerScreen();

    // The first day of a range for a day (weekend: that week's Saturday,
    // which on a Sunday is the day before) and its last day.
    static NSDate rangeStart(std::int32_t range, NSDate currentDate, NSDate today);
    static NSDate rangeEnd(std::int32_t range, NSDate currentDate, NSDate today);
    // The date button's text for a range.
    static std::string rangeTitle(std::int32_t range, NSDate currentDate, NSDate today);
    // The application's reachability status is not 0 (without the
    // application, the subscription host's own status). The feed screens
    // ask it before they load.
    static bool subscriptionReachable();

    // FeedScreen
    void setCurrentDate(NSDate date) override { m_currentDate = date; }
    NSDate currentDate() const { return m_currentDate; }
    NSDate rangeStartDate() const { return m_rangeStartDate; }
    std::int32_t timeRangeIdx() const { return m_timeRangeIdx; }
    bool isLoadingData() const { return m_isLoadingData; }
    bool showHorizontalVw() const { return m_showHorizontalVw; }
    std::int32_t threadCount() const { return m_threadCount->load(); }
    const std::vector<FeedItem>& feedArray() const { return m_feedArray; }
    const std::vector<FeedItem>& recommendedFeedArray() const { return m_recommendedFeedArray; }
    const std::vector<TagItem>& tagArr() const { return m_tagArr; }
    const std::vector<std::vector<FeedItem>>& tagedFeedArr() const { return m_tagedFeedArr; }
    bool isTagOpen(std::size_t tag) const { return tag < m_tagFolderFlag.size() && m_tagFolderFlag[tag]; }

    const std::shared_ptr<UIButton>& dateBtn() const { return m_dateBtn; }
    const std::shared_ptr<UIButton>& prevBtn() const { return m_prevBtn; }
    const std::shared_ptr<UIButton>& nextBtn() const { return m_nextBtn; }
    const std::shared_ptr<UIButton>& cityBtn() const { return m_cityBtn; }
    const std::shared_ptr<UIScrollView>& hScrollView() const { return m_hScrollView; }
    const std::shared_ptr<UIPageControl>& pageControl() const { return m_pageControl; }
    const std::shared_ptr<UIActivityIndicatorView>& activityIndicatorVw() const { return m_activityIndicatorVw; }
    // Says why a load brought no contents; hidden otherwise.
    const std::shared_ptr<LoadFailureLabel>& failureLbl() const { return m_failureLbl; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;

    void reloadData();
    void clearAllFeedArr();
    void clearAndReload();
    void refreshCityTitle();
    void monthTapped();
    void prevFeedDate();
    void nextFeedDate();
    void switchCity();
    void tagBtnTapped();
    void sectionBtnTapped(std::int32_t tag);
    void buttonTapped(std::int32_t index);
    void layoutHorizontalScrollImageViews();
    void showBigImgVw();
    void removeBigImgVw();

    // MonthPickerHost
    void switchDate() override;
    void dismissPicker() override;
    // CityPickerDelegate
    void confirmPickerVw(const std::string& cityName) override;
    void hidePickerVw() override;
    // UIActionSheetDelegate
    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    // ImageDownloaderDelegate
    void imageDownloader(ImageDownloader& downloader, const CachedImage& image) override;
    void imageDownloader(ImageDownloader& downloader, const NSError& error) override;
    // UIScrollViewDelegate, through the table's delegate: the table and the
    // recommended row both report here.
    void scrollViewDidScroll(UIScrollView& scrollView) override;

    // Table
    int numberOfSectionsInTableView(UITableView& tableView) override;
    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    struct LoadResult;
    static LoadResult loadFeeds(std::int32_t range, NSDate currentDate);
    void loadFeedsThreadCallback(std::int32_t number, LoadResult result);
    void loadTagArr();
    void showNetworkAlert();
    bool networkReachable() const;
    void openDetail(const FeedItem& item);
    std::shared_ptr<UITableViewCell> recommendedCell(UITableView& tableView);
    // Section kinds: the recommended row, a tag (its index) or the more row.
    enum class SectionKind { Recommended, Tag, More };
    SectionKind sectionKind(int section, std::size_t* tag) const;
    void setProgress(float progress);

    std::shared_ptr<UIView> m_navHeaderVw;
    std::shared_ptr<UIView> m_dateHeaderVw;
    std::shared_ptr<UIButton> m_dateBtn;
    std::shared_ptr<UIButton> m_prevBtn;
    std::shared_ptr<UIButton> m_nextBtn;
    std::shared_ptr<UIButton> m_cityBtn;
    std::vector<FeedItem> m_feedArray;
    std::vector<FeedItem> m_recommendedFeedArray;
    NSDate m_currentDate;
    NSDate m_rangeStartDate;
    std::shared_ptr<UIViewController> m_pickerVw;
    std::shared_ptr<UIActivityIndicatorView> m_activityIndicatorVw;
    std::shared_ptr<LoadFailureLabel> m_failureLbl;
    bool m_isLoadingData { false };
    bool m_showHorizontalVw { false };
    std::shared_ptr<UIScrollView> m_hScrollView;
    std::shared_ptr<UIPageControl> m_pageControl;
    std::shared_ptr<UIButton> m_maskBtn;
    std::shared_ptr<MonthPickerViewController> m_monthPickerVwCtrl;
    // The number of the latest load: written on the main thread, read by
    // the workers, which hold it by itself so that none of them ever holds
    // (and so might destroy) the screen.
    std::shared_ptr<std::atomic<std::int32_t>> m_threadCount { std::make_shared<std::atomic<std::int32_t>>(0) };
    std::vector<TagItem> m_tagArr;
    std::vector<std::vector<FeedItem>> m_tagedFeedArr;
    std::vector<unsigned char> m_tagFolderFlag;
    std::int32_t m_timeRangeIdx { ChosenDate };
    // Downloads of the recommended row that started, and those that ended:
    // the row is laid out when every started one has ended.
    std::int32_t m_recommendImgStarted { 0 };
    std::int32_t m_recommendImgNum { 0 };
    std::map<std::string, std::shared_ptr<UIImage>> m_itemImgsDict;
    std::vector<std::unique_ptr<ImageDownloader>> m_downloaders;
    std::shared_ptr<UIActionSheet> m_rangeSheet;
    bool m_observing { false };
    bool m_advertsStarted { false };
};

}
