/*
 * Declares a control that keeps its segments as a list of titles and the selection as an index
 * into it. The titles are the one source of the segment count, so changing them also has to keep
 * the selected index in step.
 */
#pragma once

#include "platform/ui/UIControl.h"

#include <string>
#include <vector>

namespace daymark {

enum class UISegmentedControlStyle { Plain, Bordered, Bar };

// A row of segments, one of them selected. A tap on another segment selects
// it and sends ValueChanged; -1 is "none selected".
class UISegmentedControl : public UIControl {
public:
    static constexpr int UISegmentedControlNoSegment = -1;

    explicit UISegmentedControl(std::vector<std::string> items = {});

    // Cast to a signed int, so comparing it with the index -1 works as expected.
    int numberOfSegments() const { return static_cast<int>(m_titles.size()); }
    std::string titleForSegmentAtIndex(int index) const;
    void setTitle(const std::string& title, int forSegmentAtIndex);
    void insertSegmentWithTitle(const std::string& title, int atIndex);
    void removeAllSegments();
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    UISegmentedControlStyle segmentedControlStyle() const { return m_style; }
    void setSegmentedControlStyle(UISegmentedControlStyle style) { m_style = style; }
    const std::shared_ptr<UIColor>& tintColor() const { return m_tintColor; }
    void setTintColor(std::shared_ptr<UIColor> color);
    CGRect rectForSegment(int index) const;

    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void drawRect(const CGRect& rect) override;

private:
    std::vector<std::string> m_titles;
    // Must hold a colour whenever a selected segment is drawn, since drawRect calls through it.
    std::shared_ptr<UIColor> m_tintColor;
    UISegmentedControlStyle m_style { UISegmentedControlStyle::Plain };
    // Either a valid index into m_titles or UISegmentedControlNoSegment.
    int m_selected { UISegmentedControlNoSegment };
};

}
