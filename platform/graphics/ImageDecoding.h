#pragma once

#include "platform/foundation/Value.h"

#include <cstdint>

typedef struct _cairo_surface cairo_surface_t;

namespace daymark {

// Decodes PNG or JPEG bytes (told apart by their signatures) into a new
// ARGB32 surface that the caller owns; null for anything else or for a
// damaged file.
cairo_surface_t* decodeImage(const Bytes& data);

// How many images the calling thread has decoded so far: caches are
// checked by the decodes that a screen's drawing costs.
std::uint64_t imageDecodeCount();

}
