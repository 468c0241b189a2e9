// make_images PACKAGE MANIFEST: draws every image of the manifest into the
// package, once per skin folder for the skinned ones and once at the top for
// the others, each at 1x ("name.png") and at 2x ("name@2x.png"). Images are
// flat shapes and line icons in the skin's colours; service marks are plain
// text badges. ".jpg" names are written as JPEG, all others as PNG.

#include "platform/graphics/Contrast.h"
#include "tools/ImageManifest.h"

#include <cairo.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace daymark::images {
namespace {

// Cairo angles are in radians and grow from the positive x axis towards positive y, which points
// down here. So -kPi / 2 is the top of a circle, kPi / 2 its bottom, and an arc from 0 to kPi runs
// through the bottom.
constexpr double kPi = 3.14159265358979323846;
// All text is measured and drawn in this family, so changing it moves the widths that make text()
// shrink a string and the ink boxes that checkReadable() tests.
constexpr const char* kFont = "Noto Sans CJK SC";

// Channels run from 0 to 1 and are not premultiplied. There is no alpha here: it is passed beside
// the colour where one is needed.
struct Colour {
    double r { 0 };
    double g { 0 };
    double b { 0 };
};

// Takes "RRGGBB" without a leading sign: "E53935" gives 229/255, 57/255 and 53/255. std::stoul
// throws when the text does not start with a number, and bits above the lowest 24 are ignored.
Colour colourFromHex(const std::string& hex)
{
    unsigned value = static_cast<unsigned>(std::stoul(hex, nullptr, 16));
    return { ((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0 };
}

Colour mix(Colour a, Colour b, double t)
{
    return { a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t };
}

// The contrast ratio of WCAG 2.1 between two opaque colours.
double contrastOf(Colour a, Colour b)
{
    return contrast::ratio(contrast::relativeLuminance(a.r, a.g, a.b), contrast::relativeLuminance(b.r, b.g, b.b));
}

// Cairo keeps one source for fills and strokes alike, so a shape with a fill and a border needs a
// second call between the two. The call also replaces a gradient set earlier.
void setColour(cairo_t* cr, Colour c, double alpha = 1)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Only adds the path; the caller fills, strokes or clips it. The four arcs go clockwise from the
// top right corner, and cairo_arc itself adds the straight sides between them. The new sub-path
// keeps the shape from being joined to a point already in the path, so several rectangles can be
// gathered before one stroke.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // Half the shorter side is the largest radius that fits, so a caller may ask for too much: a
    // 40 by 20 box with r = 15 gets 10 and becomes a pill.
    r = std::min({ r, w / 2, h / 2 });
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// ---- Glyphs: line icons drawn in a unit square, stroke 0.1 wide. ----

using Glyph = std::function<void(cairo_t*)>;

// Both calls also clear the current path. The glyphs rely on that: an arc that follows a stroke or
// a fill starts afresh and is not tied to the shape before it.
void stroke(cairo_t* cr) { cairo_stroke(cr); }
void fill(cairo_t* cr) { cairo_fill(cr); }

// Starts with a move, so repeated calls collect separate lines in one path for a single stroke.
// The line stays open: callers that want a polygon close it themselves. An empty list adds
// nothing.
void polyline(cairo_t* cr, std::initializer_list<std::pair<double, double>> points)
{
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
        first = false;
    }
}

// Ten corners 36 degrees apart, alternating between the outer radius 0.48 and the inner 0.21,
// starting with the tip at the top, (0.5, 0.05). The two lower tips reach only 0.39 below the
// centre, so the centre sits at 0.53 to balance the star, which then spans about 0.05 to 0.92 in
// height.
void starPath(cairo_t* cr)
{
    for (int i = 0; i < 10; ++i) {
        double radius = i % 2 ? 0.21 : 0.48;
        double angle = -kPi / 2 + i * kPi / 5;
        double x = 0.5 + radius * std::cos(angle);
        double y = 0.53 + radius * std::sin(angle);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
}

// Starts and ends at the bottom tip and passes the notch at (0.5, 0.3). The right half repeats the
// left with x replaced by 1 - x, in reverse order, so a changed control point needs its partner
// changed too: 0.02 on the left goes with 0.98 on the right.
void heartPath(cairo_t* cr)
{
    cairo_move_to(cr, 0.5, 0.88);
    cairo_curve_to(cr, 0.1, 0.6, 0.02, 0.38, 0.12, 0.24);
    cairo_curve_to(cr, 0.24, 0.08, 0.44, 0.12, 0.5, 0.3);
    cairo_curve_to(cr, 0.56, 0.12, 0.76, 0.08, 0.88, 0.24);
    cairo_curve_to(cr, 0.98, 0.38, 0.9, 0.6, 0.5, 0.88);
    cairo_close_path(cr);
}

// Starts and ends at the tip on top. As in the heart, the two sides mirror each other about x =
// 0.5, so the control points have to be edited in pairs.
void dropPath(cairo_t* cr)
{
    cairo_move_to(cr, 0.5, 0.06);
    cairo_curve_to(cr, 0.62, 0.3, 0.82, 0.46, 0.82, 0.64);
    cairo_curve_to(cr, 0.82, 0.84, 0.66, 0.94, 0.5, 0.94);
    cairo_curve_to(cr, 0.34, 0.94, 0.18, 0.84, 0.18, 0.64);
    cairo_curve_to(cr, 0.18, 0.46, 0.38, 0.3, 0.5, 0.06);
    cairo_close_path(cr);
}

// The outline and eyes shared by the mood faces.
void facePath(cairo_t* cr)
{
    // The outline is stroked and the eyes are filled here, not left for the caller. The path is
    // empty on return, so the mouth that a face adds next is not joined to an eye.
    cairo_arc(cr, 0.5, 0.5, 0.4, 0, 2 * kPi);
    cairo_stroke(cr);
    for (double x : { 0.36, 0.64 }) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, x, 0.4, 0.05, 0, 2 * kPi);
    }
    cairo_fill(cr);
}

// The table is built on the first call and then shared by glyph() and content(). Each function
// draws in the unit square with the colour, line width and round caps that glyph() has set, and
// ends with a stroke or a fill so that no path is left behind. Adding a name also affects
// content(): a token equal to it is then drawn as an icon instead of as text.
const std::map<std::string, Glyph>& glyphs()
{
    static const std::map<std::string, Glyph> table = {
        { "plus", [](cairo_t* cr) { polyline(cr, { { 0.5, 0.18 }, { 0.5, 0.82 } }); polyline(cr, { { 0.18, 0.5 }, { 0.82, 0.5 } }); stroke(cr); } },
        { "minus", [](cairo_t* cr) { polyline(cr, { { 0.2, 0.5 }, { 0.8, 0.5 } }); stroke(cr); } },
        { "close", [](cairo_t* cr) { polyline(cr, { { 0.24, 0.24 }, { 0.76, 0.76 } }); polyline(cr, { { 0.76, 0.24 }, { 0.24, 0.76 } }); stroke(cr); } },
        { "check", [](cairo_t* cr) { polyline(cr, { { 0.18, 0.52 }, { 0.42, 0.76 }, { 0.84, 0.28 } }); stroke(cr); } },
        { "back", [](cairo_t* cr) { polyline(cr, { { 0.64, 0.18 }, { 0.32, 0.5 }, { 0.64, 0.82 } }); stroke(cr); } },
        { "forward", [](cairo_t* cr) { polyline(cr, { { 0.36, 0.18 }, { 0.68, 0.5 }, { 0.36, 0.82 } }); stroke(cr); } },
        { "down", [](cairo_t* cr) { polyline(cr, { { 0.18, 0.36 }, { 0.5, 0.68 }, { 0.82, 0.36 } }); stroke(cr); } },
        { "left", [](cairo_t* cr) { polyline(cr, { { 0.82, 0.5 }, { 0.2, 0.5 } }); polyline(cr, { { 0.44, 0.26 }, { 0.2, 0.5 }, { 0.44, 0.74 } }); stroke(cr); } },
        { "right", [](cairo_t* cr) { polyline(cr, { { 0.18, 0.5 }, { 0.8, 0.5 } }); polyline(cr, { { 0.56, 0.26 }, { 0.8, 0.5 }, { 0.56, 0.74 } }); stroke(cr); } },
        { "up", [](cairo_t* cr) { polyline(cr, { { 0.5, 0.84 }, { 0.5, 0.24 } }); polyline(cr, { { 0.26, 0.46 }, { 0.5, 0.22 }, { 0.74, 0.46 } }); polyline(cr, { { 0.22, 0.14 }, { 0.78, 0.14 } }); stroke(cr); } },
        // The hints' vertical gestures: a pull down from the top edge, and
        // a swipe either way.
        { "pulldown", [](cairo_t* cr) { polyline(cr, { { 0.22, 0.14 }, { 0.78, 0.14 } }); polyline(cr, { { 0.5, 0.24 }, { 0.5, 0.84 } }); polyline(cr, { { 0.26, 0.62 }, { 0.5, 0.86 }, { 0.74, 0.62 } }); stroke(cr); } },
        { "updown", [](cairo_t* cr) { polyline(cr, { { 0.5, 0.14 }, { 0.5, 0.86 } }); polyline(cr, { { 0.28, 0.36 }, { 0.5, 0.14 }, { 0.72, 0.36 } }); polyline(cr, { { 0.28, 0.64 }, { 0.5, 0.86 }, { 0.72, 0.64 } }); stroke(cr); } },
        { "menu", [](cairo_t* cr) { for (double y : { 0.26, 0.5, 0.74 }) polyline(cr, { { 0.18, y }, { 0.82, y } }); stroke(cr); } },
        { "more", [](cairo_t* cr) { for (double x : { 0.2, 0.5, 0.8 }) { cairo_new_sub_path(cr); cairo_arc(cr, x, 0.5, 0.08, 0, 2 * kPi); } fill(cr); } },
        { "star", [](cairo_t* cr) { starPath(cr); fill(cr); } },
        { "starline", [](cairo_t* cr) { starPath(cr); stroke(cr); } },
        { "heart", [](cairo_t* cr) { heartPath(cr); fill(cr); } },
        { "heartline", [](cairo_t* cr) { heartPath(cr); stroke(cr); } },
        { "drop", [](cairo_t* cr) { dropPath(cr); fill(cr); } },
        { "dropline", [](cairo_t* cr) { dropPath(cr); stroke(cr); } },
        { "bell", [](cairo_t* cr) {
              // The body is stroked on its own before the clapper is added, because the clapper is
              // filled: one shared path would have to be either all line or all solid.
              cairo_move_to(cr, 0.18, 0.74);
              cairo_curve_to(cr, 0.28, 0.6, 0.26, 0.5, 0.27, 0.4);
              cairo_curve_to(cr, 0.28, 0.12, 0.72, 0.12, 0.73, 0.4);
              cairo_curve_to(cr, 0.74, 0.5, 0.72, 0.6, 0.82, 0.74);
              cairo_close_path(cr);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.82, 0.07, 0, 2 * kPi);
              fill(cr);
          } },
        { "person", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.32, 0.17, 0, 2 * kPi);
              stroke(cr);
              // The shoulders are the upper part of a circle whose centre lies near the lower
              // edge: the arc runs from about 194 to 346 degrees through the top, where it reaches
              // y = 0.96 - 0.34 = 0.62.
              cairo_arc(cr, 0.5, 0.96, 0.34, kPi * 1.08, kPi * 1.92);
              stroke(cr);
          } },
        { "people", [](cairo_t* cr) {
              cairo_arc(cr, 0.38, 0.34, 0.14, 0, 2 * kPi);
              stroke(cr);
              cairo_arc(cr, 0.38, 0.92, 0.28, kPi * 1.1, kPi * 1.9);
              stroke(cr);
              // The head behind is an arc from -108 to 108 degrees, open on the left where the
              // front person stands.
              cairo_arc(cr, 0.68, 0.3, 0.11, -kPi * 0.6, kPi * 0.6);
              stroke(cr);
              // Only the right shoulder of the person behind, from just left of the top round to
              // the right side, so that it does not cross the front person.
              cairo_arc(cr, 0.7, 0.84, 0.22, kPi * 1.45, kPi * 1.9);
              stroke(cr);
          } },
        { "calendar", [](cairo_t* cr) {
              roundedRect(cr, 0.14, 0.2, 0.72, 0.66, 0.08);
              stroke(cr);
              cairo_rectangle(cr, 0.14, 0.2, 0.72, 0.16);
              fill(cr);
              // The two rings run from 0.1 to 0.26 and so cross the sheet's top edge at 0.2.
              polyline(cr, { { 0.32, 0.1 }, { 0.32, 0.26 } });
              polyline(cr, { { 0.68, 0.1 }, { 0.68, 0.26 } });
              stroke(cr);
              // Six day cells, each 0.1 by 0.08 around its centre, gathered in one path and filled
              // together.
              for (double y : { 0.5, 0.68 })
                  for (double x : { 0.3, 0.5, 0.7 })
                      cairo_rectangle(cr, x - 0.05, y - 0.04, 0.1, 0.08);
              fill(cr);
          } },
        { "sync", [](cairo_t* cr) {
              // The upper arc covers 198 to 342 degrees and the lower one 18 to 162, which leaves
              // a gap of 36 degrees at each side for the arrow heads.
              cairo_arc(cr, 0.5, 0.5, 0.3, kPi * 1.1, kPi * 1.9);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.5, 0.3, kPi * 0.1, kPi * 0.9);
              stroke(cr);
              // The second arrow head is the first turned by half a circle about the centre: (x,
              // y) becomes (1 - x, 1 - y), as (0.86, 0.22) becomes (0.14, 0.78). Move them
              // together.
              polyline(cr, { { 0.86, 0.22 }, { 0.8, 0.42 }, { 0.62, 0.34 } });
              polyline(cr, { { 0.14, 0.78 }, { 0.2, 0.58 }, { 0.38, 0.66 } });
              stroke(cr);
          } },
        { "mail", [](cairo_t* cr) {
              roundedRect(cr, 0.12, 0.24, 0.76, 0.52, 0.06);
              stroke(cr);
              polyline(cr, { { 0.14, 0.28 }, { 0.5, 0.56 }, { 0.86, 0.28 } });
              stroke(cr);
          } },
        { "phone", [](cairo_t* cr) {
              roundedRect(cr, 0.3, 0.1, 0.4, 0.8, 0.08);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.76, 0.045, 0, 2 * kPi);
              fill(cr);
          } },
        { "info", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.38, 0, 2 * kPi);
              stroke(cr);
              polyline(cr, { { 0.5, 0.46 }, { 0.5, 0.72 } });
              stroke(cr);
              cairo_arc(cr, 0.5, 0.31, 0.055, 0, 2 * kPi);
              fill(cr);
          } },
        { "question", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.4, 0, 2 * kPi);
              stroke(cr);
              // The hook starts at the left, goes over the top and ends at 72 degrees, low on the
              // right. The line to (0.5, 0.6) continues the same path, so hook and stem are one
              // stroke.
              cairo_arc(cr, 0.5, 0.38, 0.13, kPi, kPi * 2.4);
              cairo_line_to(cr, 0.5, 0.6);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.74, 0.05, 0, 2 * kPi);
              fill(cr);
          } },
        { "search", [](cairo_t* cr) {
              cairo_arc(cr, 0.42, 0.42, 0.24, 0, 2 * kPi);
              stroke(cr);
              // The handle starts where the lens ends on the diagonal: 0.42 + 0.24 * 0.707 is
              // about 0.59.
              polyline(cr, { { 0.6, 0.6 }, { 0.84, 0.84 } });
              stroke(cr);
          } },
        { "trash", [](cairo_t* cr) {
              polyline(cr, { { 0.16, 0.26 }, { 0.84, 0.26 } });
              polyline(cr, { { 0.4, 0.26 }, { 0.4, 0.14 }, { 0.6, 0.14 }, { 0.6, 0.26 } });
              polyline(cr, { { 0.24, 0.3 }, { 0.3, 0.86 }, { 0.7, 0.86 }, { 0.76, 0.3 } });
              polyline(cr, { { 0.5, 0.42 }, { 0.5, 0.72 } });
              stroke(cr);
          } },
        { "pencil", [](cairo_t* cr) {
              polyline(cr, { { 0.2, 0.8 }, { 0.24, 0.62 }, { 0.68, 0.18 }, { 0.82, 0.32 }, { 0.38, 0.76 }, { 0.2, 0.8 } });
              polyline(cr, { { 0.58, 0.28 }, { 0.72, 0.42 } });
              stroke(cr);
          } },
        { "clock", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.38, 0, 2 * kPi);
              stroke(cr);
              polyline(cr, { { 0.5, 0.26 }, { 0.5, 0.5 }, { 0.68, 0.6 } });
              stroke(cr);
          } },
        { "pin", [](cairo_t* cr) {
              cairo_move_to(cr, 0.5, 0.9);
              cairo_curve_to(cr, 0.3, 0.62, 0.2, 0.5, 0.2, 0.38);
              // The arc begins at (0.2, 0.38), exactly where the curve before it ends, and stops
              // at (0.8, 0.38), where the next one starts. Changing the radius or the centre alone
              // would put corners into the outline.
              cairo_arc(cr, 0.5, 0.38, 0.3, kPi, 2 * kPi);
              cairo_curve_to(cr, 0.8, 0.5, 0.7, 0.62, 0.5, 0.9);
              cairo_close_path(cr);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.38, 0.1, 0, 2 * kPi);
              fill(cr);
          } },
        { "mic", [](cairo_t* cr) {
              // A radius of half the width turns the rectangle into a capsule.
              roundedRect(cr, 0.38, 0.1, 0.24, 0.46, 0.12);
              fill(cr);
              // From 0 to kPi the arc passes through the bottom, so it cups the capsule. Its
              // lowest point is 0.42 + 0.24 = 0.66, where the stand begins.
              cairo_arc(cr, 0.5, 0.42, 0.24, 0, kPi);
              stroke(cr);
              polyline(cr, { { 0.5, 0.66 }, { 0.5, 0.86 } });
              polyline(cr, { { 0.36, 0.86 }, { 0.64, 0.86 } });
              stroke(cr);
          } },
        { "share", [](cairo_t* cr) {
              polyline(cr, { { 0.5, 0.6 }, { 0.5, 0.12 } });
              polyline(cr, { { 0.32, 0.3 }, { 0.5, 0.12 }, { 0.68, 0.3 } });
              polyline(cr, { { 0.34, 0.44 }, { 0.2, 0.44 }, { 0.2, 0.88 }, { 0.8, 0.88 }, { 0.8, 0.44 }, { 0.66, 0.44 } });
              stroke(cr);
          } },
        { "tag", [](cairo_t* cr) {
              polyline(cr, { { 0.14, 0.14 }, { 0.5, 0.14 }, { 0.88, 0.52 }, { 0.52, 0.88 }, { 0.14, 0.5 } });
              cairo_close_path(cr);
              stroke(cr);
              cairo_arc(cr, 0.34, 0.34, 0.07, 0, 2 * kPi);
              fill(cr);
          } },
        { "note", [](cairo_t* cr) {
              polyline(cr, { { 0.2, 0.1 }, { 0.62, 0.1 }, { 0.8, 0.28 }, { 0.8, 0.9 }, { 0.2, 0.9 } });
              cairo_close_path(cr);
              stroke(cr);
              for (double y : { 0.42, 0.58, 0.74 })
                  polyline(cr, { { 0.32, y }, { 0.68, y } });
              stroke(cr);
          } },
        { "grid", [](cairo_t* cr) {
              // Each rounded square is its own sub-path, so the four can share one stroke without
              // lines between them.
              for (double y : { 0.14, 0.56 })
                  for (double x : { 0.14, 0.56 })
                      roundedRect(cr, x, y, 0.3, 0.3, 0.06);
              stroke(cr);
          } },
        { "lock", [](cairo_t* cr) {
              roundedRect(cr, 0.2, 0.44, 0.6, 0.44, 0.06);
              fill(cr);
              // The bow spans x = 0.3 to 0.7, and the two short lines below carry its ends down to
              // 0.46, past the body's top edge at 0.44, so that bow and body meet.
              cairo_arc(cr, 0.5, 0.42, 0.2, kPi, 2 * kPi);
              polyline(cr, { { 0.3, 0.42 }, { 0.3, 0.46 } });
              polyline(cr, { { 0.7, 0.42 }, { 0.7, 0.46 } });
              stroke(cr);
          } },
        { "image", [](cairo_t* cr) {
              roundedRect(cr, 0.12, 0.2, 0.76, 0.6, 0.06);
              stroke(cr);
              polyline(cr, { { 0.18, 0.74 }, { 0.42, 0.48 }, { 0.58, 0.64 }, { 0.68, 0.54 }, { 0.82, 0.7 } });
              stroke(cr);
              cairo_arc(cr, 0.68, 0.36, 0.07, 0, 2 * kPi);
              fill(cr);
          } },
        { "gift", [](cairo_t* cr) {
              cairo_rectangle(cr, 0.16, 0.36, 0.68, 0.18);
              cairo_rectangle(cr, 0.22, 0.54, 0.56, 0.34);
              stroke(cr);
              polyline(cr, { { 0.5, 0.36 }, { 0.5, 0.88 } });
              stroke(cr);
              cairo_arc(cr, 0.38, 0.26, 0.1, 0, 2 * kPi);
              // Without a new sub-path cairo_arc would draw a line from the end of the first loop
              // at x = 0.48 to the start of the second at x = 0.72, and the stroke would show it.
              cairo_new_sub_path(cr);
              cairo_arc(cr, 0.62, 0.26, 0.1, 0, 2 * kPi);
              stroke(cr);
          } },
        { "leaf", [](cairo_t* cr) {
              cairo_move_to(cr, 0.18, 0.82);
              cairo_curve_to(cr, 0.14, 0.36, 0.44, 0.16, 0.86, 0.14);
              cairo_curve_to(cr, 0.84, 0.56, 0.64, 0.86, 0.18, 0.82);
              cairo_close_path(cr);
              fill(cr);
          } },
        { "cherry", [](cairo_t* cr) {
              cairo_arc(cr, 0.32, 0.7, 0.17, 0, 2 * kPi);
              cairo_new_sub_path(cr);
              cairo_arc(cr, 0.7, 0.66, 0.17, 0, 2 * kPi);
              fill(cr);
              // The stems start at the tops of the two fruits and meet in the same point, (0.62,
              // 0.12).
              cairo_move_to(cr, 0.32, 0.54);
              cairo_curve_to(cr, 0.4, 0.3, 0.5, 0.2, 0.62, 0.12);
              cairo_move_to(cr, 0.7, 0.5);
              cairo_curve_to(cr, 0.68, 0.34, 0.64, 0.2, 0.62, 0.12);
              stroke(cr);
          } },
        { "flower", [](cairo_t* cr) {
              // Five petals 72 degrees apart, the first at the top. Neighbouring circles overlap
              // and, as they all turn the same way, stay solid under cairo's default winding rule.
              // The petal centres lie 0.22 from the middle and the radius is 0.16, so a small
              // opening remains in the middle.
              for (int i = 0; i < 5; ++i) {
                  double a = -kPi / 2 + i * 2 * kPi / 5;
                  cairo_new_sub_path(cr);
                  cairo_arc(cr, 0.5 + 0.22 * std::cos(a), 0.5 + 0.22 * std::sin(a), 0.16, 0, 2 * kPi);
              }
              fill(cr);
          } },
        // The ovulation day: an egg cell, a ring round its nucleus.
        { "ovum", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.36, 0, 2 * kPi);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.5, 0.17, 0, 2 * kPi);
              fill(cr);
          } },
        { "baby", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.54, 0.34, 0, 2 * kPi);
              stroke(cr);
              cairo_arc(cr, 0.38, 0.5, 0.05, 0, 2 * kPi);
              cairo_new_sub_path(cr);
              cairo_arc(cr, 0.62, 0.5, 0.05, 0, 2 * kPi);
              fill(cr);
              // These angles are plain radians: 0.2 is about 11 degrees, so the smile stops a
              // little short of a half circle at both ends.
              cairo_arc(cr, 0.5, 0.62, 0.1, 0.2, kPi - 0.2);
              stroke(cr);
          } },
        // The daily note's mood faces: a round face with two eyes; the
        // mouth tells the mood.
        { "facepeace", [](cairo_t* cr) {
              facePath(cr);
              // The lower part of a circle, from 36 to 144 degrees, makes the corners of the mouth
              // turn up.
              cairo_arc(cr, 0.5, 0.52, 0.2, 0.2 * kPi, 0.8 * kPi);
              stroke(cr);
          } },
        { "facesad", [](cairo_t* cr) {
              facePath(cr);
              // The circle's centre lies below the mouth and only its upper part is drawn, so the
              // corners turn down. The mouth's highest point is 0.84 - 0.2 = 0.64.
              cairo_arc(cr, 0.5, 0.84, 0.2, 1.2 * kPi, 1.8 * kPi);
              stroke(cr);
          } },
        { "faceexcited", [](cairo_t* cr) {
              facePath(cr);
              // A closed and filled lower half circle reads as an open, laughing mouth.
              cairo_arc(cr, 0.5, 0.56, 0.2, 0, kPi);
              cairo_close_path(cr);
              fill(cr);
          } },
        { "faceworried", [](cairo_t* cr) {
              facePath(cr);
              polyline(cr, { { 0.32, 0.7 }, { 0.41, 0.64 }, { 0.5, 0.7 }, { 0.59, 0.64 }, { 0.68, 0.7 } });
              stroke(cr);
          } },
        { "buoy", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.36, 0, 2 * kPi);
              stroke(cr);
              cairo_arc(cr, 0.5, 0.5, 0.16, 0, 2 * kPi);
              stroke(cr);
              polyline(cr, { { 0.24, 0.24 }, { 0.38, 0.38 } });
              polyline(cr, { { 0.76, 0.76 }, { 0.62, 0.62 } });
              polyline(cr, { { 0.76, 0.24 }, { 0.62, 0.38 } });
              polyline(cr, { { 0.24, 0.76 }, { 0.38, 0.62 } });
              stroke(cr);
          } },
        { "umbrella", [](cairo_t* cr) {
              cairo_arc(cr, 0.5, 0.5, 0.38, kPi, 2 * kPi);
              cairo_close_path(cr);
              fill(cr);
              polyline(cr, { { 0.5, 0.5 }, { 0.5, 0.8 } });
              stroke(cr);
              // The crook continues from the shaft's lower end at (0.5, 0.8). Going from kPi down
              // to 0 takes it through the bottom to (0.7, 0.8); a plain cairo_arc would go over
              // the top.
              cairo_arc_negative(cr, 0.6, 0.8, 0.1, kPi, 0);
              stroke(cr);
          } },
        { "carglyph", [](cairo_t* cr) {
              polyline(cr, { { 0.1, 0.66 }, { 0.1, 0.5 }, { 0.24, 0.46 }, { 0.34, 0.28 }, { 0.66, 0.28 }, { 0.78, 0.46 }, { 0.9, 0.5 }, { 0.9, 0.66 } });
              cairo_close_path(cr);
              fill(cr);
              // The wheels have the body's colour and show only because they reach below it: to
              // 0.78, while the body ends at 0.66.
              cairo_arc(cr, 0.28, 0.68, 0.1, 0, 2 * kPi);
              cairo_new_sub_path(cr);
              cairo_arc(cr, 0.72, 0.68, 0.1, 0, 2 * kPi);
              fill(cr);
          } },
    };
    return table;
}

// ---- Drawing context of one image. ----

class Painter {
public:
    // The painter keeps a reference to the manifest and borrows the cairo context, so both must
    // outlive it; drawImage() destroys the context after drawing. The skin is a zero-based index,
    // and the size is the entry's own, before scaling.
    Painter(const ImageManifest& manifest, std::size_t skin, cairo_t* cr, double width, double height)
        : m_manifest(manifest)
        , m_skin(skin)
        , m_cr(cr)
        , m_w(width)
        , m_h(height)
    {
    }

    void draw(const ImageEntry& entry);

private:
    // Looks the name up and takes the value for the current skin. The index is not checked here,
    // so each colour's list must have a value for each skin. An unknown name throws, and run()
    // reports it with the manifest line.
    Colour colour(const std::string& name) const
    {
        auto it = m_manifest.colours.find(name);
        if (it == m_manifest.colours.end())
            throw std::runtime_error("unknown colour " + name);
        return colourFromHex(it->second[m_skin]);
    }
    // Arguments are checked when a style asks for them, so a missing one may throw after part of
    // the image is painted. Nothing of that reaches the disk, because drawImage() writes the file
    // only after drawing has finished.
    const std::string& arg(const ImageEntry& e, std::size_t i) const
    {
        if (i >= e.args.size())
            throw std::runtime_error("style " + e.style + " needs more arguments");
        return e.args[i];
    }
    // A missing argument and an empty one both come back as an empty string, so callers cannot
    // tell them apart.
    std::string optionalArg(const ImageEntry& e, std::size_t i) const { return i < e.args.size() ? e.args[i] : ""; }

    void glyph(const std::string& name, double x, double y, double side, Colour c, double alpha = 1);
    void text(const std::string& text, double x, double y, double w, double h, Colour c, double sizeLimit = 0);
    void checkReadable(const std::string& text, double x, double y, double w, double h, Colour c);
    // A glyph when one has that name, else the text, centred in the box.
    void content(const std::string& token, double x, double y, double w, double h, Colour c);
    void fillAll(Colour c)
    {
        setColour(m_cr, c);
        cairo_paint(m_cr);
    }
    // A filled bar rather than a stroke, so a line one unit thick covers exactly the units given,
    // with no half-unit offset to think of.
    void line(double x, double y, double w, double h, Colour c)
    {
        setColour(m_cr, c);
        cairo_rectangle(m_cr, x, y, w, h);
        cairo_fill(m_cr);
    }
    void verticalGradient(Colour top, Colour bottom, double topAlpha = 1, double bottomAlpha = 1);
    void checkMark(double x, double y, double side, Colour c) { glyph("check", x, y, side, c); }
    void segmentPath(const std::string& side, double inset, double radius);
    void guidePage(const ImageEntry& e);
    void hint(const ImageEntry& e);
    void car(int number, bool selected);

    const ImageManifest& m_manifest;
    std::size_t m_skin;
    cairo_t* m_cr;
    // Size in manifest units, not pixels. An image 40 wide is 80 pixels wide at 2x, but this stays
    // 40 and the context's scale does the rest, so the offsets used in drawing hold at both sizes.
    double m_w;
    double m_h;
};

// Maps the unit square of the glyph table onto a square of the given side at (x, y). The saved
// state brings back the scale, line style and colour afterwards. The path is not part of that
// state, which is one more reason for each glyph to end by stroking or filling.
void Painter::glyph(const std::string& name, double x, double y, double side, Colour c, double alpha)
{
    auto it = glyphs().find(name);
    if (it == glyphs().end())
        throw std::runtime_error("unknown glyph " + name);
    cairo_save(m_cr);
    cairo_translate(m_cr, x, y);
    cairo_scale(m_cr, side, side);
    // The width is a share of the side, since the scale applies to it too. Small icons get the
    // larger share so their lines stay visible: a side of 12 gives 1.56 units, a side of 20 gives
    // 1.8.
    cairo_set_line_width(m_cr, side < 16 ? 0.13 : 0.09);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(m_cr, CAIRO_LINE_JOIN_ROUND);
    setColour(m_cr, c, alpha);
    it->second(m_cr);
    cairo_restore(m_cr);
}

// Draws one centred line of text. The size starts at 62% of the box height, is capped by sizeLimit
// when that is above 0, and is reduced if the text is too wide; it is never enlarged to fill the
// width. Throws through checkReadable() when the text would not stand out.
void Painter::text(const std::string& value, double x, double y, double w, double h, Colour c, double sizeLimit)
{
    cairo_save(m_cr);
    cairo_select_font_face(m_cr, kFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    double size = h * 0.62;
    if (sizeLimit > 0)
        size = std::min(size, sizeLimit);
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, value.c_str(), &extents);
    // At least 7% of the width stays free on either side. In a box 100 wide, a string that
    // measures 120 has its size multiplied by 86 / 120. One step is enough because the advance
    // grows nearly in proportion to the size, but the extents must be measured again, as the
    // centring and the ink box below use them.
    if (extents.x_advance > w * 0.86) {
        size *= w * 0.86 / extents.x_advance;
        cairo_set_font_size(m_cr, size);
        cairo_text_extents(m_cr, value.c_str(), &extents);
    }
    cairo_font_extents_t font;
    cairo_font_extents(m_cr, &font);
    // Centres the font's line box, not the ink of this string, so strings of one size sit at the
    // same height whatever their letters. With h = 40, ascent 22 and descent 6 the baseline is at
    // 20 + 8 = 28, and the box runs from 6 to 34.
    double baseline = y + h / 2 + (font.ascent - font.descent) / 2;
    // Has to come before cairo_show_text, because it reads the pixels the text will cover. The
    // bearings lead from the pen position to the ink's top left corner; y_bearing is normally
    // negative, as ink rises above the baseline.
    checkReadable(value, x + (w - extents.x_advance) / 2 + extents.x_bearing, baseline + extents.y_bearing,
        extents.width, extents.height, c);
    cairo_move_to(m_cr, x + (w - extents.x_advance) / 2, baseline);
    setColour(m_cr, c);
    cairo_show_text(m_cr, value.c_str());
    cairo_restore(m_cr);
}

// A text drawn into a picture must read on what lies under it, 4.5:1 at
// least, in every skin: it is held against the pixels of the box its ink
// is about to cover. A see-through pixel counts at its worst, over white and
// over black; a box that is mostly see-through lies on whatever the
// screen shows and is judged there. The worst tenth of the pixels (the
// anti-aliased rims of a face) is left out.
void Painter::checkReadable(const std::string& value, double x, double y, double w, double h, Colour c)
{
    constexpr double kLeast = 4.5;
    // Reads the pixels directly, so the target must be an ARGB32 image surface, the kind
    // drawImage() creates.
    cairo_surface_t* target = cairo_get_target(m_cr);
    // Cairo may still hold drawing back; the flush puts it into the pixel buffer before that is
    // read.
    cairo_surface_flush(target);
    const unsigned char* data = cairo_image_surface_get_data(target);
    const int stride = cairo_image_surface_get_stride(target);
    const int width = cairo_image_surface_get_width(target);
    const int height = cairo_image_surface_get_height(target);
    double left = x, top = y, right = x + w, bottom = y + h;
    // The box comes in drawing units and the pixels are counted in device units, so at 2x the box
    // covers twice as many pixels each way.
    cairo_user_to_device(m_cr, &left, &top);
    cairo_user_to_device(m_cr, &right, &bottom);
    // Rounded outwards so that partly covered pixels count, then kept inside the surface. A box
    // that lies wholly outside gives an empty range and is not judged.
    const int x0 = std::clamp(static_cast<int>(std::floor(left)), 0, width);
    const int x1 = std::clamp(static_cast<int>(std::ceil(right)), 0, width);
    const int y0 = std::clamp(static_cast<int>(std::floor(top)), 0, height);
    const int y1 = std::clamp(static_cast<int>(std::ceil(bottom)), 0, height);
    std::vector<double> ratios;
    std::size_t pixels = 0;
    for (int py = y0; py < y1; ++py) {
        // The stride is in bytes and may be larger than four times the width, so the row is found
        // from the byte pointer before the cast to pixels.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(py) * stride);
        for (int px = x0; px < x1; ++px) {
            ++pixels;
            const std::uint32_t p = row[px];
            const double alpha = (p >> 24) / 255.0;
            // Such a pixel still counts in the total but adds no ratio, and that is how the test
            // after the loop recognises a mostly see-through box.
            if (alpha < 0.4)
                continue;
            // Premultiplied: the channels are the colour over black.
            const Colour overBlack { ((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0 };
            // Over white, the uncovered share 1 - alpha is added to each channel. Black at alpha
            // 0.62 gives 0 over black and 0.38 over white; white text on that grey still has about
            // 6.2:1, so a pure white on black hint passes.
            const Colour overWhite { overBlack.r + 1 - alpha, overBlack.g + 1 - alpha, overBlack.b + 1 - alpha };
            ratios.push_back(std::min(contrastOf(c, overBlack), contrastOf(c, overWhite)));
        }
    }
    // Judged only when at least half of the pixels are opaque enough: of 100 pixels, 50 are judged
    // and 49 are not. The test for an empty list is needed as well, since a box without pixels
    // would pass the second test and leave nothing to point at below.
    if (ratios.empty() || ratios.size() * 2 < pixels)
        return;
    // Of 200 ratios the 20 lowest are passed over and the one at index 20 decides. With fewer than
    // 10 the index is 0 and the very worst counts. nth_element puts the right value there without
    // sorting the rest.
    auto worst = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 10);
    std::nth_element(ratios.begin(), worst, ratios.end());
    if (*worst < kLeast) {
        char ratio[16];
        // Rounded for the message only. A ratio of 4.498 is printed as 4.50 and still fails, as
        // the comparison uses the full value.
        std::snprintf(ratio, sizeof ratio, "%.2f", *worst);
        throw std::runtime_error("the text \"" + value + "\" reads at " + ratio + ":1 on what lies under it (skin "
            + std::to_string(m_skin + 1) + "), under 4.5:1");
    }
}

void Painter::content(const std::string& token, double x, double y, double w, double h, Colour c)
{
    if (token.empty())
        return;
    if (glyphs().count(token)) {
        double side = std::min(w, h) * 0.7;
        glyph(token, x + (w - side) / 2, y + (h - side) / 2, side, c);
    } else {
        text(token, x, y, w, h, c);
    }
}

// Runs over the full image height and paints the whole image, blending with what is already there
// where the alpha is below 1.
void Painter::verticalGradient(Colour top, Colour bottom, double topAlpha, double bottomAlpha)
{
    cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, 0, m_h);
    cairo_pattern_add_color_stop_rgba(pattern, 0, top.r, top.g, top.b, topAlpha);
    cairo_pattern_add_color_stop_rgba(pattern, 1, bottom.r, bottom.g, bottom.b, bottomAlpha);
    cairo_set_source(m_cr, pattern);
    cairo_paint(m_cr);
    // Drops only this function's reference. The context keeps its own for as long as the pattern
    // is its source.
    cairo_pattern_destroy(pattern);
}

// A segment of a segmented control: only its outer side is rounded.
void Painter::segmentPath(const std::string& side, double inset, double radius)
{
    double x = inset;
    double y = inset;
    double w = m_w - 2 * inset;
    double h = m_h - 2 * inset;
    // Other values than "left", "right" and "single" leave both sides square, which is what a
    // middle segment needs.
    bool roundLeft = side == "left" || side == "single";
    bool roundRight = side == "right" || side == "single";
    cairo_new_sub_path(m_cr);
    // The path goes clockwise, right side first and then left, and the horizontal edges come from
    // joining one to the other, so the two blocks cannot be swapped. After cairo_new_sub_path
    // there is no current point, and the first cairo_line_to then acts as a move. The radius is
    // not limited here, unlike in roundedRect().
    if (roundRight) {
        cairo_arc(m_cr, x + w - radius, y + radius, radius, -kPi / 2, 0);
        cairo_arc(m_cr, x + w - radius, y + h - radius, radius, 0, kPi / 2);
    } else {
        cairo_line_to(m_cr, x + w, y);
        cairo_line_to(m_cr, x + w, y + h);
    }
    if (roundLeft) {
        cairo_arc(m_cr, x + radius, y + h - radius, radius, kPi / 2, kPi);
        cairo_arc(m_cr, x + radius, y + radius, radius, kPi, 3 * kPi / 2);
    } else {
        cairo_line_to(m_cr, x, y + h);
        cairo_line_to(m_cr, x, y);
    }
    cairo_close_path(m_cr);
}

// The six pages of the first-launch guide: one picture and line each.
void Painter::guidePage(const ImageEntry& e)
{
    struct Page {
        const char* glyph;
        const char* title;
        const char* line;
    };
    static const Page pages[] = {
        { "calendar", "月历一目了然", "农历、节气、节日尽在眼前" },
        { "bell", "日程不再错过", "重复规则与提醒随心设置" },
        { "note", "记事随手记", "待办事项分类整理" },
        { "sync", "云端同步", "换了手机日程也不会丢" },
        { "grid", "实用插件", "黄历、生日、安全期、限行" },
        { "people", "与好友分享", "共享日历，一起安排时间" },
    };
    int page = std::stoi(arg(e, 1));
    // The number six is repeated in this check, in the loop of dots and in its offset 2.5, which
    // is (6 - 1) / 2. A page added to the table needs all three changed.
    if (page < 1 || page > 6)
        throw std::runtime_error("guide pages are 1 to 6");
    const Page& p = pages[page - 1];
    Colour base = colour(arg(e, 0));
    // The page's colour, taken 85% of the way to white, fades to plain white at the bottom.
    verticalGradient(mix(base, colour("white"), 0.85), colour("white"));
    // On a page 320 wide the icon is 134.4 wide and the disc behind it has a radius of 100.8. The
    // disc must be painted first, as the white icon would not show on the pale ground.
    double side = m_w * 0.42;
    setColour(m_cr, base);
    cairo_arc(m_cr, m_w / 2, m_h * 0.36, side * 0.75, 0, 2 * kPi);
    cairo_fill(m_cr);
    glyph(p.glyph, m_w / 2 - side / 2, m_h * 0.36 - side / 2, side, colour("white"));
    text(p.title, 0, m_h * 0.6, m_w, 40, colour("ink"));
    text(p.line, 0, m_h * 0.68, m_w, 24, colour("greydk"));
    for (int i = 0; i < 6; ++i) {
        setColour(m_cr, i == page - 1 ? base : colour("lightgrey"));
        // Six dots 14 units apart, centred: i - 2.5 puts them from -35 to 35 around the middle.
        // The page number counts from 1 and the dots from 0.
        cairo_arc(m_cr, m_w / 2 + (i - 2.5) * 14, m_h * 0.9, 3.5, 0, 2 * kPi);
        cairo_fill(m_cr);
    }
}

// A see-through overlay with an arrow and a line of help.
void Painter::hint(const ImageEntry& e)
{
    setColour(m_cr, colour("black"), 0.62);
    cairo_paint(m_cr);
    // The glyph of the gesture: an arrow or a swipe's.
    const std::string& arrow = arg(e, 0);
    double side = 72;
    // The screen's button lies over some pictures: those name the top of
    // the arrow so that the arrow and the line of help stay clear of it.
    std::string top = optionalArg(e, 2);
    // The third argument is a distance from the top in manifest units; without it the arrow starts
    // at 30% of the height.
    double y = top.empty() ? m_h * 0.3 : std::stod(top);
    glyph(arrow, (m_w - side) / 2, y, side, colour("white"));
    // Placed from the arrow, so both move together: with the arrow's top at 100 the text box runs
    // from 184 to 214. The image must be tall enough for the arrow's top plus 114.
    text(arg(e, 1), 10, y + side + 12, m_w - 20, 30, colour("white"));
}

// The car pictures: one body colour per picture number. Each body stands
// out at 3:1 on white, so the yellow car is an amber and the silver one a
// deeper grey.
void Painter::car(int number, bool selected)
{
    // Fixed values, not named colours of the manifest, so the body of a given car is the same in
    // each skin. The picture number is the index, and the range check below must follow the length
    // of this list.
    static const char* bodies[] = { "E53935", "1E88E5", "43A047", "C07F00", "7E5BC2", "3C4449", "858B8E" };
    if (number < 0 || number > 6)
        throw std::runtime_error("car pictures are 0 to 6");
    if (selected) {
        setColour(m_cr, colour("blue"), 0.18);
        roundedRect(m_cr, 0.5, 0.5, m_w - 1, m_h - 1, 6);
        cairo_fill(m_cr);
        setColour(m_cr, colour("blue"));
        cairo_set_line_width(m_cr, 1.5);
        // Inset by half the line width, so the whole 1.5 stroke stays inside the image instead of
        // being cut at its edge.
        roundedRect(m_cr, 0.75, 0.75, m_w - 1.5, m_h - 1.5, 6);
        cairo_stroke(m_cr);
    }
    double side = std::min(m_w, m_h) * 0.95;
    glyph("carglyph", (m_w - side) / 2, (m_h - side) / 2, side, colourFromHex(bodies[number]));
}

// The style name picks one branch, and the meaning of each argument depends on that branch alone;
// most styles start with a colour name. Later shapes cover earlier ones, so the order within a
// branch matters, above all for text, which is judged against what has been painted by then.
void Painter::draw(const ImageEntry& e)
{
    const std::string& s = e.style;
    cairo_t* cr = m_cr;
    if (s == "fill") {
        fillAll(colour(arg(e, 0)));
    } else if (s == "fillline" || s == "filltop" || s == "fillright") {
        // The edge is one unit thick. On the right it covers only the middle 60%: in an image 50
        // high it runs from 10 to 40.
        fillAll(colour(arg(e, 0)));
        Colour edge = colour(arg(e, 1));
        if (s == "fillline")
            line(0, m_h - 1, m_w, 1, edge);
        else if (s == "filltop")
            line(0, 0, m_w, 1, edge);
        else
            line(m_w - 1, m_h * 0.2, 1, m_h * 0.6, edge);
    } else if (s == "gradient") {
        Colour top = colour(arg(e, 0));
        verticalGradient(top, colour(arg(e, 1)));
        if (auto edge = optionalArg(e, 2); !edge.empty())
            line(0, m_h - 1, m_w, 1, colour(edge));
    } else if (s == "texture") {
        Colour base = colour(arg(e, 0));
        fillAll(base);
        setColour(cr, mix(base, colour("black"), 0.035));
        cairo_set_line_width(cr, 1);
        // The lines rise to the right and move by the image's height on the way up, so they must
        // start that far to the left for the upper left area to be covered as well. They are four
        // units apart and stroked together.
        for (double d = -m_h; d < m_w; d += 4) {
            cairo_move_to(cr, d, m_h);
            cairo_line_to(cr, d + m_h, 0);
        }
        cairo_stroke(cr);
    } else if (s == "dash") {
        // The right half stays transparent, so the image repeated sideways gives a dashed line.
        line(0, 0, m_w / 2, m_h, colour(arg(e, 0)));
    } else if (s == "shadow" || s == "shadowup") {
        Colour c = colour(arg(e, 0));
        // Both ends have the same colour and only the alpha changes; "shadow" is darkest at the
        // top and "shadowup" at the bottom.
        if (s == "shadow")
            verticalGradient(c, c, 0.28, 0);
        else
            verticalGradient(c, c, 0, 0.28);
    } else if (s == "fadeleft" || s == "faderight") {
        Colour c = colour(arg(e, 0));
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, 0, m_w, 0);
        // The see-through end keeps the colour's own channels, so the fade changes only in
        // strength and not in hue.
        cairo_pattern_add_color_stop_rgba(pattern, 0, c.r, c.g, c.b, s == "fadeleft" ? 1 : 0);
        cairo_pattern_add_color_stop_rgba(pattern, 1, c.r, c.g, c.b, s == "fadeleft" ? 0 : 1);
        cairo_set_source(cr, pattern);
        cairo_paint(cr);
        cairo_pattern_destroy(pattern);
    } else if (s == "triangle") {
        setColour(cr, colour(arg(e, 0)));
        const std::string& d = arg(e, 1);
        // A second argument other than "down" gives a triangle that points up.
        if (d == "down")
            polyline(cr, { { 0, 0 }, { m_w, 0 }, { m_w / 2, m_h } });
        else
            polyline(cr, { { 0, m_h }, { m_w, m_h }, { m_w / 2, 0 } });
        cairo_close_path(cr);
        cairo_fill(cr);
    } else if (s == "icon" || s == "iconhl") {
        Colour c = colour(arg(e, 0));
        if (s == "iconhl") {
            setColour(cr, c, 0.22);
            roundedRect(cr, 2, 2, m_w - 4, m_h - 4, std::min(m_w, m_h) / 4);
            cairo_fill(cr);
        }
        double least = std::min(m_w, m_h);
        // Small images give the icon a larger share: a shorter side of 48 gives 26.4, one of 30
        // gives 21.6 and one of 20 gives 18.
        double side = least * (least >= 40 ? 0.55 : least >= 24 ? 0.72 : 0.9);
        glyph(arg(e, 1), (m_w - side) / 2, (m_h - side) / 2, side, c);
    } else if (s == "round" || s == "pill" || s == "circle") {
        setColour(cr, colour(arg(e, 0)));
        if (s == "circle")
            cairo_arc(cr, m_w / 2, m_h / 2, std::min(m_w, m_h) / 2, 0, 2 * kPi);
        else
            roundedRect(cr, 0, 0, m_w, m_h, s == "pill" ? m_h / 2 : std::min(6.0, m_h / 4));
        cairo_fill(cr);
        // The contents are optional. The second argument is their colour and the third the glyph
        // name or text, so with only two arguments the colour is not used and the shape stays
        // empty.
        if (e.args.size() >= 3) {
            // A square box would stick out of a circle, so its inset grows with the size: 6 units
            // for a diameter of 50, against a fixed 2 for the other shapes.
            double inset = s == "circle" ? std::min(m_w, m_h) * 0.12 : 2;
            content(arg(e, 2), inset, inset, m_w - 2 * inset, m_h - 2 * inset, colour(arg(e, 1)));
        }
    } else if (s == "outline") {
        Colour border = colour(arg(e, 0));
        setColour(cr, colour(arg(e, 1)));
        // The half-unit inset puts the one-unit border on whole pixels, from 0 to 1, at 1x. The
        // path is kept after the fill so that the border follows exactly the same edge.
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, std::min(6.0, m_h / 4));
        cairo_fill_preserve(cr);
        setColour(cr, border);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        if (e.args.size() >= 4)
            content(arg(e, 3), 2, 2, m_w - 4, m_h - 4, colour(arg(e, 2)));
    } else if (s == "panel" || s == "popup") {
        Colour fillColour = colour(arg(e, 0));
        double top = 0;
        if (s == "popup") {
            // A menu that hangs from a button near its top right corner.
            top = 8;
            setColour(cr, fillColour, 0.94);
            // The pointer's tip is 22 units from the right edge. Its base reaches half a unit into
            // the body, which starts at 8, so no gap opens between the two.
            polyline(cr, { { m_w - 30, top + 0.5 }, { m_w - 22, 0 }, { m_w - 14, top + 0.5 } });
            cairo_close_path(cr);
            cairo_fill(cr);
            roundedRect(cr, 0, top, m_w, m_h - top, 6);
            cairo_fill(cr);
        } else {
            setColour(cr, fillColour);
            roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, 8);
            cairo_fill_preserve(cr);
            setColour(cr, colour(arg(e, 1)));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    } else if (s == "box" || s == "boxed" || s == "radio" || s == "radioed") {
        Colour c = colour(arg(e, 0));
        bool round = s == "radio" || s == "radioed";
        bool checked = s == "boxed" || s == "radioed";
        // Leaves one unit free all round. The 1.2 stroke reaches 0.6 beyond the shape and so is
        // not cut off.
        double side = std::min(m_w, m_h) - 2;
        double x = (m_w - side) / 2;
        double y = (m_h - side) / 2;
        if (round)
            cairo_arc(cr, m_w / 2, m_h / 2, side / 2, 0, 2 * kPi);
        else
            roundedRect(cr, x, y, side, side, side / 6);
        // A checked control is filled with the colour and gets a white tick; an unchecked one is
        // white with only the border in colour.
        setColour(cr, checked ? c : colour("white"));
        cairo_fill_preserve(cr);
        setColour(cr, c);
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        if (checked)
            checkMark(x + side * 0.15, y + side * 0.15, side * 0.7, colour("white"));
    } else if (s == "segment") {
        setColour(cr, colour(arg(e, 0)));
        segmentPath(arg(e, 1), 0, std::min(6.0, m_h / 4));
        cairo_fill(cr);
    } else if (s == "switch") {
        // Only "on" puts the knob at the right; other values count as off.
        bool on = arg(e, 1) == "on";
        // An optional third colour outlines the pill and the knob, for a
        // pill as light as the knob.
        auto fillAndOutline = [&] {
            // Works on the path and fill colour set just before the call and uses the path up.
            // After an outline the source is the outline's colour, which is why the knob sets
            // white again before its own call.
            if (e.args.size() < 3) {
                cairo_fill(cr);
                return;
            }
            cairo_fill_preserve(cr);
            setColour(cr, colour(arg(e, 2)));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        };
        setColour(cr, colour(arg(e, 0)));
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, (m_h - 1) / 2);
        fillAndOutline();
        double knob = m_h - 4;
        // The knob keeps two units from the edge. In a switch of 50 by 30 it is 26 wide and its
        // centre is at 15 when off and at 35 when on.
        double cx = on ? m_w - 2 - knob / 2 : 2 + knob / 2;
        setColour(cr, colour("white"));
        cairo_arc(cr, cx, m_h / 2, knob / 2, 0, 2 * kPi);
        fillAndOutline();
    } else if (s == "halves") {
        // A two-way control whole: white, outlined, the chosen half filled,
        // so that the half not chosen still shows its place and its text.
        Colour c = colour(arg(e, 0));
        const bool left = arg(e, 1) == "left";
        const double r = std::min(6.0, m_h / 4);
        setColour(cr, colour("white"));
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_fill(cr);
        cairo_save(cr);
        // The clip cuts the square half to the control's rounded corners. It is dropped before the
        // border is drawn, or the border's outer part would be cut as well.
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_clip(cr);
        setColour(cr, c);
        cairo_rectangle(cr, left ? 0 : m_w / 2, 0, m_w / 2, m_h);
        cairo_fill(cr);
        cairo_restore(cr);
        // cairo_restore also brought back the white that was set before the save, so the colour
        // has to be set again for the border.
        setColour(cr, c);
        cairo_set_line_width(cr, 1);
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_stroke(cr);
    } else if (s == "tabs") {
        int count = std::stoi(arg(e, 0));
        int selected = std::stoi(arg(e, 1));
        // The selected tab counts from 0, so three tabs take 0 to 2. The check also keeps a count
        // of zero from reaching the division below.
        if (count < 1 || selected < 0 || selected >= count)
            throw std::runtime_error("a tab bar needs a selected tab among its tabs");
        Colour c = colour(arg(e, 2));
        double r = std::min(6.0, m_h / 4);
        double tab = m_w / count;
        setColour(cr, colour("white"));
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_fill(cr);
        cairo_save(cr);
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_clip(cr);
        setColour(cr, c);
        cairo_rectangle(cr, tab * selected, 0, tab, m_h);
        cairo_fill(cr);
        // Dividers are rounded to whole units to stay sharp: three tabs in 100 units get them at
        // 33 and 67. They have the same colour as the selected tab and melt into its edges. They
        // are drawn inside the clip, so they cannot leave the rounded shape.
        for (int i = 1; i < count; ++i)
            line(std::round(tab * i), 0, 1, m_h, c);
        cairo_restore(cr);
        setColour(cr, c);
        cairo_set_line_width(cr, 1);
        roundedRect(cr, 0.5, 0.5, m_w - 1, m_h - 1, r);
        cairo_stroke(cr);
    } else if (s == "tabmark") {
        Colour c = colour(arg(e, 0));
        setColour(cr, c, 0.14);
        cairo_paint(cr);
        line(0, m_h - 3, m_w, 3, c);
    } else if (s == "picture") {
        verticalGradient(colour(arg(e, 0)), colour(arg(e, 1)));
        Colour fg = colour(arg(e, 2));
        // With a fifth argument the icon shrinks and moves up to make room for a caption. In a 200
        // by 200 image the icon is 60 wide around y = 84, and the caption's box starts at 122 and
        // is 24 high.
        double side = std::min(m_w, m_h) * (e.args.size() > 4 ? 0.3 : 0.45);
        double cy = e.args.size() > 4 ? m_h * 0.42 : m_h / 2;
        glyph(arg(e, 3), (m_w - side) / 2, cy - side / 2, side, fg);
        if (e.args.size() > 4)
            text(arg(e, 4), 0, cy + side / 2 + 8, m_w, std::min(36.0, m_h * 0.12), fg);
    } else if (s == "guide") {
        guidePage(e);
    } else if (s == "hint") {
        hint(e);
    } else if (s == "viewbtn") {
        Colour c = colour(arg(e, 0));
        setColour(cr, c, 0.9);
        cairo_set_line_width(cr, 1.5);
        // Both sides come from the width, so the frame is square. With its stroke it starts at 6
        // from the left and 14 from the top and ends at m_w + 2, which the image's height has to
        // allow for. Its inside stays transparent, so checkReadable() does not judge the label
        // there.
        roundedRect(cr, 6.75, 14.75, m_w - 13.5, m_w - 13.5, 6);
        cairo_stroke(cr);
        text(arg(e, 1), 6.75, 14.75, m_w - 13.5, m_w - 13.5, c, 16);
    } else if (s == "swatch") {
        // Unlike the other styles this one takes the colour value itself, not a name, and so looks
        // the same in each skin. The check comes first because std::stoul would accept text that
        // merely begins with hex digits.
        if (!detail::isHexColour(arg(e, 0)))
            throw std::runtime_error("a swatch takes a colour value");
        setColour(cr, colourFromHex(arg(e, 0)));
        cairo_arc(cr, m_w / 2, m_h / 2, std::min(m_w, m_h) / 2 - 1, 0, 2 * kPi);
        cairo_fill_preserve(cr);
        setColour(cr, colour("lightgrey"));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    } else if (s == "corner") {
        setColour(cr, colour(arg(e, 0)));
        bool right = arg(e, 1) == "right";
        if (right)
            polyline(cr, { { 0, 0 }, { m_w, 0 }, { m_w, m_h } });
        else
            polyline(cr, { { 0, 0 }, { m_w, 0 }, { 0, m_h } });
        cairo_close_path(cr);
        cairo_fill(cr);
        // The label gets a box of 58% of each side, set into the corner the triangle fills; on the
        // right it starts at 42% so that it ends at the edge.
        text(arg(e, 2), right ? m_w * 0.42 : 0, 0, m_w * 0.58, m_h * 0.58, colour("white"));
    } else if (s == "sign") {
        static const std::map<std::string, std::string> names = { { "baiyang", "白羊" }, { "jinniu", "金牛" },
            { "shuangzi", "双子" }, { "juxie", "巨蟹" }, { "shizi", "狮子" }, { "chunv", "处女" },
            { "tianping", "天秤" }, { "tianxie", "天蝎" }, { "sheshou", "射手" }, { "mojie", "摩羯" },
            { "shuiping", "水瓶" }, { "shuangyu", "双鱼" } };
        auto name = names.find(arg(e, 1));
        if (name == names.end())
            throw std::runtime_error("unknown sign " + arg(e, 1));
        double side = std::min(m_w, m_h);
        setColour(cr, colour(arg(e, 0)));
        cairo_arc(cr, m_w / 2, m_h / 2, side / 2, 0, 2 * kPi);
        cairo_fill(cr);
        // The size limit keeps the two characters at 34% of the disc's diameter, well inside the
        // circle, even if the image is wide.
        text(name->second, 0, 0, m_w, m_h, colour("white"), side * 0.34);
    } else if (s == "sectionbtn") {
        fillAll(colour(arg(e, 0)));
        line(0, m_h - 1, m_w, 1, colour("lightgrey"));
        double side = m_h * 0.5;
        // The third argument is required, but a value other than "down" shows the forward arrow.
        // The arrow ends 10 units from the right edge.
        glyph(arg(e, 2) == "down" ? "down" : "forward", m_w - side - 10, (m_h - side) / 2, side, colour(arg(e, 1)));
    } else if (s == "plate") {
        setColour(cr, colour(arg(e, 0)));
        roundedRect(cr, 0, 0, m_w, m_h, 4);
        cairo_fill(cr);
        setColour(cr, colour(arg(e, 1)));
        cairo_set_line_width(cr, 1);
        roundedRect(cr, 2.5, 2.5, m_w - 5, m_h - 5, 3);
        cairo_stroke(cr);
        text(arg(e, 2), 0, 0, m_w, m_h, colour(arg(e, 1)));
    } else if (s == "car" || s == "carhl") {
        car(std::stoi(arg(e, 0)), s == "carhl");
    } else {
        throw std::runtime_error("unknown style " + s);
    }
}

// ---- Files. ----

bool writeJpeg(cairo_surface_t* surface, const std::string& path)
{
    // Returns false when the file cannot be opened or closed; drawImage() turns that into an
    // exception. Problems inside libjpeg take another way, through the error manager below.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    jpeg_compress_struct info {};
    jpeg_error_mgr errors {};
    // Must be set before jpeg_create_compress, which may already report errors. The standard
    // manager prints a message and ends the process on a fatal error, so such an error does not
    // come back to run() as a failed image.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    int width = cairo_image_surface_get_width(surface);
    int height = cairo_image_surface_get_height(surface);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so that has to be set before, and the quality
    // after, or it would be overwritten.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    // libjpeg expects exactly image_height rows before jpeg_finish_compress, so the loop must not
    // skip one.
    for (int y = 0; y < height; ++y) {
        // Opaque ARGB32 in native order: the pixels are flattened on white first.
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            std::uint32_t p = pixels[x];
            // Shifting the 32-bit value makes this independent of the machine's byte order:
            // 0xFF1E88E5 gives 1E, 88, E5. The alpha is dropped, which is right only because
            // drawImage() paints JPEG images white before anything else.
            row[x * 3] = static_cast<unsigned char>((p >> 16) & 0xFF);
            row[x * 3 + 1] = static_cast<unsigned char>((p >> 8) & 0xFF);
            row[x * 3 + 2] = static_cast<unsigned char>(p & 0xFF);
        }
        JSAMPROW rows[] = { row.data() };
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // Buffered data may reach the disk only now, so a full disk can show up here and the result
    // counts.
    return std::fclose(file) == 0;
}

// Case matters: a name ending in ".JPG" is written as PNG. drawImage() asks this for the white
// ground and again for the format, and the two answers must agree.
bool isJpeg(const std::string& path) { return path.ends_with(".jpg") || path.ends_with(".jpeg"); }

void drawImage(const ImageManifest& manifest, const ImageEntry& entry, std::size_t skin, int scale,
    const std::filesystem::path& file)
{
    // Rounded to whole pixels, halves upwards: a width of 10.5 gives 11 pixels at 1x and 21 at 2x.
    // The painter still gets 10.5. An entry that rounds to zero gets a surface of one pixel.
    int width = static_cast<int>(std::lround(entry.width * scale));
    int height = static_cast<int>(std::lround(entry.height * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(surface);
    // JPEG has no transparency, so the ground is made opaque white first; see-through parts of the
    // drawing then blend with it.
    if (isJpeg(entry.path)) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    // From here on drawing is in manifest units. The painter never sees the scale, and lines, text
    // and insets grow with it.
    cairo_scale(cr, scale, scale);
    try {
        Painter(manifest, skin, cr, entry.width, entry.height).draw(entry);
    } catch (...) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        throw;
    }
    cairo_destroy(cr);
    // Entry paths may contain folders, and the skin folders may not exist yet. Existing ones are
    // left as they are.
    std::filesystem::create_directories(file.parent_path());
    bool written = isJpeg(entry.path) ? writeJpeg(surface, file.string())
                                      : cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    if (!written)
        throw std::runtime_error("cannot write " + file.string());
}

// Returns 0 when all images were written and 1 when the manifest cannot be read or parsed or at
// least one image failed.
int run(const std::filesystem::path& package, const std::filesystem::path& manifestPath)
{
    std::ifstream in(manifestPath);
    if (!in) {
        std::cerr << "make_images: cannot read " << manifestPath << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto manifest = parseImageManifest(text.str(), &error);
    if (!manifest) {
        std::cerr << "make_images: " << manifestPath.string() << " " << error << "\n";
        return 1;
    }
    int count = 0;
    int failed = 0;
    for (const auto& entry : manifest->entries) {
        // The try surrounds one whole entry: its first error skips its remaining skins and scales,
        // and the loop goes on with the next entry. So each bad entry is reported once, with its
        // line, and the files already written stay in the package.
        try {
            // An image without skins is drawn once with skin 0 and so takes the first value of
            // each named colour.
            std::size_t folders = entry.skinned ? manifest->skins.size() : 1;
            for (std::size_t skin = 0; skin < folders; ++skin) {
                std::filesystem::path folder = entry.skinned ? package / manifest->skins[skin] : package;
                for (int scale : { 1, 2 }) {
                    drawImage(*manifest, entry, skin, scale, folder / scaledFileName(entry.path, scale));
                    // Counts files, while failed counts entries: a skinned image in three skins
                    // adds 3 * 2 = 6.
                    ++count;
                }
            }
        } catch (const std::exception& e) {
            std::cerr << "make_images: " << manifestPath.string() << " line " << entry.line << " (" << entry.path
                      << "): " << e.what() << "\n";
            ++failed;
        }
    }
    // Every image that cannot be drawn is named before the build stops.
    if (failed > 0)
        return 1;
    std::cout << "make_images: " << count << " files of " << manifest->entries.size() << " images\n";
    return 0;
}

}
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_images PACKAGE MANIFEST\n";
        // Status 2 means a wrong call, as distinct from 1 for a manifest or image that failed.
        return 2;
    }
    int status = daymark::images::run(argv[1], argv[2]);
    // Frees cairo's caches, such as those for fonts, so that leak checkers stay quiet. It may run
    // only when no cairo object is alive, which is why it comes after run() has returned.
    cairo_debug_reset_static_data();
    return status;
}
