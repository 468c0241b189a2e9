/*
 * Shows one festival day as a page and turns it to neighbouring days by swiping. Loading gathers
 * the days of the chosen packs into one list sorted by time and finds the opening day's place in
 * it. From then on a turn moves that index, replaces the day and its detail, and refills the same
 * three views. A picture of the old page covers the change and slides out while the real page
 * slides in. The views are made in loadView, which must have run before showPage or a turn touches
 * them.
 */
#include "plugins/festival/FestivalDetailViewController.h"

#include "Library/CalendarLib/CivilDays.h"
#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LunarCalendar.h"
#include "Library/CalendarLib/LunarDate.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITextView.h"
#include "plugins/festival/FestivalDataManager.h"
#include "shell/NavHeaderView.h"
#include "shell/ViewSnapshot.h"

#include <algorithm>

namespace daymark {

namespace {

// Laid out for a width of 320: the label ends at 52 + 36 = 88, the picture covers 94 to 244 and
// the text 252 to 452, so the three stack without overlapping.
constexpr CGRect kLabelFrame { { 0, 52 }, { 320, 36 } };
constexpr CGRect kImageFrame { { 10, 94 }, { 300, 150 } };
constexpr CGRect kTextFrame { { 10, 252 }, { 300, 200 } };

}

void FestivalDetailViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<FestivalDetailViewController>(); });
}

// A day without a time, or one whose lunar date cannot be calculated, keeps an empty date, and the
// line then ends in the two separating spaces. A missing name likewise becomes empty text.
std::string FestivalDetailViewController::festivalLine(const FestivalItem& item)
{
    std::string date;
    if (item.time) {
        // The Beijing date the pack names, in every zone.
        const NSDate day = localDateOfStoredDay(*item.time);
        // The pack is told from the day's own cat_id and not from festivalCategory, since a walk
        // over several packs mixes lunar and other days.
        if (item.cat_id == kLunarPackId) {
            if (auto lunar = LunarCalendar::defaultLunarCalendarInstance().calcLunarDate(day))
                date = lunar->getLunarMonthDayString();
        } else {
            date = fullStyleDateChinese(day);
        }
    }
    return formatString("   %@  %@", item.name.value_or(""), date);
}

// Null while there is no header, so callers have to test the result.
std::shared_ptr<UIButton> FestivalDetailViewController::backButton() const
{
    auto header = headerVw();
    return header ? header->backBtn() : nullptr;
}

void FestivalDetailViewController::loadView()
{
    UINavViewController::loadView();
    m_festivalLabel = std::make_shared<UILabel>(kLabelFrame);
    m_festivalLabel->setBackgroundColor(UIColor::clearColor());
    m_festivalLabel->setFont(UIFont::boldSystemFontOfSize(17));
    m_festivalLabel->setTextColor(rgb(151, 90, 103));
    view()->addSubview(m_festivalLabel);

    m_festivalImageView = std::make_shared<UIImageView>(kImageFrame);
    view()->addSubview(m_festivalImageView);

    m_detailTextView = std::make_shared<UITextView>(kTextFrame);
    m_detailTextView->setFont(UIFont::systemFontOfSize(15));
    m_detailTextView->setTextColor(rgb(90, 80, 86));
    view()->addSubview(m_detailTextView);
}

void FestivalDetailViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("节日详情");
    view()->setBackgroundColor(rgb(247, 245, 251));
    if (auto header = headerVw())
        header->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("festival_header_bg.jpg")));

    if (festivalItem)
        festivalDetail = FestivalDataManager::getFestivalDetailOfFestivalItem(*festivalItem);
    loadWalkList();
    currentIndex = 0;
    if (festivalItem) {
        // Matched by value, because the list holds freshly read records and not the pointer handed
        // in. The cat_id is compared too, as an ID alone need not tell days of different packs
        // apart. A day that is not found leaves the index at 0.
        auto found = std::find_if(allFestivalItems.begin(), allFestivalItems.end(), [this](const auto& item) {
            return item->ID == festivalItem->ID && item->cat_id == festivalItem->cat_id;
        });
        if (found != allFestivalItems.end())
            currentIndex = static_cast<std::int32_t>(found - allFestivalItems.begin());
    }
    showPage();
    m_detailTextView->setEditable(false);
    m_detailTextView->setScrollEnabled(true);
    m_detailTextView->setBackgroundColor(UIColor::clearColor());

    // The view keeps the recognizers and the controller keeps the view, so a strong reference in
    // the callbacks would form a cycle. Taking the weak one requires that a shared_ptr already
    // owns the controller.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    struct Swipe {
        unsigned direction;
        void (FestivalDetailViewController::*turn)();
    };
    for (const Swipe swipe : { Swipe { UISwipeGestureRecognizerDirectionRight, &FestivalDetailViewController::preFestival },
             Swipe { UISwipeGestureRecognizerDirectionLeft, &FestivalDetailViewController::nxtFestival } }) {
        // The member pointer is copied into the callback because the loop variable is gone by the
        // time a swipe arrives.
        auto recognizer = std::make_shared<UISwipeGestureRecognizer>(this, [weak, turn = swipe.turn](UIGestureRecognizer&) {
            if (auto self = std::static_pointer_cast<FestivalDetailViewController>(weak.lock()))
                ((*self).*turn)();
        });
        recognizer->setDirection(swipe.direction);
        recognizer->setDelegate(this);
        view()->addGestureRecognizer(recognizer);
    }
}

void FestivalDetailViewController::loadWalkList()
{
    FestivalDataManager::Categories packs;
    // A category with ID 0 stands for all packs, so only a non-zero ID narrows the walk to a
    // single one.
    if (festivalCategory && festivalCategory->ID != 0)
        packs.push_back(festivalCategory);
    else
        packs = FestivalDataManager::listAllInstalledFestival();
    allFestivalItems.clear();
    for (const auto& pack : packs) {
        auto manager = FestivalDataManager::festivalDatabaseManagerWithFestival(*pack);
        for (auto& item : manager->listAllFestivalItems())
            allFestivalItems.push_back(std::move(item));
    }
    // Packs are read one after another, so sorting is what merges them into one time order. Being
    // stable, the sort leaves days of equal time in the order they were read. An empty time
    // compares less than a set one, which puts undated days first.
    std::stable_sort(allFestivalItems.begin(), allFestivalItems.end(),
        [](const auto& a, const auto& b) { return a->time < b->time; });
}

// Reads festivalItem and festivalDetail, so both must be up to date before the call. An absent
// value clears its text instead of leaving the previous day's in place.
void FestivalDetailViewController::showPage()
{
    m_festivalLabel->setText(festivalItem ? festivalLine(*festivalItem) : std::string());
    m_detailTextView->setText(festivalDetail ? festivalDetail->desc.value_or("") : std::string());
    const std::string url = festivalDetail ? festivalDetail->url.value_or("") : std::string();
    setImageWithURL(*m_festivalImageView, url, UIImage::imageNamed(kPlaceholderImage));
}

void FestivalDetailViewController::preFestival() { turnPage(-1); }

void FestivalDetailViewController::nxtFestival() { turnPage(1); }

void FestivalDetailViewController::turnPage(int step)
{
    // Signed 64-bit arithmetic keeps the step from overflowing and makes a step back from index 0
    // a plain -1. With 5 days, index 4 and step 1 give 5, which is refused before anything
    // changes; an empty list refuses every turn.
    const std::int64_t next = std::int64_t { currentIndex } + step;
    if (next < 0 || next >= static_cast<std::int64_t>(allFestivalItems.size()))
        return;
    std::lock_guard lock(m_animationCondition);
    currentIndex = static_cast<std::int32_t>(next);
    UIView& page = *view();
    const CGFloat width = page.frame().size.width;

    // The picture has to be taken before the page is hidden, moved or refilled, as it must show
    // the old day. It goes into the page's parent because a subview of the page would be hidden
    // and moved along with it.
    auto snapshot = std::make_shared<UIImageView>(exportToImage(page));
    snapshot->setCenter(page.center());
    if (UIView* parent = page.superview())
        parent->addSubview(snapshot);
    snapshot->setHidden(false);
    snapshot->setTransform(CGAffineTransformIdentity);
    m_viewImageView = snapshot;

    // The new page waits on the side it comes in from.
    page.setHidden(true);
    // At a width of 320, step -1 starts the new page at -320 and sends the snapshot out to 320, so
    // both travel to the right; step 1 mirrors this.
    page.setTransform(CGAffineTransformMakeTranslation(step < 0 ? -width : width, 0));
    festivalItem = allFestivalItems[static_cast<std::size_t>(next)];
    festivalDetail = FestivalDataManager::getFestivalDetailOfFestivalItem(*festivalItem);
    showPage();
    page.setHidden(false);

    std::weak_ptr<UIViewController> weak = weak_from_this();
    std::weak_ptr<UIView> weakPage = view();
    const CGFloat out = step < 0 ? width : -width;
    // The snapshot is held strongly by both blocks, so it can still be taken off the screen after
    // a later turn has replaced m_viewImageView or the controller has gone. The page is held
    // weakly, so a running slide does not prolong its life.
    UIView::animateWithDuration(
        kSlideDuration,
        [weakPage, snapshot, out] {
            if (auto shown = weakPage.lock())
                shown->setTransform(CGAffineTransformIdentity);
            snapshot->setTransform(CGAffineTransformMakeTranslation(out, 0));
        },
        [weak, snapshot](bool) {
            if (auto self = std::static_pointer_cast<FestivalDetailViewController>(weak.lock()))
                self->animationDidStop(snapshot);
            else
                snapshot->removeFromSuperview();
        });
}

void FestivalDetailViewController::animationDidStop(const std::shared_ptr<UIImageView>& snapshot)
{
    if (!snapshot)
        return;
    snapshot->removeFromSuperview();
    // A turn begun during this slide has already stored its own snapshot here, and that one must
    // stay until its own slide ends.
    if (m_viewImageView == snapshot)
        m_viewImageView = nullptr;
}

}
