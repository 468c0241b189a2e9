/*
 * Runs a car editor as a four-row table under a fixed header whose buttons follow one of three
 * states. The row controls are built once when the view loads, kept as members and placed into the
 * cells on request, so they hold the unsaved edits. Saving checks them, writes them into a copy of
 * the car and adopts that copy once the plug-in has stored it. Cancelling an edit fills the
 * controls from the stored car again. For a stored car, entering a field, choosing another picture
 * or opening the reminder picker moves the screen from viewing to editing.
 */
#include "plugins/driving_restriction/AddCarViewController.h"
#include "plugins/driving_restriction/StripedRows.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/driving_restriction/TrailNumberLimitPlugin.h"
#include "plugins/framework/PluginMessage.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

// Reminders are stored in minutes but shown in whole days, so 2880 minutes divided by this gives
// 2.
constexpr int kMinutesPerDay = 1440;
constexpr CGFloat kPictureStart = 15;
constexpr CGFloat kPictureGap = 13;
// A picture wraps to the next row when its right edge plus the gap after it would pass this x.
constexpr CGFloat kPictureRowLimit = 300;
constexpr CGFloat kPictureRowHeight = 50;

std::shared_ptr<UIColor> textColour() { return rgb(102, 103, 106); }

// A picture of the package: "car-n.png", or "car-n-hl.png" when selected.
std::shared_ptr<UIImage> pictureImage(int picture, bool selected)
{
    const std::string name = formatString("car-%d", picture);
    const std::string file = formatString(selected ? "%@/%@-hl.png" : "%@/%@.png", NSBundle::mainBundle().resourcePath(), name);
    return UIImage::imageWithContentsOfFile(file);
}

std::shared_ptr<UIButton> headerButton(std::shared_ptr<UIImage> normal, std::shared_ptr<UIImage> highlighted, CGFloat x)
{
    // Only x differs between the header buttons: 2 puts one at the left edge, and 274 ends at 318,
    // which leaves the same 2 points free on the right of the 320-point header.
    auto button = std::make_shared<UIButton>(CGRectMake(x, 2, 44, 44));
    button->setImage(std::move(normal), UIControlStateNormal);
    button->setImage(std::move(highlighted), UIControlStateHighlighted);
    return button;
}

std::shared_ptr<UITextField> entryField(UIReturnKeyType returnKey)
{
    auto field = std::make_shared<UITextField>(AddCarViewController::kFieldFrame);
    field->setFont(UIFont::boldSystemFontOfSize(16));
    field->setTextColor(textColour());
    field->setBackgroundColor(UIColor::clearColor());
    field->returnKeyType = returnKey;
    return field;
}

}

AddCarViewController::~AddCarViewController()
{
    // The keyboard handlers capture this object, so they must be gone before it is.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // The picker belongs to the view that shows it and may still be up. It was given this object
    // in three roles, and each has to be cleared.
    if (auto picker = m_numberPicker.lock()) {
        picker->setCommonPickerViewDelegate(nullptr);
        picker->setPickerDelegate(nullptr);
        picker->pickerView()->setDataSource(nullptr);
    }
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    // The sheet reports to this object; an answer after destruction would otherwise reach a dead
    // delegate.
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    // The fields exist only once viewDidLoad has run, so an editor that was never shown has
    // nothing to clear here.
    for (const auto& field : { m_descriptionField, m_licensePlates }) {
        if (field)
            field->setDelegate(nullptr);
    }
    if (m_table) {
        m_table->setDataSource(nullptr);
        m_table->setDelegate(nullptr);
    }
}

void AddCarViewController::registerScreen()
{
    // The factory makes an editor without a car. To show a stored one, setCar must be called
    // before the view loads; otherwise viewDidLoad starts a new car.
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<AddCarViewController>(); });
}

void AddCarViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(rgb(214, 238, 255));
    setView(root);
    // The table takes the space under the header: 460 - 48 = 412 points. The keyboard handlers
    // later change this height.
    m_table = std::make_shared<UITableView>(CGRectMake(0, kHeaderHeight, 320, kScreenHeight - kHeaderHeight));
    m_table->setDataSource(this);
    m_table->setDelegate(this);
    root->addSubview(m_table);
    buildHeader(*root);
}

// Back and cancel share the left place, delete and confirm the right one. All four are created
// visible on top of each other, so setState must run before the header is shown; viewDidLoad sees
// to that.
void AddCarViewController::buildHeader(UIView& root)
{
    m_headerView = std::make_shared<UIView>(CGRectMake(0, 0, 320, kHeaderHeight));
    m_headerView->setBackgroundColor(SkinManager::headerViewColor());
    m_titleLabel = std::make_shared<UILabel>(CGRectMake(60, 0, 200, kHeaderHeight));
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(20));
    m_titleLabel->setTextColor(NavHeaderView::skinTitleColor());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_headerView->addSubview(m_titleLabel);

    m_backButton = headerButton(SkinManager::navBackBtnImage(), SkinManager::navBackBtnHighlightImage(), 2);
    m_backButton->addTarget(this, [this](UIControl&) { back(); }, UIControlEventTouchUpInside);
    m_cancelButton = headerButton(SkinManager::navCancelBtnImage(), SkinManager::navCancelBtnHighlightImage(), 2);
    m_cancelButton->addTarget(this, [this](UIControl&) { cancelButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    m_confirmButton = headerButton(SkinManager::navConfirmBtnImage(), SkinManager::navConfirmBtnHighlightImage(), 274);
    m_confirmButton->addTarget(this, [this](UIControl& sender) {
        confirmButtonWasTouchedUpInside(static_cast<UIButton&>(sender));
    }, UIControlEventTouchUpInside);
    m_deleteButton = headerButton(SkinManager::navDeleteImage(), SkinManager::navDeleteHighlightImage(), 274);
    m_deleteButton->addTarget(this, [this](UIControl&) { deleteButtonWasTouchedUpInside(); }, UIControlEventTouchUpInside);
    // Kept with the header's buttons, never shown.
    m_editButton = headerButton(nullptr, nullptr, 230);
    m_editButton->setHidden(true);
    for (const auto& button : { m_backButton, m_cancelButton, m_confirmButton, m_deleteButton, m_editButton })
        m_headerView->addSubview(button);
    root.addSubview(m_headerView);
}

void AddCarViewController::viewDidLoad()
{
    m_table->setBackgroundColor(UIColor::clearColor());
    // The car has to be settled first: both the starting state and the contents of the controls
    // are read from it.
    if (!m_car)
        m_car = CarInformation::defaultCar();
    // An id of 0 marks a car that has not been stored. saveCar uses the same test to choose
    // between appending and updating.
    setState(m_car->carId == 0 ? State::NewCar : State::Viewing);
    loadOtherView();
}

bool AddCarViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

void AddCarViewController::touchesBegan(const UITouchSet& touches, UIEvent* event)
{
    closeKeyboards();
    UIViewController::touchesBegan(touches, event);
}

// Switches the header with the state, so that one button shows on each side: back and delete while
// viewing, cancel and confirm for a new car or an edit. The title tells only a new car from a
// stored one. The header must have been built already.
void AddCarViewController::setState(State state)
{
    m_state = state;
    const bool viewing = state == State::Viewing;
    m_backButton->setHidden(!viewing);
    m_deleteButton->setHidden(!viewing);
    m_confirmButton->setHidden(viewing);
    m_cancelButton->setHidden(viewing);
    m_editButton->setHidden(true);
    m_titleLabel->setText(state == State::NewCar ? "添加车辆" : "我的车辆");
}

void AddCarViewController::turnToEditing()
{
    // A new car stays in its own state, because cancel treats the two differently: it leaves the
    // screen for a new car but restores the values of an edited one. Repeated calls change
    // nothing.
    if (m_state == State::Viewing)
        setState(State::Editing);
}

void AddCarViewController::loadOtherView()
{
    // The return keys match textFieldShouldReturn: Next moves on to the plate, Done closes the
    // keyboard.
    m_descriptionField = entryField(UIReturnKeyType::Next);
    m_descriptionField->setDelegate(this);
    m_licensePlates = entryField(UIReturnKeyType::Done);
    m_licensePlates->setDelegate(this);
    if (m_car->carId != 0) {
        m_descriptionField->setText(m_car->description.value_or(""));
        m_licensePlates->setText(m_car->licensePlates.value_or(""));
    } else {
        // A new car's name must be typed: the default name only hints.
        m_descriptionField->setPlaceholder(m_car->description.value_or(""));
    }

    m_alarmNumberBtn = std::make_shared<UIButton>(CGRectMake(100, 12, 41, 26));
    m_alarmNumberBtn->setBackgroundImage(
        UIImage::imageWithContentsOfFile(formatString("%@/%@", NSBundle::mainBundle().resourcePath(), "number_selected_bg.png")),
        UIControlStateNormal);
    m_alarmNumberBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_alarmNumberBtn->setTitleColor(textColour(), UIControlStateNormal);
    m_alarmNumberBtn->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Right);
    m_alarmNumberBtn->setContentEdgeInsets(UIEdgeInsets { 0, 0, 0, 8 });
    // Only the first reminder counts, and the division drops any part of a day: 4320 minutes show
    // as 3, 4000 as 2. A car without reminders shows 0.
    const int days = m_car->alarms.empty() ? 0 : m_car->alarms.front()->beforeMinutes / kMinutesPerDay;
    m_alarmNumberBtn->setTitle(formatString("%d", days), UIControlStateNormal);
    m_alarmNumberBtn->addTarget(this, [this](UIControl&) { showCommonPickerView(); }, UIControlEventTouchUpInside);

    m_alarmHintLabel = std::make_shared<UILabel>(CGRectMake(145, 14, 140, 20));
    m_alarmHintLabel->setText("(0-5) 天前早上8点");
    m_alarmHintLabel->setBackgroundColor(UIColor::clearColor());
    m_alarmHintLabel->setTextColor(textColour());
    m_alarmHintLabel->setFont(UIFont::boldSystemFontOfSize(16));

    m_carContainerView = loadCarContainerView();

    m_viewInCalendar = std::make_shared<UICheckBox>(CGPointZero);
    // saveCar reads the calendar flag from this box and not from the car, so the box must start
    // with the car's value.
    m_viewInCalendar->setChecked(m_car->showInCalendar);

    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, UIKeyboardDidShowNotification, [this](const NSNotification& note) { keyboardWasShown(note); });
    center.addObserver(this, UIKeyboardDidHideNotification, [this](const NSNotification&) { keyboardWasHidden(); });
}

// Lays the pictures out from left to right and wraps at the row limit. With pictures 55 points
// wide, x runs 15, 83, 151, 219; the next would start at 287, and 287 + 55 + 13 = 355 exceeds 300,
// so it moves to x 15, y 65. Seven such pictures fill two rows, and the container becomes 65 + 50
// = 115 points high, which fits the table's 120-point picture row.
std::shared_ptr<UIView> AddCarViewController::loadCarContainerView()
{
    CGFloat x = kPictureStart;
    CGFloat y = kPictureStart;
    auto container = std::make_shared<UIView>();
    container->setBackgroundColor(UIColor::clearColor());
    for (int picture = 0; picture < kPictureCount; ++picture) {
        auto normal = pictureImage(picture, false);
        auto button = std::make_shared<UIButton>();
        button->setImage(normal, UIControlStateNormal);
        button->setImage(pictureImage(picture, true), UIControlStateSelected);
        // The tag carries the picture number: picture 4 gets 104, and saveCar subtracts the base
        // again to find the icon to store.
        button->setTag(kPictureTagBase + picture);
        button->addTarget(this, [this](UIControl& sender) { carButtonWasSelected(static_cast<UIButton&>(sender)); },
            UIControlEventTouchUpInside);
        // A picture that cannot be loaded gets a button of zero size, and the next one moves on by
        // the gap alone.
        const CGSize size = normal ? normal->size() : CGSizeZero;
        // Every row starts at the first one's edge: a staggered row left a
        // slot that no picture took.
        if (x + size.width + kPictureGap > kPictureRowLimit) {
            y += kPictureRowHeight;
            x = kPictureStart;
        }
        button->setFrame(CGRectMake(x, y, size.width, size.height));
        // When the car's icon matches no picture, no button is selected and m_selectedCarBtn stays
        // null; a save then stores icon 0.
        const bool selected = picture == m_car->iconId;
        button->setSelected(selected);
        if (selected)
            m_selectedCarBtn = button;
        container->addSubview(button);
        x += size.width + kPictureGap;
    }
    // The frame is set last because its height depends on the row that the final picture landed
    // in.
    container->setFrame(CGRectMake(0, 0, 320, y + kPictureRowHeight));
    return container;
}

void AddCarViewController::carButtonWasSelected(UIButton& sender)
{
    // Touching the picture that is already selected is no change, so it does not start an edit.
    if (m_selectedCarBtn.get() == &sender)
        return;
    if (m_selectedCarBtn)
        m_selectedCarBtn->setSelected(false);
    sender.setSelected(true);
    // The callback hands over a plain reference. Taking the pointer from the button itself shares
    // the existing ownership; a new shared_ptr made from the address would delete the button a
    // second time.
    m_selectedCarBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    turnToEditing();
}

void AddCarViewController::selectPicture(int picture)
{
    // Selects by tag and clears every other button, so an unknown number leaves no picture
    // selected. Unlike a touch this does not turn to editing, which lets restoreStoredValues use
    // it while an edit is being cancelled.
    m_selectedCarBtn.reset();
    for (const auto& child : m_carContainerView->subviews()) {
        auto button = std::dynamic_pointer_cast<UIButton>(child);
        if (!button)
            continue;
        const bool selected = button->tag() == kPictureTagBase + picture;
        button->setSelected(selected);
        if (selected)
            m_selectedCarBtn = button;
    }
}

int AddCarViewController::reminderDays() const
{
    // The button's title is the one place that holds the chosen number of days until a save. Text
    // that does not start with a number would count as 0.
    return std::atoi(m_alarmNumberBtn->currentTitle().c_str());
}

void AddCarViewController::closeKeyboards()
{
    m_descriptionField->resignFirstResponder();
    m_licensePlates->resignFirstResponder();
}

// ---- Reminder picker -------------------------------------------------

void AddCarViewController::showCommonPickerView()
{
    closeKeyboards();
    auto picker = CommonPickerView::loadFromNib();
    picker->descriptionLabel()->setTitle("");
    picker->setCommonPickerViewDelegate(this);
    picker->setPickerDelegate(this);
    // The data source has to be in place before the reload, which needs the number of rows and
    // their titles from it.
    picker->pickerView()->setDataSource(this);
    picker->pickerView()->setTag(kPickerTag);
    picker->pickerView()->reloadAllComponents();
    picker->showOnView(view().get());
    // Row n stands for n days, so the number on the button is also the row to select.
    picker->pickerView()->selectRow(reminderDays(), 0, true);
    m_numberPicker = picker;
    // Opening the picker already counts as editing, even if it is then dismissed without a choice.
    turnToEditing();
}

void AddCarViewController::commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option)
{
    // Only option 1 takes over the selected row; any other way of closing leaves the number on the
    // button as it was.
    if (option == 1)
        m_alarmNumberBtn->setTitle(formatString("%d", pickerView.pickerView()->selectedRowInComponent(0)), UIControlStateNormal);
}

int AddCarViewController::numberOfComponentsInPickerView(UIPickerView&) { return 1; }

// Zero days is a choice too, so a maximum of 5 makes six rows, 0 to 5.
int AddCarViewController::pickerViewNumberOfRowsInComponent(UIPickerView&, int) { return kMaxReminderDays + 1; }

std::string AddCarViewController::pickerViewTitleForRowForComponent(UIPickerView&, int row, int)
{
    return formatString("%d 天", row);
}

// ---- Saving ------------------------------------------------------------

bool AddCarViewController::checkTrailNumber(std::string_view character)
{
    // The size is in bytes. Refusing anything but one byte also keeps front() from being called on
    // an empty view.
    if (character.size() != 1)
        return false;
    const char c = character.front();
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string AddCarViewController::entryProblem(const std::string& name, const std::string& plate)
{
    // The first failing check decides the message. This one must stay ahead of the last-character
    // check, where an empty plate would make size() - 1 wrap around.
    if (plate.empty() || name.empty())
        return "请填写您的车牌号和车辆名称";
    // Length is counted in UTF-16 units, not bytes: a common Chinese character counts as 1
    // although it takes three bytes in UTF-8. A plate may have up to 9 units and a name up to 15.
    if (utf16Length(plate) >= 10)
        return "您的车牌可能存在问题,请正确填写您的车牌号";
    if (utf16Length(name) >= 16)
        return "车辆名称字数不能超过15个!";
    // The last byte stands for the last character: every byte of a longer
    // UTF-8 character is above the ASCII range and fails the check.
    if (!checkTrailNumber(std::string_view(plate).substr(plate.size() - 1)))
        return "你的车牌号不正确，请输入正确的车牌号!";
    return {};
}

void AddCarViewController::confirmButtonWasTouchedUpInside(UIButton& sender)
{
    // The button is off while the save runs and on again afterwards, so that a refused save can be
    // tried once more.
    sender.setEnabled(false);
    saveCar();
    sender.setEnabled(true);
}

void AddCarViewController::saveCar()
{
    const std::string name = m_descriptionField->text();
    const std::string plate = m_licensePlates->text();
    if (auto problem = entryProblem(name, plate); !problem.empty()) {
        showAlert(problem);
        return;
    }
    // The edits go to a copy: a refused write leaves the shown car as it
    // was stored, so that cancel still puts the stored values back.
    auto edited = std::make_shared<CarInformation>(*m_car);
    // One new reminder replaces the whole list. Three days become 3 * 86400 / 60 = 4320 minutes,
    // which the editor turns back into 3 when it divides by the minutes of a day.
    edited->alarms = { PluginAlarm::alarmWithBeforeMinute(reminderDays() * 86400 / 60) };
    edited->description = name;
    edited->licensePlates = plate;
    // Picture 0 is stored when none is selected; otherwise the tag decides, so that 104 gives 4.
    edited->iconId = 0;
    edited->showInCalendar = m_viewInCalendar->isChecked();
    if (m_selectedCarBtn)
        edited->iconId = static_cast<std::int32_t>(m_selectedCarBtn->tag() - kPictureTagBase);

    auto plugin = TrailNumberLimitPlugin::defaultPlugin();
    // Noted before the write, so the choice of the analytics event below does not depend on what
    // the write leaves in carId.
    const bool stored = edited->carId != 0;
    if (!(stored ? plugin->updateCar(*edited) : plugin->appendCar(*edited))) {
        showAlert("车辆保存失败,请重试");
        return;
    }
    // From here on the edited copy is the stored car, and the reminders registered below are those
    // just saved.
    m_car = edited;
    if (!stored)
        Analytics::shared().event("AddPluginData", "北京限行");
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kUploadName);
    // Without an application delegate the reload is skipped; the car is stored all the same.
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
    m_car->registerAlarmInNewThread();
    back();
}

void AddCarViewController::showAlert(const std::string& message)
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    // The alert only informs and nothing depends on its answer, so it gets no delegate.
    m_shownAlert = UIAlertView::initWithTitle("注意", message, nullptr, "确定");
    m_shownAlert->show();
}

// ---- Deleting, cancelling, leaving --------------------------------------

void AddCarViewController::deleteButtonWasTouchedUpInside()
{
    // An earlier sheet is cut off first, so that a late answer to it cannot delete the car.
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    m_shownSheet = UIActionSheet::initWithTitle("确认删除此车信息？", this, "取消", "确定");
    m_shownSheet->setTag(kDeleteSheetTag);
    m_shownSheet->showInView(*view());
}

void AddCarViewController::actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex)
{
    // Both the tag and the index must match: any other answer, or another sheet, leaves the car
    // alone.
    if (actionSheet.tag() == kDeleteSheetTag && buttonIndex == 0)
        deleteCar();
}

void AddCarViewController::deleteCar()
{
    if (!TrailNumberLimitPlugin::defaultPlugin()->removeCar(*m_car)) {
        showAlert("车辆删除失败,请重试");
        return;
    }
    // Reached only after the car has been removed, so a failed delete keeps its reminders.
    PluginAlarmManager::unRegisterAlarmForCar(*m_car);
    // The server keeps the cars it was last sent: without an upload the
    // next download would bring the deleted car back.
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kUploadName);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
    back();
}

void AddCarViewController::cancelButtonWasTouchedUpInside()
{
    // A new car has no stored values to go back to, so cancel leaves the screen. Only an edit of a
    // stored car is undone in place, and the screen then returns to viewing.
    if (m_state != State::Editing) {
        back();
        return;
    }
    closeKeyboards();
    restoreStoredValues();
    setState(State::Viewing);
}

void AddCarViewController::restoreStoredValues()
{
    // Every control the user can change is filled from the stored car, which an unsaved edit has
    // not touched. The calendar box is left out because its footer is hidden.
    m_descriptionField->setText(m_car->description.value_or(""));
    m_licensePlates->setText(m_car->licensePlates.value_or(""));
    const int days = m_car->alarms.empty() ? 0 : m_car->alarms.front()->beforeMinutes / kMinutesPerDay;
    m_alarmNumberBtn->setTitle(formatString("%d", days), UIControlStateNormal);
    selectPicture(m_car->iconId);
}

void AddCarViewController::back()
{
    closeKeyboards();
    // Without a navigation controller the editor stays where it is, and only the keyboards close.
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Keyboard and fields -----------------------------------------------

bool AddCarViewController::textFieldShouldReturn(UITextField& textField)
{
    if (&textField == m_descriptionField.get()) {
        // The plate's row may lie under the keyboard: bring it up first.
        m_table->scrollToRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0), UITableViewScrollPosition::None, false);
        m_licensePlates->becomeFirstResponder();
    }
    else
        textField.resignFirstResponder();
    return true;
}

void AddCarViewController::textFieldDidBeginEditing(UITextField&) { turnToEditing(); }

void AddCarViewController::keyboardWasShown(const NSNotification& notification)
{
    // Without user info the keyboard counts as having no height and the table keeps its full 412
    // points. A keyboard 216 points high leaves 460 - 216 - 48 = 196.
    const CGRect end = notification.userInfo ? CGRectValue((*notification.userInfo)[UIKeyboardFrameEndUserInfoKey]) : CGRectZero;
    CGRect frame = m_table->frame();
    frame.size.height = kScreenHeight - end.size.height - frame.origin.y;
    m_table->setFrame(frame);
    // Only a field the keyboard covers moves, and only as far as it takes:
    // the field just clicked stays under the pointer. At once, not in a
    // slide: the shortened table lays out its rows on the next frame, and
    // a row it no longer shows is taken out of the window with the field
    // that was given the keys (the plate's row, tapped where it showed
    // under the keys' place), which would leave it without them.
    m_table->scrollEditingRowToVisible(false);
    turnToEditing();
}

void AddCarViewController::keyboardWasHidden()
{
    // Undoes the shortening done for the keyboard: the table reaches from its top to the bottom of
    // the screen again.
    CGRect frame = m_table->frame();
    frame.size.height = kScreenHeight - frame.origin.y;
    m_table->setFrame(frame);
}

// ---- Table -------------------------------------------------------------

int AddCarViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 4; }

CGFloat AddCarViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    // The first row is taller because it holds the block of pictures; the others hold a single
    // line.
    return indexPath.row == 0 ? 120 : 50;
}

CGFloat AddCarViewController::tableViewHeightForHeaderInSection(UITableView&, int) { return 30; }

CGFloat AddCarViewController::tableViewHeightForFooterInSection(UITableView&, int) { return 40; }

// There is one instance of each control, not one for each cell. Adding it to a cell takes it out
// of the view that held it before, so the typed text and the selection survive when the table
// makes or reuses cells.
std::shared_ptr<UITableViewCell> AddCarViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const int row = indexPath.row;
    auto cell = stripedRowCell(tableView, kCellIdentifier, row);
    auto content = cell->contentView();
    // Only the reminder row, which opens the picker, lights up when touched.
    cell->setSelectionStyle(row == 3 ? UITableViewCellSelectionStyle::Blue : UITableViewCellSelectionStyle::None);
    auto& text = cell->textLabel();
    text->setBackgroundColor(UIColor::clearColor());
    text->setFont(UIFont::boldSystemFontOfSize(16));
    text->setTextColor(textColour());
    switch (row) {
    case 0:
        // The caption is cleared explicitly, since a reused cell may still carry the text of
        // another row.
        text->setText("");
        content->addSubview(m_carContainerView);
        if (m_selectedCarBtn)
            m_selectedCarBtn->setSelected(true);
        break;
    case 1:
        text->setText("车辆名称");
        content->addSubview(m_descriptionField);
        break;
    case 2:
        text->setText("车辆牌照");
        content->addSubview(m_licensePlates);
        break;
    default:
        text->setText("提醒时间");
        content->addSubview(m_alarmNumberBtn);
        content->addSubview(m_alarmHintLabel);
        break;
    }
    return cell;
}

std::shared_ptr<UIView> AddCarViewController::tableViewViewForFooterInSection(UITableView&, int)
{
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 320, 50));
    auto label = std::make_shared<UILabel>(CGRectMake(160, 20, 150, 20));
    label->setText("显示在我的日历中");
    label->setTextColor(UIColor::whiteColor());
    label->setBackgroundColor(UIColor::clearColor());
    footer->addSubview(label);
    m_viewInCalendar->setCheckBoxPosition(CGPointMake(130, 17));
    // Each time the footer is built the box is set to the car's flag again, so a save passes that
    // flag on unchanged.
    m_viewInCalendar->setChecked(m_car->showInCalendar);
    footer->addSubview(m_viewInCalendar);
    // The flag is not the user's to change here: a stored car keeps its
    // value and a new car shows in the calendar.
    footer->setHidden(true);
    return footer;
}

void AddCarViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, true);
    switch (indexPath.row) {
    case 1:
        // The other field gives up the keyboard before this one takes it; the plate row below does
        // the same in reverse.
        if (m_licensePlates->isEditing())
            m_licensePlates->resignFirstResponder();
        m_descriptionField->becomeFirstResponder();
        break;
    case 2:
        if (m_descriptionField->isEditing())
            m_descriptionField->resignFirstResponder();
        m_licensePlates->becomeFirstResponder();
        break;
    case 3:
        // The whole row does what its number button does.
        showCommonPickerView();
        break;
    // Row 0 needs no action because the picture buttons handle their own touches.
    default:
        break;
    }
}

}
