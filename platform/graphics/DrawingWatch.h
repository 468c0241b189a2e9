#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

#include <functional>
#include <string>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

class UIImage;

// One text or picture as a drawing function puts it on a surface: where
// the whole of it lands before any clip, and how to paint it again alone.
// The screen checks read these to tell a text cut, covered or lost on its
// background from one that shows whole.
struct DrawnMark {
    enum class Kind { Text, Picture };
    Kind kind { Kind::Text };
    // A text's characters; empty for a picture.
    std::string text;
    // A picture's image; null for a text.
    const UIImage* image { nullptr };
    // The surface drawn on: the frame's own, or an offscreen image's.
    cairo_surface_t* surface { nullptr };
    // The whole mark's box in the surface's pixels: a text's ink as laid
    // out, a picture's rectangle, before the clip cuts either.
    CGRect box { CGRectZero };
    // The box of the clip in force, in the surface's pixels: its views'
    // bounds, and for a text the rectangle it was given.
    CGRect clip { CGRectZero };
    // A text's fill colour with the context's opacity folded in.
    UIColor::Components colour {};
    // The text ends with an ellipsis that its layout put in.
    bool ellipsized { false };
    // Whose drawing this is (the view drawing itself), or null.
    const void* drawer { nullptr };
    // Paints the whole mark again, unclipped, in place into cr, whose
    // device space must be the surface's pixels: a text's glyphs in cr's
    // current source, a picture's pixels.
    std::function<void(cairo_t*)> paint;
};

// While a watch lives, the string and picture drawing of this thread
// reports each mark to it before painting; a mark it answers false to is
// left off the surface (a picture without one text). One watch at a time.
class DrawingWatch {
public:
    explicit DrawingWatch(std::function<bool(const DrawnMark&)> onMark);
    ~DrawingWatch();
    DrawingWatch(const DrawingWatch&) = delete;
    DrawingWatch& operator=(const DrawingWatch&) = delete;

    // Whether a watch is listening on this thread: the drawing functions
    // describe a mark only then.
    static bool active();
    // Reports the mark, naming its drawer; whether to paint it.
    static bool report(DrawnMark mark);

private:
    std::function<bool(const DrawnMark&)> m_onMark;
};

// Names the drawer of what is drawn within its scope (a view around its
// own drawing), for the marks reported meanwhile.
class DrawerScope {
public:
    explicit DrawerScope(const void* drawer);
    ~DrawerScope();
    DrawerScope(const DrawerScope&) = delete;
    DrawerScope& operator=(const DrawerScope&) = delete;

    static const void* current();

private:
    const void* m_previous;
};

// The box of a rectangle of user space in the device pixels of cr, and of
// cr's clip.
CGRect deviceBoxOf(cairo_t* cr, const CGRect& user);
CGRect deviceClipOf(cairo_t* cr);

}
