/*
 * Draws in the manner of the platform's graphics context on top of cairo. Colours, alpha and
 * shadow are held in m_state and become a cairo source only when something is painted, while
 * matrix, clip, line settings and path live in cairo; saveGState and restoreGState keep the two in
 * step. Path calls build up cairo's current path, which a fill, stroke or clip then uses up. The
 * free functions at the end keep a stack of current contexts for each thread, beside the image
 * contexts that they own: begin one, draw, get its image, end it.
 */
#include "platform/graphics/GraphicsContext.h"

#include "platform/graphics/UIImage.h"

#include <cairo.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>

namespace daymark {

namespace {

// The first stack only points to contexts, whoever owns them; the second owns the image contexts
// begun here, which are put in both.
thread_local std::vector<GraphicsContext*> t_contextStack;
thread_local std::vector<std::unique_ptr<GraphicsContext>> t_imageContexts;

// Screens render at two pixels per point.
constexpr CGFloat kDefaultScale = 2;

// From this size on, a surface's memory is mapped with its pages already
// in place, in one call, rather than taken one page fault at a time while
// the first fill walks over it (a screen is some 600 pages, and a fault
// costs far more than its share of the one call).
constexpr std::size_t kPopulatedSurfaceBytes = 1 << 20;

const cairo_user_data_key_t kMappingKey {};

// What munmap needs, kept with the surface because cairo passes its release function a single
// pointer.
struct Mapping {
    void* address;
    std::size_t length;
};

// A screen of 640 by 960 pixels takes 2,457,600 bytes and is mapped; 100 by 100 takes 40,000 and
// is left to cairo. Mapped memory comes zeroed, so both kinds start out transparent. If the
// mapping or its attachment fails, cairo allocates after all.
cairo_surface_t* createImageSurface(int width, int height)
{
    const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
    const std::size_t length = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (stride <= 0 || length < kPopulatedSurfaceBytes)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    void* address = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (address == MAP_FAILED)
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // cairo does not own memory handed to it this way: it has to stay mapped until the surface is
    // gone, which the user data's release sees to.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(address), CAIRO_FORMAT_ARGB32, width, height, stride);
    auto* mapping = new Mapping { address, length };
    auto release = [](void* data) {
        auto* m = static_cast<Mapping*>(data);
        munmap(m->address, m->length);
        delete m;
    };
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS
        || cairo_surface_set_user_data(surface, &kMappingKey, mapping, release) != CAIRO_STATUS_SUCCESS) {
        // The surface goes before its memory. The mapping was not attached, so destroying the
        // surface has not released it.
        cairo_surface_destroy(surface);
        release(mapping);
        return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    return surface;
}

}

// Reads the colours one after another from components: two numbers each, grey and alpha, in the
// grey space, four otherwise. Without locations the stops are spread evenly, three at 0, 0.5 and
// 1; a single one goes at 0, which also avoids dividing by zero. No colours give a gradient
// without stops, which drawLinearGradient skips.
CGGradientRef CGGradientCreateWithColorComponents(
    CGColorSpace space, const CGFloat* components, const CGFloat* locations, std::size_t count)
{
    auto gradient = std::make_shared<CGGradient>();
    if (!components || count == 0)
        return gradient;
    std::size_t width = space == CGColorSpace::DeviceGray ? 2 : 4;
    for (std::size_t i = 0; i < count; ++i) {
        const CGFloat* c = components + i * width;
        CGGradient::Stop stop;
        if (locations)
            stop.location = locations[i];
        else
            stop.location = count == 1 ? 0 : static_cast<CGFloat>(i) / static_cast<CGFloat>(count - 1);
        if (width == 2)
            stop.color = { c[0], c[0], c[0], c[1] };
        else
            stop.color = { c[0], c[1], c[2], c[3] };
        gradient->stops.push_back(stop);
    }
    return gradient;
}

// Takes a reference of its own, so the caller still has to drop the one it holds. The line width
// is set because cairo starts at 2.
GraphicsContext::GraphicsContext(cairo_t* cairo)
    : m_cairo(cairo_reference(cairo))
{
    m_state.fill = UIColor::blackColor();
    m_state.stroke = UIColor::blackColor();
    cairo_set_line_width(m_cairo, 1);
}

GraphicsContext::~GraphicsContext()
{
    cairo_destroy(m_cairo);
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

std::unique_ptr<GraphicsContext> GraphicsContext::makeImageContext(CGSize size, CGFloat scale, bool opaque)
{
    if (scale <= 0)
        scale = kDefaultScale;
    // Part pixels round up and neither side is smaller than one: 10.2 points at scale 2 take 21
    // pixels.
    int width = std::max(1, static_cast<int>(std::ceil(size.width * scale)));
    int height = std::max(1, static_cast<int>(std::ceil(size.height * scale)));
    cairo_surface_t* surface = createImageSurface(width, height);
    cairo_t* cr = cairo_create(surface);
    if (opaque) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    auto context = std::make_unique<GraphicsContext>(cr);
    // The context holds its own reference by now; the surface's first one passes to m_surface.
    cairo_destroy(cr);
    context->m_surface = surface;
    context->m_scale = scale;
    context->m_size = size;
    return context;
}

std::shared_ptr<UIImage> GraphicsContext::makeImage() const
{
    if (!m_surface)
        return nullptr;
    cairo_surface_flush(m_surface);
    return UIImage::imageWithSurfaceCopy(m_surface, m_scale);
}

// Hands over the surface itself, where makeImage asks for a copy. The context is spent: it is
// destroyed with the call, dropping its reference, and the one added here keeps the surface alive
// for the image.
std::shared_ptr<UIImage> GraphicsContext::takeImage(std::unique_ptr<GraphicsContext> context)
{
    if (!context || !context->m_surface)
        return nullptr;
    cairo_surface_flush(context->m_surface);
    return std::make_shared<UIImage>(cairo_surface_reference(context->m_surface), context->m_scale);
}

void GraphicsContext::saveGState()
{
    m_saved.push_back(m_state);
    cairo_save(m_cairo);
}

void GraphicsContext::restoreGState()
{
    // A cairo_restore without its save would put the cairo context into an error state, in which
    // it draws nothing more.
    if (m_saved.empty())
        return;
    m_state = m_saved.back();
    m_saved.pop_back();
    cairo_restore(m_cairo);
}

void GraphicsContext::translateCTM(CGFloat tx, CGFloat ty) { cairo_translate(m_cairo, tx, ty); }
void GraphicsContext::scaleCTM(CGFloat sx, CGFloat sy)
{
    // A zero factor would make the matrix singular, which cairo answers with the same lasting
    // error state.
    if (sx != 0 && sy != 0)
        cairo_scale(m_cairo, sx, sy);
}
void GraphicsContext::rotateCTM(CGFloat angle) { cairo_rotate(m_cairo, angle); }

void GraphicsContext::concatCTM(const CGAffineTransform& t)
{
    if (t.a * t.d - t.b * t.c == 0)
        return; // cairo refuses singular matrices; nothing would show anyway
    cairo_matrix_t m;
    // cairo names the same six numbers xx, yx, xy, yy, x0, y0, in this order. cairo_transform
    // applies them before the matrix already in force.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(m_cairo, &m);
}

CGAffineTransform GraphicsContext::getCTM() const
{
    cairo_matrix_t m;
    cairo_get_matrix(m_cairo, &m);
    return { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
}

// Kept apart from the colours and multiplied in when a source is set, so it also counts for
// colours set earlier.
void GraphicsContext::setAlpha(CGFloat alpha) { m_state.alpha = std::clamp(alpha, 0.0, 1.0); }

void GraphicsContext::setRGBFillColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    m_state.fill = UIColor::colorWithRed(red, green, blue, alpha);
}

void GraphicsContext::setRGBStrokeColor(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha)
{
    m_state.stroke = UIColor::colorWithRed(red, green, blue, alpha);
}

void GraphicsContext::setGrayFillColor(CGFloat gray, CGFloat alpha) { m_state.fill = UIColor::colorWithWhite(gray, alpha); }
void GraphicsContext::setGrayStrokeColor(CGFloat gray, CGFloat alpha)
{
    m_state.stroke = UIColor::colorWithWhite(gray, alpha);
}

void GraphicsContext::setFillColorWithColor(CGColorRef color)
{
    // Null becomes the clear colour, because painting dereferences the fill unchecked.
    m_state.fill = color ? std::move(color) : UIColor::clearColor();
}

void GraphicsContext::setStrokeColorWithColor(CGColorRef color)
{
    m_state.stroke = color ? std::move(color) : UIColor::clearColor();
}

void GraphicsContext::setLineWidth(CGFloat width) { cairo_set_line_width(m_cairo, std::max(0.0, width)); }
CGFloat GraphicsContext::lineWidth() const { return cairo_get_line_width(m_cairo); }

void GraphicsContext::setLineCap(CGLineCap cap)
{
    // Indexed by the enum's value, so the order here has to follow CGLineCap's.
    static constexpr cairo_line_cap_t caps[] = { CAIRO_LINE_CAP_BUTT, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE };
    cairo_set_line_cap(m_cairo, caps[static_cast<int>(cap)]);
}

void GraphicsContext::setLineJoin(CGLineJoin join)
{
    static constexpr cairo_line_join_t joins[] = { CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL };
    cairo_set_line_join(m_cairo, joins[static_cast<int>(join)]);
}

void GraphicsContext::setLineDash(CGFloat phase, const std::vector<CGFloat>& lengths)
{
    cairo_set_dash(m_cairo, lengths.data(), static_cast<int>(lengths.size()), phase);
}

// A null colour turns the shadow off, as hasShadow reads it.
void GraphicsContext::setShadowWithColor(CGSize offset, CGFloat blur, CGColorRef color)
{
    m_state.shadowOffset = offset;
    m_state.shadowBlur = std::max(0.0, blur);
    m_state.shadowColor = std::move(color);
}

void GraphicsContext::setShadow(CGSize offset, CGFloat blur)
{
    // The platform's default shadow: black at a third opacity.
    setShadowWithColor(offset, blur, UIColor::colorWithWhite(0, 1.0 / 3));
}

void GraphicsContext::beginPath() { cairo_new_path(m_cairo); }
void GraphicsContext::moveToPoint(CGFloat x, CGFloat y) { cairo_move_to(m_cairo, x, y); }

void GraphicsContext::addLineToPoint(CGFloat x, CGFloat y)
{
    if (!cairo_has_current_point(m_cairo))
        cairo_move_to(m_cairo, x, y);
    else
        cairo_line_to(m_cairo, x, y);
}

void GraphicsContext::addCurveToPoint(CGFloat cp1x, CGFloat cp1y, CGFloat cp2x, CGFloat cp2y, CGFloat x, CGFloat y)
{
    if (!cairo_has_current_point(m_cairo))
        cairo_move_to(m_cairo, cp1x, cp1y);
    cairo_curve_to(m_cairo, cp1x, cp1y, cp2x, cp2y, x, y);
}

// cairo has only cubic curves; each of their control points lies two thirds of the way from an end
// to the quadratic's one. From (0,0) by (3,3) to (6,0) they are (2,2) and (4,2).
void GraphicsContext::addQuadCurveToPoint(CGFloat cpx, CGFloat cpy, CGFloat x, CGFloat y)
{
    double x0, y0;
    if (!cairo_has_current_point(m_cairo))
        cairo_move_to(m_cairo, cpx, cpy);
    cairo_get_current_point(m_cairo, &x0, &y0);
    cairo_curve_to(m_cairo, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
        y + 2.0 / 3 * (cpy - y), x, y);
}

// From (0,0), with the corner at (10,0), on towards (10,10) with radius 2: half the angle is 45
// degrees, the tangent points lie 2 from the corner at (8,0) and (10,2), and the centre is (8,2).
// The path ends at the second tangent point, not at (x2, y2).
void GraphicsContext::addArcToPoint(CGFloat x1, CGFloat y1, CGFloat x2, CGFloat y2, CGFloat radius)
{
    if (!cairo_has_current_point(m_cairo)) {
        cairo_move_to(m_cairo, x1, y1);
        return;
    }
    double x0, y0;
    cairo_get_current_point(m_cairo, &x0, &y0);
    // Unit vectors from the corner (x1, y1) back to the current point and on
    // to (x2, y2); the arc's centre lies on their bisector.
    double ax = x0 - x1, ay = y0 - y1, bx = x2 - x1, by = y2 - y1;
    double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (radius <= 0 || la == 0 || lb == 0) {
        cairo_line_to(m_cairo, x1, y1);
        return;
    }
    ax /= la;
    ay /= la;
    bx /= lb;
    by /= lb;
    double cross = ax * by - ay * bx;
    if (std::abs(cross) < 1e-12) {
        cairo_line_to(m_cairo, x1, y1); // collinear: the arc degenerates to the corner
        return;
    }
    // Rounding can take the product just past 1, where acos gives NaN.
    double cosTheta = std::clamp(ax * bx + ay * by, -1.0, 1.0);
    double half = std::acos(cosTheta) / 2;
    double tangent = radius / std::tan(half);
    double t1x = x1 + ax * tangent, t1y = y1 + ay * tangent;
    double t2x = x1 + bx * tangent, t2y = y1 + by * tangent;
    double bisx = ax + bx, bisy = ay + by;
    double bl = std::hypot(bisx, bisy);
    double centreDistance = radius / std::sin(half);
    double cx = x1 + bisx / bl * centreDistance, cy = y1 + bisy / bl * centreDistance;
    double start = std::atan2(t1y - cy, t1x - cx);
    double end = std::atan2(t2y - cy, t2x - cx);
    cairo_line_to(m_cairo, t1x, t1y);
    // The sign of cross tells which way the corner turns; the wrong direction would take the arc
    // round the far side of the circle. For the corner above it is -1, and the arc runs from -90
    // to 0 degrees.
    if (cross < 0)
        cairo_arc(m_cairo, cx, cy, radius, start, end);
    else
        cairo_arc_negative(m_cairo, cx, cy, radius, start, end);
}

void GraphicsContext::addArc(CGFloat x, CGFloat y, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise)
{
    // In the flipped (y down) user space, the platform's "clockwise" flag
    // reads mirrored: clockwise = 1 runs against the screen's clock.
    if (clockwise)
        cairo_arc_negative(m_cairo, x, y, radius, startAngle, endAngle);
    else
        cairo_arc(m_cairo, x, y, radius, startAngle, endAngle);
}

void GraphicsContext::addRect(const CGRect& rect)
{
    CGRect r = CGRectStandardize(rect);
    cairo_rectangle(m_cairo, r.origin.x, r.origin.y, r.size.width, r.size.height);
}

// A unit circle drawn under a matrix that stretches it to the rectangle. cairo fixes path points
// in device space as they are added, so putting the matrix back leaves the ellipse as it is, and a
// later stroke is not stretched with it.
void GraphicsContext::addEllipseInRect(const CGRect& rect)
{
    CGRect r = CGRectStandardize(rect);
    if (r.size.width <= 0 || r.size.height <= 0)
        return;
    cairo_save(m_cairo);
    cairo_translate(m_cairo, CGRectGetMidX(r), CGRectGetMidY(r));
    cairo_scale(m_cairo, r.size.width / 2, r.size.height / 2);
    cairo_new_sub_path(m_cairo);
    cairo_arc(m_cairo, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(m_cairo);
    cairo_restore(m_cairo);
}

void GraphicsContext::addRoundedRect(const CGRect& rect, CGFloat radius)
{
    CGRect r = CGRectStandardize(rect);
    // Two corners share each side, so 100 by 40 with radius 30 gets 20.
    radius = std::min({ radius, r.size.width / 2, r.size.height / 2 });
    if (radius <= 0) {
        addRect(r);
        return;
    }
    double x0 = r.origin.x, y0 = r.origin.y, x1 = x0 + r.size.width, y1 = y0 + r.size.height;
    cairo_new_sub_path(m_cairo);
    // cairo_arc first draws a line from the current point to its start, which gives the straight
    // sides between the four corners.
    cairo_arc(m_cairo, x1 - radius, y0 + radius, radius, -M_PI / 2, 0);
    cairo_arc(m_cairo, x1 - radius, y1 - radius, radius, 0, M_PI / 2);
    cairo_arc(m_cairo, x0 + radius, y1 - radius, radius, M_PI / 2, M_PI);
    cairo_arc(m_cairo, x0 + radius, y0 + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cairo);
}

void GraphicsContext::closePath() { cairo_close_path(m_cairo); }

bool GraphicsContext::isPathEmpty() const
{
    cairo_path_t* path = cairo_copy_path(m_cairo);
    bool empty = path->num_data == 0;
    cairo_path_destroy(path);
    return empty;
}

CGPoint GraphicsContext::getPathCurrentPoint() const
{
    double x = 0, y = 0;
    if (cairo_has_current_point(m_cairo))
        cairo_get_current_point(m_cairo, &x, &y);
    return { x, y };
}

// The colour must not be null. The context's alpha goes into plain colours only; for a pattern,
// fillCurrentPath applies it.
void GraphicsContext::setSource(const CGColorRef& color)
{
    const UIColor& c = *color;
    if (const auto& image = c.patternImage()) {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image->surface());
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_matrix_t m;
        // A pattern's matrix leads from user space to the image's pixels, so at scale 2 one point
        // covers two pixels.
        cairo_matrix_init_scale(&m, image->scale(), image->scale());
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(m_cairo, pattern);
        cairo_pattern_destroy(pattern);
        return;
    }
    const auto& k = c.components();
    cairo_set_source_rgba(m_cairo, k.red, k.green, k.blue, k.alpha * m_state.alpha);
}

void GraphicsContext::applyFillSource()
{
    setSource(m_inShadow ? m_state.shadowColor : m_state.fill);
}

// False within a shadow, so that what is drawn there does not cast another.
bool GraphicsContext::hasShadow() const
{
    return !m_inShadow && m_state.shadowColor && m_state.shadowColor->components().alpha > 0;
}

// Between this and endShadow the fill source is the shadow's colour and user space is shifted by
// its offset; the two calls have to be paired.
void GraphicsContext::beginShadow()
{
    cairo_save(m_cairo);
    cairo_translate(m_cairo, m_state.shadowOffset.width, m_state.shadowOffset.height);
    m_inShadow = true;
}

void GraphicsContext::endShadow()
{
    m_inShadow = false;
    cairo_restore(m_cairo);
}

void GraphicsContext::fillCurrentPath(bool evenOdd)
{
    cairo_set_fill_rule(m_cairo, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    bool pattern = m_state.fill->patternImage() != nullptr;
    if (hasShadow()) {
        // The copy serves twice: cairo_fill uses the path up, and the points are copied in user
        // space, so appending them under the shifted matrix moves the outline. Appended again
        // after endShadow, they are back in place.
        cairo_path_t* path = cairo_copy_path(m_cairo);
        beginShadow();
        cairo_new_path(m_cairo);
        cairo_append_path(m_cairo, path);
        applyFillSource();
        cairo_fill(m_cairo);
        endShadow();
        cairo_new_path(m_cairo);
        cairo_append_path(m_cairo, path);
        cairo_path_destroy(path);
    }
    applyFillSource();
    // cairo_fill takes no opacity, and setSource leaves it out of patterns, so the path becomes a
    // clip and the pattern is painted through it. The save and restore keep that clip from
    // lasting.
    if (pattern && m_state.alpha < 1) {
        cairo_save(m_cairo);
        cairo_clip(m_cairo);
        cairo_paint_with_alpha(m_cairo, m_state.alpha);
        cairo_restore(m_cairo);
        cairo_new_path(m_cairo);
    } else {
        cairo_fill(m_cairo);
    }
}

void GraphicsContext::fillPath() { fillCurrentPath(false); }
void GraphicsContext::eoFillPath() { fillCurrentPath(true); }

void GraphicsContext::strokePath()
{
    setSource(m_state.stroke);
    cairo_stroke(m_cairo);
}

void GraphicsContext::clip()
{
    cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
    cairo_clip(m_cairo);
}

void GraphicsContext::eoClip()
{
    cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(m_cairo);
    cairo_set_fill_rule(m_cairo, CAIRO_FILL_RULE_WINDING);
}

void GraphicsContext::replacePathWithStrokedPath()
{
    // cairo has no public stroke-to-path, so the stroke's outline is built
    // here from the flattened path: one quad per segment, extended by half
    // the line width at both ends (square joins). The non-zero fill rule
    // merges the overlaps, which is what a clip or a fill of it needs.
    cairo_path_t* path = cairo_copy_path_flat(m_cairo);
    double half = cairo_get_line_width(m_cairo) / 2;
    cairo_new_path(m_cairo);
    double sx = 0, sy = 0, px = 0, py = 0;
    bool have = false;
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t& d = path->data[i];
        if (d.header.type == CAIRO_PATH_MOVE_TO) {
            px = sx = path->data[i + 1].point.x;
            py = sy = path->data[i + 1].point.y;
            have = true;
            continue;
        }
        double x, y;
        if (d.header.type == CAIRO_PATH_LINE_TO) {
            x = path->data[i + 1].point.x;
            y = path->data[i + 1].point.y;
        } else if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
            x = sx;
            y = sy;
        } else {
            continue;
        }
        if (!have)
            continue;
        double dx = x - px, dy = y - py, len = std::hypot(dx, dy);
        // A segment without length has no direction and would divide by zero.
        if (len > 0) {
            double nx = -dy / len * half, ny = dx / len * half;
            // Each segment becomes a quad; neighbours overlap at the joins,
            // which the non-zero fill rule merges.
            double ox = dx / len * half, oy = dy / len * half;
            // A segment from (0,0) to (10,0) at width 2 gives the corners (-1,1), (11,1), (11,-1)
            // and (-1,-1). The quads wind the same way whatever their segment's direction, so
            // overlaps add up and do not cancel.
            cairo_move_to(m_cairo, px + nx - ox, py + ny - oy);
            cairo_line_to(m_cairo, x + nx + ox, y + ny + oy);
            cairo_line_to(m_cairo, x - nx + ox, y - ny + oy);
            cairo_line_to(m_cairo, px - nx - ox, py - ny - oy);
            cairo_close_path(m_cairo);
        }
        px = x;
        py = y;
    }
    cairo_path_destroy(path);
}

void GraphicsContext::fillRect(const CGRect& rect)
{
    cairo_new_path(m_cairo);
    addRect(rect);
    fillPath();
}

void GraphicsContext::strokeRect(const CGRect& rect)
{
    cairo_new_path(m_cairo);
    addRect(rect);
    strokePath();
}

void GraphicsContext::strokeRectWithWidth(const CGRect& rect, CGFloat width)
{
    cairo_save(m_cairo);
    cairo_set_line_width(m_cairo, width);
    strokeRect(rect);
    cairo_restore(m_cairo);
}

void GraphicsContext::clearRect(const CGRect& rect)
{
    cairo_save(m_cairo);
    cairo_set_operator(m_cairo, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(m_cairo);
    addRect(rect);
    cairo_fill(m_cairo);
    cairo_restore(m_cairo);
}

void GraphicsContext::fillEllipseInRect(const CGRect& rect)
{
    cairo_new_path(m_cairo);
    addEllipseInRect(rect);
    fillPath();
}

void GraphicsContext::strokeEllipseInRect(const CGRect& rect)
{
    cairo_new_path(m_cairo);
    addEllipseInRect(rect);
    strokePath();
}

// Narrows the clip already in force; going back to a state saved before it undoes that.
void GraphicsContext::clipToRect(const CGRect& rect)
{
    cairo_new_path(m_cairo);
    addRect(rect);
    cairo_clip(m_cairo);
}

CGRect GraphicsContext::getClipBoundingBox() const
{
    double x0, y0, x1, y1;
    cairo_clip_extents(m_cairo, &x0, &y0, &x1, &y1);
    return CGRectMake(x0, y0, x1 - x0, y1 - y0);
}

// Paints the whole clip, not a path, so a caller clips to the shape first; the current path is
// dropped.
void GraphicsContext::drawLinearGradient(const CGGradient& gradient, CGPoint start, CGPoint end, unsigned options)
{
    if (gradient.stops.empty())
        return;
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const auto& stop : gradient.stops) {
        const auto& c = stop.color;
        cairo_pattern_add_color_stop_rgba(pattern, stop.location, c.red, c.green, c.blue, c.alpha * m_state.alpha);
    }
    bool extend = options & (kCGGradientDrawsBeforeStartLocation | kCGGradientDrawsAfterEndLocation);
    cairo_pattern_set_extend(pattern, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(m_cairo);
    cairo_set_source(m_cairo, pattern);
    cairo_paint(m_cairo);
    cairo_restore(m_cairo);
    cairo_pattern_destroy(pattern);
    cairo_new_path(m_cairo);
}

// Drawing goes to a group of its own until endTransparencyLayer paints it as one picture, so that
// at half opacity overlapping shapes do not show through each other. Each begin needs its end.
void GraphicsContext::beginTransparencyLayer()
{
    saveGState();
    cairo_push_group(m_cairo);
}

void GraphicsContext::endTransparencyLayer(CGFloat alpha)
{
    cairo_pop_group_to_source(m_cairo);
    cairo_paint_with_alpha(m_cairo, std::clamp(alpha, 0.0, 1.0));
    restoreGState();
}

GraphicsContext* UIGraphicsGetCurrentContext()
{
    return t_contextStack.empty() ? nullptr : t_contextStack.back();
}

// The stack does not own the context, which has to live until it is popped.
void UIGraphicsPushContext(GraphicsContext* context) { t_contextStack.push_back(context); }

void UIGraphicsPopContext()
{
    if (!t_contextStack.empty())
        t_contextStack.pop_back();
}

void UIGraphicsBeginImageContextWithOptions(CGSize size, bool opaque, CGFloat scale)
{
    auto context = GraphicsContext::makeImageContext(size, scale, opaque);
    UIGraphicsPushContext(context.get());
    t_imageContexts.push_back(std::move(context));
}

void UIGraphicsBeginImageContext(CGSize size) { UIGraphicsBeginImageContextWithOptions(size, false, 1); }

std::shared_ptr<UIImage> UIGraphicsGetImageFromCurrentImageContext()
{
    // Gives an image only when the newest image context is also the current one, not while another
    // is pushed over it.
    if (t_imageContexts.empty() || UIGraphicsGetCurrentContext() != t_imageContexts.back().get())
        return nullptr;
    return t_imageContexts.back()->makeImage();
}

void UIGraphicsEndImageContext()
{
    if (t_imageContexts.empty())
        return;
    GraphicsContext* top = t_imageContexts.back().get();
    // Searched from the top, since others may have been pushed over it. The entry has to go before
    // the context is destroyed below, or the stack would point to a dead one.
    auto it = std::find(t_contextStack.rbegin(), t_contextStack.rend(), top);
    if (it != t_contextStack.rend())
        t_contextStack.erase(std::next(it).base());
    t_imageContexts.pop_back();
}

}
