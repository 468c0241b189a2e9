#pragma once

#include "platform/ui/UIButton.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

class CalendarIcon;
class EKEvent;
class Note;
class Schedule;
class UIColor;
class UIImageView;
class UILabel;

// The row button of the calendar views: a title, a second line of time or
// status text, a small mark in the calendar's colour and the invitee count
// with a contact icon. The views differ in the frame, the show type and the
// action they attach; `tag` carries the schedule's id (low 32 bits) or the
// plug-in row's index.
class ListScheduleButton : public UIButton {
public:
    // 0 list rows, 2 month and week screens, 3 last event row of a list
    // day, 4 day view.
    enum ShowType : std::int32_t { kListRow = 0, kMonthWeekRow = 2, kListLastRow = 3, kDayRow = 4 };

    explicit ListScheduleButton(const CGRect& frame);

    const std::shared_ptr<UILabel>& titleLbl() const { return m_titleLbl; }
    const std::shared_ptr<UILabel>& timeLbl() const { return m_timeLbl; }
    const std::shared_ptr<CalendarIcon>& multiCalIcon() const { return m_multiCalIcon; }
    const std::shared_ptr<UILabel>& shareCountLbl() const { return m_shareCountLbl; }
    const std::shared_ptr<UIImageView>& contactIcon() const { return m_contactIcon; }
    std::int32_t showType() const { return m_showType; }
    void setShowType(std::int32_t type) { m_showType = type; }
    std::int32_t rowAtIndexPath() const { return m_rowAtIndexPath; }
    void setRowAtIndexPath(std::int32_t row) { m_rowAtIndexPath = row; }
    const std::string& eventIdentifier() const { return m_eventIdentifier; }
    void setEventIdentifier(std::string identifier) { m_eventIdentifier = std::move(identifier); }

    void setCalendarHTMLColor(std::string_view hex);
    void setCalendarEventColor(std::shared_ptr<UIColor> color);
    // Moves the subviews present now for the show type; call once after
    // setting it.
    void adjustSubviewsByType();
    void drawRect(const CGRect& rect) override;

    // Fillings shared by the views (the action is attached by the view).
    void fillWithSchedule(const Schedule& schedule);
    void fillWithDeviceEvent(const EKEvent& event);
    // A note of today's rows: its title, its deadline or "important"
    // text; mark, count and contact icon hidden; `tag` the note's id.
    void fillWithNote(const Note& note);
    // The note's pictures, added after adjustSubviewsByType so that they
    // keep their frames: the deadline clock or the star at `iconOrigin`,
    // and for a done note a line striking the title through.
    void addNoteImages(const Note& note, CGPoint iconOrigin);
    // A plug-in row dictionary ("title", "text", optional "htmlColor") at
    // index `index` of the view's plug-in list.
    void fillWithPluginItem(const ValueDictionary& item, std::int32_t index);

private:
    void showShareCount(std::int32_t count);

    std::shared_ptr<UILabel> m_titleLbl;
    std::shared_ptr<UILabel> m_timeLbl;
    std::shared_ptr<CalendarIcon> m_multiCalIcon;
    std::shared_ptr<UILabel> m_shareCountLbl;
    std::shared_ptr<UIImageView> m_contactIcon;
    std::int32_t m_showType { 0 };
    std::int32_t m_rowAtIndexPath { 0 };
    std::string m_eventIdentifier;
};

}
