/*
 * Shows a day and its restricted tail digits in a two-row table, with a date sheet to change the
 * day. A tap on the first row slides the sheet in; its confirm or a tap on the cover runs
 * switchDate, which checks the range, rewrites the two value labels and slides the sheet out. The
 * labels are made once in viewDidLoad and lent to the cells, so a new date needs no table reload.
 */
#include "plugins/driving_restriction/TrailNumberLimitSearchViewController.h"
#include "plugins/driving_restriction/StripedRows.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/LocalDay.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"

namespace daymark {

namespace {

// The colour is the one difference between the date label and the digits label.
std::shared_ptr<UILabel> valueLabel(std::shared_ptr<UIColor> color)
{
    auto label = std::make_shared<UILabel>(TrailNumberLimitSearchViewController::kValueLabelFrame);
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setTextColor(std::move(color));
    label->setBackgroundColor(UIColor::clearColor());
    return label;
}

// The lower bound for a picked day. The time of day must not count in it, or picking today would
// be refused.
NSDate startOfToday() { return getDatePart(NSDate::date()); }

}

TrailNumberLimitSearchViewController::~TrailNumberLimitSearchViewController()
{
    // The end block of a slide holds the sheet too, so the sheet can outlive this screen and must
    // not keep a pointer to it.
    if (m_monthPickerVwCtrl)
        m_monthPickerVwCtrl->setDelegate(nullptr);
    if (m_shownAlert)
        m_shownAlert->setDelegate(nullptr);
}

void TrailNumberLimitSearchViewController::loadView()
{
    loadRootView();
    addNavTable(tableFrameFrom(NavHeaderView::height));
}

void TrailNumberLimitSearchViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle("限行查询");

    // A tap beside the sheet confirms the picked date.
    m_coverButton = std::make_shared<UIButton>(kCoverFrame);
    m_coverButton->setBackgroundColor(UIColor::clearColor());
    m_coverButton->setHidden(true);
    // Weak, so that the handler does not keep the screen that owns the button alive; lock gives
    // null once the screen is gone.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_coverButton->addTarget(this, [weak](UIControl&) {
        if (auto self = std::static_pointer_cast<TrailNumberLimitSearchViewController>(weak.lock()))
            self->switchDate();
    }, UIControlEventTouchUpInside);
    view()->addSubview(m_coverButton);

    m_dateLabel = valueLabel(rgb(109, 110, 113));
    m_limitNumberLabel = valueLabel(rgb(0, 111, 196));
    // The labels must exist by now, as this call writes into them, and the table takes them into
    // its cells after it.
    loadInformationOfDate(startOfToday());

    navTableVw()->setBackgroundColor(UIColor::clearColor());
    navTableVw()->reloadData();
}

bool TrailNumberLimitSearchViewController::shouldAutorotateToInterfaceOrientation(UIInterfaceOrientation orientation) const
{
    return orientation == UIInterfaceOrientation::Portrait;
}

// Does no range check of its own: switchDate has refused other days before it calls this, and
// viewDidLoad passes today. With a rule and the numbers 3 and 8 the label reads 3 . 8.
void TrailNumberLimitSearchViewController::loadInformationOfDate(NSDate date)
{
    m_shownDate = date;
    m_dateLabel->setText(fullStyleDateChinese(date));
    auto numbers = TrailNumberLimitCase::limitNumberOfDate(date);
    // Only a pair names two digits; anything else under a rule restricts
    // nobody here. Without a rule nothing is known of the day.
    if (!TrailNumberLimitCase::limitCaseWithDate(date))
        m_limitNumberLabel->setText(kRulesUnknown);
    else if (numbers && numbers->size() == 2)
        m_limitNumberLabel->setText(formatString("%d . %d", (*numbers)[0], (*numbers)[1]));
    else
        m_limitNumberLabel->setText(kNoRestriction);
}

// ---- Date sheet --------------------------------------------------------

void TrailNumberLimitSearchViewController::showDatePicker()
{
    // The member stays set until a slide-out has ended, so a tap on the date row before that does
    // nothing.
    if (m_monthPickerVwCtrl)
        return;
    m_coverButton->setHidden(false);
    // Raised before the sheet slides in, so that the cover lies over the table but not over the
    // sheet.
    view()->bringSubviewToFront(m_coverButton.get());

    m_monthPickerVwCtrl = std::make_shared<MonthPickerViewController>();
    m_monthPickerVwCtrl->setDelegate(this);
    m_monthPickerVwCtrl->view()->setTag(kPickerViewTag);
    // Each opening starts at today, whatever day the rows show.
    m_monthPickerVwCtrl->datePicker()->setDate(startOfToday());
    m_monthPickerVwCtrl->slideUp(*view(), kScreenHeight, 0.3);
}

void TrailNumberLimitSearchViewController::dismissPicker()
{
    // Hidden first, and even without a sheet, so that the cover is not left behind to catch the
    // table's taps.
    m_coverButton->setHidden(true);
    if (!m_monthPickerVwCtrl)
        return;
    // The block keeps its own hold on this sheet: it lives through the slide and can be compared
    // with the member at the end.
    auto sheet = m_monthPickerVwCtrl;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    sheet->slideDown(kScreenHeight, 0.3, [weak, sheet] {
        // A sheet opened again while this one slid out stays.
        auto self = std::static_pointer_cast<TrailNumberLimitSearchViewController>(weak.lock());
        if (self && self->m_monthPickerVwCtrl == sheet)
            self->m_monthPickerVwCtrl.reset();
    });
}

void TrailNumberLimitSearchViewController::switchDate()
{
    if (!m_monthPickerVwCtrl)
        return;
    const NSDate picked = dateFromCFGregorianDate(getGregorianDate(m_monthPickerVwCtrl->datePicker()->date()));
    // Strictly before, so today itself passes. A refusal returns ahead of dismissPicker, which is
    // what keeps the sheet open for another choice.
    if (picked < startOfToday()) {
        showAlert("只能查询今天以后的限行尾号");
        return;
    }
    // The rules' last date, like the picked one, is a date of the device.
    const auto last = TrailNumberLimitCase::lastLimitCaseEndTime();
    // Compared by day numbers, so the hour of the rule's end has no say: an end at any time on 20
    // March lets 20 March pass and refuses 21 March.
    if (last && localDayOf(picked).dayNumber() > localDayOf(*last).dayNumber()) {
        showAlert(formatString("只能查询%@以前的限行尾号", fullStyleDateChinese(*last)));
        return;
    }
    loadInformationOfDate(picked);
    dismissPicker();
}

void TrailNumberLimitSearchViewController::showAlert(const std::string& message)
{
    // Without a delegate, since nothing follows from the button here; the member lets the
    // destructor reach the alert.
    m_shownAlert = UIAlertView::initWithTitle("提示", message, nullptr, "确定");
    m_shownAlert->show();
}

void TrailNumberLimitSearchViewController::back(UIControl*)
{
    // The screen is popped without waiting for the slide, whose end block copes with a screen that
    // is gone.
    if (m_monthPickerVwCtrl)
        dismissPicker();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Table -------------------------------------------------------------

int TrailNumberLimitSearchViewController::tableViewNumberOfRowsInSection(UITableView&, int) { return 2; }

CGFloat TrailNumberLimitSearchViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return 50;
}

std::shared_ptr<UITableViewCell> TrailNumberLimitSearchViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const int row = indexPath.row;
    auto cell = stripedRowCell(tableView, kCellIdentifier, row);
    auto content = cell->contentView();
    auto& text = cell->textLabel();
    text->setTextAlignment(UITextAlignment::Left);
    text->setFont(UIFont::boldSystemFontOfSize(16));
    text->setTextColor(rgb(109, 110, 113));
    // stripedRowCell has already taken out a value label left from the cell's earlier row, so the
    // date and the digits cannot both stand in one cell.
    if (row == 0) {
        text->setText("查询日期");
        content->addSubview(m_dateLabel);
    } else {
        text->setText("尾号限行");
        content->addSubview(m_limitNumberLabel);
    }
    return cell;
}

CGFloat TrailNumberLimitSearchViewController::tableViewHeightForFooterInSection(UITableView&, int) { return 100; }

std::string TrailNumberLimitSearchViewController::noteText()
{
    // The same call gives switchDate its upper bound, so the note and the refusal name the same
    // last day.
    auto last = TrailNumberLimitCase::lastLimitCaseEndTime();
    const std::string range = last ? formatString("2.查询日期区间,即日-%@。", fullStyleDateChinese(*last))
                                   : std::string("2.暂无限行规则。");
    return "说明\n1.仅限北京地区查询;\n" + range;
}

std::shared_ptr<UIView> TrailNumberLimitSearchViewController::tableViewViewForFooterInSection(UITableView&, int)
{
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 320, 300));
    footer->setBackgroundColor(UIColor::clearColor());
    auto note = std::make_shared<UILabel>(CGRectMake(10, 150, 300, 80));
    // Zero means no limit on lines: the text has line breaks of its own, and a long line may wrap
    // as well.
    note->setNumberOfLines(0);
    note->setLineBreakMode(UILineBreakMode::WordWrap);
    note->setBackgroundColor(UIColor::clearColor());
    note->setTextColor(UIColor::blackColor());
    note->setFont(UIFont::boldSystemFontOfSize(12));
    note->setText(noteText());
    footer->addSubview(note);
    return footer;
}

void TrailNumberLimitSearchViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    // The digits row opens nothing, but its highlight has to be cleared too.
    tableView.deselectRowAtIndexPath(indexPath, true);
    if (indexPath.row == 0)
        showDatePicker();
}

}
