/*
 * Ties the date calculators to the date pickers: a host creates its tool, registers itself as the
 * tool's delegate and writes a picked date back into the tool before reloading its rows. Reloading
 * leaves the result line as it was until the next query. The tool exists only once loadTool has
 * run, so the destructors test for it while applyPickedDate relies on it.
 */
#include "plugins/date_tools/DateToolHosts.h"

namespace daymark {

namespace {

constexpr CGFloat kDayCountY = 48;
constexpr CGFloat kToolY = 53;

}

DayCountViewController::DayCountViewController()
    : ToolHostViewController(kDateToolSize, kDayCountY)
{
}

DayCountViewController::~DayCountViewController()
{
    // The tool is shared and holds a plain pointer to this host, so it must forget the host in
    // case it lives longer. It is null when the tool was never loaded.
    if (m_tool)
        m_tool->setDelegate(nullptr);
}

std::shared_ptr<UIView> DayCountViewController::loadTool()
{
    m_tool = DayCountView::loadFromNib();
    m_tool->setDelegate(this);
    return m_tool;
}

void DayCountViewController::applyPickedDate(int type, NSDate date)
{
    // The pick is stored first and compared afterwards, so only the date just picked gives way.
    // With 10 May to 20 May, picking 5 May as the end yields 10 May, and picking 25 May as the
    // start yields 20 May.
    if (type == 1) {
        m_tool->setEndDate(date);
        if (m_tool->startDate() > m_tool->endDate())
            m_tool->setEndDate(m_tool->startDate());
    } else {
        m_tool->setStartDate(date);
        if (m_tool->startDate() > m_tool->endDate())
            m_tool->setStartDate(m_tool->endDate());
    }
    m_tool->dateBtnsVw()->reloadData();
}

CalcDateViewController::CalcDateViewController()
    : ToolHostViewController(kDateToolSize, kToolY)
{
}

CalcDateViewController::~CalcDateViewController()
{
    if (m_tool)
        m_tool->setDelegate(nullptr);
}

std::shared_ptr<UIView> CalcDateViewController::loadTool()
{
    m_tool = CalcDateView::loadFromNib();
    m_tool->setDelegate(this);
    return m_tool;
}

void CalcDateViewController::applyPickedDate(int, NSDate date)
{
    m_tool->setStartDate(date);
    m_tool->dateBtnsVw()->reloadData();
}

CalcWeekdayViewController::CalcWeekdayViewController()
    : ToolHostViewController(kDateToolSize, kToolY)
{
}

CalcWeekdayViewController::~CalcWeekdayViewController()
{
    if (m_tool)
        m_tool->setDelegate(nullptr);
}

std::shared_ptr<UIView> CalcWeekdayViewController::loadTool()
{
    m_tool = CalcWeekdayView::loadFromNib();
    m_tool->setDelegate(this);
    return m_tool;
}

void CalcWeekdayViewController::applyPickedDate(int, NSDate date)
{
    m_tool->setCurrentDate(date);
    m_tool->dateBtnsVw()->reloadData();
}

CalcSLViewController::CalcSLViewController()
    : ToolHostViewController(kDateToolSize, kToolY)
{
}

CalcSLViewController::~CalcSLViewController()
{
    if (m_tool)
        m_tool->setDelegate(nullptr);
    // A picker already gone locks to null, and one given another delegate since keeps it.
    if (auto picker = m_lunarPicker.lock(); picker && picker->delegate() == this)
        picker->setDelegate(nullptr);
}

std::shared_ptr<UIView> CalcSLViewController::loadTool()
{
    m_tool = CalcSLView::loadFromNib();
    m_tool->setDelegate(this);
    return m_tool;
}

void CalcSLViewController::applyPickedDate(int, NSDate date)
{
    m_tool->setCurrentDate(date);
    m_tool->dateBtnsVw()->reloadData();
}

void CalcSLViewController::showLunarPicker(const LunarDate& date)
{
    UIView& parent = pickerParent();
    auto picker = LunarPickerView::loadFromNib(parent.bounds());
    picker->setDelegate(this);
    // Must precede selectLunarDate: it connects the wheel's data source and reloads it, so that
    // there are rows to select.
    picker->customInit();
    picker->selectLunarDate(date);
    parent.addSubview(picker);
    picker->animationShowPicker();
    m_lunarPicker = picker;
}

void CalcSLViewController::confirmLunarPicker(LunarPickerView& picker)
{
    if (m_tool) {
        // Outside the lunar table no date comes back; the tool then keeps its day and the picker
        // still closes.
        if (auto picked = picker.pickedDate())
            m_tool->setCurrentDate(*picked);
        m_tool->dateBtnsVw()->reloadData();
    }
    picker.cancel();
}

}
