/*
 * Shows the two lengths of the cycle settings, each with a box that takes the recent average in
 * its place, and stores the outcome in the default settings. viewDidLoad reads the stored lengths
 * and the averages; after that the pickers change the lengths, while the boxes grey out their row.
 * Which of the two numbers counts is decided in storeSettings, at the moment of saving. A
 * successful save is followed by the alarms, the upload message and the reload of the app's views,
 * and then the screen closes. Leaving by the header's back button stores nothing.
 */
#include "plugins/safe_period/SafePeriodPeriodSettingViewController.h"

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRichTextLabel.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/framework/PluginMessage.h"
#include "plugins/safe_period/SafePeriodRecentAverages.h"
#include "shell/NavHeaderView.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

// The colour of a row whose box is checked: for its captions directly, and for its value as the
// button's disabled colour.
std::shared_ptr<UIColor> greyedColor() { return rgb(255, 199, 209); }

std::shared_ptr<CustomCheckbox> box(UIView& parent, const CGRect& frame)
{
    auto checkbox = std::make_shared<CustomCheckbox>(frame);
    checkbox->setOnImg(UIImage::imageNamed("sp_checkbox_checked.png"));
    checkbox->setOffImg(UIImage::imageNamed("sp_checkbox_unchecked.png"));
    parent.addSubview(checkbox);
    return checkbox;
}

// Created without a text; showRecent fills it once the averages are known.
std::shared_ptr<UIRichTextLabel> recentLabel(UIView& parent, const CGRect& frame)
{
    auto label = std::make_shared<UIRichTextLabel>(frame);
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(SafePeriodLengthPickers::captionColor());
    label->setBackgroundColor(UIColor::clearColor());
    parent.addSubview(label);
    return label;
}

}

// The boxes were given a plain pointer to this screen. They are null if the view was not loaded.
SafePeriodPeriodSettingViewController::~SafePeriodPeriodSettingViewController()
{
    for (const auto& checkbox : { m_averageRecentMenstrualCycleCheckbox, m_averageRecentMenstrualDaysCheckbox }) {
        if (checkbox)
            checkbox->setDelegate(nullptr);
    }
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
}

void SafePeriodPeriodSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<SafePeriodPeriodSettingViewController>(); });
}

void SafePeriodPeriodSettingViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    setView(root);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The taps reach the screen through this weak pointer, so the handlers do not keep it alive.
    // Once locked, it stays alive until the action returns, also when search or back pops it.
    auto self = [weak] { return std::static_pointer_cast<SafePeriodPeriodSettingViewController>(weak.lock()); };
    // The action may be a member of a base (the length buttons'), so it
    // keeps its own type and the screen converts to that base.
    auto on = [this, self](UIControl& control, auto action) {
        control.addTarget(this, [self, action](UIControl&) {
            if (auto screen = self())
                ((*screen).*action)();
        }, UIControlEventTouchUpInside);
    };

    m_headerVw = std::make_shared<NavHeaderView>();
    root->addSubview(m_headerVw);
    m_headerVw->titleLbl()->setText("个人信息设置");
    // Saving has its own button below the panel, so the header's confirm button is not needed.
    m_headerVw->confirmBtn()->setHidden(true);
    on(*m_headerVw->backBtn(), &SafePeriodPeriodSettingViewController::back);

    m_settingsBackgroundView = std::make_shared<UIView>(CGRectMake(10, 62, 300, 224));
    root->addSubview(m_settingsBackgroundView);
    auto& panel = *m_settingsBackgroundView;
    m_shortestMenstrualCycleLabel = addCaption(panel, CGRectMake(14, 14, 120, 36), "最短月经周期");
    m_shortestMenstrualCycleButton = addValueButton(panel, CGRectMake(140, 14, 90, 36), cycleValueColor(), greyedColor());
    m_dayLabel1 = addCaption(panel, CGRectMake(240, 14, 40, 36), "天");
    m_averageRecentMenstrualCycleCheckbox = box(panel, CGRectMake(14, 64, 24, 24));
    m_averageRecentMenstrualCycleLabel = recentLabel(panel, CGRectMake(46, 64, 240, 24));
    m_averageMenstrualDaysLabel = addCaption(panel, CGRectMake(14, 118, 120, 36), "平均行经天数");
    m_averageMenstrualDaysButton = addValueButton(panel, CGRectMake(140, 118, 90, 36), daysValueColor(), greyedColor());
    m_dayLabel2 = addCaption(panel, CGRectMake(240, 118, 40, 36), "天");
    m_averageRecentMenstrualDaysCheckbox = box(panel, CGRectMake(14, 168, 24, 24));
    m_averageRecentMenstrualDaysLabel = recentLabel(panel, CGRectMake(46, 168, 240, 24));

    // The save button, titled so and tied to search, which stores the settings.
    m_searchButton = std::make_shared<UIButton>(CGRectMake(40, 310, 240, 44));
    m_searchButton->setBackgroundColor(captionColor());
    m_searchButton->setTitle("保存", UIControlStateNormal);
    m_searchButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_searchButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(18));
    m_searchButton->layer().setCornerRadius(6);
    root->addSubview(m_searchButton);

    on(*m_shortestMenstrualCycleButton, &SafePeriodPeriodSettingViewController::shortestMenstrualCycleButtonWasTouchedUpInside);
    on(*m_averageMenstrualDaysButton, &SafePeriodPeriodSettingViewController::averageMenstrualDaysButtonWasTouchedUpInside);
    on(*m_searchButton, &SafePeriodPeriodSettingViewController::search);
    // A tap on a box toggles it and tells this screen as its delegate.
    m_averageRecentMenstrualCycleCheckbox->setDelegate(this);
    m_averageRecentMenstrualDaysCheckbox->setDelegate(this);
}

void SafePeriodPeriodSettingViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(rgb(254, 238, 238));
    m_settingsBackgroundView->setBackgroundColor(
        UIColor::colorWithPatternImage(UIImage::imageNamed("sp_period_setting_bg.png")));

    auto settings = SafePeriod::defaultSafePeriod();
    // Without stored settings the 0 falls outside both ranges, so the screen starts with 28 and 5.
    // A stored cycle of 50 would also be shown as 28.
    shortestMenstrualCycle = cycleInRange(settings ? settings->daysOfMenstrualCycle : 0);
    averageMenstrualDays = daysInRange(settings ? settings->daysOfMenstrualPeriod : 0);
    showLengths();

    const auto recent = SafePeriodRecentAverages::recent(NSDate::date());
    // A missing average becomes 0, which showRecent and storeSettings both read as "no average".
    recentShortestMenstrualCycle = recent.cycle.value_or(0);
    recentAverageMenstrualDays = recent.days.value_or(0);
    showRecent(*m_averageRecentMenstrualCycleCheckbox, *m_averageRecentMenstrualCycleLabel, recentShortestMenstrualCycle);
    showRecent(*m_averageRecentMenstrualDaysCheckbox, *m_averageRecentMenstrualDaysLabel, recentAverageMenstrualDays);
}

void SafePeriodPeriodSettingViewController::showRecent(CustomCheckbox& checkbox, UIRichTextLabel& label, int recent)
{
    // The box starts unchecked on each load, so a save without further taps keeps the lengths
    // shown on the buttons.
    checkbox.setInitChecked(false);
    // Without an average there is nothing to take: a checked box would
    // store a length of 0, which wipes every phase.
    checkbox.setEnabled(recent > 0);
    checkbox.setAlpha(recent > 0 ? 1 : 0.4);
    label.setText(recent > 0 ? formatString(kRecentFormat, recent) : std::string(kNoRecentData));
}

bool SafePeriodPeriodSettingViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

// Flips the box as a tap would. The enabled check keeps a box without an average from being
// checked by this route.
void SafePeriodPeriodSettingViewController::useRecentShortestMenstrualCycle()
{
    auto& checkbox = *m_averageRecentMenstrualCycleCheckbox;
    if (checkbox.isEnabled())
        checkbox.setChecked(!checkbox.checked());
}

void SafePeriodPeriodSettingViewController::useRecentMenstrualDays()
{
    auto& checkbox = *m_averageRecentMenstrualDaysCheckbox;
    if (checkbox.isEnabled())
        checkbox.setChecked(!checkbox.checked());
}

void SafePeriodPeriodSettingViewController::checkboxValueChanged(CustomCheckbox& sender)
{
    // Two boxes report here, so a sender that is not the cycle box is the days box.
    const bool cycle = &sender == m_averageRecentMenstrualCycleCheckbox.get();
    auto& label = cycle ? m_shortestMenstrualCycleLabel : m_averageMenstrualDaysLabel;
    auto& unit = cycle ? m_dayLabel1 : m_dayLabel2;
    auto& button = cycle ? m_shortestMenstrualCycleButton : m_averageMenstrualDaysButton;
    const bool checked = sender.checked();
    label->setTextColor(checked ? greyedColor() : captionColor());
    unit->setTextColor(checked ? greyedColor() : captionColor());
    // While the average is chosen the picked length does not count, so its button is disabled. The
    // length itself stays in its member and applies again once the box is unchecked.
    button->setEnabled(!checked);
}

// Returns false both when there are no default settings to write to and when the save fails;
// search treats the two alike.
bool SafePeriodPeriodSettingViewController::storeSettings() const
{
    auto settings = SafePeriod::defaultSafePeriod();
    if (!settings)
        return false;
    // The average must be positive as well as chosen; otherwise the picked length is used.
    const bool recentCycle = m_averageRecentMenstrualCycleCheckbox->checked() && recentShortestMenstrualCycle > 0;
    const bool recentDays = m_averageRecentMenstrualDaysCheckbox->checked() && recentAverageMenstrualDays > 0;
    // The range check comes last, so that it covers the averages too. With the box checked an
    // average of 30 is stored as 30, while one of 45 lies above 40 and is stored as the default
    // 28.
    settings->daysOfMenstrualCycle = cycleInRange(recentCycle ? recentShortestMenstrualCycle : shortestMenstrualCycle);
    settings->daysOfMenstrualPeriod = daysInRange(recentDays ? recentAverageMenstrualDays : averageMenstrualDays);
    return settings->save();
}

void SafePeriodPeriodSettingViewController::search()
{
    // On failure none of the later steps run. The screen stays open with its lengths and boxes as
    // they are, ready for another try.
    if (!storeSettings()) {
        if (m_shownAlert)
            m_shownAlert->setDelegate(nullptr);
        m_shownAlert = UIAlertView::initWithTitle("提醒", "保存失败,请重试", nullptr, "确定");
        m_shownAlert->show();
        return;
    }
    // Gets no lengths passed in, so it belongs after the save and not before it.
    PluginAlarmManager::registerSafePeriodAlarms();
    // Uploaded as the cycle settings are: without it the next download
    // would bring the old lengths back.
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kUploadName);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
    back();
}

// Outside a navigation stack there is nothing to pop, and the call does nothing.
void SafePeriodPeriodSettingViewController::back()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
