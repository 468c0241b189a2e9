/*
 * Loads, draws, inspects and saves images held as cairo surfaces. A named image comes from the
 * world's cache or else from a package file, which is decoded and then cached. Each UIImage owns
 * one reference to its surface, and a stretchable form shares the surface of its source. Drawing
 * is first offered to a watcher, if one is active, and then painted as a grid of three by three
 * pieces cut at the caps. Code that reads pixels directly relies on cairo's premultiplied 32-bit
 * words and needs the surface flushed beforehand.
 */
#include "platform/graphics/UIImage.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"
#include "platform/graphics/DrawingWatch.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/ImageDecoding.h"
#include "platform/graphics/UIImageName.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cairo.h>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <png.h>
#include <unordered_map>
#include <utility>
#include <vector>
#include <zlib.h>

namespace daymark {

namespace {

// The world's cache of package images, by the name asked for.
class NamedImageCache {
public:
    // found is separate from the pointer, so that a stored null could be told from a miss.
    // imageNamed stores only images that loaded, so a name that failed is looked up on disk again
    // the next time.
    std::shared_ptr<UIImage> find(const std::string& name, bool& found)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_images.find(name);
        found = it != m_images.end();
        return found ? it->second : nullptr;
    }
    void store(const std::string& name, std::shared_ptr<UIImage> image)
    {
        std::lock_guard lock(m_mutex);
        m_images[name] = std::move(image);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_images.clear();
    }
    // By the pixels, which a stretchable form shares with its image.
    std::string nameOf(const UIImage& image)
    {
        std::lock_guard lock(m_mutex);
        // Walks the cache comparing surface pointers, under the lock. An image whose surface is
        // not in the cache gives an empty name.
        for (const auto& [name, cached] : m_images) {
            if (cached && cached->surface() == image.surface())
                return name;
        }
        return {};
    }

private:
    std::mutex m_mutex;
    std::unordered_map<std::string, std::shared_ptr<UIImage>> m_images;
};

CGFloat scaleOfFileName(const std::string& path)
{
    std::string stem = std::filesystem::path(path).stem().string();
    return stem.ends_with("@2x") ? 2 : stem.ends_with("@3x") ? 3 : 1;
}

// Candidate files of a package image name, best first.
std::vector<std::string> candidatesForName(const std::string& name)
{
    std::filesystem::path p(name);
    std::string ext = p.extension().string();
    std::string stem = ext.empty() ? name : name.substr(0, name.size() - ext.size());
    if (ext.empty())
        ext = ".png";
    return { stem + "@2x" + ext, stem + ext };
}

}

// Takes over the caller's reference to the surface, which the destructor releases. A scale of zero
// or less becomes 1, so that size does not divide by zero.
UIImage::UIImage(cairo_surface_t* surface, CGFloat scale)
    : m_surface(surface)
    , m_scale(scale > 0 ? scale : 1)
{
}

UIImage::~UIImage()
{
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name)
{
    if (name.empty())
        return nullptr;
    auto& cache = World::current().service<NamedImageCache>();
    bool found = false;
    if (auto image = cache.find(name, found); found)
        return image;
    std::shared_ptr<UIImage> image;
    // Names come from code, but keep them inside the package all the same.
    if (name.find("..") == std::string::npos && name.front() != '/') {
        const std::string& root = NSBundle::mainBundle().resourcePath();
        for (const auto& candidate : candidatesForName(name)) {
            if ((image = imageWithContentsOfFile(root + "/" + candidate)))
                break;
        }
    }
    // The cache is not locked during loading, so two threads can load the same name at once. The
    // later store replaces the earlier image, which lives on for as long as its caller holds it.
    if (image)
        cache.store(name, image);
    return image;
}

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path)
{
    // On the 2x screen a "@2x" file beside the named one is preferred, as the
    // phone did; the package ships both forms of every image.
    if (scaleOfFileName(path) == 1) {
        std::filesystem::path p(path);
        std::string ext = p.extension().string();
        std::string twice = path.substr(0, path.size() - ext.size()) + "@2x" + ext;
        if (auto data = dataWithContentsOfFile(twice))
            return imageWithData(*data, 2);
    }
    // Reached when the path names its own scale or when no "@2x" file could be read beside it.
    auto data = dataWithContentsOfFile(path);
    if (!data)
        return nullptr;
    return imageWithData(*data, scaleOfFileName(path));
}

std::shared_ptr<UIImage> UIImage::imageWithData(const Bytes& data, CGFloat scale, int fitLongerSide)
{
    ImageDecodeLimits limits;
    limits.fitLongerSide = fitLongerSide;
    DecodedImage decoded = decodeImage(data, limits);
    if (!decoded.surface)
        return nullptr;
    const int pixels = cairo_image_surface_get_width(decoded.surface);
    // The decoder may return fewer pixels than the file declares. Changing the scale by the same
    // ratio keeps the size in points: 4000 declared pixels at scale 2 are 2000 points, and 1000
    // decoded ones at scale 0.5 are 2000 as well.
    if (pixels != decoded.declared.width)
        scale *= CGFloat(pixels) / decoded.declared.width;
    // The new image takes over the decoded surface, so it is not destroyed here.
    return std::make_shared<UIImage>(decoded.surface, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithSurfaceCopy(cairo_surface_t* source, CGFloat scale)
{
    int w = cairo_image_surface_get_width(source);
    int h = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(copy);
    // The source operator copies colour and alpha as they are instead of blending them over the
    // new surface.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(copy);
    return std::make_shared<UIImage>(copy, scale);
}

void UIImage::clearNamedImageCache() { World::current().service<NamedImageCache>().clear(); }

std::string imageNameOf(const UIImage& image)
{
    return World::current().service<NamedImageCache>().nameOf(image);
}

int UIImage::pixelWidth() const { return cairo_image_surface_get_width(m_surface); }
int UIImage::pixelHeight() const { return cairo_image_surface_get_height(m_surface); }

CGSize UIImage::size() const { return { pixelWidth() / m_scale, pixelHeight() / m_scale }; }

std::shared_ptr<UIImage> UIImage::stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const
{
    // The extra reference belongs to the new image, whose destructor gives it back; without it the
    // shared pixels would be released twice.
    auto image = std::make_shared<UIImage>(cairo_surface_reference(m_surface), m_scale);
    CGSize s = size();
    // At least one point is left over for the stretched middle: an image 20 points wide takes a
    // left cap of 19 at most.
    image->m_leftCap = std::clamp(leftCapWidth, 0, std::max(0, static_cast<int>(s.width) - 1));
    image->m_topCap = std::clamp(topCapHeight, 0, std::max(0, static_cast<int>(s.height) - 1));
    return image;
}

namespace {

// Paints the source rectangle (points of the image) into the destination
// rectangle (user space), scaled.
void paintPiece(cairo_t* cr, const UIImage& image, CGRect src, CGRect dst, CGFloat alpha)
{
    // Empty pieces are normal here: spansOf returns spans of no length when an axis has no cap.
    if (src.size.width <= 0 || src.size.height <= 0 || dst.size.width <= 0 || dst.size.height <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
    cairo_clip(cr);
    // Each piece samples only its own pixels, so that filtering at its
    // edges does not bleed the neighbouring piece in.
    double scale = image.scale();
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(
        image.surface(), src.origin.x * scale, src.origin.y * scale, src.size.width * scale, src.size.height * scale);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(piece);
    // The pattern holds its own reference to the piece.
    cairo_surface_destroy(piece);
    // Pattern space is the piece's pixels: user point -> image point -> pixel.
    double sx = src.size.width / dst.size.width * scale;
    double sy = src.size.height / dst.size.height * scale;
    cairo_matrix_t m;
    cairo_matrix_init(&m, sx, 0, 0, sy, -dst.origin.x * sx, -dst.origin.y * sy);
    cairo_pattern_set_matrix(pattern, &m);
    // Repeats the outermost pixels, so that filtering does not fade the piece's edges into
    // transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, pattern);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
}

// The spans of one axis: cap, stretched middle, cap, in source and
// destination. Without a cap the whole length stretches; when the
// destination is shorter than the caps, they shrink in proportion.
struct Spans {
    // Four boundaries for three spans: span i runs from entry i to entry i + 1.
    CGFloat src[4];
    CGFloat dst[4];
};

// The middle is the single point after the cap, and the rest of the length is the far cap. A
// length of 21 with a cap of 10, drawn from 0 to 100, has source boundaries 0, 10, 11, 21 and
// destination boundaries 0, 10, 90, 100.
Spans spansOf(CGFloat length, int cap, CGFloat from, CGFloat to)
{
    CGFloat dstLength = to - from;
    if (cap <= 0)
        return { { 0, 0, length, length }, { from, from, to, to } };
    CGFloat a = cap;
    CGFloat b = std::max<CGFloat>(0, length - cap - 1);
    // Drawn only 10 long, the same two caps of 10 shrink by 10 / 20 to 5 each, and the middle
    // disappears.
    CGFloat shrink = a + b > dstLength && a + b > 0 ? dstLength / (a + b) : 1;
    return { { 0, a, a + 1, length }, { from, from + a * shrink, to - b * shrink, to } };
}

}

// Scans the pixels once and keeps the answer in m_opacity, where a negative value means not yet
// known. Pixels changed after the first call are therefore not noticed.
bool UIImage::isOpaque() const
{
    std::atomic_ref<int> opacity(m_opacity);
    // Relaxed order is enough, as the flag publishes no other data; threads that both find it
    // unset store the same answer.
    int known = opacity.load(std::memory_order_relaxed);
    if (known >= 0)
        return known == 1;
    bool opaque = false;
    // A surface that is not an image surface has no pixels to read here and counts as not opaque.
    if (m_surface && cairo_surface_get_type(m_surface) == CAIRO_SURFACE_TYPE_IMAGE) {
        cairo_surface_flush(m_surface);
        const cairo_format_t format = cairo_image_surface_get_format(m_surface);
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const int width = cairo_image_surface_get_width(m_surface);
        const int height = cairo_image_surface_get_height(m_surface);
        const int stride = cairo_image_surface_get_stride(m_surface);
        if (format == CAIRO_FORMAT_RGB24) {
            opaque = true;
        } else if (format == CAIRO_FORMAT_ARGB32 && data) {
            opaque = true;
            for (int y = 0; y < height && opaque; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
                for (int x = 0; x < width; ++x) {
                    // Alpha is the top byte of the word on either byte order, because cairo stores
                    // pixels as native 32-bit integers.
                    if ((row[x] >> 24) != 0xff) {
                        opaque = false;
                        break;
                    }
                }
            }
        }
    }
    opacity.store(opaque ? 1 : 0, std::memory_order_relaxed);
    return opaque;
}

void UIImage::drawInRect(const CGRect& rect) const { drawInRect(rect, 1); }

void UIImage::drawInRect(const CGRect& rect, CGFloat alpha) const
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // A rectangle with a negative width or height is turned round first, as paintPiece skips such
    // sizes.
    CGRect r = CGRectStandardize(rect);
    CGFloat opacity = alpha * context->alpha();
    if (DrawingWatch::active()) {
        cairo_t* cr = context->cairo();
        DrawnMark mark;
        mark.kind = DrawnMark::Kind::Picture;
        mark.image = this;
        mark.surface = cairo_get_target(cr);
        mark.box = deviceBoxOf(cr, r);
        mark.clip = deviceClipOf(cr);
        cairo_matrix_t matrix;
        cairo_get_matrix(cr, &matrix);
        // The closure owns the image through a shared pointer and copies the matrix and the
        // rectangle, so it can run after this call has returned. The image must itself be held by
        // a shared_ptr for this.
        std::shared_ptr<const UIImage> kept = shared_from_this();
        mark.paint = [kept, matrix, r](cairo_t* target) {
            cairo_save(target);
            cairo_set_matrix(target, &matrix);
            // drawInRect paints into the current context, so the target is wrapped in one and made
            // current while the closure paints.
            GraphicsContext context(target);
            GraphicsContextScope scope(context);
            kept->drawInRect(r);
            cairo_restore(target);
        };
        // When report returns false, nothing is painted here.
        if (!DrawingWatch::report(std::move(mark)))
            return;
    }
    CGSize s = size();
    // The two axes are cut independently. With no caps, eight of the nine pieces are empty and the
    // centre one covers the whole rectangle.
    Spans h = spansOf(s.width, m_leftCap, r.origin.x, r.origin.x + r.size.width);
    Spans v = spansOf(s.height, m_topCap, r.origin.y, r.origin.y + r.size.height);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            CGRect src = CGRectMake(h.src[col], v.src[row], h.src[col + 1] - h.src[col], v.src[row + 1] - v.src[row]);
            CGRect dst = CGRectMake(h.dst[col], v.dst[row], h.dst[col + 1] - h.dst[col], v.dst[row + 1] - v.dst[row]);
            paintPiece(context->cairo(), *this, src, dst, opacity);
        }
    }
}

void UIImage::drawAtPoint(CGPoint point) const
{
    CGSize s = size();
    drawInRect(CGRectMake(point.x, point.y, s.width, s.height));
}

void UIImage::drawAsPatternInRect(const CGRect& rect) const
{
    GraphicsContext* context = UIGraphicsGetCurrentContext();
    if (!context)
        return;
    // Keeps the pattern from staying behind as the context's fill colour.
    context->saveGState();
    context->setFillColorWithColor(UIColor::colorWithPatternImage(shared_from_this()));
    context->fillRect(rect);
    context->restoreGState();
}

UIColor::Components UIImage::colorAtPixel(int x, int y) const
{
    // A position outside the image gives all components zero, the same as a fully transparent
    // pixel.
    if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    int stride = cairo_image_surface_get_stride(m_surface);
    std::uint32_t pixel;
    // Copying the bytes avoids reading through a pointer of another type.
    std::memcpy(&pixel, data + y * stride + x * 4, 4);
    double a = ((pixel >> 24) & 0xff) / 255.0;
    if (a == 0)
        return { 0, 0, 0, 0 };
    // Undoes the premultiplying: in 0x80400000 red is 64 and alpha 128, so the result is a red of
    // 64 / 128 = 0.5 with an alpha of about 0.502.
    return { ((pixel >> 16) & 0xff) / 255.0 / a, ((pixel >> 8) & 0xff) / 255.0 / a, (pixel & 0xff) / 255.0 / a, a };
}

namespace {

Bytes pngBytesOfSurface(cairo_surface_t* surface)
{
    Bytes out;
    // cairo delivers the encoded picture in chunks. The callback must be a plain function, so the
    // lambda captures nothing and reaches the output through the closure pointer.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<Bytes*>(closure);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    return out;
}

}

Bytes UIImagePNGRepresentation(const std::shared_ptr<const UIImage>& image)
{
    return image ? pngBytesOfSurface(image->surface()) : Bytes {};
}

namespace {

struct PngFile {
    std::string bytes;
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Frees the libpng structures on each return from writePNGToFile, including those where
    // creating png or info failed.
    ~PngFile() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// Reads the memory directly, so the caller flushes the surface first. It stops at the first pixel
// that is not opaque.
bool isOpaque(const unsigned char* data, int stride, int width, int height)
{
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            if ((row[x] >> 24) != 0xff)
                return false;
        }
    }
    return true;
}

// One row of premultiplied native-endian ARGB as the PNG's straight RGBA.
void convertRow(const std::uint32_t* in, int width, unsigned char* out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = in[x];
        const unsigned a = pixel >> 24;
        unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        // Avoids dividing by zero; a fully transparent pixel is written as black.
        if (a == 0) {
            r = g = b = 0;
        } else if (a != 0xff) {
            // Adding half of the divisor rounds to the nearest value: red 64 with alpha 128 gives
            // (16320 + 64) / 128 = 128.
            r = (r * 255 + a / 2) / a;
            g = (g * 255 + a / 2) / a;
            b = (b * 255 + a / 2) / a;
        }
        *out++ = static_cast<unsigned char>(r);
        *out++ = static_cast<unsigned char>(g);
        *out++ = static_cast<unsigned char>(b);
        *out++ = static_cast<unsigned char>(a);
    }
}

}

// Screenshots are replaced whole (PrivateFiles.h): a reader never finds
// half a picture, and the file is the user's alone.
bool writePNGToFile(const UIImage& image, const std::string& path)
{
    cairo_surface_t* surface = image.surface();
    // The row code below reads 32-bit ARGB words, so other formats go through cairo's own writer.
    // Empty output from it counts as a failure.
    if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        Bytes png = pngBytesOfSurface(surface);
        return !png.empty()
            && writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0)
        return false;
    // The same pixels as cairo's own writer (RGB when every pixel is
    // opaque), but these files are screenshots, written while a launch or
    // a test waits: the fastest compression level does, the default one
    // took most of the write.
    const bool alpha = !isOpaque(data, stride, width, height);
    PngFile out;
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!out.png)
        return false;
    out.info = png_create_info_struct(out.png);
    if (!out.info)
        return false;
    // Only rows with alpha are converted; opaque ones are passed on straight from the surface, so
    // the buffer stays empty for them.
    std::vector<unsigned char> row(alpha ? static_cast<std::size_t>(width) * 4 : 0);
    // libpng reports an error by jumping back to this point. The structures and the row buffer
    // exist before it, so the return cleans them up; an object with a destructor created further
    // down would be skipped by the jump.
    if (setjmp(png_jmpbuf(out.png)))
        return false;
    // The output gathers in out.bytes, which needs no flushing, hence the null callback.
    png_set_write_fn(
        out.png, &out.bytes,
        [](png_structp png, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_compression_level(out.png, Z_BEST_SPEED);
    // One fixed filter spares libpng from trying several on each row.
    png_set_filter(out.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
        alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    png_write_info(out.png, out.info);
    if (!alpha) {
        // Opaque rows go to libpng as they lie, which drops the alpha byte
        // and orders the channels itself: nothing to undo premultiplying.
        if constexpr (std::endian::native == std::endian::little) {
            // On a little-endian machine the word lies in memory as blue, green, red, alpha: the
            // colours are swapped and the byte after them is dropped.
            png_set_bgr(out.png);
            png_set_filler(out.png, 0, PNG_FILLER_AFTER);
        } else {
            // On a big-endian machine the alpha byte comes first and the colours are already in
            // order.
            png_set_filler(out.png, 0, PNG_FILLER_BEFORE);
        }
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* pixels = data + static_cast<std::ptrdiff_t>(y) * stride;
        if (!alpha) {
            // libpng copies the row before it changes it.
            png_write_row(out.png, const_cast<png_bytep>(pixels));
            continue;
        }
        convertRow(reinterpret_cast<const std::uint32_t*>(pixels), width, row.data());
        png_write_row(out.png, row.data());
    }
    png_write_end(out.png, out.info);
    // The file is touched only once the whole picture has been encoded, so an error in libpng
    // leaves an existing file as it was.
    return writeFileAtomically(path, out.bytes);
}

}
