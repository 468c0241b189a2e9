/*
 * Declares a form screen that acts as the delegate of its own text view, check boxes and value
 * pickers. Its setters and toggles change widgets, and confirm is the step that carries the
 * widgets' state into the note. The widget pointers are null until loadView has run, so the
 * toggles, moodString and confirm need a loaded view. The constants hold the picker tags, the
 * bases of the wheels and the two positions of the form.
 */
#pragma once

#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "shell/CommonPickerView.h"
#include "shell/UICheckBox.h"

#include <memory>
#include <string>

namespace daymark {

// These types are used here through pointers, so their full headers are needed in the .cpp alone.
class FaceMoodView;
class NavHeaderView;
class SafePeriodNote;
class UIAlertView;
class UIButton;
class UILabel;

// The daily note of the safe-period tracker: period start and end marks,
// body temperature and weight on two-wheel pickers, four mood faces, a
// had-ML mark and a free text. Each opening edits a new note, and
// confirming inserts it into the notes file; a refused save keeps the
// screen with an alert. The period marks go into the note's tag (1 start,
// 2 end, 3 both), where the recent averages of the settings read them.
// Registered as "SafePeriodNoteViewController".
class SafePeriodNoteViewController : public UIViewController,
                                     public UITextViewDelegate,
                                     public UICheckBoxDelegate,
                                     public CommonPickerViewDelegate,
                                     public UIPickerViewDataSource,
                                     public UIPickerViewDelegate {
public:
    static constexpr const char* kClassName = "SafePeriodNoteViewController";
    // Tags of the inner wheel view, by which the picker callbacks tell temperature from weight.
    // SafePeriodLengthPickers uses the same two numbers for its own wheels.
    static constexpr int kTemperatureTag = 101;
    static constexpr int kWeightTag = 102;
    // Tags of the outer picker view that holds the wheels; the callbacks of this class do not read
    // them.
    static constexpr int kTemperaturePickerTag = 1101;
    static constexpr int kWeightPickerTag = 1102;
    // The lowest whole values. Titles, the starting row and the confirmed value all use these
    // bases, so they must stay the same while a picker is open.
    static constexpr int kTemperatureBase = 35;
    static constexpr int kWeightBase = 20;
    static constexpr std::size_t kMaxNoteLength = 1000;
    // The limit is written out in this text as well, so it has to change together with
    // kMaxNoteLength.
    static constexpr const char* kTooLongMessage = "描述不能超过1000个字!";
    static constexpr CGRect kFormFrame { { 0, 60 }, { 320, 400 } };
    // 260 points higher than the normal frame. The text view, at 300 inside the form, moves from
    // 360 to 100 on the screen.
    static constexpr CGRect kLiftedFormFrame { { 0, -200 }, { 320, 400 } };

    SafePeriodNoteViewController();
    ~SafePeriodNoteViewController() override;

    static void registerScreen();

    // The note being edited: a new one made with the screen.
    const std::shared_ptr<SafePeriodNote>& spNote() const { return m_spNote; }
    // Call this before the view loads and do not pass null. The fields are filled once from the
    // note, so a later one would not be shown, yet confirm would write the form into it.
    void setSpNote(std::shared_ptr<SafePeriodNote> note) { m_spNote = std::move(note); }

    void loadView() override;
    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const override;

    void setTemperature();
    void setWeight();
    void setTagMestrualStart();
    void setTagMestrualEnd();
    void setHadML();
    void confirm();
    void cancel();
    void back();
    void hideKeyboard();
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void keyboardWasHidden();

    // The mood string of the selected faces, in the fixed order p:s:e:c.
    std::string moodString() const;

    void textViewDidBeginEditing(UITextView& textView) override;
    // Nothing to do on a tap: the box holds its own state until confirm reads it.
    void checkboxWasSelected(UICheckBox&) override { }
    // The first wheel holds the whole number, the second the tenths.
    int numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(UIPickerView& pickerView, int component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView& pickerView, int row, int component) override;
    void commonPickerViewWillDismissWithOption(CommonPickerView& pickerView, int option) override;

    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }
    const std::shared_ptr<UIView>& bgView() const { return m_bgView; }
    const std::shared_ptr<NavHeaderView>& headerVw() const { return m_headerVw; }
    const std::shared_ptr<UILabel>& dateLabel() const { return m_dateLabel; }
    const std::shared_ptr<UICheckBox>& mestrualPeriodStartCheckbox() const { return m_mestrualPeriodStartCheckbox; }
    const std::shared_ptr<UICheckBox>& mestrualPeriodEndCheckbox() const { return m_mestrualPeriodEndCheckbox; }
    const std::shared_ptr<UICheckBox>& hadMLCheckbox() const { return m_hadMLCheckbox; }
    const std::shared_ptr<UILabel>& temperatureValueLabel() const { return m_temperatureValueLabel; }
    const std::shared_ptr<UILabel>& weightValueLabel() const { return m_weightValueLabel; }
    const std::shared_ptr<UIButton>& temperatureButton() const { return m_temperatureButton; }
    const std::shared_ptr<UIButton>& weightButton() const { return m_weightButton; }
    const std::shared_ptr<FaceMoodView>& peaceMood() const { return m_peaceMood; }
    const std::shared_ptr<FaceMoodView>& sadMood() const { return m_sadMood; }
    const std::shared_ptr<FaceMoodView>& excitedMood() const { return m_excitedMood; }
    const std::shared_ptr<FaceMoodView>& carkMood() const { return m_carkMood; }
    const std::shared_ptr<UITextView>& noteTextView() const { return m_noteTextView; }
    // The picker opened last; null before the first opening, and still set after a dismissal.
    const std::shared_ptr<CommonPickerView>& valuePicker() const { return m_valuePicker; }

private:
    void buildForm(UIView& form);
    void openValuePicker(int tag);
    void showAlert(const std::string& message);

    // Shared with whoever passed it in, so the values written by confirm are visible there too.
    std::shared_ptr<SafePeriodNote> m_spNote;
    std::shared_ptr<NavHeaderView> m_headerVw;
    std::shared_ptr<UIView> m_contentView;
    // Contains m_contentView and moves between the two form frames.
    std::shared_ptr<UIView> m_bgView;
    std::shared_ptr<UILabel> m_dateLabel;
    std::shared_ptr<UICheckBox> m_mestrualPeriodStartCheckbox;
    std::shared_ptr<UICheckBox> m_mestrualPeriodEndCheckbox;
    std::shared_ptr<UICheckBox> m_hadMLCheckbox;
    // The texts of these two labels are the current values, not just a display: the pickers start
    // from them and confirm parses them.
    std::shared_ptr<UILabel> m_temperatureValueLabel;
    std::shared_ptr<UILabel> m_weightValueLabel;
    std::shared_ptr<UIButton> m_temperatureButton;
    std::shared_ptr<UIButton> m_weightButton;
    std::shared_ptr<FaceMoodView> m_peaceMood;
    std::shared_ptr<FaceMoodView> m_sadMood;
    std::shared_ptr<FaceMoodView> m_excitedMood;
    std::shared_ptr<FaceMoodView> m_carkMood;
    std::shared_ptr<UITextView> m_noteTextView;
    // The nine captions, coloured together.
    std::vector<std::shared_ptr<UILabel>> m_captions;
    // Kept so that the next opening and the destructor can cut its links to this screen.
    std::shared_ptr<CommonPickerView> m_valuePicker;
    std::shared_ptr<UIAlertView> m_shownAlert;
};

}
