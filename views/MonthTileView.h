#pragma once

#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/Value.h"
#include "platform/ui/UIView.h"

#include <memory>
#include <string>

namespace daymark {

class UIColor;

// One day of the month grid: an item mark, the day number, one caption
// (festival, solar term or lunar date) and a holiday or workday flag. The
// grid decides which tile is today, selected, marked or flagged; setters
// only store, and the grid asks for a redraw.
class MonthTileView : public UIView {
public:
    static constexpr int typeToday = 2;

    explicit MonthTileView(const CGRect& frame = CGRectZero);

    void resetState();

    bool isSelected() const { return m_flags.selected; }
    void setSelected(bool selected) { m_flags.selected = selected; }
    bool isHighlighted() const { return m_flags.highlighted; }
    void setHighlighted(bool highlighted) { m_flags.highlighted = highlighted; }
    bool isMarked() const { return m_flags.marked; }
    void setMarked(bool marked) { m_flags.marked = marked; }
    int type() const { return m_flags.type; }
    void setType(int type) { m_flags.type = static_cast<unsigned>(type) & 3u; }
    bool isToday() const { return m_flags.type == typeToday; }

    const CFGregorianDate& gregorianDate() const { return m_gregorianDate; }
    void setGregorianDate(const CFGregorianDate& date) { m_gregorianDate = date; }

    // The caption: made on first use from the date and kept for the tile's
    // life ({"name", "shouldHighlight"}).
    const Value& helperDict();

    // What drawRect: paints with, by the tile's state and the current skin.
    std::shared_ptr<UIColor> dayNumberColor() const;
    std::shared_ptr<UIColor> captionColor();
    // "holiday_flag_right.png", "workday_flag_right.png" or "" (no flag).
    std::string holidayFlagImageName() const;

    // Where the day number and the caption go: the tops of the lines the
    // texts are drawn from, laid out from the fonts' ink so that the two
    // never touch whatever the skin's day font; with the ink, also the
    // boxes that this tile's texts cover, in tile points.
    struct TextLayout {
        CGFloat dayNumberTop { 0 };
        CGFloat captionTop { 0 };
        CGRect dayNumberInk { CGRectZero };
        CGRect captionInk { CGRectZero };
    };
    TextLayout textLayout();
    TextLayout textLayoutWithInk();

    void drawRect(const CGRect& rect) override;

private:
    struct Flags {
        unsigned selected : 1;
        unsigned highlighted : 1;
        unsigned marked : 1;
        unsigned type : 2;
    };

    Flags m_flags {};
    Value m_helperDict;
    CFGregorianDate m_gregorianDate;
};

}
