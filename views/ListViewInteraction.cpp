// The list screen as the user meets it: its skin, the pull views and the
// loads they start, the back-to-today button and the month label that
// follow scrolling, the controls' actions and the one-time hint.

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/HintsView.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"
#include "views/ListViewController.h"
#include "views/TodayButtonSkin.h"

namespace daymark {

namespace {

// Read when the screen appears and again in showHint, and set there once the hint is on screen;
// while it is unset, each appearance schedules another try.
constexpr const char* kListHintShownKey = "list_view_show_hint";
constexpr double kHintDelay = 1.0;
constexpr double kTodayButtonFade = 0.3;
constexpr double kPullAnimation = 0.1;

// Zero-pads the month and day, so 5 March 2024 reads "(已加载至2024-03-05)".
std::string loadedUntilText(NSDate day)
{
    DateInformation info = dateInformation(day);
    return formatString("(已加载至%s)", formatString("%04d-%02d-%02d", info.year, info.month, info.day).c_str());
}

// The frame suits a strip 52 points high: 15 points down plus 20 of height ends at 35, about the
// middle. Because it hides when stopped, starting and stopping it is all the callers need to do.
std::shared_ptr<UIActivityIndicatorView> pullSpinner()
{
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    spinner->setFrame(CGRectMake(100, 15, 20, 20));
    spinner->setHidesWhenStopped(true);
    return spinner;
}

}

// ---- Appearance and skin ---------------------------------------------------

void ListViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    if (auto* navigation = navigationController())
        navigation->setNavigationBarHidden(true, false);
    auto* app = currentCalendarViewsAppDelegate();
    // The list flag is not cleared here because reloadListView tests it itself; the theme flag
    // below is cleared here, once the new skin is applied.
    if (app && app->shouldReloadListView())
        reloadListView();
    if (app && app->shouldReloadThemeListView()) {
        reloadTheme();
        app->setShouldReloadThemeListView(false);
    }
    reloadNotes();
    if (m_hasLoadedView)
        refreshWeather();
    // Like the month screen's, the hint comes over a screen that settled.
    if (!NSUserDefaults::standardUserDefaults().boolForKey(kListHintShownKey)) {
        // Held weakly so that the pending hint does not keep a closed screen alive.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        // Drops the request of an earlier appearance, so quick switching back and forth leaves one
        // pending hint and the delay starts anew.
        cancelPreviousPerformRequests(this);
        performAfterDelay(this, [weak] {
            if (auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock()))
                screen->showHint();
        }, kHintDelay);
    }
}

void ListViewController::applyTodayButtonSkin()
{
    styleTodayButton(*m_todayButton);
}

void ListViewController::reloadTheme()
{
    // The labels and buttons below are used without null checks, so a screen whose view has not
    // loaded must stop here.
    if (!isViewLoaded())
        return;
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_monthLbl->setTextColor(SkinManager::mainTextColor());
    m_singleLineView->setBackgroundColor(SkinManager::listViewSepColor());
    m_pullDownLabel->setTextColor(SkinManager::mainTextColor());
    m_pullUpLabel->setTextColor(SkinManager::mainTextColor());
    m_menuBtn->setImage(SkinManager::navMoreBtnImage(), UIControlStateNormal);
    applyTodayButtonSkin();
    calcTodayHeightAndOffset();
    calcMonthOffset();
    m_mainTableVw->reloadData();
}

// ---- Pull views ------------------------------------------------------------

std::shared_ptr<UILabel> ListViewController::pullLabel(const CGRect& frame, CGFloat fontSize) const
{
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    label->setTextAlignment(UITextAlignment::Center);
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextColor(SkinManager::mainTextColor());
    return label;
}

// Calling this again takes the old pull-down strip off the table before building a new one. The
// strip sits at y -52, just above the first row, so it shows when the table is dragged past its
// top or while the loading inset holds it open.
void ListViewController::addPullDownAndUpView()
{
    if (m_pullDownView)
        m_pullDownView->removeFromSuperview();
    m_pullDownView = std::make_shared<UIView>(CGRectMake(0, -kPullDownThreshold, 320, kPullDownThreshold));
    m_pullDownView->setBackgroundColor(UIColor::clearColor());
    m_pullDownLabel = pullLabel(CGRectMake(0, 0, 320, 52), 16);
    m_pullDownActivityView = pullSpinner();
    m_loadedOldestDateLbl = pullLabel(CGRectMake(0, 32, 320, 20), 12);
    m_pullDownView->addSubview(m_pullDownLabel);
    m_pullDownView->addSubview(m_pullDownActivityView);
    m_pullDownView->addSubview(m_loadedOldestDateLbl);
    m_mainTableVw->addSubview(m_pullDownView);

    // Placed into the pull-up row when the table builds it.
    m_pullUpLabel = pullLabel(CGRectMake(0, 0, 320, 52), 16);
    m_pullUpLabel->setText(NSLocalizedString("Pull up to load more future schedule", ""));
    m_pullUpActivityView = pullSpinner();
    m_loadedNewestDateLbl = pullLabel(CGRectMake(0, 32, 320, 20), 12);
    // Comes last because it sets text and visibility on both date labels, which must exist by
    // then.
    reloadLoadedDateLabel();
}

void ListViewController::reloadLoadedDateLabel()
{
    // Both labels are shown or hidden together. When hidden they keep their old text, since the
    // dates are written again the next time they are shown.
    const bool shown = m_onlyShowDaysHasSchedule;
    m_loadedOldestDateLbl->setHidden(!shown);
    m_loadedNewestDateLbl->setHidden(!shown);
    if (!shown)
        return;
    m_loadedOldestDateLbl->setText(loadedUntilText(m_oldestDate));
    m_loadedNewestDateLbl->setText(loadedUntilText(m_newestDate));
}

// ---- Scrolling -------------------------------------------------------------

void ListViewController::updateTodayButton(CGFloat y, CGFloat height)
{
    auto button = m_todayButton;
    // The visible part of the table runs from y to y + height. With today's row at 1000, 200 high,
    // and a screen of 400, today is out when y is above 1200 or below 600; at exactly 1200 or 600
    // it still counts as in view.
    const bool todayOut = y > m_todayOffset + m_todayHeight || y + height < m_todayOffset;
    if (todayOut) {
        // turnBack is asked first because a button that is fading out is not hidden yet; testing
        // isHidden alone would let it go on disappearing although today has left the screen.
        if (m_todayFade.turnBack(button, kTodayButtonFade) || !button->isHidden())
            return;
        // Made transparent before it is unhidden, so the fade starts from nothing instead of
        // flashing the full button.
        button->setAlpha(0);
        button->setHidden(false);
        UIView::animateWithDuration(kTodayButtonFade, [button] { button->setAlpha(1); });
        return;
    }
    // Scrolling calls this many times in a row; the isFadingOut test keeps a running fade from
    // being started again.
    if (!button->isHidden() && !m_todayFade.isFadingOut())
        m_todayFade.fadeOut(button, kTodayButtonFade);
}

void ListViewController::scrollViewDidScroll(UIScrollView& scrollView)
{
    if (&scrollView != m_mainTableVw.get() || !m_hasLoadedView)
        return;
    const CGFloat y = scrollView.contentOffset().y;
    const CGFloat height = scrollView.frame().size.height;
    const CGFloat content = scrollView.contentSize().height;
    updateTodayButton(y, height);

    for (const auto& range : m_monthOffset) {
        // The start belongs to the range and the end does not, so where one month ends at 900 and
        // the next starts there, y = 900 shows the next. If no range holds y, as may happen while
        // pulling past an edge, the label keeps its last month.
        if (range["start"].doubleValue() <= y && y < range["end"].doubleValue()) {
            m_monthLbl->setText(range["date"].stringValue());
            break;
        }
    }

    // The pull texts change only under the finger. Otherwise the scrolling caused by the loading
    // inset would overwrite "Loading".
    if (!scrollView.isDragging())
        return;
    // The limits match those in scrollViewDidEndDragging, so the text tells what a release will
    // do. At the top, -52 still says pull and -53 says release. At the bottom, with content 2000
    // and height 460, the pull text starts past 1540 and the release text past 1564.
    if (y < 0) {
        m_pullDownLabel->setText(NSLocalizedString(
            y < -kPullDownThreshold ? "Release to load more previous schedule" : "Pull down to load more previous schedule",
            ""));
    } else if (y > content - height) {
        m_pullUpLabel->setText(NSLocalizedString(
            y > content - height + kPullUpThreshold ? "Release to load more future schedule" : "Pull up to load more future schedule",
            ""));
    }
}

void ListViewController::scrollViewDidEndDragging(UIScrollView& scrollView, bool)
{
    // A release during a running load is ignored here, before the pull views change. Whether the
    // table goes on gliding does not matter, so the second argument is unnamed.
    if (&scrollView != m_mainTableVw.get() || m_isLoadingSchedule)
        return;
    const CGFloat y = scrollView.contentOffset().y;
    const CGFloat height = scrollView.frame().size.height;
    const CGFloat content = scrollView.contentSize().height;
    if (y < -kPullDownThreshold)
        startPullDown();
    else if (y > content - height + kPullUpThreshold)
        startPullUp();
}

// The top inset holds the strip open while the days load, and touches are turned off so that no
// second pull can start. setUIAfterPullDown undoes both, or restoreAfterDroppedPull if the load
// was refused. The block captures the views themselves, not the screen.
void ListViewController::startPullDown()
{
    auto table = m_mainTableVw;
    auto label = m_pullDownLabel;
    auto spinner = m_pullDownActivityView;
    UIView::animateWithDuration(kPullAnimation, [table, label, spinner] {
        table->setContentInset(UIEdgeInsets { kPullDownThreshold, 0, 0, 0 });
        table->setUserInteractionEnabled(false);
        label->setText(NSLocalizedString("Loading", ""));
        spinner->startAnimating();
    });
    loadAfterPull(true);
}

// Needs no inset, unlike the pull down, because the label and spinner sit in a table row of their
// own.
void ListViewController::startPullUp()
{
    auto table = m_mainTableVw;
    auto label = m_pullUpLabel;
    auto spinner = m_pullUpActivityView;
    UIView::animateWithDuration(kPullAnimation, [table, label, spinner] {
        table->setUserInteractionEnabled(false);
        label->setText(NSLocalizedString("Loading", ""));
        spinner->startAnimating();
    });
    loadAfterPull(false);
}

// Runs the load off the main thread. The queued job holds the screen weakly, so a screen closed
// before the job starts is not loaded for; once started, the job keeps it alive until the load
// call returns.
void ListViewController::loadAfterPull(bool past)
{
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchGlobalAsync(DispatchQueuePriority::Default, [weak, past] {
        auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock());
        if (!screen)
            return;
        auto done = [weak, past] {
            auto alive = std::dynamic_pointer_cast<ListViewController>(weak.lock());
            if (alive && past)
                alive->setUIAfterPullDown();
            else if (alive)
                alive->setUIAfterPullUp();
        };
        // False means that done will not be called, so the pull views have to be put back here or
        // the table would stay deaf to touches. This is a worker thread, hence the handover to the
        // main one.
        const bool started = past ? screen->loadPastSchedules(done) : screen->loadFutureSchedules(done);
        if (!started)
            screen->handOver([](ListViewController& s) { s.restoreAfterDroppedPull(); });
    });
}

void ListViewController::restoreAfterDroppedPull()
{
    // Another load took the flag between the release and the start; its
    // own ending turns the table back on.
    m_mainTableVw->setContentInset(UIEdgeInsets {});
    // Stops both spinners, as this method is not told which pull was dropped.
    m_pullDownActivityView->stopAnimating();
    m_pullUpActivityView->stopAnimating();
    if (!m_isLoadingSchedule)
        m_mainTableVw->setUserInteractionEnabled(true);
}

// The order matters. The table reloads first so that its content includes the new rows, and the
// today and month positions are recomputed before the final move, because scrolling reads them.
// With m_currentOffset at 800 the table lands on 748, which puts the point at 800 52 points below
// the top, where the open strip had held the first row.
void ListViewController::setUIAfterPullDown()
{
    m_mainTableVw->setContentInset(UIEdgeInsets {});
    m_pullDownActivityView->stopAnimating();
    m_mainTableVw->setUserInteractionEnabled(true);
    m_mainTableVw->reloadData();
    m_loadedOldestDateLbl->setText(loadedUntilText(m_oldestDate));
    calcTodayHeightAndOffset();
    calcMonthOffset();
    // The rows shown while the header was open stay where they were.
    m_mainTableVw->setContentOffset(CGPointMake(0, m_currentOffset - kPullDownThreshold), false);
}

// New days are added below, so today's position and the scroll offset stay valid and only the
// month ranges are recomputed. The table reload is queued for a later main-thread turn, after
// calcMonthOffset has run.
void ListViewController::setUIAfterPullUp()
{
    m_pullUpActivityView->stopAnimating();
    m_mainTableVw->setUserInteractionEnabled(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchMainAsync([weak] {
        auto screen = std::dynamic_pointer_cast<ListViewController>(weak.lock());
        if (!screen)
            return;
        screen->m_loadedNewestDateLbl->setText(loadedUntilText(screen->m_newestDate));
        screen->m_mainTableVw->reloadData();
    });
    calcMonthOffset();
}

// ---- Actions ---------------------------------------------------------------

void ListViewController::todayButtonTapped() { m_mainTableVw->setContentOffset(CGPointMake(0, m_todayOffset), true); }

// Cuts the time off the current moment, since feeds are opened by day.
void ListViewController::todayFeed() { m_rows.openFeed(getDatePart(NSDate::date())); }

void ListViewController::more()
{
    if (MasterViewController* host = master())
        host->revealRightSidebar();
}

void ListViewController::reloadTodayCell()
{
    if (!isViewLoaded() || m_isLoadingSchedule || !m_todayIdxPath)
        return;
    // No cell means the row is off screen; it needs no reload, as the table asks for it afresh
    // when it scrolls into view.
    if (!m_mainTableVw->cellForRowAtIndexPath(*m_todayIdxPath))
        return;
    m_mainTableVw->reloadRowsAtIndexPaths({ *m_todayIdxPath }, UITableViewRowAnimation::Automatic);
}

// Checks the key again because the delayed call and the closing of the guide can both lead here.
// The early returns leave the key unset, so a hint that could not be shown gets another chance.
void ListViewController::showHint()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    // Only over the list while it is shown, and not under the first-launch
    // guide, whose close asks again.
    if (defaults.boolForKey(kListHintShownKey) || !isViewLoaded() || !view()->window())
        return;
    if (MasterViewController* host = master(); host && host->isShowingGuide())
        return;
    auto hints = std::make_shared<HintsView>();
    hints->setHintsType(1);
    hints->customInit();
    view()->addSubview(hints);
    defaults.setBool(true, kListHintShownKey);
}

}
