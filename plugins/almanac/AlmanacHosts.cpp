/*
 * Hosts two tools, the almanac page and the lucky-day search, each built in loadTool with its
 * controller as a non-owning delegate and detached again in the destructor. Picked dates arrive
 * through applyPickedDate. The search also opens an activity picker, whose confirmation comes back
 * as a Value holding that picker and is turned into a query.
 */
#include "plugins/almanac/AlmanacHosts.h"

#include "platform/ui/UIPickerView.h"
#include "platform/ui/UISegmentedControl.h"

#include <algorithm>

namespace daymark {

AlmanacViewController::AlmanacViewController()
    : ToolHostViewController(kAlmanacSize, std::nullopt)
{
}

AlmanacViewController::~AlmanacViewController()
{
    if (m_page)
        m_page->setDelegate(nullptr);
}

std::shared_ptr<UIView> AlmanacViewController::loadTool()
{
    m_page = AlmanacView::loadFromNib();
    m_page->setDelegate(this);
    return m_page;
}

void AlmanacViewController::applyPickedDate(int, NSDate date)
{
    m_page->setCurrentDate(date);
    m_page->reload();
}

LuckyDayViewController::LuckyDayViewController()
    : ToolHostViewController(kAlmanacSize, std::nullopt)
{
}

LuckyDayViewController::~LuckyDayViewController()
{
    if (m_search)
        m_search->setDelegate(nullptr);
    // The weak reference may have expired, and a live picker may have been given another delegate,
    // so only one still pointing here is cleared.
    if (auto picker = m_almanacPicker.lock(); picker && picker->delegate() == this)
        picker->setDelegate(nullptr);
}

std::shared_ptr<UIView> LuckyDayViewController::loadTool()
{
    m_search = LuckyDayView::loadFromNib();
    m_search->setDelegate(this);
    return m_search;
}

void LuckyDayViewController::applyPickedDate(int type, NSDate date)
{
    if (type == 1) {
        m_search->setEndDate(date);
        // With a start on the 10th, a picked end on the 3rd is stored and then raised to the 10th,
        // so the query below runs on a one-day range instead of a reversed one.
        if (m_search->startDate() > m_search->endDate())
            m_search->setEndDate(m_search->startDate());
        m_search->doQuery();
    } else {
        m_search->setStartDate(date);
        if (m_search->startDate() > m_search->endDate())
            m_search->setStartDate(m_search->endDate());
    }
    m_search->dateBtnsVw()->reloadData();
}

void LuckyDayViewController::showAlmanacPicker(const Value& type, const Value& withCondition)
{
    UIView& parent = pickerParent();
    auto picker = AlmanacPickerView::loadFromNib(parent.bounds());
    picker->setDelegate(this);
    // Must precede the lookup and selectRow below: it fills typeData and connects the wheel to its
    // rows.
    picker->customInit();
    picker->yjSeg->setSelectedSegmentIndex(type.stringValue() == "y" ? 0 : 1);
    const auto& words = picker->typeData;
    auto found = std::find(words.begin(), words.end(), withCondition.stringValue());
    // A condition that is not among the words, such as an empty one, selects row 0.
    picker->almanacPicker->selectRow(found == words.end() ? 0 : int(found - words.begin()), 0, false);
    parent.addSubview(picker);
    picker->animationShowPicker();
    m_almanacPicker = picker;
}

void LuckyDayViewController::confirmAlmanacPicker(const Value& value)
{
    auto picker = value.object<AlmanacPickerView>();
    if (!picker)
        return;
    if (m_search) {
        m_search->setTypeStr(picker->yjSeg->selectedSegmentIndex() == 1 ? "j" : "y");
        const int row = picker->almanacPicker->selectedRowInComponent(0);
        // A row outside typeData keeps the earlier condition, and the query still runs with the
        // new type.
        if (row >= 0 && std::size_t(row) < picker->typeData.size())
            m_search->setConditionStr(picker->typeData[std::size_t(row)]);
        m_search->dateBtnsVw()->reloadData();
        m_search->doQuery();
    }
    // Outside the check above, so the picker closes even when there is no search view to update.
    picker->cancel();
}

}
