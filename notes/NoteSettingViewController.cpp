/*
 * Edits three note preferences kept in the user defaults: two switches, stored inverted as
 * "disable" flags, and a number of days. viewDidLoad makes the switches and the field once, and
 * the table's cells merely host them, so a reload of the table keeps their state. The defaults,
 * not the controls, decide how many sections the table has, so a change is written there before
 * the table reloads. A refused number leads to an alert, and its dismissal leads back to the
 * field.
 */
#include "notes/NoteSettingViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/SkinManager.h"
#include "shell/TableScreen.h"

#include <string_view>

namespace daymark {

namespace {

constexpr int kSwitchSection = 0;

std::shared_ptr<UILabel> rowLabel(const CGRect& frame, const std::string& text)
{
    auto label = std::make_shared<UILabel>(frame);
    label->setFont(UIFont::boldSystemFontOfSize(18));
    label->setTextColor(SkinManager::scheduleTextColor());
    label->setBackgroundColor(UIColor::clearColor());
    label->setText(text);
    return label;
}

}

// The controls, the alert and the table are shared objects that may outlive the screen, so each
// drops its pointer to it here. The null checks cover a screen that goes before its view was
// loaded.
NoteSettingViewController::~NoteSettingViewController()
{
    if (m_todaySwitch)
        m_todaySwitch->setDelegate(nullptr);
    if (m_recentSwitch)
        m_recentSwitch->setDelegate(nullptr);
    if (m_dayLimitFld)
        m_dayLimitFld->setDelegate(nullptr);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    if (auto table = navTableVw()) {
        table->setDataSource(nullptr);
        table->setDelegate(nullptr);
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void NoteSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<NoteSettingViewController>(); });
}

void NoteSettingViewController::loadView()
{
    loadRootView();
    addNavTable(kTableFrame);
}

void NoteSettingViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Note setting"));
    // Both frames start at 58; the second is 186 high instead of 402, which keeps the rows above
    // the keyboard.
    fitTableToKeyboard(*this, kTableFrame, kTableFrameWithKeyboard);
    makeSwitches();
    makeDayLimitField();
}

void NoteSettingViewController::makeSwitches()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    m_todaySwitch = std::make_shared<CustomSwitch>(CGRectMake(190, 12, CustomSwitch::size.width, CustomSwitch::size.height));
    // The key holds the opposite of what the switch shows. A key never written reads as false, so
    // both switches start in the on position.
    m_todaySwitch->setOn(!defaults.boolForKey(kDisableImportantNoteKey));
    m_todaySwitch->setTag(kTodaySwitchTag);
    m_todaySwitch->setDelegate(this);
    // The frame equals the other switch's because each sits in a row of its own.
    m_recentSwitch = std::make_shared<CustomSwitch>(CGRectMake(190, 12, CustomSwitch::size.width, CustomSwitch::size.height));
    m_recentSwitch->setOn(!defaults.boolForKey(kDisableRecentNoteKey));
    m_recentSwitch->setTag(kRecentSwitchTag);
    m_recentSwitch->setDelegate(this);
}

void NoteSettingViewController::makeDayLimitField()
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    std::int64_t days = defaults.integerForKey(kRecentNoteDaysKey);
    // A value never stored reads as 0, which is no valid limit. The default of 3 is written back
    // at once, so that the stored number and the one in the field agree from the first visit.
    if (days == 0) {
        days = kDefaultRecentDays;
        defaults.setInteger(days, kRecentNoteDaysKey);
        defaults.synchronize();
    }
    m_dayLimitFld = std::make_shared<UITextField>(kDayLimitFrame);
    m_dayLimitFld->setDelegate(this);
    m_dayLimitFld->layer().setBorderWidth(1);
    m_dayLimitFld->layer().setBorderColor(SkinManager::listViewSepColor());
    m_dayLimitFld->setBackgroundColor(UIColor::whiteColor());
    m_dayLimitFld->returnKeyType = UIReturnKeyType::Done;
    m_dayLimitFld->keyboardType = UIKeyboardType::NumbersAndPunctuation;
    // An inner margin on the left.
    m_dayLimitFld->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 10, 27)));
    m_dayLimitFld->setLeftViewMode(UITextFieldViewMode::Always);
    m_dayLimitFld->setFont(UIFont::boldSystemFontOfSize(16));
    m_dayLimitFld->setTextColor(SkinManager::mainTextColor());
    m_dayLimitFld->setText(formatString("%d", int(days)));
}

void NoteSettingViewController::switchValueChanged(CustomSwitch& sender)
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    if (sender.tag() == kTodaySwitchTag)
        defaults.setBool(!m_todaySwitch->isOn(), kDisableImportantNoteKey);
    else if (sender.tag() == kRecentSwitchTag)
        defaults.setBool(!m_recentSwitch->isOn(), kDisableRecentNoteKey);
    defaults.synchronize();
    // Turning the recent switch off takes the table from 2 sections to 1.
    // numberOfSectionsInTableView reads the flag from the defaults, so the reload has to follow
    // the write above.
    if (navTableVw())
        navTableVw()->reloadData();
}

bool NoteSettingViewController::textFieldShouldReturn(UITextField& textField)
{
    // Text that does not start with a number reads as 0 and is refused.
    const int days = intValue(textField.text());
    // For example, "12" is stored and drops the keyboard, while "0" and "100" go on to the alert
    // and leave the stored number as it was.
    if (days >= 1 && days <= kMaxRecentDays) {
        textField.resignFirstResponder();
        NSUserDefaults::standardUserDefaults().setInteger(days, kRecentNoteDaysKey);
        return true;
    }
    // An earlier alert loses its delegate before it is replaced; otherwise its late dismissal
    // would clear the new alert from m_shownAlert.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(
        L("Warning"), L("Days limit must be a number and between 1-99"), this, L("Confirm"), {});
    m_shownAlert->show();
    return false;
}

void NoteSettingViewController::alertViewDidDismissWithButtonIndex(UIAlertView&, int)
{
    m_shownAlert.reset();
    // The field needs no null check: the alert is shown only from the field's own return key.
    m_dayLimitFld->becomeFirstResponder();
}

int NoteSettingViewController::numberOfSectionsInTableView(UITableView&)
{
    return NSUserDefaults::standardUserDefaults().boolForKey(kDisableRecentNoteKey) ? 1 : 2;
}

int NoteSettingViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    return section == kSwitchSection ? 2 : 1;
}

CGFloat NoteSettingViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

std::shared_ptr<UITableViewCell> NoteSettingViewController::tableViewCellForRowAtIndexPath(
    UITableView&, const NSIndexPath& indexPath)
{
    // The switches and the field move into whichever cell shows them, so
    // every cell is made anew.
    auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "NoteSettingCell");
    cell->setBackgroundColor(SkinManager::tableViewCellBgColor(indexPath.row));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    UIView& content = *cell->contentView();
    if (indexPath.section == kSwitchSection) {
        // Row 0 is the important switch and row 1 the recent one. The label ends at 180, 10 short
        // of the switch at 190.
        const bool today = indexPath.row == 0;
        content.addSubview(rowLabel(CGRectMake(10, 10, 170, 30),
            L(today ? "Important note show on today" : "Recent note show on today")));
        content.addSubview(today ? m_todaySwitch : m_recentSwitch);
    } else {
        // The field spans 10 to 50, so the label beside it starts at 60.
        content.addSubview(m_dayLimitFld);
        content.addSubview(rowLabel(CGRectMake(60, 10, 240, 30), L("recent days note show on today")));
    }
    return cell;
}

}
