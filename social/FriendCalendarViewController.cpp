/*
 * Shows one friend's month grid with the schedules of the selected day, and passes additions,
 * edits and deletions on to the friend's server calendar. A background load fills the manager's
 * store, a month is expanded from that store, and its instances feed both the day dots and the day
 * list. The grid reports month and date changes back as a delegate, and its loading flag decides
 * whether those reports may touch the schedules yet. Editor results go through the manager first;
 * the store is then updated and the month expanded again, or the download is repeated.
 */
#include "social/FriendCalendarViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/CalendarIcon.h"
#include "shell/NavHeaderView.h"
#include "shell/UIColorCategory.h"

#include <cmath>

namespace daymark {

namespace {

bool sameMonth(const CFGregorianDate& a, const CFGregorianDate& b)
{
    // The year counts as well: March of one year and March of the next must not pass as the same
    // month.
    return a.year == b.year && a.month == b.month;
}

CFGregorianDate todayRecord()
{
    // Read from the clock at each call, so the day is right even when the screen stays open past
    // midnight.
    return getGregorianDate(NSDate::date());
}

// The clear background lets the button or cell underneath show through, since these labels are
// laid over other views.
std::shared_ptr<UILabel> label(const CGRect& frame, const std::string& text, std::shared_ptr<UIFont> font,
    std::shared_ptr<UIColor> color, UITextAlignment alignment = UITextAlignment::Left)
{
    auto one = std::make_shared<UILabel>(frame);
    one->setBackgroundColor(UIColor::clearColor());
    one->setText(text);
    one->setFont(std::move(font));
    one->setTextColor(std::move(color));
    one->setTextAlignment(alignment);
    return one;
}

}

// The load lock, and which loading thread is the latest: an earlier one
// still runs to its end but is marked as cancelled.
struct FriendCalendarViewController::LoadState {
    // Held for a whole download and expansion, so two loads cannot work on the manager's store at
    // the same time. It lives in a shared state object because a loading thread can outlast the
    // screen.
    NSCondition allScheduleCacheCondition;
    std::atomic<unsigned> generation { 0 };
};

FriendCalendarViewController::FriendCalendarViewController()
    : m_friendsManger(std::make_shared<FriendsManager>())
    , m_load(std::make_shared<LoadState>())
{
    setNav_Header_Type(NavHeaderView::Friend);
}

// The grid, the picker and the table were given plain pointers to this object, and a loading
// thread may keep the grid alive after it. The pointers are cleared here so that no callback
// reaches a destroyed screen. The checks cover a screen whose view was not loaded.
FriendCalendarViewController::~FriendCalendarViewController()
{
    if (m_monthVw)
        m_monthVw->setCalendarViewDelegate(nullptr);
    if (m_monthPickerVwCtrl)
        m_monthPickerVwCtrl->setDelegate(nullptr);
    if (m_schedulesTableVw) {
        m_schedulesTableVw->setDataSource(nullptr);
        m_schedulesTableVw->setDelegate(nullptr);
    }
}

void FriendCalendarViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<FriendCalendarViewController>(); });
}

// Creates and places the views; texts, images and button actions follow in viewDidLoad. The frames
// of the add button and the list are first values for a six-row month, which resizeTableViewHeight
// replaces.
void FriendCalendarViewController::loadView()
{
    auto root = loadRootView();

    m_frdHeadBtn = std::make_shared<UIButton>(CGRectMake(75, 10, 170, 28));
    m_calendarHeadView = std::make_shared<UIView>(CGRectMake(0, NavHeaderView::height, 320, kHeadHeight));
    m_prevBtn = std::make_shared<UIButton>(CGRectMake(8, 4, 28, 28));
    m_monthBtn = std::make_shared<UIButton>(CGRectMake(40, 0, 140, kHeadHeight));
    m_nextBtn = std::make_shared<UIButton>(CGRectMake(184, 4, 28, 28));
    m_todayBtn = std::make_shared<UIButton>(CGRectMake(250, 6, 62, 24));
    for (const auto& button : { m_prevBtn, m_monthBtn, m_nextBtn, m_todayBtn })
        m_calendarHeadView->addSubview(button);
    root->addSubview(m_calendarHeadView);

    const CGFloat bodyTop = NavHeaderView::height + kHeadHeight;
    m_gridBodyVw = std::make_shared<UIView>(CGRectMake(0, bodyTop, 320, 460 - bodyTop));
    // Keeps whatever the grid or the list draws outside the body from covering the month header
    // above it.
    m_gridBodyVw->setClipsToBounds(true);
    root->addSubview(m_gridBodyVw);
    m_monthVw = FriendMonthCalendar::initWithCoder(CGRectMake(0, 0, 320, 256));
    m_monthVw->setBackgroundColor(UIColor::whiteColor());
    m_gridBodyVw->addSubview(m_monthVw);
    // 256 is what resizeTableViewHeight computes for six week rows: 6 * 40 + 16. The list below
    // starts at 256 + 34 = 290.
    m_addToBtn = std::make_shared<UIButton>(CGRectMake(0, 256, 320, kAddButtonHeight));
    m_gridBodyVw->addSubview(m_addToBtn);
    m_schedulesTableVw = std::make_shared<UITableView>(CGRectMake(0, 290, 320, 86), UITableViewStyle::Plain);
    m_schedulesTableVw->setDataSource(this);
    m_schedulesTableVw->setDelegate(this);
    m_gridBodyVw->addSubview(m_schedulesTableVw);
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_aiVw->setHidesWhenStopped(true);
    // The middle of the 320 by 256 grid. The spinner is added to the body last, so it lies over
    // the grid.
    m_aiVw->setCenter(CGPointMake(160, 128));
    m_gridBodyVw->addSubview(m_aiVw);
}

// The friend has to be set before this runs: loadFrdInfo and the first load read it here. Without
// one the header shows an empty name and the default photo, and the load uses a blank Friend.
void FriendCalendarViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    if (auto header = headerVw())
        header->titleLbl()->setHidden(true);
    // Added before loadFrdInfo is called, because that method inserts the shadow beneath this
    // button and needs it to be in the view already.
    view()->addSubview(m_frdHeadBtn);
    view()->setBackgroundColor(rgb(237, 237, 237));
    m_calendarHeadView->setBackgroundColor(UIColor::clearColor());
    m_gridBodyVw->setBackgroundColor(UIColor::clearColor());
    m_schedulesTableVw->setBackgroundColor(UIColor::clearColor());
    m_schedulesTableVw->setSeparatorColor(rgb(215, 215, 215));

    // The handlers hold the screen weakly. A strong reference would form a cycle, as the screen
    // owns the buttons and the buttons own their handlers.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Wraps a member function without arguments as a control handler: it locks the weak reference,
    // and does nothing when the screen is gone.
    auto on = [weak](void (FriendCalendarViewController::*action)()) {
        return [weak, action](UIControl&) {
            if (auto self = std::static_pointer_cast<FriendCalendarViewController>(weak.lock()))
                (self.get()->*action)();
        };
    };
    m_prevBtn->setImage(UIImage::imageNamed("friend_calendar_pre_btn.png"), UIControlStateNormal);
    m_nextBtn->setImage(UIImage::imageNamed("friend_calendar_next_btn.png"), UIControlStateNormal);
    m_todayBtn->setTitle(NSLocalizedString("Friend Calendar Back To Today", ""), UIControlStateNormal);
    m_todayBtn->setTitleColor(rgb(89, 121, 146), UIControlStateNormal);
    m_todayBtn->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    m_todayBtn->setBackgroundImage(UIImage::imageNamed("friend_calendar_today_btn.png"), UIControlStateNormal);
    m_todayBtn->setBackgroundImage(UIImage::imageNamed("friend_calendar_today_btn_hl.png"), UIControlStateHighlighted);
    m_prevBtn->addTarget(this, on(&FriendCalendarViewController::prev), UIControlEventTouchUpInside);
    m_nextBtn->addTarget(this, on(&FriendCalendarViewController::next), UIControlEventTouchUpInside);
    m_todayBtn->addTarget(this, on(&FriendCalendarViewController::today), UIControlEventTouchUpInside);
    m_monthBtn->addTarget(this, on(&FriendCalendarViewController::monthTapped), UIControlEventTouchUpInside);
    m_frdHeadBtn->addTarget(
        this, on(&FriendCalendarViewController::showDetailViewController), UIControlEventTouchUpInside);
    m_addToBtn->addTarget(
        this, on(&FriendCalendarViewController::addScheduleAtCurrentSelectedDate), UIControlEventTouchUpInside);

    m_monthVw->setCalendarViewDelegate(this);
    const CFGregorianDate now = todayRecord();
    setMonthTitle(now.year, now.month);
    resetTodayBtn(m_monthVw->currentSelectDate());
    // Midnight of today stands as the selected date until selectDateChanged sets it from the grid.
    m_curSelectDate = getDatePart(NSDate::date());
    loadFrdInfo();

    m_addToBtn->setBackgroundImage(UIImage::imageNamed("friend_calendar_add_bg.png"), UIControlStateNormal);
    auto addLabel = label(CGRectMake(0, 0, 300, kAddButtonHeight), NSLocalizedString("Friend Calendar Add", ""),
        UIFont::systemFontOfSize(14), UIColor::whiteColor(), UITextAlignment::Center);
    m_addToBtn->addSubview(addLabel);
    auto addIcon = std::make_shared<UIImageView>(UIImage::imageNamed("friend_calendar_add.png"));
    addIcon->setFrame(CGRectMake(232, 10, 14, 14));
    m_addToBtn->addSubview(addIcon);

    // Comes last, since it lays out the add button and the list and starts the first download,
    // whose result relies on the delegate and title set above.
    reloadMonthView();
}

// Runs once, from viewDidLoad, because the new frame is derived from the present one. The shadow
// takes the button's old place, 75, 10 with 170 by 28, and the button shrinks inside it to 76, 11
// with 168 by 25.
void FriendCalendarViewController::loadFrdInfo()
{
    const CGRect frame = m_frdHeadBtn->frame();
    m_frdHeadShadow = std::make_shared<UIImageView>(UIImage::imageNamed("friend_calendar_name_btn_shardow.png"));
    m_frdHeadShadow->setFrame(CGRectMake(frame.origin.x, frame.origin.y, 170, 28));
    m_frdHeadShadow->setUserInteractionEnabled(false);
    m_frdHeadBtn->setFrame(CGRectMake(frame.origin.x + 1, frame.origin.y + 1, 168, 25));
    m_frdHeadBtn->setBackgroundColor(UIColor::whiteColor());
    m_frdHeadBtn->layer().setBorderWidth(1);
    m_frdHeadBtn->layer().setBorderColor(rgb(132, 169, 196));
    m_frdHeadBtn->layer().setCornerRadius(6);
    m_frdHeadBtn->setClipsToBounds(true);
    // The frame lies around the button; the button keeps the touches.
    view()->insertSubviewBelowSubview(m_frdHeadShadow, m_frdHeadBtn.get());

    // Walks over a copy of the list, as removing a view changes the original. The button's own
    // title label and image view stay, for they belong to the button.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(m_frdHeadBtn->subviews())) {
        if (sub != m_frdHeadBtn->titleLabel() && sub != m_frdHeadBtn->imageView())
            sub->removeFromSuperview();
    }
    const CGFloat side = 25;
    auto placeholder = UIImage::imageNamed("friend_calendar_default_photo.png");
    auto photo = std::make_shared<UIImageView>(placeholder);
    photo->setFrame(CGRectMake(0, 0, side, side));
    // With no friend or an empty image address the placeholder simply stays.
    if (m_curFrd && !m_curFrd->img.empty())
        setImageWithURL(*photo, m_curFrd->img, placeholder);
    photo->setUserInteractionEnabled(false);
    m_frdHeadBtn->addSubview(photo);
    // The name starts at 30, after the 25 point photo and a gap of 5, and is 168 - 25 - 10 = 133
    // wide, so it ends 5 points before the right edge. Longer names shrink to fit.
    auto name = label(CGRectMake(side + 5, 0, 168 - side - 10, side),
        formatString(
            NSLocalizedString("Friend Calendar Show FriendName", ""), m_curFrd ? m_curFrd->showName : std::string()),
        UIFont::systemFontOfSize(14), rgb(93, 108, 119), UITextAlignment::Center);
    name->setAdjustsFontSizeToFitWidth(true);
    // The photo and the name pass touches through, so a tap anywhere on them still opens the
    // friend's details.
    name->setUserInteractionEnabled(false);
    m_frdHeadBtn->addSubview(name);
}

// The detail screen is asked for by name from the registry and gets its friend and its parent
// before it is pushed. A missing registration or navigation controller makes the tap do nothing.
void FriendCalendarViewController::showDetailViewController()
{
    auto screen = std::dynamic_pointer_cast<FriendDetailViewController>(
        ViewControllerRegistry::shared().controllerWithClassName(FriendDetailViewController::kClassName));
    if (!screen || !navigationController())
        return;
    screen->setParentDelegate(std::dynamic_pointer_cast<FriendDetailParentDelegate>(shared_from_this()));
    screen->setFrd(m_curFrd);
    navigationController()->pushViewController(std::move(screen), true);
}

// Reads the text back from the label that setMonthTitle laid into the button, passing over the
// button's own title label. The result is empty as long as no such label exists.
std::string FriendCalendarViewController::monthTitle() const
{
    for (const auto& sub : m_monthBtn->subviews()) {
        if (auto one = std::dynamic_pointer_cast<UILabel>(sub); one && sub != m_monthBtn->titleLabel())
            return one->text();
    }
    return {};
}

// Replaces the label instead of adding another, which would draw the new month over the old one.
void FriendCalendarViewController::setMonthTitle(int year, int month)
{
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(m_monthBtn->subviews())) {
        if (sub != m_monthBtn->titleLabel() && sub != m_monthBtn->imageView())
            sub->removeFromSuperview();
    }
    // The year is handed to the format first and the month second, both as integers; a localized
    // text has to fit that.
    auto title
        = label(m_monthBtn->bounds(), formatString(NSLocalizedString("Friend Calendar Month formart", ""), year, month),
            UIFont::systemFontOfSize(15), rgb(93, 108, 119), UITextAlignment::Center);
    title->setUserInteractionEnabled(false);
    m_monthBtn->addSubview(title);
}

// Hides the button when the date is today, as there is nothing to go back to. Only year, month and
// day are compared.
void FriendCalendarViewController::resetTodayBtn(const CFGregorianDate& date)
{
    const CFGregorianDate now = todayRecord();
    m_todayBtn->setHidden(date.year == now.year && date.month == now.month && date.day == now.day);
}

// prev and next switch both buttons off; monthChanged or installLoadedMonth switches them on again
// once a month is in place.
void FriendCalendarViewController::setMonthButtonsEnabled(bool enabled)
{
    m_prevBtn->setEnabled(enabled);
    m_nextBtn->setEnabled(enabled);
}

// Goes back to the server through LoadSchedules, whereas refreshMonthView only expands again what
// is already held.
void FriendCalendarViewController::reloadMonthView()
{
    m_monthVw->clearAllDayFlag();
    const int firstDay = static_cast<int>(NSUserDefaults::standardUserDefaults().integerForKey("first_weekday"));
    // The tiles are rebuilt only when the week start setting differs from the grid's. A setting
    // that was never stored reads as 0.
    if (firstDay != m_monthVw->firstDay()) {
        m_monthVw->setFirstDay(firstDay);
        m_monthVw->reloadTileViews();
    }
    m_monthVw->reloadTileHolidayFlag();
    m_monthVw->setNeedsDisplay();
    // Must follow the rebuild, since the week start can change the number of rows. A month of 31
    // days beginning on a Sunday fills 5 rows in weeks from Sunday, but 6 in weeks from Monday.
    resizeTableViewHeight();
    LoadSchedules(m_monthVw->currentMonthDate());
}

// Starts the spinner, clears the dots and leaves the rest to a thread. The call returns at once;
// the result arrives later in installLoadedMonth on the main thread.
void FriendCalendarViewController::LoadSchedules(const CFGregorianDate& month)
{
    m_aiVw->startAnimating();
    ++m_load->generation;
    m_monthVw->clearAllDayFlag();
    m_curMonth = month;

    // The thread holds the screen weakly, so a long download does not keep a closed screen alive.
    // The lock, the manager and the grid are shared, because the thread uses them whether or not
    // the screen still exists.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto load = m_load;
    auto manager = m_friendsManger;
    auto grid = m_monthVw;
    // The thread gets its own copy of the friend, so a later setCurFrd or a change to the original
    // does not reach into a running load.
    auto person = m_curFrd ? std::make_shared<Friend>(*m_curFrd) : std::make_shared<Friend>();
    const NSDate monthDate = dateFromCFGregorianDate(month);
    // The closure is mutable so that its grid reference can be moved out into the main thread
    // block instead of being copied.
    startTrackedThread("FriendCalendarLoad", [weak, load, manager, grid, person, monthDate]() mutable {
        runThreadBody("FriendCalendarLoad", [&] {
            std::shared_ptr<FriendSchedule> expanded;
            CFGregorianDate shown;
            {
                // Loads run one at a time. The month is expanded here, so
                // that the lock is never held while waiting for the main
                // thread; the hand-over expands again when the grid has
                // moved meanwhile.
                std::lock_guard lock(load->allScheduleCacheCondition);
                // While this is set, monthChanged does not expand and selectDateChanged returns
                // early, so neither reads the store during the download. The main thread block
                // below clears it on both of its paths.
                grid->setIsLoadingDataProgress(true);
                manager->downloadFriendSchedules(*person, monthDate);
                // Read after the download rather than before, as the user may have turned to
                // another month while it ran.
                shown = grid->currentMonthDate();
                expanded = manager->getExpandFriendSchedule(person.get(), shown);
            }
            // The grid is a view: its last reference goes on the main thread.
            performOnMainThread(
                [weak, grid = std::move(grid), expanded, shown] {
                    // With the screen gone there is nothing to fill, but the grid's loading flag
                    // is still taken back.
                    if (auto self = std::static_pointer_cast<FriendCalendarViewController>(weak.lock()))
                        self->installLoadedMonth(expanded, shown);
                    else
                        grid->setIsLoadingDataProgress(false);
                },
                false);
        });
    });
}

// Runs on the main thread at the end of a load and brings dots, list, buttons and spinner up to
// date together.
void FriendCalendarViewController::installLoadedMonth(
    std::shared_ptr<FriendSchedule> expanded, const CFGregorianDate& expandedMonth)
{
    const CFGregorianDate shown = m_monthVw->currentMonthDate();
    // If the load expanded March and the grid now shows April, the March result is dropped and
    // April is expanded from the same download.
    if (!sameMonth(shown, expandedMonth))
        expanded = m_friendsManger->getExpandFriendSchedule(m_curFrd.get(), shown);
    m_curMonthSchedules = std::move(expanded);
    m_monthVw->clearAllDayFlag();
    markDaysOf(*m_curMonthSchedules);
    m_monthVw->reloadTileMarks();
    setMonthButtonsEnabled(true);
    m_aiVw->stopAnimating();
    // Has to come before selectDateChanged, which returns at once while the flag is set and would
    // leave the day list unfilled.
    m_monthVw->setIsLoadingDataProgress(false);
    selectDateChanged(m_monthVw->currentSelectDate());
}

// Only sets flags: callers clear the old ones beforehand and redraw the grid afterwards. Several
// schedules on one day set the same flag again, which gives one dot.
void FriendCalendarViewController::markDaysOf(const FriendSchedule& record)
{
    const CFGregorianDate shown = m_monthVw->currentMonthDate();
    for (const auto& instance : record.schlist) {
        if (!instance->startTime)
            continue;
        const CFGregorianDate day = getGregorianDate(*instance->startTime);
        // Flags are kept by day number alone. Without this test an instance on 30 April would put
        // a dot on 30 May while May is shown.
        if (sameMonth(day, shown))
            m_monthVw->setDayFlag(day.day, 1);
    }
}

void FriendCalendarViewController::beforeMonthChange(CalendarMonthView& view, const CFGregorianDate& willto)
{
    (void)view;
    // The flags carry no month, so a dot on the 5th would otherwise turn up on the 5th of the next
    // month too.
    m_monthVw->clearAllDayFlag();
    m_curMonth = willto;
}

void FriendCalendarViewController::monthChanged(const CFGregorianDate& date, CGPoint viewLeftTop, CGFloat height)
{
    (void)viewLeftTop, (void)height;
    // During a load the store is in use by the thread. The month is left without dots, and
    // installLoadedMonth expands whichever month is then shown.
    if (!m_monthVw->isLoadingDataProgress()) {
        m_curMonthSchedules = m_friendsManger->getExpandFriendSchedule(m_curFrd.get(), date);
        if (!m_curMonthSchedules->schlist.empty()) {
            markDaysOf(*m_curMonthSchedules);
            m_monthVw->reloadTileMarks();
        }
    }
    // Needed here although selectDateChanged does the same, because that method returns early
    // during a load and the button would keep its old state.
    resetTodayBtn(date);
    const CFGregorianDate shown = m_monthVw->currentMonthDate();
    setMonthTitle(shown.year, shown.month);
    // Months differ in their number of week rows, so the add button and the list move with the
    // grid.
    resizeTableViewHeight();
    setMonthButtonsEnabled(true);
    selectDateChanged(m_monthVw->currentSelectDate());
}

// Shows a change made to the held schedules without a download: it expands the shown month again,
// then rebuilds dots, tiles and the day list from the result.
void FriendCalendarViewController::refreshMonthView()
{
    m_monthVw->clearAllDayFlag();
    m_curMonthSchedules = m_friendsManger->getExpandFriendSchedule(m_curFrd.get(), m_monthVw->currentMonthDate());
    markDaysOf(*m_curMonthSchedules);
    m_monthVw->reloadTileViews();
    m_monthVw->reloadTileHolidayFlag();
    m_monthVw->setNeedsDisplay();
    selectDateChanged(m_monthVw->currentSelectDate());
}

// Picks the day's instances out of the expanded month. Nothing is changed while a load runs;
// installLoadedMonth calls this again when it ends.
void FriendCalendarViewController::selectDateChanged(const CFGregorianDate& date)
{
    if (m_monthVw->isLoadingDataProgress())
        return;
    resetTodayBtn(date);
    // Starting from zeros leaves the time at midnight. A schedule at 14:30 on the 5th is cut by
    // getDatePart to the 5th at 00:00 and so equals the selected date; a leftover time would break
    // the match.
    CFGregorianDate day {};
    day.year = date.year;
    day.month = date.month;
    day.day = date.day;
    m_curSelectDate = dateFromCFGregorianDate(day);
    // Emptied even when no month is held, so the table does not go on showing rows of the day
    // before.
    m_curSelectDateSchedules.clear();
    if (m_curMonthSchedules) {
        for (const auto& instance : m_curMonthSchedules->schlist) {
            if (instance->startTime && getDatePart(*instance->startTime) == m_curSelectDate)
                m_curSelectDateSchedules.push_back(instance);
        }
    }
    m_schedulesTableVw->reloadData();
}

// Puts the add button right under the last week row and gives the list the rest of the body. Five
// rows give 5 * 40 + 16 = 216 for the button and 250 for the list; six give 256 and 290.
void FriendCalendarViewController::resizeTableViewHeight()
{
    const CGFloat addTop = m_monthVw->totalRows() * 40 + 16;
    m_addToBtn->setFrame(CGRectMake(0, addTop, 320, kAddButtonHeight));
    const CGFloat listTop = addTop + kAddButtonHeight;
    m_schedulesTableVw->setFrame(CGRectMake(0, listTop, 320, m_gridBodyVw->frame().size.height - listTop));
}

void FriendCalendarViewController::prev()
{
    // Switched off before the move: the move leads to monthChanged, which switches the buttons on,
    // and the reverse order could leave them off.
    setMonthButtonsEnabled(false);
    m_monthVw->movePrevMonth();
}

void FriendCalendarViewController::next()
{
    setMonthButtonsEnabled(false);
    m_monthVw->moveNextMonth();
}

void FriendCalendarViewController::today()
{
    m_monthVw->swichToDate(todayRecord());
}

// A held picker controller means that the picker is open, and a further tap is then ignored. The
// dark mask is added before the sheet, so it covers the screen but lies under the sheet, and a tap
// on it closes the picker.
void FriendCalendarViewController::monthTapped()
{
    if (m_monthPickerVwCtrl)
        return;
    m_maskBtn = std::make_shared<UIButton>(CGRectMake(0, 0, 320, 460));
    m_maskBtn->setBackgroundColor(UIColor::blackColor());
    m_maskBtn->setAlpha(0);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_maskBtn->addTarget(
        this,
        [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<FriendCalendarViewController>(weak.lock()))
                self->dismissPicker();
        },
        UIControlEventTouchUpInside);
    view()->addSubview(m_maskBtn);

    m_monthPickerVwCtrl = std::make_shared<MonthPickerViewController>();
    m_monthPickerVwCtrl->setDelegate(this);
    auto sheet = m_monthPickerVwCtrl->view();
    const CGFloat height = sheet->frame().size.height;
    // The sheet starts just below the 460 point screen and slides up by its own height: one of 260
    // points would come to rest at 200.
    sheet->setFrame(CGRectMake(0, 460, 320, height));
    view()->addSubview(sheet);
    m_monthPickerVwCtrl->datePicker()->setDate(dateFromCFGregorianDate(m_monthVw->currentSelectDate()));
    // The animation gets its own reference to the mask, so it does not depend on the member, which
    // dismissPicker empties.
    auto mask = m_maskBtn;
    UIView::animateWithDuration(0.3, [sheet, mask, height] {
        sheet->setFrame(CGRectMake(0, 460 - height, 320, height));
        mask->setAlpha(0.5);
    });
}

void FriendCalendarViewController::switchDate()
{
    if (!m_monthPickerVwCtrl)
        return;
    // The date is read before dismissPicker, which gives up the member that holds the picker.
    m_monthVw->swichToDate(getGregorianDate(m_monthPickerVwCtrl->datePicker()->date()));
    dismissPicker();
}

void FriendCalendarViewController::dismissPicker()
{
    if (!m_monthPickerVwCtrl)
        return;
    // Moving the members out empties them at once. A second call during the animation then returns
    // early, and monthTapped can already open a new picker without touching the one sliding away.
    auto picker = std::move(m_monthPickerVwCtrl);
    auto mask = std::move(m_maskBtn);
    picker->setDelegate(nullptr);
    auto sheet = picker->view();
    const CGFloat height = sheet->frame().size.height;
    UIView::animateWithDuration(
        0.3,
        [sheet, mask, height] {
            sheet->setFrame(CGRectMake(0, 460, 320, height));
            mask->setAlpha(0);
        },
        [picker, sheet, mask](bool) {
            sheet->removeFromSuperview();
            mask->removeFromSuperview();
        });
}

int FriendCalendarViewController::tableViewNumberOfRowsInSection(UITableView&, int)
{
    return static_cast<int>(m_curSelectDateSchedules.size());
}

CGFloat FriendCalendarViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

// Each row is one button that fills the cell and carries the row number as its tag, so taps arrive
// through tapSchedule and not through table selection.
std::shared_ptr<UITableViewCell> FriendCalendarViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Schedule Cell ID");
    // A reused cell still has the button of its former row; without this step the buttons would
    // pile up.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    cell->setBackgroundColor(UIColor::clearColor());
    const int row = indexPath.row;
    // A row beyond the list gives an empty cell instead of reading past the end.
    if (row < 0 || static_cast<std::size_t>(row) >= m_curSelectDateSchedules.size())
        return cell;
    const Schedule& schedule = *m_curSelectDateSchedules[static_cast<std::size_t>(row)];
    auto button = std::make_shared<UIButton>(CGRectMake(0, 0, 320, kRowHeight));
    button->setBackgroundColor(UIColor::clearColor());
    // The tag stays valid as an index because the table is reloaded whenever the day list changes.
    button->setTag(row);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    button->addTarget(
        this,
        [weak](UIControl& sender) {
            if (auto self = std::static_pointer_cast<FriendCalendarViewController>(weak.lock()))
                self->tapSchedule(sender.tag());
        },
        UIControlEventTouchUpInside);
    auto title = label(
        CGRectMake(12, 2, 270, 18), schedule.title.value_or(""), UIFont::boldSystemFontOfSize(14), rgb(84, 106, 124));
    auto icon = std::make_shared<CalendarIcon>(CGRectMake(12, 23, 6, 6));
    // Without a colour the icon keeps the one it was created with.
    if (schedule.color && !schedule.color->empty())
        icon->setCalendarColor(colorWithHexString(*schedule.color));
    auto time = label(
        CGRectMake(22, 20, 120, 12), schedule.getTimeLabelText(), UIFont::systemFontOfSize(10), rgb(106, 106, 106));
    auto separator = std::make_shared<UIView>(CGRectMake(0, kRowHeight - 1, 320, 1));
    separator->setBackgroundColor(rgb(215, 215, 215));
    auto detail = std::make_shared<UIImageView>(UIImage::imageNamed("friend_calendar_detail_btn.png"));
    detail->setFrame(CGRectMake(296, 10, 14, 14));
    for (const auto& view : std::vector<std::shared_ptr<UIView>> { title, icon, time, separator, detail }) {
        // The parts let touches through to the button, so the whole row reacts to a tap.
        view->setUserInteractionEnabled(false);
        button->addSubview(view);
    }
    cell->contentView()->addSubview(button);
    return cell;
}

void FriendCalendarViewController::tapSchedule(int index)
{
    // The number comes from a button's tag, so it is checked against the present list before use.
    if (index < 0 || static_cast<std::size_t>(index) >= m_curSelectDateSchedules.size())
        return;
    auto schedule = m_curSelectDateSchedules[static_cast<std::size_t>(index)];
    // A day's row of a repeating or lasting schedule is one of its
    // instances: the editor works on the stored schedule. The repeat
    // expansion gives its instances no repeat type, so the stored schedule
    // is asked for by the server id whatever the instance says.
    if (schedule->serverID != 0 && m_friendsManger->m_FriendSchedules) {
        // The stored schedule is taken when either it or the instance repeats or lasts. For a
        // plain single schedule the instance itself goes on to the editor, as does one with server
        // id 0 or without a stored match.
        if (auto stored = m_friendsManger->m_FriendSchedules->getSchedule(schedule->serverID); stored
            && (stored->repeatType != 0 || stored->duration > 0 || schedule->repeatType != 0 || schedule->duration > 0))
            schedule = stored;
    }
    // The tapped schedule is kept untouched beside the copy given to the editor. editScheduleOK
    // compares the two to see whether anything changed, and uses the kept one's uuid to remove the
    // former own-calendar copy.
    m_curSelSchedule = schedule;
    m_curSelSchedule->calcIsCrossDate();
    m_curEditSchedule = m_curSelSchedule->copyWithZone();
    openEditor(m_curEditSchedule, std::nullopt);
}

void FriendCalendarViewController::addScheduleAtCurrentSelectedDate()
{
    // Without an expanded month there is no calendar id to give the editor, so the button does
    // nothing until a load has been handed over.
    if (!m_curMonthSchedules)
        return;
    const NSDate now = NSDate::date();
    // The whole seconds since midnight, added to the selected day, propose the current time on
    // that day. At 14:30:15.6 this is 52215, so a selected 5th becomes the 5th at 14:30:15.
    const double seconds = std::trunc(now.timeIntervalSinceDate(getDatePart(now)));
    openEditor(nullptr, m_curSelectDate.dateByAddingTimeInterval(seconds));
}

// A null schedule with a start time means a new entry; a schedule without a start time means
// editing that one.
void FriendCalendarViewController::openEditor(std::shared_ptr<Schedule> schedule, std::optional<NSDate> start)
{
    auto screen = ViewControllerRegistry::shared().controllerWithClassName(FriendScheduleEditorScreen::kClassName);
    // Only a borrowed pointer for the setup: the screen itself stays owned by the shared pointer,
    // which is moved into the navigation controller at the end.
    auto* editor = dynamic_cast<FriendScheduleEditorScreen*>(screen.get());
    if (!editor)
        return;
    editor->setAddViewDelegate(this);
    editor->initParams(m_curMonthSchedules ? m_curMonthSchedules->cid : 0, m_curFrd, std::move(schedule), start);
    presentModalViewController(std::make_shared<UINavigationController>(std::move(screen)), true);
}

// Dropping the month makes addScheduleAtCurrentSelectedDate return early, and the empty list makes
// tapSchedule fail its range check.
void FriendCalendarViewController::downloadAgain()
{
    // Nothing may open the editor or read the held schedules until the new
    // download has been handed over.
    m_curMonthSchedules.reset();
    m_curSelectDateSchedules.clear();
    m_schedulesTableVw->reloadData();
    LoadSchedules(m_monthVw->currentMonthDate());
}

void FriendCalendarViewController::addScheduleOk(std::shared_ptr<Schedule> schedule, bool flag)
{
    if (!schedule || !m_curFrd)
        return;
    if (flag)
        copyToSelfCalendar(*schedule, true);
    // Marks the schedule as new. After the upload, uploadAndShow reads the id again, and a 0 then
    // means that the reply gave none.
    schedule->serverID = 0;
    uploadAndShow(schedule, false);
}

void FriendCalendarViewController::editScheduleOK(std::shared_ptr<Schedule> schedule, bool flag)
{
    if (!schedule || !m_curFrd)
        return;
    // An edit that changed no value ends here, with neither an upload nor a new own-calendar copy.
    if (m_curSelSchedule && m_friendsManger->isSameValues(*m_curSelSchedule, *schedule))
        return;
    // The new copy goes in before the old one goes: a copy the store
    // refuses leaves the old one in place. It keeps its friend mark, as a
    // copy made when adding does.
    if (flag && copyToSelfCalendar(*schedule, false))
        m_friendsManger->delFromSelfCalendar(m_curSelSchedule ? m_curSelSchedule->uuid : std::nullopt, true, false);
    uploadAndShow(schedule, true);
}

// Returns whether the copy was stored. editScheduleOK relies on this before it deletes the former
// copy; addScheduleOk goes on with the upload either way.
bool FriendCalendarViewController::copyToSelfCalendar(Schedule& schedule, bool refresh)
{
    if (m_friendsManger->addToSelfCalendar(schedule, m_curFrd.get(), refresh, true))
        return true;
    m_shownAlert = UIAlertView::initWithTitle(
        L("Warning"), L("Save failed, the store could not be written"), nullptr, L("Confirm"));
    m_shownAlert->show();
    return false;
}

// The friend must be set, as it is dereferenced here; both callers check it first. A failed upload
// leaves the held schedules and the shown month as they were.
void FriendCalendarViewController::uploadAndShow(const std::shared_ptr<Schedule>& schedule, bool replacing)
{
    const NSDate month = dateFromCFGregorianDate(m_monthVw->currentMonthDate());
    if (!m_friendsManger->uploadFriendScheduleToServer(*schedule, *m_curFrd, month))
        return;
    if (schedule->serverID == 0) {
        downloadAgain();
        return;
    }
    // Gives the schedule a place to go when no store is held yet.
    if (!m_friendsManger->m_FriendSchedules)
        m_friendsManger->m_FriendSchedules = std::make_shared<FriendSchedules>();
    // The old entry goes first, as adding alone would leave two with the same server id and show
    // the schedule twice.
    if (replacing)
        m_friendsManger->m_FriendSchedules->deleteSchedule(schedule->serverID);
    m_friendsManger->m_FriendSchedules->addSchedule(schedule);
    refreshMonthView();
}

// The own-calendar copy is removed whatever the server answered, but the friend's schedule leaves
// the store and the month only after the server has deleted it.
void FriendCalendarViewController::deleteScheduleOK(std::shared_ptr<Schedule> schedule, bool flag)
{
    if (!schedule || !m_curFrd)
        return;
    const bool deleted = m_friendsManger->deleteFriendScheduleFromServer(*schedule, *m_curFrd);
    if (flag)
        m_friendsManger->delFromSelfCalendar(schedule->uuid, true, true);
    if (!deleted)
        return;
    if (m_friendsManger->m_FriendSchedules)
        m_friendsManger->m_FriendSchedules->deleteSchedule(schedule->serverID);
    refreshMonthView();
}

}
