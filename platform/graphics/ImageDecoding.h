#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>

typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

// Pictures come from servers, address books and caches that anyone may
// have written: a few hundred bytes can declare 65500 x 65500 pixels. The
// declared size is read from the header and checked before a single pixel
// is decoded; beyond this many pixels (16 megapixels, 64 MB of ARGB) the
// picture is refused as if it were damaged.
inline constexpr std::int64_t kMaxDecodedImagePixels = std::int64_t(16) << 20;

struct ImageDecodeLimits {
    std::int64_t maxPixels { kMaxDecodedImagePixels };
    // When positive, a picture whose longer side has more pixels than this
    // is decoded smaller, its longer side brought down to about this many
    // pixels (never fewer): for views that show it small.
    int fitLongerSide { 0 };
};

struct ImageSize {
    int width { 0 };
    int height { 0 };
};

// The size a PNG or JPEG header declares, without decoding; none when the
// bytes are neither or the header is cut short or names no size.
std::optional<ImageSize> declaredImageSize(const Bytes& data);

// A decoded picture: a new ARGB32 surface that the caller owns, and the
// size its header declared (larger than the surface when it was decoded
// smaller to fit).
struct DecodedImage {
    cairo_surface_t* surface { nullptr };
    ImageSize declared;
};

// Decodes PNG or JPEG bytes (told apart by their signatures). Anything
// else, a damaged or truncated file, a declared size beyond the limits and
// a failed allocation all give no surface: a missing picture, never an
// abort.
DecodedImage decodeImage(const Bytes& data, const ImageDecodeLimits& limits);
// The same with the default limits; null when there is no picture.
cairo_surface_t* decodeImage(const Bytes& data);

// How many images the calling thread has decoded so far: caches are
// checked by the decodes that a screen's drawing costs.
std::uint64_t imageDecodeCount();

}
