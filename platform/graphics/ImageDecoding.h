#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>
#include <optional>

typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

// Decodes PNG or JPEG bytes (told apart by their signatures) into a new
// ARGB32 surface that the caller owns; null for anything else or for a
// damaged file.
cairo_surface_t* decodeImage(const Bytes& data);

// The pixel size that PNG or JPEG bytes declare, read from their headers
// without decoding: a page's images are checked against a limit before
// their pixels are allocated. std::nullopt for anything else.
struct ImagePixelSize {
    int width { 0 };
    int height { 0 };
};
std::optional<ImagePixelSize> declaredImageSize(const Bytes& data);

// How many images the calling thread has decoded so far: caches are
// checked by the decodes that a screen's drawing costs.
std::uint64_t imageDecodeCount();

}
