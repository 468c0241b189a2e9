#include "platform/graphics/ImageDecoding.h"

#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace daymark {

namespace {

constexpr unsigned char kPngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

bool isPngData(const Bytes& data)
{
    return data.size() >= sizeof kPngSignature && std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool isJpegData(const Bytes& data)
{
    return data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The first chunk of every PNG is IHDR, width and height first.
std::optional<ImageSize> pngHeaderSize(const Bytes& data)
{
    constexpr std::size_t kHeaderEnd = sizeof kPngSignature + 8 + 8;
    if (data.size() < kHeaderEnd || std::memcmp(data.data() + sizeof kPngSignature + 4, "IHDR", 4) != 0)
        return std::nullopt;
    std::uint32_t width = bigEndian32(data.data() + sizeof kPngSignature + 8);
    std::uint32_t height = bigEndian32(data.data() + sizeof kPngSignature + 12);
    // The format allows no zero side and nothing above 2^31 - 1.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu)
        return std::nullopt;
    return ImageSize { static_cast<int>(width), static_cast<int>(height) };
}

bool withinPixelLimit(const ImageSize& size, const ImageDecodeLimits& limits)
{
    return size.width > 0 && size.height > 0
        && std::int64_t(size.width) * std::int64_t(size.height) <= limits.maxPixels;
}

// Scans a progressive JPEG may have. Encoders write about ten; each scan
// costs a pass over the whole picture, so a small file of thousands of
// tiny scans would hold a decode for tens of seconds.
constexpr int kMaxJpegScans = 100;

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // libjpeg pads a file that ends early with grey and only warns, also
    // when a marker (an end marker appended to a cut file) comes before a
    // scan's data is complete; the picture is then damaged.
    bool truncated { false };
};

// libjpeg reports fatal errors through a callback that must not return.
[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegNote(j_common_ptr info, int level)
{
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER))
        reinterpret_cast<JpegError*>(info->err)->truncated = true;
}

// libjpeg's progress hook runs while it reads a multi-scan file: past the
// scan limit, the file is refused as damaged.
void jpegProgress(j_common_ptr info)
{
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans)
        jpegFail(info);
}

// One JPEG decode: what it reads, libjpeg's state and what it leaves for
// its caller. It lives in the caller's frame, so that nothing a long jump
// comes back to is an automatic variable of the function that called
// setjmp (whose copy in a register the jump may have made stale), and it
// holds no object with a destructor, which a long jump would skip.
struct JpegDecode {
    const Bytes* data { nullptr };
    ImageDecodeLimits limits;
    // Stops after the header.
    bool headerOnly { false };
    jpeg_decompress_struct info {};
    JpegError error;
    jpeg_progress_mgr progress {};
    ImageSize declared;
    cairo_surface_t* surface { nullptr };
    bool ok { false };
};

// The power of two (1 to 8) that libjpeg's scaled decoding divides by so
// that the longer side stays at or above fit.
unsigned int jpegScaleDenominator(const ImageSize& size, int fit)
{
    if (fit <= 0)
        return 1;
    int longer = size.width > size.height ? size.width : size.height;
    unsigned int denominator = 1;
    while (denominator < 8 && (longer + int(denominator) * 2 - 1) / (int(denominator) * 2) >= fit)
        denominator *= 2;
    return denominator;
}

// Reads the file; libjpeg reports a failure by a long jump out of here.
void readJpeg(JpegDecode& d)
{
    jpeg_decompress_struct& info = d.info;
    jpeg_create_decompress(&info);
    info.progress = &d.progress;
    jpeg_mem_src(&info, d.data->data(), static_cast<unsigned long>(d.data->size()));
    jpeg_read_header(&info, TRUE);
    d.declared = { static_cast<int>(info.image_width), static_cast<int>(info.image_height) };
    if (d.headerOnly || !withinPixelLimit(d.declared, d.limits)) {
        d.ok = d.headerOnly && d.declared.width > 0 && d.declared.height > 0;
        return;
    }
    info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = jpegScaleDenominator(d.declared, d.limits.fitLongerSide);
    jpeg_start_decompress(&info);
    const int width = static_cast<int>(info.output_width);
    d.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, static_cast<int>(info.output_height));
    if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS)
        return;
    unsigned char* pixels = cairo_image_surface_get_data(d.surface);
    const int stride = cairo_image_surface_get_stride(d.surface);
    // From libjpeg's own pool: a failed allocation is one more long jump.
    JSAMPARRAY row = (*info.mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, static_cast<JDIMENSION>(width) * 3, 1);
    while (info.output_scanline < info.output_height) {
        const int y = static_cast<int>(info.output_scanline);
        if (jpeg_read_scanlines(&info, row, 1) != 1)
            break;
        auto* target = reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y) * stride);
        const unsigned char* in = row[0];
        for (int x = 0; x < width; ++x)
            target[x] = 0xff000000u | (std::uint32_t(in[3 * x]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8)
                | in[3 * x + 2];
    }
    // Written behind cairo's back: until told, cairo takes the new surface
    // for still clear and draws nothing of it.
    cairo_surface_mark_dirty(d.surface);
    const bool complete = info.output_scanline == info.output_height;
    jpeg_finish_decompress(&info);
    d.ok = complete && !d.error.truncated;
}

// Runs readJpeg under setjmp. The one value used after a long jump is the
// decode's address, kept in a volatile variable, which a jump leaves as
// it was.
void decodeJpeg(JpegDecode& decode)
{
    JpegDecode* volatile guarded = &decode;
    decode.info.err = jpeg_std_error(&decode.error.manager);
    decode.error.manager.error_exit = jpegFail;
    decode.error.manager.emit_message = jpegNote;
    decode.progress.progress_monitor = jpegProgress;
    if (setjmp(decode.error.jump)) {
        JpegDecode& failed = *guarded;
        failed.ok = false;
        if (failed.surface)
            cairo_surface_destroy(failed.surface);
        failed.surface = nullptr;
    } else {
        readJpeg(*guarded);
    }
    jpeg_destroy_decompress(&guarded->info);
    if (!guarded->ok && guarded->surface) {
        cairo_surface_destroy(guarded->surface);
        guarded->surface = nullptr;
    }
}

struct PngReader {
    const Bytes* data;
    std::size_t offset;
};

cairo_surface_t* decodePng(const Bytes& data)
{
    PngReader reader { &data, 0 };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* out, unsigned int length) {
            auto* r = static_cast<PngReader*>(closure);
            if (r->offset + length > r->data->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(out, r->data->data() + r->offset, length);
            r->offset += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// Draws the surface into a new ARGB32 one of the given size (the one
// format drawing and pixel reads expect) and lets go of the old one; null
// when the new one cannot be made.
cairo_surface_t* redrawArgb(cairo_surface_t* surface, int width, int height)
{
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(argb);
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(argb);
    const int sourceWidth = cairo_image_surface_get_width(surface);
    const int sourceHeight = cairo_image_surface_get_height(surface);
    if (sourceWidth != width || sourceHeight != height)
        cairo_scale(cr, double(width) / sourceWidth, double(height) / sourceHeight);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return argb;
}

// ARGB32, its longer side brought down to fit when it is longer.
cairo_surface_t* finishSurface(cairo_surface_t* surface, int fit)
{
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int longer = width > height ? width : height;
    if (fit > 0 && longer > fit) {
        const double factor = double(fit) / longer;
        auto side = [factor](int pixels) {
            int scaled = static_cast<int>(pixels * factor + 0.5);
            return scaled > 0 ? scaled : 1;
        };
        return redrawArgb(surface, side(width), side(height));
    }
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return surface;
    return redrawArgb(surface, width, height);
}

DecodedImage decodeChecked(const Bytes& data, const ImageDecodeLimits& limits)
{
    DecodedImage decoded;
    cairo_surface_t* surface = nullptr;
    if (isPngData(data)) {
        auto size = pngHeaderSize(data);
        if (!size || !withinPixelLimit(*size, limits))
            return {};
        decoded.declared = *size;
        surface = decodePng(data);
    } else if (isJpegData(data)) {
        JpegDecode jpeg;
        jpeg.data = &data;
        jpeg.limits = limits;
        decodeJpeg(jpeg);
        if (!jpeg.ok)
            return {};
        decoded.declared = jpeg.declared;
        surface = jpeg.surface;
    }
    if (!surface)
        return {};
    decoded.surface = finishSurface(surface, limits.fitLongerSide);
    return decoded.surface ? decoded : DecodedImage {};
}

thread_local std::uint64_t t_decodeCount = 0;

}

std::optional<ImageSize> declaredImageSize(const Bytes& data)
{
    if (isPngData(data))
        return pngHeaderSize(data);
    if (!isJpegData(data))
        return std::nullopt;
    JpegDecode jpeg;
    jpeg.data = &data;
    jpeg.headerOnly = true;
    decodeJpeg(jpeg);
    if (!jpeg.ok)
        return std::nullopt;
    return jpeg.declared;
}

std::uint64_t imageDecodeCount() { return t_decodeCount; }

DecodedImage decodeImage(const Bytes& data, const ImageDecodeLimits& limits)
{
    ++t_decodeCount;
    try {
        return decodeChecked(data, limits);
    } catch (const std::bad_alloc&) {
        // A picture that does not fit in memory is a missing picture.
        return {};
    }
}

cairo_surface_t* decodeImage(const Bytes& data)
{
    return decodeImage(data, ImageDecodeLimits {}).surface;
}

}
