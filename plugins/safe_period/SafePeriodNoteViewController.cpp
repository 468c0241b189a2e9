/*
 * Builds the daily-note form in code, fills it from the held note, and on confirm writes the form
 * back into that note and saves it. While the screen is open the widgets are the working state:
 * the pickers write into the value labels, the boxes and faces keep their own state, and confirm
 * reads them all in one go. Leaving by cancel therefore leaves the note as it was. loadView has to
 * run before viewDidLoad, and a note set from outside has to be in place before both. The screen
 * hands itself out as a delegate to its controls, and the destructor takes those links back.
 */
#include "plugins/safe_period/SafePeriodNoteViewController.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/framework/PluginManager.h"
#include "plugins/safe_period/FaceMoodView.h"
#include "plugins/safe_period/SafePeriodLengthPickers.h"
#include "plugins/safe_period/SafePeriodRecentAverages.h"
#include "shell/NavHeaderView.h"

#include <cmath>
#include <cstdlib>

namespace daymark {

namespace {

// The plug-in's pink and blue, as deep as a 4.5:1 contrast needs on the
// pale pink page and the white boxes.
std::shared_ptr<UIColor> captionColor() { return SafePeriodLengthPickers::captionColor(); }
std::shared_ptr<UIColor> valueColor() { return rgb(64, 109, 140); }

std::string shortest(double value) { return formatString("%g", value); }

// Reads a value label back into a number, which lets the label text be the store of the value.
// strtod gives 0 for a text that does not start with a number.
double numberOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The number that row 0 of the whole-number wheel stands for. A tag other than the temperature one
// gets the weight base, so a caller that must refuse foreign tags has to check first.
int baseOf(int tag) { return tag == SafePeriodNoteViewController::kTemperatureTag ? SafePeriodNoteViewController::kTemperatureBase : SafePeriodNoteViewController::kWeightBase; }

struct Face {
    std::shared_ptr<FaceMoodView> SafePeriodNoteViewController::*field;
    const char* code;
};

}

// Starts with a note of its own, so an opener may set none. viewDidLoad and confirm rely on the
// pointer not being null.
SafePeriodNoteViewController::SafePeriodNoteViewController()
    : m_spNote(std::make_shared<SafePeriodNote>())
{
}

// The controls are shared objects that may outlive the screen and were given a plain pointer to
// it, so each link is cut here. The null checks cover a screen destroyed before its view was
// loaded or before a picker was opened.
SafePeriodNoteViewController::~SafePeriodNoteViewController()
{
    // The keyboard-hidden observer captures this as a raw pointer, so it must be gone before the
    // object is.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_noteTextView)
        m_noteTextView->setDelegate(nullptr);
    for (const auto& checkbox : { m_mestrualPeriodStartCheckbox, m_mestrualPeriodEndCheckbox, m_hadMLCheckbox }) {
        if (checkbox)
            checkbox->setCheckboxDelegate(nullptr);
    }
    // A picker points back here three times: as its own delegate, as the picker delegate and as
    // the data source of its inner wheel view. All three have to be cleared.
    if (m_valuePicker) {
        m_valuePicker->setCommonPickerViewDelegate(nullptr);
        m_valuePicker->setPickerDelegate(nullptr);
        m_valuePicker->pickerView()->setDataSource(nullptr);
    }
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
}

void SafePeriodNoteViewController::registerScreen()
{
    // The factory uses make_shared because loadView calls weak_from_this, which gives an empty
    // pointer for an object no shared_ptr owns; the buttons would then do nothing.
    ViewControllerRegistry::shared().registerClass(kClassName, [] { return std::make_shared<SafePeriodNoteViewController>(); });
}

void SafePeriodNoteViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    setView(root);
    // This view carries the whole form and is the one moved for the keyboard. The header is added
    // to the root instead, so it stays in place.
    m_bgView = std::make_shared<UIView>(kFormFrame);
    m_bgView->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_bgView);
    m_contentView = std::make_shared<UIView>(CGRectMake(10, 0, 300, 392));
    m_bgView->addSubview(m_contentView);
    // The form comes before the tap handlers below, which need its temperature and weight buttons
    // to exist.
    buildForm(*m_contentView);

    // Above the form, which slides under it while the text is edited.
    m_headerVw = std::make_shared<NavHeaderView>();
    root->addSubview(m_headerVw);
    m_headerVw->titleLbl()->setText("每日记录");
    m_headerVw->setBSaveCancelModel(true);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Ties a button to a member function through a weak pointer, so a handler does not keep the
    // screen alive. The locked pointer holds the screen until the action returns, even when that
    // action pops it from the navigation stack.
    auto on = [this, weak](UIControl& control, void (SafePeriodNoteViewController::*action)()) {
        control.addTarget(this, [weak, action](UIControl&) {
            if (auto screen = std::static_pointer_cast<SafePeriodNoteViewController>(weak.lock()))
                ((*screen).*action)();
        }, UIControlEventTouchUpInside);
    };
    on(*m_headerVw->backBtn(), &SafePeriodNoteViewController::cancel);
    on(*m_headerVw->confirmBtn(), &SafePeriodNoteViewController::confirm);
    on(*m_temperatureButton, &SafePeriodNoteViewController::setTemperature);
    on(*m_weightButton, &SafePeriodNoteViewController::setWeight);
}

// Lays the form out at fixed frames inside the 300-point content view. The order of adding matters
// where frames overlap, as with the value labels and their buttons.
void SafePeriodNoteViewController::buildForm(UIView& form)
{
    // Each caption is also collected in m_captions, since its colour is set later, in viewDidLoad.
    auto caption = [&](const CGRect& frame, const std::string& text) {
        auto label = std::make_shared<UILabel>(frame);
        label->setText(text);
        label->setFont(UIFont::systemFontOfSize(16));
        label->setBackgroundColor(UIColor::clearColor());
        form.addSubview(label);
        m_captions.push_back(label);
        return label;
    };
    auto checkbox = [&](CGPoint origin) {
        auto box = std::make_shared<UICheckBox>(origin);
        form.addSubview(box);
        return box;
    };
    auto valueLabel = [&](const CGRect& frame) {
        auto label = std::make_shared<UILabel>(frame);
        label->setFont(UIFont::boldSystemFontOfSize(20));
        label->setTextAlignment(UITextAlignment::Center);
        label->setBackgroundColor(UIColor::whiteColor());
        form.addSubview(label);
        return label;
    };
    // A clear button with the same frame as a value label: the label shows the value, the button
    // takes the tap. It is added after the label so that it lies on top.
    auto cover = [&](const CGRect& frame) {
        auto button = std::make_shared<UIButton>(frame);
        button->setBackgroundColor(UIColor::clearColor());
        form.addSubview(button);
        return button;
    };

    m_dateLabel = std::make_shared<UILabel>(CGRectMake(14, 8, 272, 26));
    m_dateLabel->setFont(UIFont::boldSystemFontOfSize(17));
    m_dateLabel->setTextColor(captionColor());
    m_dateLabel->setBackgroundColor(UIColor::clearColor());
    // The date is read once, while the form is built. A note without a time gives an empty line.
    m_dateLabel->setText(m_spNote && m_spNote->time ? dateStringWithFormat(*m_spNote->time, "yyyy年MM月dd日 EEEE") : "");
    form.addSubview(m_dateLabel);

    m_mestrualPeriodStartCheckbox = checkbox(CGPointMake(14, 46));
    caption(CGRectMake(44, 44, 100, 26), "月经开始");
    m_mestrualPeriodEndCheckbox = checkbox(CGPointMake(154, 46));
    caption(CGRectMake(184, 44, 100, 26), "月经结束");

    caption(CGRectMake(14, 86, 60, 30), "体温");
    m_temperatureValueLabel = valueLabel(CGRectMake(80, 86, 120, 30));
    caption(CGRectMake(208, 86, 40, 30), "℃");
    m_temperatureButton = cover(CGRectMake(80, 86, 120, 30));

    caption(CGRectMake(14, 128, 60, 30), "体重");
    m_weightValueLabel = valueLabel(CGRectMake(80, 128, 120, 30));
    caption(CGRectMake(208, 128, 50, 30), "公斤");
    m_weightButton = cover(CGRectMake(80, 128, 120, 30));

    caption(CGRectMake(14, 184, 60, 30), "心情");
    m_peaceMood = std::make_shared<FaceMoodView>(CGRectMake(66, 170, 54, 56), "sp_face_peace", "平静");
    m_sadMood = std::make_shared<FaceMoodView>(CGRectMake(122, 170, 54, 56), "sp_face_sad", "伤心");
    m_excitedMood = std::make_shared<FaceMoodView>(CGRectMake(178, 170, 54, 56), "sp_face_excited", "兴奋");
    m_carkMood = std::make_shared<FaceMoodView>(CGRectMake(234, 170, 54, 56), "sp_face_cark", "烦恼");
    for (const auto& face : { m_peaceMood, m_sadMood, m_excitedMood, m_carkMood })
        form.addSubview(face);

    m_hadMLCheckbox = checkbox(CGPointMake(14, 240));
    caption(CGRectMake(44, 238, 120, 26), "今天爱爱了");

    caption(CGRectMake(14, 272, 120, 26), "备注");
    m_noteTextView = std::make_shared<UITextView>(CGRectMake(14, 300, 272, 84));
    m_noteTextView->setFont(UIFont::systemFontOfSize(15));
    m_noteTextView->setBackgroundColor(UIColor::whiteColor());
    form.addSubview(m_noteTextView);
}

void SafePeriodNoteViewController::viewDidLoad()
{
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(rgb(254, 238, 238));
    m_contentView->setBackgroundColor(UIColor::colorWithPatternImage(UIImage::imageNamed("sp_tie_bg_center.png")));
    for (const auto& label : m_captions)
        label->setTextColor(captionColor());
    m_temperatureValueLabel->setTextColor(valueColor());
    m_weightValueLabel->setTextColor(valueColor());
    m_noteTextView->setTextColor(valueColor());
    m_noteTextView->setDelegate(this);

    for (const auto& box : { m_mestrualPeriodStartCheckbox, m_mestrualPeriodEndCheckbox, m_hadMLCheckbox }) {
        box->setCheckedImage(UIImage::imageNamed("sp_checkbox_checked.png"));
        box->setUnCheckedImage(UIImage::imageNamed("sp_checkbox_unchecked.png"));
        box->setCheckboxDelegate(this);
    }

    // The label texts set here are also where the pickers start and what confirm saves if no
    // picker is used.
    m_temperatureValueLabel->setText(shortest(m_spNote->temperature));
    m_weightValueLabel->setText(shortest(m_spNote->weight));
    m_hadMLCheckbox->setChecked(m_spNote->hadML);
    // The tag is a set of bits: 2 & 1 is 0 and 2 & 2 is 2, so a tag of 2 checks the end box alone,
    // and 3 checks both.
    m_mestrualPeriodStartCheckbox->setChecked(m_spNote->tag & SafePeriodMarks::kStart);
    m_mestrualPeriodEndCheckbox->setChecked(m_spNote->tag & SafePeriodMarks::kEnd);
    m_noteTextView->setText(m_spNote->note.value_or(""));

    for (const auto& face : { m_peaceMood, m_sadMood, m_excitedMood, m_carkMood }) {
        // Muted beside the chosen mood's caption colour, yet readable.
        face->moodLabel()->setTextColor(rgb(154, 91, 103));
        face->moodLabel()->setHighlightedTextColor(captionColor());
    }
    const std::pair<const char*, FaceMoodView*> codes[] = {
        { "s", m_sadMood.get() }, { "p", m_peaceMood.get() }, { "e", m_excitedMood.get() }, { "c", m_carkMood.get() } };
    // A mood such as "p:c" splits into "p" and "c" and highlights the peace and cark faces. A part
    // that matches no code, including the empty text of a note without a mood, highlights none.
    for (const auto& part : componentsSeparatedByString(m_spNote->mood.value_or(""), ":")) {
        for (const auto& [code, face] : codes) {
            if (part == code)
                face->setHighlighted(true);
        }
    }

    auto& center = NSNotificationCenter::defaultCenter();
    // Does nothing on purpose: the form is lifted when editing begins, not when the keyboard has
    // appeared.
    center.addObserver(this, UIKeyboardDidShowNotification, [](const NSNotification&) { });
    center.addObserver(this, UIKeyboardDidHideNotification, [this](const NSNotification&) { keyboardWasHidden(); });
}

bool SafePeriodNoteViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

// ---- Pickers -----------------------------------------------------------------

void SafePeriodNoteViewController::setTemperature() { openValuePicker(kTemperatureTag); }

void SafePeriodNoteViewController::setWeight() { openValuePicker(kWeightTag); }

// Opens a fresh picker for the value of that tag. The callbacks further down read the tag from the
// inner wheel view to choose the range, the base and the label to fill.
void SafePeriodNoteViewController::openValuePicker(int tag)
{
    // The previous picker may still be on the screen or held elsewhere. Cutting its links stops it
    // from reporting into this form after a new one has replaced it.
    if (m_valuePicker) {
        m_valuePicker->setCommonPickerViewDelegate(nullptr);
        m_valuePicker->setPickerDelegate(nullptr);
        m_valuePicker->pickerView()->setDataSource(nullptr);
    }
    const bool temperature = tag == kTemperatureTag;
    auto picker = CommonPickerView::loadFromNib();
    picker->setCommonPickerViewDelegate(this);
    picker->setPickerDelegate(this);
    picker->pickerView()->setDataSource(this);
    // The tag must be set before the reload, because the row counts and titles depend on it; a
    // wheel with an unknown tag gets no rows.
    picker->pickerView()->setTag(tag);
    picker->setTag(temperature ? kTemperaturePickerTag : kWeightPickerTag);
    picker->pickerView()->reloadAllComponents();
    picker->showOnView(view().get());
    picker->descriptionLabel()->setTitle(temperature ? "设置体温" : "设置体重");
    m_valuePicker = picker;

    // Tenths counted whole, so that 63.7 is never read as 63.69.
    const double shown = numberOf((temperature ? m_temperatureValueLabel : m_weightValueLabel)->text());
    // A label of "36.5" gives 365 tenths: the whole wheel goes to row 36 - 35 = 1 and the tenths
    // wheel to row 5. A weight of "52.3" gives rows 52 - 20 = 32 and 3.
    const long tenths = std::lround(shown * 10);
    picker->pickerView()->selectRow(static_cast<int>(tenths / 10 - baseOf(tag)), 0, true);
    picker->pickerView()->selectRow(static_cast<int>(tenths % 10), 1, true);
}

int SafePeriodNoteViewController::pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component)
{
    const int tag = pickerView.tag();
    if (tag != kTemperatureTag && tag != kWeightTag)
        return 0;
    if (component == 1)
        return 10;
    // Nine rows from 35 cover 35 to 43 and eighty rows from 20 cover 20 to 99, so with the tenths
    // the highest values are 43.9 and 99.9. A changed base moves these upper ends too.
    return tag == kTemperatureTag ? 9 : 80;
}

std::string SafePeriodNoteViewController::pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component)
{
    // The tenths wheel shows the bare row number; the whole wheel adds the base, so temperature
    // row 1 reads "36".
    return formatString("%d", component == 0 ? baseOf(pickerView.tag()) + row : row);
}

void SafePeriodNoteViewController::commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option)
{
    // Cleared before anything else, so that this picker has no link left through which to report a
    // second time.
    pickerView.setCommonPickerViewDelegate(nullptr);
    const int tag = pickerView.pickerView()->tag();
    // Option 1 is the confirmation. With another option, or a wheel that is not one of the two,
    // the label keeps its old value.
    if (option != 1 || (tag != kTemperatureTag && tag != kWeightTag))
        return;
    const int whole = pickerView.pickerView()->selectedRowInComponent(0);
    const int tenth = pickerView.pickerView()->selectedRowInComponent(1);
    // A negative row means that a wheel has no selection, which would give a value below the
    // range.
    if (whole < 0 || tenth < 0)
        return;
    // Temperature rows 1 and 5 give 35 + 1 + 0.5 = 36.5. The divisor is 10.0 because an integer
    // division would lose the tenth. The result goes to the label; the note waits for confirm.
    const double value = baseOf(tag) + whole + tenth / 10.0;
    (tag == kTemperatureTag ? m_temperatureValueLabel : m_weightValueLabel)->setText(shortest(value));
}

// ---- Marks, faces and text ---------------------------------------------------

void SafePeriodNoteViewController::setTagMestrualStart()
{
    // The start and end marks are independent, so one note can carry both.
    m_mestrualPeriodStartCheckbox->setChecked(!m_mestrualPeriodStartCheckbox->isChecked());
}

void SafePeriodNoteViewController::setTagMestrualEnd()
{
    m_mestrualPeriodEndCheckbox->setChecked(!m_mestrualPeriodEndCheckbox->isChecked());
}

void SafePeriodNoteViewController::setHadML() { m_hadMLCheckbox->setChecked(!m_hadMLCheckbox->isChecked()); }

std::string SafePeriodNoteViewController::moodString() const
{
    std::string mood;
    const std::pair<const char*, const FaceMoodView*> order[] = {
        { "p", m_peaceMood.get() }, { "s", m_sadMood.get() }, { "e", m_excitedMood.get() }, { "c", m_carkMood.get() } };
    for (const auto& [code, face] : order) {
        if (!face->isSelected())
            continue;
        // The separator goes in front of each code but the first: peace and excited give "p:e".
        // With no face selected the result is empty, which viewDidLoad reads the same way as a
        // missing mood.
        if (!mood.empty())
            mood += ":";
        mood += code;
    }
    return mood;
}

// Lifts the form clear of the keyboard; keyboardWasHidden is the counterpart that lowers it again.
void SafePeriodNoteViewController::textViewDidBeginEditing(UITextView& textView)
{
    if (&textView == m_noteTextView.get())
        m_bgView->setFrame(kLiftedFormFrame);
}

// Runs from the keyboard notification, so the form comes down however the keyboard was closed.
void SafePeriodNoteViewController::keyboardWasHidden() { m_bgView->setFrame(kFormFrame); }

// The null check lets back be called before the view is loaded.
void SafePeriodNoteViewController::hideKeyboard()
{
    if (m_noteTextView && m_noteTextView->isFirstResponder())
        m_noteTextView->resignFirstResponder();
}

void SafePeriodNoteViewController::touchesBegan(const UITouchSet&, UIEvent*) { hideKeyboard(); }

// ---- Confirming and leaving --------------------------------------------------

void SafePeriodNoteViewController::showAlert(const std::string& message)
{
    // One alert is kept, the latest. The older one is detached before its pointer is replaced.
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
    m_shownAlert = UIAlertView::initWithTitle("提醒", message, nullptr, "确定");
    m_shownAlert->show();
}

// Checks, copies, saves, then leaves. The length check stands before the first write, so a text
// that is too long leaves the note unchanged.
void SafePeriodNoteViewController::confirm()
{
    const std::string text = m_noteTextView->text();
    // The length is counted in UTF-16 units, so an emoji that needs a surrogate pair counts as
    // two. Exactly 1000 units still pass.
    if (utf16Length(text) > kMaxNoteLength) {
        showAlert(kTooLongMessage);
        return;
    }
    // The note is filled before the save is known to succeed. After a failed save it holds the new
    // values, and the next confirm overwrites each of them.
    auto& note = *m_spNote;
    note.temperature = numberOf(m_temperatureValueLabel->text());
    note.weight = numberOf(m_weightValueLabel->text());
    note.hadML = m_hadMLCheckbox->isChecked();
    note.note = text;
    note.mood = moodString();
    // Both boxes checked give 1 | 2 = 3, and neither gives 0.
    note.tag = (m_mestrualPeriodStartCheckbox->isChecked() ? SafePeriodMarks::kStart : 0)
        | (m_mestrualPeriodEndCheckbox->isChecked() ? SafePeriodMarks::kEnd : 0);
    if (!note.save()) {
        // The form keeps every entry, so that the user can try again.
        showAlert("记录保存失败,请重试");
        return;
    }
    // Queued after the save has succeeded, so the sync can find the new note. The closure captures
    // nothing of the screen and may run after it has gone.
    dispatchGlobalAsync(DispatchQueuePriority::Low, [] { PluginManager::defaultManager().syncSafePeriodNote(); });
    back();
}

void SafePeriodNoteViewController::cancel() { back(); }

// Ends editing before the pop, so the keyboard does not stay behind. Outside a navigation stack
// the pop is skipped.
void SafePeriodNoteViewController::back()
{
    hideKeyboard();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

}
