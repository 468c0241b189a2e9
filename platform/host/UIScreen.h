#pragma once

#include "platform/graphics/Geometry.h"

namespace daymark {

class World;

// The phone's screen: 320 x 480 points (568 tall for the tall screen, set
// by DAYMARK_SCREEN_HEIGHT) at two pixels per point, with a 20-point
// status bar above the application's frame. Tests may change it.
class UIScreen {
public:
    explicit UIScreen(World& world);

    static UIScreen& mainScreen();

    CGRect bounds() const { return m_bounds; }
    void setBounds(const CGRect& bounds) { m_bounds = bounds; }
    // The bounds below the status bar.
    CGRect applicationFrame() const;
    CGFloat scale() const { return m_scale; }
    void setScale(CGFloat scale) { m_scale = scale > 0 ? scale : 1; }

    static constexpr CGFloat kStatusBarHeight = 20;

private:
    CGRect m_bounds { { 0, 0 }, { 320, 480 } };
    CGFloat m_scale { 2 };
};

}
