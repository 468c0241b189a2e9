#pragma once

#include "platform/foundation/Value.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/UIColor.h"

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

// A decoded bitmap (PNG or JPEG) with its scale: a "@2x" file has two
// pixels per point. Images are immutable; the stretchable form shares the
// pixels and adds caps, which drawing keeps unscaled (nine-slice: the one
// column after the left cap and the one row after the top cap stretch).
class UIImage : public std::enable_shared_from_this<UIImage> {
public:
    // A package image by name ("button_bg", "intro_1.jpg"); a "@2x"
    // variant is preferred. Cached per name, so that repeated lookups are
    // cheap and share the pixels; nil when the package has no such image.
    static std::shared_ptr<UIImage> imageNamed(const std::string& name);
    // Not cached; a "@2x" file beside the named one is read instead when
    // there is one; nil when the file is missing or not an image.
    static std::shared_ptr<UIImage> imageWithContentsOfFile(const std::string& path);
    // Nil for anything that is no whole PNG or JPEG or that declares more
    // pixels than the decoder takes (ImageDecoding.h). With fitLongerSide,
    // a larger picture is decoded with fewer pixels and a smaller scale, so
    // that its size in points stays what its file says.
    static std::shared_ptr<UIImage> imageWithData(const Bytes& data, CGFloat scale = 1, int fitLongerSide = 0);
    // A copy of a cairo image surface's pixels.
    static std::shared_ptr<UIImage> imageWithSurfaceCopy(cairo_surface_t* surface, CGFloat scale);
    // Drops the named-image cache (memory warnings).
    static void clearNamedImageCache();

    UIImage(cairo_surface_t* surface, CGFloat scale);
    ~UIImage();
    UIImage(const UIImage&) = delete;
    UIImage& operator=(const UIImage&) = delete;

    CGSize size() const;
    CGFloat scale() const { return m_scale; }
    int pixelWidth() const;
    int pixelHeight() const;
    int leftCapWidth() const { return m_leftCap; }
    int topCapHeight() const { return m_topCap; }
    // Whether every pixel is fully opaque: drawn over a rectangle it
    // hides what lies beneath. Worked out on first asking.
    bool isOpaque() const;

    std::shared_ptr<UIImage> stretchableImageWithLeftCapWidth(int leftCapWidth, int topCapHeight) const;

    // Into the current context: stretched to the rectangle (caps kept),
    // at the image's size, with an extra opacity.
    void drawInRect(const CGRect& rect) const;
    void drawInRect(const CGRect& rect, CGFloat alpha) const;
    void drawAtPoint(CGPoint point) const;
    void drawAsPatternInRect(const CGRect& rect) const;

    // The colour of one pixel, not premultiplied (tests and colour picks).
    UIColor::Components colorAtPixel(int x, int y) const;
    cairo_surface_t* surface() const { return m_surface; }

private:
    cairo_surface_t* m_surface { nullptr };
    CGFloat m_scale { 1 };
    int m_leftCap { 0 };
    int m_topCap { 0 };
    mutable int m_opacity { -1 }; // unknown, 0 or 1; read and set atomically
};

// PNG bytes of the image (empty for nil).
Bytes UIImagePNGRepresentation(const std::shared_ptr<const UIImage>& image);
bool writePNGToFile(const UIImage& image, const std::string& path);

}
