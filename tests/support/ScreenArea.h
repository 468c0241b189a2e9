#pragma once

#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIImage.h"
#include "platform/host/HeadlessHost.h"

#include <cairo.h>
#include <cstdint>
#include <cstring>

namespace daymark::test {

// The screen's pixels over an area (window points, widened to whole
// pixels), drawn on their own, read at their places on the screen: a check
// of one view draws and reads only what lies over it.
class ScreenArea {
public:
    ScreenArea(HeadlessHost& host, const CGRect& area)
        : m_picture(host.snapshot(area))
    {
        if (!m_picture.image)
            return;
        cairo_surface_t* surface = m_picture.image->surface();
        cairo_surface_flush(surface);
        m_data = cairo_image_surface_get_data(surface);
        m_stride = cairo_image_surface_get_stride(surface);
    }

    // False when the area lies off the screen: nothing was drawn.
    explicit operator bool() const { return m_data != nullptr; }
    CGFloat scale() const { return m_picture.image ? m_picture.image->scale() : 1; }
    // The screen's pixels it holds: left and top inclusive, right and
    // bottom not.
    int left() const { return m_picture.pixels.x; }
    int top() const { return m_picture.pixels.y; }
    int right() const { return m_picture.pixels.x + m_picture.pixels.width; }
    int bottom() const { return m_picture.pixels.y + m_picture.pixels.height; }

    // The screen's pixel x, y (within the area) as stored: premultiplied
    // ARGB. Equal pixels read as the same colour, which spares most of
    // the pixels of a comparison the colours' work.
    std::uint32_t pixel(int x, int y) const
    {
        std::uint32_t value;
        std::memcpy(&value, m_data + std::ptrdiff_t(y - top()) * m_stride + std::ptrdiff_t(x - left()) * 4, 4);
        return value;
    }

    // Its colour, not premultiplied, as UIImage::colorAtPixel reads it.
    UIColor::Components colorAt(int x, int y) const
    {
        const std::uint32_t pixel = this->pixel(x, y);
        const double a = ((pixel >> 24) & 0xff) / 255.0;
        if (a == 0)
            return { 0, 0, 0, 0 };
        return { ((pixel >> 16) & 0xff) / 255.0 / a, ((pixel >> 8) & 0xff) / 255.0 / a, (pixel & 0xff) / 255.0 / a, a };
    }

private:
    HeadlessHost::AreaPicture m_picture;
    const unsigned char* m_data { nullptr };
    int m_stride { 0 };
};

}
