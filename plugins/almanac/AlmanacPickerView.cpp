/*
 * Builds and feeds a slide-up panel made of a toolbar, a two-segment switch and a one-column
 * wheel. loadFromNib lays the views out with blank titles, and customInit must follow to fill the
 * titles and the two parallel lists and to attach the wheel. The wheel shows the explanations,
 * while the host takes the word at the same index from typeData. Confirming hands the picker
 * itself to the delegate, which reads the selection from it.
 */
#include "plugins/almanac/AlmanacPickerView.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UIToolbar.h"
#include "views/CalendarMonthViewDelegate.h"

namespace daymark {

namespace {

// The band between toolbar and wheel: the segment starts 7 points into it and is 30 high, which
// leaves 7 points below.
constexpr CGFloat kSegmentBandHeight = 44;
// Serves both as the frame height of a new label and as the row height reported to the wheel, so
// the two agree.
constexpr CGFloat kActivityRowHeight = 44;

// Makes a new item on each call, so the two spacers that centre the toolbar's title are separate
// objects.
std::shared_ptr<UIBarButtonItem> flexibleSpace()
{
    return UIBarButtonItem::initWithBarButtonSystemItem(UIBarButtonSystemItem::FlexibleSpace, nullptr);
}

}

// The order is shared with activityExplanations: index 3 is 开市 in both lists. Add, remove or move
// an entry in both, or the host will search for another activity than the one shown.
const std::vector<std::string>& AlmanacPickerView::activityWords()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> words { "嫁娶", "祭祀", "动土", "开市", "开光", "祈福", "求嗣", "出行",
        "移徙", "安床", "拆卸", "修造", "安门", "挂匾", "纳财", "扫舍" };
    return words;
}

const std::vector<std::string>& AlmanacPickerView::activityExplanations()
{
    static const std::vector<std::string> explanations {
        "嫁娶：结婚的日子。",
        "祭祀：指祭拜祖先和神明等。",
        "动土：建筑房屋时、第一次动起锄头挖土。",
        "开市：商店开张营业。",
        "开光：佛像塑成后、供奉上位之事。",
        "祈福：祈求神明降福或设醮还愿之事。",
        "求嗣：向神明祈求后代。",
        "出行：外出旅游等。",
        "移徙：搬家、迁移住所。",
        "安床：指安置床铺。",
        "拆卸：拆毁房屋。",
        "修造：修理建造房屋。",
        "安门：放置正门门框。",
        "挂匾：指悬挂招牌或各种匾额。",
        "纳财：购屋产业、进货、收帐、收租、讨债、贷款、五谷入仓等。",
        "扫舍：指冲洗宅舍、解除灾厄。",
    };
    return explanations;
}

std::shared_ptr<AlmanacPickerView> AlmanacPickerView::loadFromNib(const CGRect& bounds)
{
    auto picker = std::make_shared<AlmanacPickerView>(bounds);
    picker->setBackgroundColor(UIColor::clearColor());
    const CGFloat width = bounds.size.width;
    // A raw pointer for the button actions below. Capturing the shared pointer would make a cycle,
    // picker to toolbar item to action and back, and the picker would not be freed.
    AlmanacPickerView* self = picker.get();

    // The sum of the three stacked bands; the frames below use the same constants as offsets, so a
    // changed band height moves both.
    picker->addMaskAndPanel(UIToolbar::kHeight + kSegmentBandHeight + UIPickerView::kDefaultHeight);

    picker->toolbar = std::make_shared<UIToolbar>(CGRectMake(0, 0, width, UIToolbar::kHeight));
    picker->toolbar->setBarStyle(UIBarStyle::Black);
    // The items call through the picker's own pointer: the picker owns its
    // toolbar, so they never outlive it.
    picker->cancelBBItm = UIBarButtonItem::initWithTitle(
        "", UIBarButtonItemStyle::Bordered, [self](UIBarButtonItem&) { self->cancel(); });
    // Without an action, this item only carries the prompt between the two spacers.
    picker->pickDateBBItm = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Plain, nullptr);
    picker->confirmBBItm
        = UIBarButtonItem::initWithTitle("", UIBarButtonItemStyle::Done, [self](UIBarButtonItem&) { self->confirm(); });
    picker->toolbar->setItems(
        { picker->cancelBBItm, flexibleSpace(), picker->pickDateBBItm, flexibleSpace(), picker->confirmBBItm });
    picker->pickerVw->addSubview(picker->toolbar);

    picker->yjSeg = std::make_shared<UISegmentedControl>(
        std::vector<std::string> { NSLocalizedString("Yi", ""), NSLocalizedString("Ji", "") });
    picker->yjSeg->setFrame(CGRectMake(10, UIToolbar::kHeight + 7, width - 20, 30));
    picker->yjSeg->setSelectedSegmentIndex(0);
    picker->pickerVw->addSubview(picker->yjSeg);

    picker->almanacPicker = std::make_shared<UIPickerView>(
        CGRectMake(0, UIToolbar::kHeight + kSegmentBandHeight, width, UIPickerView::kDefaultHeight));
    picker->almanacPicker->setShowsSelectionIndicator(true);
    picker->pickerVw->addSubview(picker->almanacPicker);
    return picker;
}

AlmanacPickerView::AlmanacPickerView(const CGRect& frame)
    : SlideUpPickerView(frame)
{
}

AlmanacPickerView::~AlmanacPickerView()
{
    // Drops delayed calls still aimed at this object, which would otherwise run on a destroyed
    // picker.
    cancelPreviousPerformRequests(this);
    // The wheel is held by a public shared pointer and may outlive the picker, so its raw pointers
    // back are cleared. It is null when the picker was made by the constructor alone.
    if (almanacPicker) {
        almanacPicker->setDataSource(nullptr);
        almanacPicker->setDelegate(nullptr);
    }
}

// Needs the toolbar items and wheel that loadFromNib creates. The lists are filled before the
// wheel is attached and reloaded, so it finds all sixteen rows.
void AlmanacPickerView::customInit()
{
    // It picks an activity, not a date.
    pickDateBBItm->setTitle(NSLocalizedString("Please pick activity", ""));
    cancelBBItm->setTitle(NSLocalizedString("Cancel", ""));
    confirmBBItm->setTitle(NSLocalizedString("Confirm", ""));
    typeData = activityWords();
    typeDesc = activityExplanations();
    almanacPicker->setDataSource(this);
    almanacPicker->setDelegate(this);
    almanacPicker->reloadAllComponents();
}

// shared_from_this needs a picker owned by a shared pointer, as loadFromNib returns. Without a
// delegate nothing happens and the panel stays open.
void AlmanacPickerView::confirm()
{
    if (m_delegate)
        m_delegate->confirmAlmanacPicker(
            Value::object<AlmanacPickerView>(std::static_pointer_cast<AlmanacPickerView>(shared_from_this())));
}

int AlmanacPickerView::numberOfComponentsInPickerView(UIPickerView&)
{
    return 1;
}

int AlmanacPickerView::pickerViewNumberOfRowsInComponent(UIPickerView&, int)
{
    // Counts the explanations, not the words, and is 0 until customInit has run.
    return int(typeDesc.size());
}

std::string AlmanacPickerView::pickerViewTitleForRowForComponent(UIPickerView&, int row, int)
{
    // A row out of range gives an empty title, which the row view below relies on instead of
    // checking again.
    return row >= 0 && row < int(typeDesc.size()) ? typeDesc[std::size_t(row)] : std::string();
}

std::shared_ptr<UIView> AlmanacPickerView::pickerViewViewForRowForComponentReusingView(
    UIPickerView& pickerView, int row, int component, std::shared_ptr<UIView> reusingView)
{
    // A label handed back may be the picker's own one-line title: every
    // label is styled again.
    auto label = std::dynamic_pointer_cast<UILabel>(reusingView);
    // The cast gives null both when no view is handed back and when it is not a label; either way
    // a new label is made.
    if (!label)
        label = std::make_shared<UILabel>(CGRectMake(0, 0, pickerView.bounds().size.width, kActivityRowHeight));
    label->setFont(UIFont::boldSystemFontOfSize(15));
    label->setTextColor(rgb(38, 38, 38));
    label->setBackgroundColor(UIColor::clearColor());
    label->setNumberOfLines(2);
    label->setLineBreakMode(UILineBreakMode::WordWrap);
    label->setTextAlignment(UITextAlignment::Center);
    label->setText(pickerViewTitleForRowForComponent(pickerView, row, component));
    return label;
}

std::optional<CGFloat> AlmanacPickerView::pickerViewRowHeightForComponent(UIPickerView&, int)
{
    return kActivityRowHeight;
}

}
