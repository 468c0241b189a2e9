/*
 * Stores the birthdays marked in the checklist and reports how many were new. setBirthdayArray has
 * to come before the screen loads, because viewDidLoad writes the count into a label once.
 * loadView creates the panel, the start button and the logo; viewDidLoad fills them and adds the
 * two options, whose state lives in the button tag, 1 for marked. A tap on the start button runs
 * onBtnClick, which has storeBirthdays filter, complete and write the candidates before it opens
 * the result screen. The panel, label and button helpers are static because the result screen
 * builds with them too.
 */
#include "plugins/birthday/BirthdayImportSettingViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/birthday/AlertMessageManager.h"
#include "plugins/birthday/BirthdayColors.h"
#include "plugins/birthday/BirthdayDataManager.h"
#include "plugins/birthday/BirthdayImportSucceedViewController.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/Uuid.h"
#include "shell/NavHeaderView.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

BirthdayImportSettingViewController::BirthdayImportSettingViewController()
{
    setNav_Header_Type(NavHeaderView::Birthday);
}

BirthdayImportSettingViewController::~BirthdayImportSettingViewController() = default;

void BirthdayImportSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<BirthdayImportSettingViewController>(); });
}

void BirthdayImportSettingViewController::setBirthdayArray(BirthdayList birthdays)
{
    m_birthdays = std::move(birthdays);
    // Counted from the member, because the argument has just been moved from.
    m_totalCount = static_cast<std::int32_t>(m_birthdays.size());
}

// With fit the frame's width is only a start: sizeToFit takes it from the text, so a caller can
// place the next label at this one's right edge. The font is set before that, since it decides the
// size.
std::shared_ptr<UILabel> BirthdayImportSettingViewController::panelLabel(
    const CGRect& frame, std::int32_t fontSize, std::shared_ptr<UIColor> color, const std::string& text, bool fit)
{
    auto label = createDefaultLabel(frame, fontSize, std::move(color), text);
    label->setFont(UIFont::boldSystemFontOfSize(fontSize));
    if (fit)
        label->sizeToFit();
    return label;
}

// The bottom strip takes the last 30 points and the top picture the rest: a height of 210 gives a
// top of 180 with the strip at y 180. The height must therefore be above 30.
std::shared_ptr<UIImageView> BirthdayImportSettingViewController::makeResultPanel(std::int32_t height)
{
    const auto h = static_cast<CGFloat>(height);
    auto panel = std::make_shared<UIImageView>(CGRectMake(20, 31, 280, h));
    auto top = std::make_shared<UIImageView>(CGRectMake(0, 0, 280, h - 30));
    // The image is dereferenced to get its stretchable form, so a missing picture has to be caught
    // here; the top view then stays without one.
    if (auto image = UIImage::imageNamed("Birthday_import_result_bg1.png"))
        top->setImage(image->stretchableImageWithLeftCapWidth(0, 40));
    panel->addSubview(top);
    auto bottom = std::make_shared<UIImageView>(CGRectMake(0, h - 30, 280, 30));
    bottom->setImage(UIImage::imageNamed("Birthday_import_result_bg2.png"));
    panel->addSubview(bottom);
    return panel;
}

void BirthdayImportSettingViewController::styleSubmitButton(UIButton& button, const std::string& title)
{
    button.setBackgroundImage(UIImage::imageNamed("birthday_import_submit.png"), UIControlStateNormal);
    button.setBackgroundImage(UIImage::imageNamed("birthday_import_submit_hl.png"), UIControlStateHighlighted);
    button.setTitle(title, UIControlStateNormal);
    button.setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button.titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
}

void BirthdayImportSettingViewController::loadView()
{
    UINavViewController::loadView();
    m_resultImgView = makeResultPanel(kPanelHeight);
    view()->addSubview(m_resultImgView);
    // The button's top is 31 + 210 + 14 = 255 and its lower edge 295; the logo follows at 315.
    // Both move with kPanelHeight.
    m_startBtn = std::make_shared<UIButton>(CGRectMake(20, 31 + kPanelHeight + 14, 280, 40));
    m_startBtn->addTarget(this, [this](UIControl&) { onBtnClick(); }, UIControlEventTouchUpInside);
    view()->addSubview(m_startBtn);
    m_logoImageView = std::make_shared<UIImageView>(CGRectMake(120, 31 + kPanelHeight + 74, 80, 80));
    view()->addSubview(m_logoImageView);
}

void BirthdayImportSettingViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(NSLocalizedString("Birthday_ImportSet_Title", ""));
    // Needs the panel from loadView and the count from setBirthdayArray. It adds views without
    // removing earlier ones, so it runs once per screen.
    initResultView(kPanelHeight);
    styleSubmitButton(*m_startBtn, NSLocalizedString("Birthday_ImportSet_start", ""));
    m_logoImageView->setImage(UIImage::imageNamed("birthday_import_logo.png"));
    // The panel starts under the header's lower edge.
    if (auto header = headerVw())
        view()->bringSubviewToFront(header.get());
}

void BirthdayImportSettingViewController::initResultView(std::int32_t height)
{
    (void)height;
    UIImageView& panel = *m_resultImgView;
    // The three texts form one line: each label is fitted and the next starts at its right edge.
    // If the first came out 50 wide, the count would start at 110.
    CGFloat x = 60;
    for (auto [text, color] : { std::pair { NSLocalizedString("Birthday_ImportList_Lable1", ""), birthdayGreyColor() },
             std::pair { formatString("%d", m_totalCount), birthdayCountColor() },
             std::pair { NSLocalizedString("Birthday_ImportSucceed_Tip1", ""), birthdayGreyColor() } }) {
        auto label = panelLabel(CGRectMake(x, 38, 10, 22), 18, color, text, true);
        panel.addSubview(label);
        x = CGRectGetMaxX(label->frame());
    }
    panel.addSubview(panelLabel(
        CGRectMake(62, 60, 200, 16), 12, birthdayGreyColor(), NSLocalizedString("Birthday_ImportSet_Tip", ""), false));
    panel.addSubview(panelLabel(CGRectMake(65, 110, 200, 20), 14, birthdayGreyColor(),
        NSLocalizedString("Birthday_ImportSet_check1", ""), false));
    panel.addSubview(panelLabel(CGRectMake(65, 150, 200, 20), 14, birthdayGreyColor(),
        NSLocalizedString("Birthday_ImportSet_check2", ""), false));

    // The options are children of the view, while their captions are children of the panel, which
    // lies at (20, 31). The caption at y 110 is thus at 141 in the view, beside the option at 140;
    // the second pair is at 181 and 180. Moving the panel means moving the options too.
    m_btnDefaultAlarm = makeOption(CGRectMake(45, 140, 22, 22));
    m_btnAutoChange = makeOption(CGRectMake(45, 180, 22, 22));
}

std::shared_ptr<UIButton> BirthdayImportSettingViewController::makeOption(const CGRect& frame)
{
    auto button = createDefaultCheckBtn(frame, "birthday_import_allchecked.png", true);
    button->addTarget(this, [this](UIControl& sender) {
        if (auto* option = dynamic_cast<UIButton*>(&sender))
            onCheckbtnClick(*option);
    }, UIControlEventTouchUpInside);
    view()->addSubview(button);
    return button;
}

void BirthdayImportSettingViewController::onCheckbtnClick(UIButton& button)
{
    // Tag 0 turns into 1 and any other tag into 0. The tag is what storeBirthdays reads and the
    // picture only shows it, so both change together.
    const bool checked = button.tag() == 0;
    button.setTag(checked ? 1 : 0);
    button.setImage(UIImage::imageNamed(checked ? "birthday_import_allchecked.png" : "birthday_import_check.png"),
        UIControlStateNormal);
}

// Of five candidates, two of which already have an ID, three are written and 3 is returned,
// although the panel showed 5. An empty optional stands for a refused write, so a result of 0 is
// not a failure.
std::optional<std::int32_t> BirthdayImportSettingViewController::storeBirthdays()
{
    // A candidate stored by an earlier start (the result screen leads back
    // to the checklist) is not stored twice.
    BirthdayList fresh;
    for (const auto& birthday : m_birthdays) {
        if (birthday->ID == 0)
            fresh.push_back(birthday);
    }
    const bool remind = m_btnDefaultAlarm->tag() == 1;
    for (const auto& birthday : fresh) {
        // The objects are shared, so a uuid given before a refused write is still there at the
        // next try and is kept.
        if (!birthday->uuid)
            birthday->uuid = Uuid::uuid();
        // Replaces the whole alarm list, before the write so that the reminder is stored with the
        // birthday.
        birthday->alarms = { BirthdayAlarm::alarmWithBeforeMinute(remind ? kDefaultAlarmMinutes : 0) };
    }
    if (!PluginDataManager::defaultManager().createBirthdayWithArray(fresh))
        return std::nullopt;
    // One event for each stored birthday, sent after the write so that a refused import counts
    // none.
    for (std::size_t i = 0; i < fresh.size(); ++i)
        Analytics::shared().event("AddPluginData", "生日");
    if (remind && !fresh.empty()) {
        // Copies: the checklist keeps its candidates on the main thread.
        std::vector<Birthday> scheduled;
        for (const auto& birthday : fresh)
            scheduled.push_back(*birthday);
        NSThread::detachNewThread(
            [scheduled = std::move(scheduled)] {
                for (const auto& birthday : scheduled)
                    birthday.registerAlarm();
            },
            "birthday import reminders");
    }
    return static_cast<std::int32_t>(fresh.size());
}

void BirthdayImportSettingViewController::onBtnClick()
{
    auto stored = storeBirthdays();
    if (!stored) {
        AlertMessageManager::defaultAlertMessageManager().showConfirmAlertMessage(kImportFailed);
        // Leaves before the reload and the push, so the candidates and options stay for another
        // try.
        return;
    }
    // The shared list takes in the new rows before the app's views are refreshed below. That
    // refresh runs even without a navigation controller.
    BirthdayDataManager::defaultBirthdayDataManager().loadinitBirthdays();
    if (auto* navigation = navigationController()) {
        auto result = std::make_shared<BirthdayImportSucceedViewController>();
        result->setTotalCount(*stored);
        navigation->pushViewController(result, true);
    }
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
}

}
