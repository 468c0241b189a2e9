#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string_view>

namespace daymark {

// gzip (RFC 1952) bodies over zlib: the sync transport compresses its
// messages itself and undoes the server's compression itself.
Bytes gzipCompress(std::string_view plain);
Bytes gzipCompress(const Bytes& plain);
// std::nullopt when the data is not gzip, is corrupt or ends early.
std::optional<Bytes> gzipDecompress(std::string_view compressed);
std::optional<Bytes> gzipDecompress(const Bytes& compressed);

}
