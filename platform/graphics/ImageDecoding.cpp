#include "platform/graphics/ImageDecoding.h"

#include <cairo.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>

namespace daymark {

namespace {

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
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_ARGB32)
        return surface;
    // RGB24 and the grey formats become ARGB32, the one format drawing and
    // pixel reads expect.
    int w = cairo_image_surface_get_width(surface);
    int h = cairo_image_surface_get_height(surface);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return argb;
}

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg reports fatal errors through a callback that must not return.
[[noreturn]] void jpegFail(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

void jpegQuiet(j_common_ptr, int) { }

// Kept free of objects with destructors between setjmp and longjmp.
bool decodeJpegRows(const Bytes& data, std::vector<unsigned char>& rgb, int& width, int& height)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFail;
    error.manager.emit_message = jpegQuiet;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    width = static_cast<int>(info.output_width);
    height = static_cast<int>(info.output_height);
    rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + static_cast<std::size_t>(info.output_scanline) * static_cast<std::size_t>(width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

cairo_surface_t* decodeJpeg(const Bytes& data)
{
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    if (!decodeJpegRows(data, rgb, width, height) || width <= 0 || height <= 0)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    unsigned char* out = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out + y * stride);
        const unsigned char* in = rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3;
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (std::uint32_t(in[3 * x]) << 16) | (std::uint32_t(in[3 * x + 1]) << 8) | in[3 * x + 2];
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

}

namespace {
thread_local std::uint64_t t_decodeCount = 0;
}

std::uint64_t imageDecodeCount() { return t_decodeCount; }

cairo_surface_t* decodeImage(const Bytes& data)
{
    ++t_decodeCount;
    static const unsigned char png[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (data.size() >= sizeof png && std::memcmp(data.data(), png, sizeof png) == 0)
        return decodePng(data);
    if (data.size() >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
        return decodeJpeg(data);
    return nullptr;
}

std::optional<ImagePixelSize> declaredImageSize(const Bytes& data)
{
    auto bigEndian = [&](std::size_t at, int bytes) {
        int value = 0;
        for (int i = 0; i < bytes; ++i)
            value = value << 8 | data[at + static_cast<std::size_t>(i)];
        return value;
    };
    static const std::uint8_t pngSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    if (data.size() >= 24 && std::memcmp(data.data(), pngSignature, sizeof pngSignature) == 0)
        return ImagePixelSize { bigEndian(16, 4) & 0x7fffffff, bigEndian(20, 4) & 0x7fffffff };
    if (data.size() < 4 || data[0] != 0xff || data[1] != 0xd8)
        return std::nullopt;
    // JPEG: walk the marker segments up to a start-of-frame.
    std::size_t at = 2;
    while (at + 4 <= data.size()) {
        if (data[at] != 0xff)
            return std::nullopt;
        std::uint8_t marker = data[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        int length = bigEndian(at + 2, 2);
        bool frame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            if (at + 9 > data.size())
                return std::nullopt;
            return ImagePixelSize { bigEndian(at + 7, 2), bigEndian(at + 5, 2) };
        }
        if (length < 2)
            return std::nullopt;
        at += 2 + static_cast<std::size_t>(length);
    }
    return std::nullopt;
}

}
