/*
 * Shows the form for one person and writes it to the plug-in's database. Sex, sign and birth date
 * go into m_con as soon as they are changed, while the name and the calendar check box stay in
 * their controls until confirm() reads them. Each edit handler ends in toggleEditingMode(true),
 * which swaps the delete button for cancel and save. A successful save or delete posts an upload
 * message, marks the fortune pages for reloading, pops the screen and refreshes the app's plug-in
 * data, in that order.
 */
#include "plugins/constellation/ConstellationSettingViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/Analytics.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIScrollView.h"
#include "plugins/constellation/ConstellationHeader.h"
#include "plugins/constellation/ConstellationLuckToldReloading.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/StarSign.h"
#include "plugins/framework/PluginMessage.h"
#include "views/CalendarViewsAppDelegate.h"

namespace daymark {

namespace {

// Names the data in the upload message, the same for a save and a delete.
constexpr const char* kSettingUploadName = "Constellation";
// The scroll view and the content view both take this height, so the form exactly fills the space
// under the header.
constexpr CGFloat kContentHeight = ConstellationSettingViewController::kScreenHeight
    - ConstellationSettingViewController::kHeaderHeight;

// A chosen value on its white field and the save button's face: deep
// enough for 4.5:1 either way (a lighter teal read at under 3:1).
std::shared_ptr<UIColor> setColour()
{
    return rgb(47, 107, 128);
}

// A field not set yet: grey that still reads on white.
std::shared_ptr<UIColor> unsetColour()
{
    return rgb(118, 118, 118);
}

// The background is clear so that the page's picture shows behind the words. Callers that want
// another size replace the font afterwards.
std::shared_ptr<UILabel> label(const std::string& text, CGRect frame, std::shared_ptr<UIColor> colour)
{
    auto made = std::make_shared<UILabel>(frame);
    made->setText(text);
    made->setFont(UIFont::boldSystemFontOfSize(16));
    made->setTextColor(std::move(colour));
    made->setBackgroundColor(UIColor::clearColor());
    return made;
}

// Text on the light purple page: the chosen and captions in dark purple,
// the gender not chosen in grey; both reach 4.5:1 on the page.
std::shared_ptr<UIColor> constellationCaptionColour()
{
    return rgb(94, 63, 160);
}
std::shared_ptr<UIColor> constellationUnchosenColour()
{
    return rgb(100, 100, 110);
}

// The title is white in each of these buttons, so the background passed in has to be dark enough
// to read it on.
std::shared_ptr<UIButton> textButton(const std::string& title, CGRect frame, std::shared_ptr<UIColor> background)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    button->setBackgroundColor(std::move(background));
    button->layer().setCornerRadius(4);
    return button;
}

// A field's button: white, its text at the left.
std::shared_ptr<UIButton> fieldButton(CGRect frame)
{
    auto button = std::make_shared<UIButton>(frame);
    button->setBackgroundColor(UIColor::whiteColor());
    button->layer().setCornerRadius(4);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(16));
    button->setContentHorizontalAlignment(UIControlContentHorizontalAlignment::Left);
    button->setContentEdgeInsets(UIEdgeInsets { 0, 10, 0, 0 });
    return button;
}

// Sets only year, month and day and lets the current calendar turn them into a moment, so the
// result is a day in the user's own calendar settings.
NSDate localDate(int year, int month, int day)
{
    NSDateComponents parts;
    parts.year = year;
    parts.month = month;
    parts.day = day;
    return NSCalendar::currentCalendar().dateFromComponents(parts);
}

}

// The alert, sheet, chooser, picker, check box and text field can outlive the controller if
// someone else still holds them, and a callback would then reach a destroyed object. Each is
// therefore detached here. The chooser and the picker are held weakly, so lock() gives null once
// they have closed and gone.
ConstellationSettingViewController::~ConstellationSettingViewController()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    if (auto chooser = m_chooser.lock())
        chooser->setDelegate(nullptr);
    if (auto picker = m_picker.lock())
        picker->setDelegate(nullptr);
    if (m_showCheckBox)
        m_showCheckBox->setDelegate(nullptr);
    if (m_nickNameTextField)
        m_nickNameTextField->setDelegate(nullptr);
}

void ConstellationSettingViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<ConstellationSettingViewController>(); });
}

// Builds the views only; the content view is put into the scroll view later, in viewDidLoad. The
// header is added to the root last and so lies above the scroll view.
void ConstellationSettingViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, kScreenHeight));
    root->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_bg.jpg")));
    setView(root);
    m_scrollView = std::make_shared<UIScrollView>(CGRectMake(0, kHeaderHeight, 320, kContentHeight));
    root->addSubview(m_scrollView);
    m_contentView = std::make_shared<UIView>(CGRectMake(0, 0, 320, kContentHeight));
    buildForm();
    buildHeader(*root);
}

void ConstellationSettingViewController::buildHeader(UIView& root)
{
    auto header = ConstellationHeader::add(root, kHeaderHeight, "添加星座", this, [this] { back(); });
    m_headerVw = header.view;
    m_headerVw->setBackgroundColor(
        UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_header_bg.jpg")));
    m_titleLabel = header.titleLabel;
    m_backButton = header.backButton;
}

// Creates the controls as they look for a person with nothing filled in: male, no sign, no birth
// date. For a new person this look stays; for a stored one viewDidLoad runs the reload methods
// over it, so a default changed here must be changed in them as well.
void ConstellationSettingViewController::buildForm()
{
    UIView& content = *m_contentView;
    // The page's picture is light purple: captions in the plug-in's dark
    // purple, where white was meant for a dark picture.
    const auto captionColour = constellationCaptionColour();
    content.addSubview(label("称呼", CGRectMake(20, 20, 50, 34), captionColour));
    m_nickNameTextField = std::make_shared<UITextField>(CGRectMake(75, 20, 225, 34));
    m_nickNameTextField->setBackgroundColor(UIColor::whiteColor());
    m_nickNameTextField->layer().setCornerRadius(4);
    // Set as the buttons below it are: the same size of text and as far
    // in (a field centres its text on its height).
    m_nickNameTextField->setFont(UIFont::systemFontOfSize(16));
    m_nickNameTextField->setLeftView(std::make_shared<UIView>(CGRectMake(0, 0, 10, 34)));
    m_nickNameTextField->setLeftViewMode(UITextFieldViewMode::Always);
    m_nickNameTextField->setPlaceholder("称呼或姓名");
    content.addSubview(m_nickNameTextField);

    content.addSubview(label("性别", CGRectMake(20, 72, 50, 30), captionColour));
    m_maleLbl = label("男", CGRectMake(75, 72, 30, 30), constellationCaptionColour());
    m_sexSwitchBtn = std::make_shared<UIButton>(CGRectMake(105, 72, 60, 30));
    m_sexSwitchBtn->setImage(UIImage::imageNamed("constellation_sex_switch_left.png"), UIControlStateNormal);
    m_sexSwitchBtn->addTarget(
        this, [this](UIControl&) { toggleSex(); }, UIControlEventTouchUpInside);
    m_femaleLbl = label("女", CGRectMake(175, 72, 30, 30), constellationUnchosenColour());
    content.addSubview(m_maleLbl);
    content.addSubview(m_sexSwitchBtn);
    content.addSubview(m_femaleLbl);

    content.addSubview(label("星座", CGRectMake(20, 122, 50, 40), captionColour));
    m_constellationBtn = fieldButton(CGRectMake(75, 122, 225, 40));
    m_constellationBtn->setTitle("点击选择星座", UIControlStateNormal);
    m_constellationBtn->setTitleColor(unsetColour(), UIControlStateNormal);
    m_constellationBtn->addTarget(
        this, [this](UIControl&) { constellationBtnTapped(); }, UIControlEventTouchUpInside);
    content.addSubview(m_constellationBtn);

    content.addSubview(label("生日", CGRectMake(20, 180, 50, 40), captionColour));
    m_birthdayBtn = fieldButton(CGRectMake(75, 180, 125, 40));
    m_birthdayBtn->setTitle("未设置", UIControlStateNormal);
    m_birthdayBtn->setTitleColor(unsetColour(), UIControlStateNormal);
    m_birthdayBtn->addTarget(
        this, [this](UIControl&) { birthdayBtnTapped(); }, UIControlEventTouchUpInside);
    content.addSubview(m_birthdayBtn);
    m_birthdaySwitchBtn = std::make_shared<UIButton>(CGRectMake(206, 187, 104, 26));
    m_birthdaySwitchBtn->setImage(UIImage::imageNamed("constellation_switch_opened.png"), UIControlStateNormal);
    m_birthdaySwitchBtn->addTarget(
        this, [this](UIControl&) { toggleBirthday(); }, UIControlEventTouchUpInside);
    // The switch says what a tap does, on the side its knob leaves free:
    // without a birth date it opens the picker, with one it takes it away.
    m_birthdaySwitchLbl = label("", CGRectZero, UIColor::whiteColor());
    m_birthdaySwitchLbl->setFont(UIFont::boldSystemFontOfSize(14));
    m_birthdaySwitchLbl->setTextAlignment(UITextAlignment::Center);
    // Keeps the word from taking the touch, so that a tap on it still works the switch it lies on.
    m_birthdaySwitchLbl->setUserInteractionEnabled(false);
    m_birthdaySwitchBtn->addSubview(m_birthdaySwitchLbl);
    // False goes with the opened picture set above: no birth date yet, so a tap sets one.
    showBirthdaySwitchWord(false);
    content.addSubview(m_birthdaySwitchBtn);

    m_showCheckBox = std::make_shared<CustomCheckbox>(CGRectMake(75, 318, 20, 20),
        std::vector<std::shared_ptr<UIImage>> { UIImage::imageNamed("constellation_selected_button.png"),
            UIImage::imageNamed("constellation_unselected_button.png") });
    m_showCheckBox->setDelegate(this);
    content.addSubview(m_showCheckBox);
    auto showLabel = label("在日历上显示每日运势", CGRectMake(102, 314, 200, 28), constellationCaptionColour());
    showLabel->setFont(UIFont::systemFontOfSize(14));
    content.addSubview(showLabel);

    // This strip and the editing strip below share one frame. They never show together because
    // toggleEditingMode hides one whenever it shows the other.
    m_updateVw = std::make_shared<UIView>(CGRectMake(0, 356, 320, 50));
    m_removeButton = textButton("删除", CGRectMake(20, 5, 280, 40), rgb(200, 60, 60));
    m_removeButton->addTarget(
        this, [this](UIControl&) { remove(); }, UIControlEventTouchUpInside);
    m_updateVw->addSubview(m_removeButton);
    m_editingVw = std::make_shared<UIView>(CGRectMake(0, 356, 320, 50));
    m_cancelButton = textButton("取消", CGRectMake(20, 5, 130, 40), rgb(96, 110, 118));
    m_cancelButton->addTarget(
        this, [this](UIControl&) { cancel(); }, UIControlEventTouchUpInside);
    m_confirmButton = textButton("保存", CGRectMake(170, 5, 130, 40), setColour());
    m_confirmButton->addTarget(
        this, [this](UIControl&) { confirm(); }, UIControlEventTouchUpInside);
    m_editingVw->addSubview(m_cancelButton);
    m_editingVw->addSubview(m_confirmButton);
    content.addSubview(m_updateVw);
    content.addSubview(m_editingVw);
}

// Finishes the set-up and picks the mode. A person already in m_con fills the form and starts with
// the delete button showing; with none, a blank person is made and the form starts in editing mode
// with the calendar box ticked. After this m_con is not null, which the handlers and reload
// methods rely on, as they use it without a check.
void ConstellationSettingViewController::viewDidLoad()
{
    m_contentView->setBackgroundColor(UIColor::clearColor());
    m_scrollView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("constellation_bg.jpg")));
    m_scrollView->addSubview(m_contentView);
    // The content is as large as the scroll view itself, so there is nothing to scroll to; the
    // vertical bounce set next still lets the page be dragged and spring back.
    m_scrollView->setContentSize(m_scrollView->frame().size);
    m_scrollView->setAlwaysBounceVertical(true);
    m_scrollView->setScrollEnabled(true);

    m_nickNameTextField->returnKeyType = UIReturnKeyType::Done;
    m_nickNameTextField->setDelegate(this);
    // Typing is noticed through this notification and not through the field's delegate. The
    // closure holds a bare this, so the observer has to be removed before the controller goes,
    // which the destructor does.
    NSNotificationCenter::defaultCenter().addObserver(this, UITextFieldTextDidChangeNotification,
        [this](const NSNotification&) { nickNameTextFieldValueChanged(); });

    if (m_con) {
        m_titleLabel->setText(formatString("%@的星座", m_con->name.value_or("")));
        toggleEditingMode(false);
        m_nickNameTextField->setText(m_con->name.value_or(""));
        reloadSexSwitchUI();
        reloadConstellationBtnTitle();
        reloadBirthdayBtnTitle();
        reloadBirthdaySwitchUI();
        m_showCheckBox->setInitChecked(m_con->show);
    } else {
        m_con = std::make_shared<Constellation>();
        toggleEditingMode(true);
        m_showCheckBox->setInitChecked(true);
    }
}

// viewDidLoad registers the observer each time it runs; without the removal here, unloading and
// loading the view again would leave two.
void ConstellationSettingViewController::viewDidUnload()
{
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Exactly one of the two strips is visible after this call. Repeating it with the same value
// changes nothing, so edit handlers call it without looking at the current mode.
void ConstellationSettingViewController::toggleEditingMode(bool editing)
{
    m_editingMode = editing;
    m_updateVw->setHidden(editing);
    m_editingVw->setHidden(!editing);
}

// 0 stands for male and any other value for female. The switch picture and both label colours are
// set together, so that they can't show different answers.
void ConstellationSettingViewController::reloadSexSwitchUI()
{
    const bool female = m_con->sex != 0;
    m_sexSwitchBtn->setImage(
        UIImage::imageNamed(female ? "constellation_sex_switch_right.png" : "constellation_sex_switch_left.png"),
        UIControlStateNormal);
    m_femaleLbl->setTextColor(female ? constellationCaptionColour() : constellationUnchosenColour());
    m_maleLbl->setTextColor(female ? constellationUnchosenColour() : constellationCaptionColour());
}

// A key that the sign table doesn't know is treated like no key: the button falls back to the
// prompt in grey.
void ConstellationSettingViewController::reloadConstellationBtnTitle()
{
    const StarSign* sign = m_con->xingzuo ? StarSign::withKey(*m_con->xingzuo) : nullptr;
    m_constellationBtn->setTitle(sign ? sign->name : "点击选择星座", UIControlStateNormal);
    m_constellationBtn->setTitleColor(sign ? setColour() : unsetColour(), UIControlStateNormal);
}

// An absent birth date and an empty text both count as not set. reloadBirthdaySwitchUI uses the
// same test, and the two must stay alike or the field and its switch would disagree.
void ConstellationSettingViewController::reloadBirthdayBtnTitle()
{
    const bool set = m_con->birthday && !m_con->birthday->empty();
    m_birthdayBtn->setTitle(set ? *m_con->birthday : "未设置", UIControlStateNormal);
    m_birthdayBtn->setTitleColor(set ? setColour() : unsetColour(), UIControlStateNormal);
}

void ConstellationSettingViewController::reloadBirthdaySwitchUI()
{
    const bool set = m_con->birthday && !m_con->birthday->empty();
    m_birthdaySwitchBtn->setImage(
        UIImage::imageNamed(set ? "constellation_switch_closed.png" : "constellation_switch_opened.png"),
        UIControlStateNormal);
    showBirthdaySwitchWord(set);
}

void ConstellationSettingViewController::showBirthdaySwitchWord(bool birthdaySet)
{
    // The opened switch's knob is on the right, the closed one's on the left.
    constexpr CGFloat kKnob = 26;
    // The switch is 104 wide and the knob takes 26, which leaves 78 for the word. With a birth
    // date it spans 26 to 104, without one 0 to 78.
    const CGRect bounds = m_birthdaySwitchBtn->bounds();
    m_birthdaySwitchLbl->setFrame(CGRectMake(birthdaySet ? kKnob : 0, 0, bounds.size.width - kKnob, bounds.size.height));
    m_birthdaySwitchLbl->setText(birthdaySet ? "清除" : "设置");
    m_birthdaySwitchLbl->setTextColor(birthdaySet ? constellationUnchosenColour() : UIColor::whiteColor());
}

// Called before a sheet-like view opens or a switch changes, so that the keyboard doesn't stay up
// over what comes next.
void ConstellationSettingViewController::hideKeyboard()
{
    m_nickNameTextField->resignFirstResponder();
}

void ConstellationSettingViewController::toggleSex()
{
    hideKeyboard();
    // Any value other than 0 goes back to 0, so after a tap the field holds only 0 or 1.
    m_con->sex = m_con->sex == 0 ? 1 : 0;
    reloadSexSwitchUI();
    toggleEditingMode(true);
}

// The chooser comes from loadFromNib at alpha 0, so it has to be in the view before the fade
// raises it to 1. The view hierarchy owns it; m_chooser is a weak reference that serves only to
// detach the delegate in the destructor.
void ConstellationSettingViewController::constellationBtnTapped()
{
    hideKeyboard();
    auto chooser = ConstellationSelectView::loadFromNib(view()->bounds());
    chooser->customInit();
    chooser->setDelegate(this);
    view()->addSubview(chooser);
    m_chooser = chooser;
    UIView::animateWithDuration(ConstellationSelectView::kFadeDuration, [chooser] { chooser->setAlpha(1); });
}

// Takes the sign chosen in the chooser, whose button tags are indexes of the sign table. An index
// outside the table changes nothing. The chooser closes itself after this call.
void ConstellationSettingViewController::didSelectConstellationAtIndex(int index)
{
    const StarSign* sign = StarSign::atIndex(index);
    if (!sign)
        return;
    m_con->xingzuo = std::string(sign->key);
    reloadConstellationBtnTitle();
    // A birth date of another sign moves to the same year's first day of
    // the chosen one, so that the two never disagree.
    if (m_con->birthday && m_con->birthday->size() >= 5
        && Constellation::getConstellationFromDateStr(*m_con->birthday) != std::optional<std::string>(sign->key)) {
        // The first five characters are the year and its dash: 1990-05-10 keeps "1990-", and a
        // first day of 03-21 makes it 1990-03-21. The size check above makes sure they are there.
        // The switch needs no reload, since a birth date is still set.
        m_con->birthday = m_con->birthday->substr(0, 5) + sign->firstDayText();
        reloadBirthdayBtnTitle();
    }
    toggleEditingMode(true);
}

void ConstellationSettingViewController::birthdayBtnTapped()
{
    hideKeyboard();
    showDatePicker();
}

// Opens the picker over the page and returns at once. Nothing in m_con changes until the user
// confirms, which arrives in confirmDatePicker.
void ConstellationSettingViewController::showDatePicker()
{
    auto picker = TimePickerView::loadFromNib(view()->bounds());
    picker->setDelegate(this);
    picker->setType(0);
    picker->customInit();
    // The picker opens on the birth date if its text can be read, else on the chosen sign's first
    // day in the current year, else on today. With a sign that starts on 21 March and no birth
    // date, it opens on 21 March of this year.
    NSDate start = NSDate::date();
    const std::optional<NSDate> born = m_con->birthday ? dateFromFullStyleDateStr(*m_con->birthday) : std::nullopt;
    const StarSign* sign = m_con->xingzuo ? StarSign::withKey(*m_con->xingzuo) : nullptr;
    if (born)
        start = *born;
    else if (sign)
        start = localDate(dateInformation(start).year, sign->firstMonth, sign->firstDay);
    picker->datePicker()->setDate(start);
    view()->addSubview(picker);
    m_picker = picker;
    picker->animationShowPicker();
}

// Here the date decides the sign, the other way round from didSelectConstellationAtIndex: a sign
// chosen before is replaced by the one the picked day falls in. Both directions together keep sign
// and birth date in step. The date is stored as text with dashes, and the year prefix taken in the
// other method depends on that form.
void ConstellationSettingViewController::confirmDatePicker(TimePickerView& picker)
{
    const NSDate picked = picker.datePicker()->date();
    m_con->xingzuo = Constellation::getConstellationFromDate(picked);
    m_con->birthday = fullStyleDateWithSep(picked, "-");
    reloadConstellationBtnTitle();
    reloadBirthdayBtnTitle();
    reloadBirthdaySwitchUI();
    picker.cancel();
    toggleEditingMode(true);
}

// With a birth date set, a tap removes it and leaves the sign as it is. Without one it only opens
// the picker, so the switch still reads as unset afterwards and changes when a date is confirmed.
void ConstellationSettingViewController::toggleBirthday()
{
    hideKeyboard();
    if (m_con->birthday && !m_con->birthday->empty()) {
        m_con->birthday.reset();
        reloadBirthdayBtnTitle();
    } else {
        showDatePicker();
    }
    reloadBirthdaySwitchUI();
    toggleEditingMode(true);
}

// Changes the check box alone. Its state is copied to m_con->show in confirm(), so until then the
// person keeps the old setting.
void ConstellationSettingViewController::toggleShowInCalendar()
{
    m_showCheckBox->setChecked(!m_showCheckBox->checked());
}

void ConstellationSettingViewController::checkboxValueChanged(CustomCheckbox&)
{
    toggleEditingMode(true);
}

bool ConstellationSettingViewController::textFieldShouldReturn(UITextField& textField)
{
    textField.resignFirstResponder();
    return true;
}

void ConstellationSettingViewController::nickNameTextFieldValueChanged()
{
    toggleEditingMode(true);
}

// Lets go of an earlier alert before replacing it. The alert gets no delegate, because its single
// button asks for nothing beyond closing it.
void ConstellationSettingViewController::showAlert(const std::string& title, const std::string& message)
{
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle(title, message, nullptr, "确定");
    m_shownAlert->show();
}

// Checks the name first and then the sign, and shows one message at a time. Both checks come
// before the name, user id and calendar setting are written to m_con, so a refused save leaves
// those three alone.
void ConstellationSettingViewController::confirm()
{
    const std::string name = m_nickNameTextField->text();
    if (name.empty()) {
        showAlert("提示", "请输入称呼或姓名");
        return;
    }
    if (!m_con->xingzuo || m_con->xingzuo->empty()) {
        showAlert("提示", "请选择星座");
        return;
    }
    m_con->name = name;
    // Read afresh at each save, so the person is stored under the id held in the defaults at that
    // moment. integerForKey gives 0 when no id is kept there.
    m_con->userId = static_cast<std::uint64_t>(NSUserDefaults::standardUserDefaults().integerForKey("userid"));
    m_con->show = m_showCheckBox->checked();
    if (!storePerson()) {
        // The editor stays with the edits, so that the user can try again.
        showAlert("注意", "星座保存失败,请重试");
        return;
    }
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kSettingUploadName);
    leaveAfterStoreChange();
}

// An ID below 1 means the person is not in the database yet and is created; otherwise the existing
// record is updated. The result is false when the database refuses, and confirm() then keeps the
// screen open.
bool ConstellationSettingViewController::storePerson()
{
    auto& manager = PluginDataManager::defaultManager();
    const NSDate now = NSDate::date();
    if (m_con->ID < 1) {
        // Filled only where empty, so a second try after a failed create keeps the times of the
        // first. An update, by contrast, takes a new modified time at each try.
        if (!m_con->created)
            m_con->created = now;
        if (!m_con->modified)
            m_con->modified = now;
        if (!manager.createConstellation(*m_con))
            return false;
        // Counted only once the create has succeeded, and not for updates, so a retry doesn't
        // count a person twice.
        Analytics::shared().event("AddPluginData", "每日星运");
        return true;
    }
    m_con->modified = now;
    return manager.updateConstellation(*m_con);
}

void ConstellationSettingViewController::leaveAfterStoreChange()
{
    // The flag has to be set before the pop: the pages are found through this screen's navigation
    // controller, which it may no longer have afterwards. Popping can also release this
    // controller, so the steps after it use no members.
    shouldReloadLuckToldView();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
    if (auto* app = currentCalendarViewsAppDelegate())
        app->reloadAllPluginsDataOnViews();
}

// Marks the first screen in the stack that offers the reloading interface and stops there. Asking
// for the interface keeps this screen independent of the pages' own class. With no such screen, or
// no navigation controller, nothing happens.
void ConstellationSettingViewController::shouldReloadLuckToldView()
{
    auto* navigation = navigationController();
    if (!navigation)
        return;
    for (const auto& screen : navigation->viewControllers()) {
        if (auto* pages = dynamic_cast<ConstellationLuckToldReloading*>(screen.get())) {
            pages->setShouldReload(true);
            return;
        }
    }
}

// Only asks; the deletion follows in actionSheetClickedButtonAtIndex. An earlier sheet is detached
// first, so that a late answer to it can't delete anything.
void ConstellationSettingViewController::remove()
{
    if (m_shownSheet)
        m_shownSheet->setDelegate(nullptr);
    m_shownSheet = UIActionSheet::initWithTitle("确认删除此星座信息？", this, "取消", "确定");
    m_shownSheet->showInView(*view());
}

// Button 0 is the one that deletes, and any other index leaves the person and the screen as they
// were.
void ConstellationSettingViewController::actionSheetClickedButtonAtIndex(UIActionSheet&, int buttonIndex)
{
    if (buttonIndex != 0)
        return;
    // A person never stored has nothing to delete or upload.
    if (m_con->ID < 1) {
        if (auto* navigation = navigationController())
            navigation->popViewControllerAnimated(true);
        return;
    }
    // On failure neither the upload nor the reload takes place, and the screen stays so that the
    // user can try again.
    if (!PluginDataManager::defaultManager().deleteConstellation(*m_con)) {
        showAlert("注意", "星座删除失败,请重试");
        return;
    }
    // The server keeps the people it was last sent: without an upload the
    // next download would bring the deleted person back.
    PluginNotificationCenter::defaltCenter().postPluginUploadDataMessage(kSettingUploadName);
    leaveAfterStoreChange();
}

void ConstellationSettingViewController::cancel()
{
    back();
}

// The header's back button and the cancel button both end here. No upload is posted and no reload
// is asked for, unlike in leaveAfterStoreChange.
void ConstellationSettingViewController::back()
{
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
