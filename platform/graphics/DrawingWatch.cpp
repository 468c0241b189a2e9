/*
 * Passes each reported mark from the drawing code to the callback of the living watch and hands
 * its answer back. Both the watch and the current drawer are per-thread pointers, set and cleared
 * by scoped objects. The box helpers bring user-space rectangles to device pixels.
 */
#include "platform/graphics/DrawingWatch.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace daymark {

namespace {

thread_local const std::function<bool(const DrawnMark&)>* t_watch = nullptr;
thread_local const void* t_drawer = nullptr;

}

DrawingWatch::DrawingWatch(std::function<bool(const DrawnMark&)> onMark)
    : m_onMark(std::move(onMark))
{
    t_watch = &m_onMark;
}

DrawingWatch::~DrawingWatch() { t_watch = nullptr; }

bool DrawingWatch::active() { return t_watch != nullptr; }

bool DrawingWatch::report(DrawnMark mark)
{
    // With no watch the mark is simply painted.
    if (!t_watch)
        return true;
    mark.drawer = t_drawer;
    return (*t_watch)(mark);
}

DrawerScope::DrawerScope(const void* drawer)
    : m_previous(t_drawer)
{
    t_drawer = drawer;
}

// Going back to the previous drawer, not to null, lets scopes nest.
DrawerScope::~DrawerScope() { t_drawer = m_previous; }

const void* DrawerScope::current() { return t_drawer; }

CGRect deviceBoxOf(cairo_t* cr, const CGRect& user)
{
    // All four corners are mapped, since under a rotation any of them can be the outermost.
    double xs[4] = { user.origin.x, CGRectGetMaxX(user), user.origin.x, CGRectGetMaxX(user) };
    double ys[4] = { user.origin.y, user.origin.y, CGRectGetMaxY(user), CGRectGetMaxY(user) };
    double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        left = std::min(left, xs[i]);
        right = std::max(right, xs[i]);
        top = std::min(top, ys[i]);
        bottom = std::max(bottom, ys[i]);
    }
    return CGRectMake(left, top, right - left, bottom - top);
}

CGRect deviceClipOf(cairo_t* cr)
{
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    return deviceBoxOf(cr, CGRectMake(x1, y1, x2 - x1, y2 - y1));
}

}
