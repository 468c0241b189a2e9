/*
 * Shows today's restricted tail digits, a line on the next two days and a table section for each
 * stored car. viewWillAppear starts listening for the end of a rules fetch and calls refresh,
 * which must update the panel before the table, because the car rows read the pairs and flags the
 * panel update leaves behind. Three cases of a day are kept apart: no rule, a rule with a pair, a
 * rule without one. Missing rules raise an alert once in a visit, and its button asks for an
 * update; rules that came but were not stored raise it again.
 */
#include "plugins/driving_restriction/TrailNumberLimitViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/LimitCaseStore.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/TrailNumberLimitSearchViewController.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"

namespace daymark {

namespace {

// A car row's background is 80 high and starts at 10, which leaves 10 free below it. The add row
// holds a button 39 high that starts at 20.
constexpr CGFloat kCarRowHeight = 100;
constexpr CGFloat kAddRowHeight = 70;

// 00:00 of the day that many calendar days after today.
NSDate dayFromToday(int days)
{
    // Counted in day numbers and not in seconds, so a day of 23 or 25 hours at a clock change does
    // not shift the result. On 31 January, 1 gives 00:00 of 1 February.
    return startOfLocalDay(GregorianDay::fromDayNumber(localDayOf(NSDate::date()).dayNumber() + days));
}

// Exactly two numbers make a restriction; no array or one of another length counts as none.
bool hasPair(const TrailNumberLimitViewController::Pair& pair) { return pair && pair->size() == 2; }

std::string pairText(const TrailNumberLimitViewController::Pair& pair)
{
    // Reads both numbers unchecked, so callers test hasPair first. The pair 3 and 8 gives 3.8.
    return formatString("%d.%d", (*pair)[0], (*pair)[1]);
}

std::shared_ptr<UIImage> resourceImage(const std::string& name)
{
    return UIImage::imageWithContentsOfFile(formatString("%@/%@", NSBundle::mainBundle().resourcePath(), name));
}

// The add button of the empty screen and of the add row.
std::shared_ptr<UIButton> addButton(CGRect frame)
{
    auto button = std::make_shared<UIButton>(frame);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    button->setBackgroundImage(UIImage::imageNamed("car_add_btn.png"), UIControlStateNormal);
    // The plus beside the text, not under it.
    button->setImage(UIImage::imageNamed("car_add_icon.png"), UIControlStateNormal);
    button->setTitleEdgeInsets(UIEdgeInsets { 0, 8, 0, 0 });
    button->setTitle("添加我的车辆", UIControlStateNormal);
    button->setTitleColor(rgb(109, 110, 113), UIControlStateNormal);
    return button;
}

}

TrailNumberLimitViewController::~TrailNumberLimitViewController()
{
    // The observer is registered under this object's address, so it has to go before the object
    // does.
    if (m_observing)
        NSNotificationCenter::defaultCenter().removeObserver(this);
    // The alert and the table are shared objects that could outlive the screen, so their pointers
    // back to it are cleared.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void TrailNumberLimitViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<TrailNumberLimitViewController>(); });
}

void TrailNumberLimitViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);

    m_limitNumberBackgroundView = std::make_shared<UIView>(kLimitPanelFrame);
    m_limitNumberBackgroundView->setBackgroundColor(rgb(45, 65, 74));
    m_dateLabel = std::make_shared<UILabel>(CGRectMake(0, 10, 320, 24));
    m_dateLabel->setTextAlignment(UITextAlignment::Center);
    m_dateLabel->setTextColor(UIColor::whiteColor());
    m_dateLabel->setBackgroundColor(UIColor::clearColor());
    m_dateLabel->setFont(UIFont::boldSystemFontOfSize(16));
    m_limitNumberBackgroundView->addSubview(m_dateLabel);
    // The two digits span x 120 to 150 and 170 to 200, so the middle of their gap, 160, is the
    // middle of the panel. viewDidLoad reads these frames to place the spinner, so the buttons
    // must be made here, before it runs.
    m_limitNumber1 = std::make_shared<UIButton>(CGRectMake(120, 45, 30, 40));
    m_limitNumber2 = std::make_shared<UIButton>(CGRectMake(170, 45, 30, 40));
    m_limitNumberBackgroundView->addSubview(m_limitNumber1);
    m_limitNumberBackgroundView->addSubview(m_limitNumber2);
    auto caption = std::make_shared<UILabel>(CGRectMake(0, 100, 320, 20));
    caption->setText("今日限行尾号");
    caption->setTextAlignment(UITextAlignment::Center);
    caption->setTextColor(rgb(188, 190, 192));
    caption->setBackgroundColor(UIColor::clearColor());
    caption->setFont(UIFont::systemFontOfSize(14));
    m_limitNumberBackgroundView->addSubview(caption);
    root->addSubview(m_limitNumberBackgroundView);

    // The list background and the table share one frame, from the panel's lower edge to the bottom
    // of the screen. The table is clear and added second, so the colour behind it shows between
    // the rows, and the hint picture shows when the table is hidden.
    const CGFloat listTop = CGRectGetMaxY(kLimitPanelFrame);
    m_carsListBackgroundView = std::make_shared<UIView>(CGRectMake(0, listTop, 320, kScreenHeight - listTop));
    root->addSubview(m_carsListBackgroundView);
    m_table = std::make_shared<UITableView>(CGRectMake(0, listTop, 320, kScreenHeight - listTop));
    m_table->setBackgroundColor(UIColor::clearColor());
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    root->addSubview(m_table);
    // Built after the panel and the list, so that the header lies above them.
    buildHeader(*root);
}

void TrailNumberLimitViewController::buildHeader(UIView& root)
{
    m_headerView = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    m_headerView->setBackgroundColor(SkinManager::headerViewColor());
    auto title = std::make_shared<UILabel>(CGRectMake(60, 0, 200, kHeaderHeight));
    title->setText("尾号限行");
    title->setFont(UIFont::boldSystemFontOfSize(20));
    title->setTextColor(NavHeaderView::skinTitleColor());
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextAlignment(UITextAlignment::Center);
    m_headerView->addSubview(title);
    m_backButton = std::make_shared<UIButton>(CGRectMake(2, 2, 44, 44));
    m_backButton->setImage(SkinManager::navBackBtnImage(), UIControlStateNormal);
    m_backButton->setImage(SkinManager::navBackBtnHighlightImage(), UIControlStateHighlighted);
    m_backButton->addTarget(this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_headerView->addSubview(m_backButton);
    // Nothing is connected to the menu button: it stays out of sight.
    m_menuButton = std::make_shared<UIButton>(CGRectMake(274, 2, 44, 44));
    m_menuButton->setHidden(true);
    m_headerView->addSubview(m_menuButton);
    root.addSubview(m_headerView);
}

void TrailNumberLimitViewController::viewDidLoad()
{
    view()->setBackgroundColor(rgb(214, 238, 255));
    m_carsListBackgroundView->setBackgroundColor(rgb(234, 234, 234));

    m_nextArrowView = std::make_shared<UIImageView>(UIImage::imageNamed("next_button_dark.png"));
    // The image view has the size of its picture, so only the origin is replaced.
    CGRect frame = m_nextArrowView->frame();
    frame.origin = CGPointMake(240, 43);
    m_nextArrowView->setFrame(frame);
    m_limitNumberBackgroundView->addSubview(m_nextArrowView);

    // Where the digits stand, centred on them.
    m_fetchingView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    // The digits together cover x 120 to 200 and y 45 to 85, with their centre at 160, 65. A
    // spinner of 40 by 40 would get the origin 140, 45.
    CGRect spinner = m_fetchingView->frame();
    const CGRect digits = CGRectUnion(m_limitNumber1->frame(), m_limitNumber2->frame());
    spinner.origin = CGPointMake(CGRectGetMidX(digits) - spinner.size.width / 2, CGRectGetMidY(digits) - spinner.size.height / 2);
    m_fetchingView->setFrame(spinner);
    m_limitNumberBackgroundView->addSubview(m_fetchingView);

    // Over the digits: a tap on the restriction header opens the search.
    m_searchButton = std::make_shared<UIButton>(kSearchButtonFrame);
    m_searchButton->setBackgroundColor(UIColor::clearColor());
    m_searchButton->addTarget(this, [this](UIControl&) { searchButtonTapped(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_searchButton);

    m_recentLimitLabel = std::make_shared<UIRichTextLabel>(CGRectMake(75, 165, 170, 20));
    m_recentLimitLabel->setBackgroundColor(UIColor::clearColor());
    m_recentLimitLabel->setTextColor(UIColor::whiteColor());
    m_limitNumberBackgroundView->addSubview(m_recentLimitLabel);

    // This button belongs to the empty screen, and refresh hides it once a car is stored. The
    // table's last row makes its own.
    m_addCarButton = addButton(kAddCarButtonFrame);
    m_addCarButton->addTarget(this, [this](UIControl&) { addCarWasTapped(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_addCarButton);
}

void TrailNumberLimitViewController::viewWillAppear(bool animated)
{
    UIViewController::viewWillAppear(animated);
    // The screen appears again each time a screen it pushed goes away, so the flag keeps it to one
    // observer. That observer stays while the screen is covered, and rulesFetched can then still
    // report rules that were not stored.
    if (!m_observing) {
        m_observing = true;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        NSNotificationCenter::defaultCenter().addObserver(
            this, PluginManager::kCarLimitCaseFetchedNotification, [weak](const NSNotification& note) {
                // True only for rules that were loaded and not stored. A note without user info,
                // or one of a load that failed, passes as stored, and telling the user is then
                // left to refresh.
                const bool lost = note.userInfo && (*note.userInfo)["loaded"].boolValue()
                    && !(*note.userInfo)[kLimitCasesStoredKey].boolValue();
                // Views and alerts belong to the main thread, whichever thread posts the note. The
                // weak pointer is locked only there, because the screen may go in the meantime.
                dispatchMainAsync([weak, lost] {
                    if (auto self = std::static_pointer_cast<TrailNumberLimitViewController>(weak.lock()))
                        self->rulesFetched(!lost);
                });
            });
    }
    // The editor may have changed the cars and midnight may have passed since the last showing, so
    // everything is read again.
    refresh();
}

void TrailNumberLimitViewController::viewWillDisappear(bool animated)
{
    UIViewController::viewWillDisappear(animated);
    // Out of sight the spinner need not turn; the next showing sets it again.
    m_fetchingView->stopAnimating();
    // Taken off its stack (not covered by a screen it opened): the visit is
    // over, and the next one is told afresh what is missing.
    if (!parentViewController())
        m_rulesFailureTold = false;
}

// Gets false only when rules came and could not be stored. A fetch that brought nothing arrives
// here as true; refresh then finds today's rule missing and tells it, if that was not done in this
// visit.
void TrailNumberLimitViewController::rulesFetched(bool stored)
{
    // Rules that came and were not stored are said whatever was said
    // before: 确定 asks for them again.
    if (!stored) {
        // Raised before refresh runs below, or updateRecentLimitLabel could find the rule missing
        // and put a second alert over this one.
        m_rulesFailureTold = true;
        // The earlier alert loses its delegate, so a late tap on it does not ask for one more
        // update.
        if (m_shownAlert)
            m_shownAlert->setDelegate(nullptr);
        m_shownAlert = UIAlertView::initWithTitle("提示", kRulesNotStoredMessage, this, "确定");
        m_shownAlert->show();
    }
    // On screen, what the fetch brought (or that it brought nothing) shows
    // at once; otherwise when the screen comes back.
    if (isViewLoaded() && isOnScreen())
        refresh();
}

void TrailNumberLimitViewController::refresh()
{
    m_dateLabel->setText(fullStyleDateWithWeekDay(dayFromToday(0)));
    updateRecentLimitLabel();
    m_allCarsList = PluginDataManager::defaultManager().listAllCars();
    // Without a car the table is hidden as a whole, its add row included, and the separate button
    // and the hint picture take its place. Both branches set the background and both hidden
    // states, since the first car added or the last one removed switches the screen from one look
    // to the other.
    if (!m_allCarsList.empty()) {
        m_addCarButton->setHidden(true);
        m_carsListBackgroundView->setBackgroundColor(rgb(234, 234, 234));
        m_table->setHidden(false);
        m_table->reloadData();
    } else {
        m_addCarButton->setHidden(false);
        m_table->setHidden(true);
        m_carsListBackgroundView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("car_hint_1.jpg")));
    }
}

bool TrailNumberLimitViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

void TrailNumberLimitViewController::updateRecentLimitLabel()
{
    const NSDate today = dayFromToday(0);
    // Whether a rule exists is asked apart from its numbers: a day without a pair may be free or
    // may have no rule at all, and the two are worded differently.
    m_todayRuleKnown = TrailNumberLimitCase::limitCaseWithDate(today) != nullptr;
    m_tomorrowRuleKnown = TrailNumberLimitCase::limitCaseWithDate(dayFromToday(1)) != nullptr;
    const bool dayAfterKnown = TrailNumberLimitCase::limitCaseWithDate(dayFromToday(2)) != nullptr;
    // While a fetch is open its outcome is not known yet: claiming that it
    // failed would be false. Once the failure was said in this visit, a
    // fetch asked for since (by 确定) runs unseen: the panel stays with what
    // is known, no wheel starts a wait the user did not ask to watch, and
    // rules it brings show as it ends.
    const bool fetching
        = !m_todayRuleKnown && !m_rulesFailureTold && PluginManager::defaultManager().isFetchingCarLimitCases();
    // Reached when today has no rule, no fetch is open and nothing was said in this visit. The
    // call raises the flag tested here, so later refreshes of the visit pass by.
    if (!m_todayRuleKnown && !fetching && !m_rulesFailureTold)
        tellRulesFailed();
    m_todayLimitNumberArray = TrailNumberLimitCase::limitNumberOfDate(today);
    m_tommorowLimitNumberArray = TrailNumberLimitCase::limitNumberOfDate(dayFromToday(1));
    // The pair 4 and 9 loads 4.png and 9.png. Without a pair the known flag picks the images, so a
    // day with no rule does not look like one without a restriction.
    if (hasPair(m_todayLimitNumberArray))
        showDigits(formatString("%d.png", (*m_todayLimitNumberArray)[0]), formatString("%d.png", (*m_todayLimitNumberArray)[1]));
    else if (!m_todayRuleKnown)
        showDigits(kUnknownImage, kUnknownImage);
    else
        showDigits("b.png", "x.png");
    showFetching(fetching);
    const Pair dayAfter = TrailNumberLimitCase::limitNumberOfDate(dayFromToday(2));
    // While a fetch is open its text takes the whole line, even if the rule for tomorrow is
    // already known.
    m_recentLimitLabel->setText(fetching
            ? formatString("<font size=14 color=#bcbec0>%@</font>", kFetchingText)
            : recentLimitText(m_tommorowLimitNumberArray, dayAfter, m_tomorrowRuleKnown, dayAfterKnown));
}

void TrailNumberLimitViewController::tellRulesFailed()
{
    // Raised before the alert is shown, so that a refresh coming meanwhile does not raise another.
    m_rulesFailureTold = true;
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    // Rules that came and could not be stored are not a network's fault.
    const bool unstored = PluginDataManager::defaultManager().limitCasesLeftUnstored();
    // This screen is the delegate, which leads the button to alertViewClickedButtonAtIndex and so
    // to another request for the rules.
    m_shownAlert
        = UIAlertView::initWithTitle("提示", unstored ? kRulesNotStoredMessage : kRulesFailedMessage, this, "确定");
    m_shownAlert->show();
}

void TrailNumberLimitViewController::showFetching(bool fetching)
{
    // The digits and the spinner stand in the same place, so one hides while the other shows.
    m_limitNumber1->setHidden(fetching);
    m_limitNumber2->setHidden(fetching);
    if (fetching)
        m_fetchingView->startAnimating();
    else
        m_fetchingView->stopAnimating();
}

void TrailNumberLimitViewController::showDigits(const std::string& first, const std::string& second)
{
    m_limitImage1 = first;
    m_limitImage2 = second;
    m_limitNumber1->setImage(UIImage::imageNamed(first), UIControlStateNormal);
    m_limitNumber2->setImage(UIImage::imageNamed(second), UIControlStateNormal);
}

// Joins one phrase for each day. Two unknown days share a single phrase instead of saying it
// twice. With 3 and 8 tomorrow and no pair on the day after, both under a rule, the line reads 明天
// 3.8 限行 后天不限行.
std::string TrailNumberLimitViewController::recentLimitText(
    const Pair& tomorrow, const Pair& dayAfter, bool tomorrowKnown, bool dayAfterKnown)
{
    if (!tomorrowKnown && !dayAfterKnown)
        return formatString("<font size=14 color=#bcbec0>%@</font>", TrailNumberLimitSearchViewController::kRulesUnknown);
    // The known flag is tested before the pair, or a day without a rule would be called free. The
    // space that ends each of these phrases parts it from the next day's.
    std::string text = !tomorrowKnown ? std::string("<font size=14 color=#bcbec0>明天规则未知 </font>")
        : hasPair(tomorrow)
        ? formatString("<font size=14 color=#bcbec0>明天 <font color=white>%@</font> 限行 </font>", pairText(tomorrow))
        : std::string("<font size=14 color=#bcbec0>明天不限行 </font>");
    text += !dayAfterKnown ? std::string("<font size=14 color=#bcbec0>后天规则未知</font>")
        : hasPair(dayAfter)
        ? formatString("<font size=14 color=#bcbec0>后天 <font color=white>%@</font> 限行</font>", pairText(dayAfter))
        : std::string("<font size=14 color=#bcbec0>后天不限行</font>");
    return text;
}

std::string TrailNumberLimitViewController::carTitleText(const CarInformation& car)
{
    // Both values are stored text put into markup, so they are escaped: a description such as a<b
    // would otherwise be read as the start of a tag. A missing value becomes an empty string.
    return formatString("<font size=15 color=#58595b>%@ <font color=#006fc4>%@</font></font>",
        richTextEscape(car.description.value_or("")), richTextEscape(car.licensePlates.value_or("")));
}

// Takes the plate's tail once and holds it against the pair of each day. For the tail 8, with 3
// and 8 today and 4 and 9 tomorrow, the text reads 今天限行，明天不限行.
std::string TrailNumberLimitViewController::carLimitText(
    const CarInformation& car, const Pair& today, const Pair& tomorrow, bool todayKnown, bool tomorrowKnown)
{
    if (!todayKnown && !tomorrowKnown)
        return formatString("<font size=15 color=#58595b>%@</font>", TrailNumberLimitSearchViewController::kRulesUnknown);
    // The rule layer's tail: an empty plate is never restricted.
    const auto tail = TrailNumberLimitCase::tailNumberOfPlate(car.licensePlates);
    // As in recentLimitText, an unknown day is sorted out first, so the tail is only tested on
    // days that a rule covers.
    std::string text = !todayKnown ? "<font size=15 color=#58595b>今天规则未知，</font>"
        : TrailNumberLimitCase::isTailLimited(tail, today)
        ? "<font size=15 color=#58595b>今天<font color=#eb0000>限行</font>，</font>"
        : "<font size=15 color=#58595b>今天不限行，</font>";
    text += !tomorrowKnown ? "<font size=15 color=#58595b>明天规则未知</font>"
        : TrailNumberLimitCase::isTailLimited(tail, tomorrow)
        ? "<font size=15 color=#58595b>明天<font color=#eb0000>限行</font></font>"
        : "<font size=15 color=#58595b>明天不限行</font>";
    return text;
}

// The index is not looked at, as the alerts of this screen have one button. What the new request
// brings comes back through the fetch notification and rulesFetched.
void TrailNumberLimitViewController::alertViewClickedButtonAtIndex(UIAlertView&, int)
{
    PluginNotificationCenter::defaltCenter().postUpdatePluginMessage(kUpdateName);
}

// A new search screen for each tap, so it opens on today and not on the day asked last. Without a
// navigation controller the tap does nothing.
void TrailNumberLimitViewController::searchButtonTapped()
{
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::make_shared<TrailNumberLimitSearchViewController>(), true);
}

// Pushed without a car, while a tap on a car row hands one over with setCar. A car stored there
// shows on return, when viewWillAppear reads the list again.
void TrailNumberLimitViewController::addCarWasTapped()
{
    if (auto* navigation = navigationController())
        navigation->pushViewController(std::make_shared<AddCarViewController>(), true);
}

void TrailNumberLimitViewController::back()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Table -------------------------------------------------------------

int TrailNumberLimitViewController::numberOfSectionsInTableView(UITableView&)
{
    // A section for each car and one more for the add row: three cars give four sections, 0 to 2
    // for the cars and 3 for the button.
    return static_cast<int>(m_allCarsList.size()) + 1;
}

int TrailNumberLimitViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 1; }

CGFloat TrailNumberLimitViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // The cell and the selection methods tell a car from the add row by the same comparison; the
    // three must stay in step, or a section past the list would be read as a car.
    return indexPath.section < static_cast<int>(m_allCarsList.size()) ? kCarRowHeight : kAddRowHeight;
}

std::shared_ptr<UITableViewCell> TrailNumberLimitViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    // Car rows and the add row share one identifier, so a cell may come back with the views of the
    // other kind.
    auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kCellIdentifier);
    auto content = cell->contentView();
    // Everything goes, the cell's own text label too if it is there, since the rows here are built
    // from views of their own. Left in place, old titles would lie under the new ones.
    const auto children = content->subviews();
    for (const auto& child : children)
        child->removeFromSuperview();
    cell->setBackgroundColor(UIColor::clearColor());
    content->setBackgroundColor(UIColor::clearColor());
    // Takes away only the highlight; a tap still reaches tableViewDidSelectRowAtIndexPath.
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);

    if (indexPath.section >= static_cast<int>(m_allCarsList.size())) {
        auto button = addButton(CGRectMake(36, 20, 255, 39));
        button->addTarget(this, [this](UIControl&) { addCarWasTapped(); }, UIControlEventTouchUpInside);
        content->addSubview(button);
        return cell;
    }
    // The check above has sent the add row away, so the section number is the car's place in the
    // list.
    const auto& car = *m_allCarsList[static_cast<std::size_t>(indexPath.section)];
    auto background = std::make_shared<UIImageView>(resourceImage("cell_background_image.png"));
    background->setFrame(CGRectMake(6, 10, 307, 80));
    content->addSubview(background);
    // Picture 2 gives car-2-hl.png.
    auto picture = std::make_shared<UIImageView>(resourceImage(formatString("%@-hl.png", formatString("car-%d", car.iconId))));
    CGRect frame = picture->frame();
    frame.origin = CGPointMake(30, 15);
    picture->setFrame(frame);
    content->addSubview(picture);
    auto title = std::make_shared<UIRichTextLabel>(CGRectMake(100, 20, 200, 20));
    title->setBackgroundColor(UIColor::clearColor());
    title->setText(carTitleText(car));
    content->addSubview(title);
    auto limit = std::make_shared<UIRichTextLabel>(CGRectMake(100, 58, 180, 20));
    limit->setBackgroundColor(UIColor::clearColor());
    // The pairs and flags are those of the last refresh and are not looked up for each row, so the
    // rows agree with the panel above them.
    limit->setText(
        carLimitText(car, m_todayLimitNumberArray, m_tommorowLimitNumberArray, m_todayRuleKnown, m_tomorrowRuleKnown));
    content->addSubview(limit);
    return cell;
}

void TrailNumberLimitViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The add row answers through its button; a tap beside the button only clears the selection.
    if (indexPath.section >= static_cast<int>(m_allCarsList.size())) {
        tableView.deselectRowAtIndexPath(indexPath, false);
        return;
    }
    tableView.deselectRowAtIndexPath(indexPath, true);
    // The pointer shares the list's own entry, so the alarms set below land in that entry as well,
    // until the next refresh replaces the list.
    auto car = m_allCarsList[static_cast<std::size_t>(indexPath.section)];
    auto editor = std::make_shared<AddCarViewController>();
    editor->setCar(car);
    // Read at the tap, for this one car, and before the push, so that the car has its alarms by
    // the time the editor comes up.
    car->alarms = PluginDataManager().listPluginAlarmsByPlugin(PluginAlarm::kPluginCar, car->carId);
    if (auto* navigation = navigationController())
        navigation->pushViewController(editor, true);
}

}
