/*
 * Shows the cycle settings as a form of value buttons whose edits stay in the screen's own fields
 * until the save button writes them to the stored record. The opener fills the fields, loadView
 * builds the views, and viewDidLoad then corrects the values and puts them on the buttons, so the
 * fields must be set before the view loads. The date sheet reports back through switchDate and
 * dismissPicker, which share m_monthPicker as the mark that a sheet is up. Saving goes through
 * storeSettings, and only a successful write starts the alarms, upload and calendar reload and
 * then leaves.
 */
#include "plugins/safe_period/SafePeriodSettingViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/NavHeaderView.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

NSDate startOfToday() { return getDatePart(NSDate::date()); }

}

// The sheet can outlive this screen, because the completion in dismissPicker holds a reference of
// its own. Clearing the delegates keeps the sheet and the alert from calling a destroyed screen.
SafePeriodSettingViewController::~SafePeriodSettingViewController()
{
    if (m_monthPicker)
        m_monthPicker->setDelegate(nullptr);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
}

// Lets the screen be created by its class name; the factory makes a new screen for each request,
// and a lookup by name needs this call to have run first.
void SafePeriodSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodSettingViewController>(); });
}

void SafePeriodSettingViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);
    // The handlers hold the screen weakly: the screen owns its buttons and the buttons own their
    // handlers, so a strong reference would form a cycle that never frees the screen. Each handler
    // locks the pointer first and does nothing once the screen is gone.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<SafePeriodSettingViewController>(weak.lock()); };

    m_headerVw = std::make_shared<NavHeaderView>();
    root->addSubview(m_headerVw);
    m_headerVw->titleLbl()->setText("周期设置");
    m_headerVw->setBSaveCancelModel(true);
    m_headerVw->backBtn()->addTarget(this, [self](UIControl& sender) {
        if (auto screen = self())
            screen->back(&sender);
    }, UIControlEventTouchUpInside);
    m_headerVw->confirmBtn()->addTarget(this, [self](UIControl&) {
        if (auto screen = self())
            screen->confirm();
    }, UIControlEventTouchUpInside);

    const auto disabled = UIColor::lightGrayColor();
    // The date box starts 10 points further left than the number boxes: its
    // text needs the room to keep clear of the box's right edge.
    addCaption(*root, CGRectMake(20, 80, 140, 36), "上次月经开始日期");
    m_lastMenstrualDateButton = addValueButton(*root, CGRectMake(160, 80, 140, 36), captionColor(), disabled);
    m_lastMenstrualDateButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    addCaption(*root, CGRectMake(20, 136, 150, 36), "最短月经周期");
    m_shortestMenstrualCycleButton = addValueButton(*root, CGRectMake(170, 136, 90, 36), cycleValueColor(), disabled);
    addCaption(*root, CGRectMake(268, 136, 32, 36), "天");
    addCaption(*root, CGRectMake(20, 192, 150, 36), "平均行经天数");
    m_averageMenstrualDaysButton = addValueButton(*root, CGRectMake(170, 192, 90, 36), daysValueColor(), disabled);
    addCaption(*root, CGRectMake(268, 192, 32, 36), "天");
    // Tells the user how to count: with one period starting on the 1st and the next on the 29th,
    // the cycle is 28 days, not 29.
    auto hint = addCaption(*root, CGRectMake(20, 240, 280, 44), "周期从本次月经第一天算到下次月经前一天");
    hint->setFont(UIFont::systemFontOfSize(13));
    hint->setNumberOfLines(2);

    m_searchButton = std::make_shared<UIButton>(CGRectMake(40, 310, 240, 44));
    m_searchButton->setBackgroundColor(captionColor());
    m_searchButton->setTitle("保存", UIControlStateNormal);
    m_searchButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_searchButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    m_searchButton->layer().setCornerRadius(6);
    root->addSubview(m_searchButton);

    m_shortestMenstrualCycleButton->addTarget(this, [self](UIControl&) {
        if (auto screen = self())
            screen->shortestMenstrualCycleButtonWasTouchedUpInside();
    }, UIControlEventTouchUpInside);
    m_averageMenstrualDaysButton->addTarget(this, [self](UIControl&) {
        if (auto screen = self())
            screen->averageMenstrualDaysButtonWasTouchedUpInside();
    }, UIControlEventTouchUpInside);
    m_lastMenstrualDateButton->addTarget(this, [self](UIControl&) {
        if (auto screen = self())
            screen->lastMenstrualDateButtonWasTouchedUpInside();
    }, UIControlEventTouchUpInside);
    m_searchButton->addTarget(this, [self](UIControl& sender) {
        if (auto screen = self())
            screen->searchButtonWasTouchedUpInside(&sender);
    }, UIControlEventTouchUpInside);

    // Only swallows taps beside the date sheet.
    m_coverButton = std::make_shared<UIButton>(kCoverFrame);
    // kCoverFrame starts at y = 48 and runs to 460, so the header strip above it stays tappable
    // while a sheet is up. That is why back has to deal with an open sheet.
    m_coverButton->setBackgroundColor(UIColor::clearColor());
    m_coverButton->setHidden(true);
    root->addSubview(m_coverButton);
}

void SafePeriodSettingViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("sp_main_bg.jpg")));
    // A value outside its picker's range (nothing stored yet reads 0) is
    // shown and saved as the picker's default, never as a length of 0.
    shortestMenstrualCycle = cycleInRange(shortestMenstrualCycle);
    averageMenstrualDays = daysInRange(averageMenstrualDays);
    // From here on the date has a value, which showDate relies on when it dereferences the
    // optional without a check.
    if (!lastMenstrualDate)
        lastMenstrualDate = startOfToday();
    showLengths();
    showDate();
}

bool SafePeriodSettingViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

const std::shared_ptr<UILabel>& SafePeriodSettingViewController::titleLabel() const { return m_headerVw->titleLbl(); }
const std::shared_ptr<UIButton>& SafePeriodSettingViewController::backButton() const { return m_headerVw->backBtn(); }
const std::shared_ptr<UIButton>& SafePeriodSettingViewController::confirmButton() const { return m_headerVw->confirmBtn(); }

// Needs lastMenstrualDate to be set. A date of 9 March 2024 reads "2024年03月09日" on the button.
void SafePeriodSettingViewController::showDate()
{
    m_lastMenstrualDateButton->setTitle(dateStringWithFormat(*lastMenstrualDate, kDateFormat), UIControlStateNormal);
}

// ---- Date sheet ------------------------------------------------------------

void SafePeriodSettingViewController::lastMenstrualDateButtonWasTouchedUpInside()
{
    // The pointer stays set until the slide-out has finished, so a tap during that time is ignored
    // as well as one while the sheet is open.
    if (m_monthPicker)
        return;
    m_coverButton->setHidden(false);
    // Raised before the sheet goes up; brought to the front afterwards, the cover would lie over
    // the sheet and take its taps.
    view()->bringSubviewToFront(m_coverButton.get());

    m_monthPicker = std::make_shared<MonthPickerViewController>();
    m_monthPicker->setDelegate(this);
    m_monthPicker->view()->setTag(kDatePickerTag);
    m_monthPicker->datePicker()->setDate(startOfToday());
    m_monthPicker->slideUp(*view(), kScreenHeight, kSheetDuration);
}

// Takes the sheet's day without its time into the field and onto the button, then closes the
// sheet. Nothing is stored until the save button is tapped.
void SafePeriodSettingViewController::switchDate()
{
    if (!m_monthPicker)
        return;
    lastMenstrualDate = getDatePart(m_monthPicker->datePicker()->date());
    showDate();
    dismissPicker();
}

void SafePeriodSettingViewController::dismissPicker()
{
    m_coverButton->setHidden(true);
    if (!m_monthPicker)
        return;
    // The completion keeps the sheet alive until it has slid out, but holds the screen only
    // weakly, so leaving meanwhile does not prolong the screen's life.
    auto sheet = m_monthPicker;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    sheet->slideDown(kScreenHeight, kSheetDuration, [weak, sheet] {
        // A sheet opened again while this one slid out stays.
        auto self = std::static_pointer_cast<SafePeriodSettingViewController>(weak.lock());
        if (self && self->m_monthPicker == sheet)
            self->m_monthPicker.reset();
    });
}

// ---- Saving and leaving ------------------------------------------------------

bool SafePeriodSettingViewController::storeSettings() const
{
    PluginDataManager manager;
    // An update starts from the stored record, so that what this form does not edit, such as
    // showInCalendar, keeps its value.
    auto settings = manager.getSafePeriod();
    // Noted before a new record fills the pointer; afterwards a null test could no longer tell an
    // update from a creation.
    const bool stored = settings != nullptr;
    if (!settings) {
        settings = std::make_shared<SafePeriod>();
        // A new tracker shows in the calendar until the privacy settings
        // say otherwise.
        settings->showInCalendar = true;
    }
    settings->lastMenstrualDate = lastMenstrualDate;
    // Both lengths are brought into range again here, as the fields can change after viewDidLoad
    // did it.
    settings->daysOfMenstrualCycle = cycleInRange(shortestMenstrualCycle);
    settings->daysOfMenstrualPeriod = daysInRange(averageMenstrualDays);
    return stored ? manager.updateSafePeriod(*settings) : manager.createSafePeriod(*settings);
}

void SafePeriodSettingViewController::searchButtonWasTouchedUpInside(UIControl* sender)
{
    // Off during the write, so that the same button cannot start a second save.
    if (sender)
        sender->setEnabled(false);
    if (storeSettings()) {
        // These calls are not handed the settings, so they must follow the successful write to
        // work from the new record.
        PluginAlarmManager::registerSafePeriodAlarms();
        PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kUploadName);
        if (auto* app = currentCalendarViewsAppDelegate())
            app->reloadAllPluginsDataOnViews();
        // The nullptr makes back pop a single screen even in first-time mode: the month screen
        // below now finds stored settings.
        back(nullptr);
    } else {
        // The screen stays with the edits, so that the user can try again.
        if (m_shownAlert)
            m_shownAlert->setDelegate(nullptr);
        m_shownAlert = UIAlertView::initWithTitle("提醒", "保存失败,请重试", nullptr, "确定");
        m_shownAlert->show();
    }
    if (sender)
        sender->setEnabled(true);
}

void SafePeriodSettingViewController::back(UIControl* sender)
{
    if (m_monthPicker)
        dismissPicker();
    auto* navigation = navigationController();
    if (!navigation)
        return;
    // Only a tapped back button skips the month screen; a leave after saving passes no sender and
    // takes the plain pop below.
    if (firstTimeSetting && sender) {
        // Past the month screen, which would only open this screen again.
        const auto& stack = navigation->viewControllers();
        // With home, month and settings on the stack the size is 3, and index 0, home, is the
        // target. The index exists only from three screens up.
        if (stack.size() >= 3)
            navigation->popToViewController(stack[stack.size() - 3].get(), true);
        return;
    }
    navigation->popViewControllerAnimated(true);
}

void SafePeriodSettingViewController::confirm() { back(nullptr); }

}
