#pragma once

#include "Library/CalendarLib/NoteRecords.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIViewController.h"
#include "views/CalendarDayRows.h"
#include "views/CalendarScreenHeader.h"
#include "views/CalendarViewSources.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace daymark {

class MasterViewController;
class TimePickerHost;
class UIButton;

// What the month, week, day and list screens have in common: the day rows
// with their sources and actions, today's notes, and the screen's table,
// whose data source and delegate the screen is.
class CalendarScreen : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    void setSources(CalendarViewSources sources) { m_rows.setSources(std::move(sources)); }
    const CalendarViewSources& sources() const { return m_rows.sources(); }
    const std::shared_ptr<UITableView>& mainTableVw() const { return m_mainTableVw; }
    const NoteList& importantNotesArr() const { return m_importantNotesArr; }

protected:
    // Makes the screen registry build a `Screen` for `name`.
    template<class Screen>
    static void registerScreenAs(const char* name)
    {
        ViewControllerRegistry::shared().registerClass(name, [] { return std::make_shared<Screen>(); });
    }
    // Takes the screen off the notification centre, its delayed calls and
    // its table. The screens' destructors begin with it, so that no
    // notification reaches a screen whose members are going.
    void detachScreen();
    // Stops observing the notifications named (the screen's own, on unload).
    void stopObserving(std::initializer_list<const char*> names);
    // A cell of `identifier` from the table's reuse queue, or a new one of
    // `style`, with nothing left in its content view.
    static std::shared_ptr<UITableViewCell> emptyCell(
        UITableView& tableView, const char* identifier, UITableViewCellStyle style = UITableViewCellStyle::Value1);
    // The plug-ins' rows of `day`; none without a source.
    ValueArray pluginRowsOf(NSDate day) const;
    MasterViewController* master() const { return m_rows.master(); }

    CalendarDayRows m_rows { *this };
    std::shared_ptr<UITableView> m_mainTableVw;
    NoteList m_importantNotesArr;
};

// The month, week and day screens: a calendar screen 460 points high under
// the calendar screens' header bar, whose table shows one day's rows, the
// plug-ins' rows of that day among them, and ends in the master screen's
// plug-ins bar.
class CalendarHeaderScreen : public CalendarScreen {
public:
    static constexpr CGFloat screenHeight = 460;
    static constexpr CGFloat pluginsBarRowHeight = 70;

    const std::shared_ptr<UIButton>& prevBtn() const { return m_header.prevBtn; }
    const std::shared_ptr<UIButton>& nextBtn() const { return m_header.nextBtn; }
    const std::shared_ptr<UIButton>& todayBtn() const { return m_header.todayBtn; }
    const std::shared_ptr<UIButton>& menuBtn() const { return m_header.menuBtn; }
    const ValueArray& pluginsArr() const { return m_pluginsArr; }

    // The header's buttons.
    virtual void prev() = 0;
    virtual void next() = 0;
    virtual void today() = 0;
    virtual void more() = 0;
    // Opens the plug-in of the shown day's row `tag`; an unknown tag opens
    // nothing.
    void tapPlugin(std::int32_t tag);

protected:
    // The screen's root view, under the status bar, with the header bar at
    // its top; the title button calls `title`.
    std::shared_ptr<UIView> makeRootWithHeader(std::function<void()> title);
    // The date picker over the screen, set to `day`, reporting to `host`.
    void showDatePicker(TimePickerHost& host, NSDate day);
    // Stops `host`'s date picker from reporting to it.
    void releaseDatePicker(const TimePickerHost& host);
    // A line across the table in the skin's separator colour.
    std::shared_ptr<UIView> separatorLine(CGFloat y) const;

    CalendarScreenHeader m_header;
    ValueArray m_pluginsArr;
};

}
