#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string_view>

namespace daymark {

// gzip (RFC 1952) bodies over zlib: the sync transport compresses its
// messages itself and undoes the server's compression itself.
Bytes gzipCompress(std::string_view plain);
Bytes gzipCompress(const Bytes& plain);

// The same body made while its text is still being written: each part
// handed over is compressed on a thread of the stream's own, and finish()
// compresses the last part and hands back the body, byte for byte what
// gzipCompress makes of the whole text.
class GzipStream {
public:
    GzipStream();
    // Compresses on the given queue, which its owner keeps for a series of
    // streams (a sync session's messages), instead of on a thread started
    // for this stream alone. The stream waits for its own work on it
    // before it goes.
    explicit GzipStream(std::shared_ptr<SerialQueue> worker);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // The part of the text that follows what was handed over before.
    void append(std::string_view part);
    // How much of the text was handed over.
    std::size_t consumed() const { return m_consumed; }
    // The body of the whole text, its last part given here; empty when the
    // text could not be compressed. The stream takes no more text then.
    Bytes finish(std::string_view lastPart);

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::size_t m_consumed { 0 };
    std::shared_ptr<SerialQueue> m_worker;
    // Whether any part went to the worker.
    bool m_handedOver { false };
};

// std::nullopt when the data is not gzip, is corrupt, ends early or would
// inflate to more than maxBytes (0: the HTTP body limit, httpMaxBodyBytes);
// tooLarge, when given, tells the last case apart. Inflation stops at the
// limit: a small body that would unpack to gigabytes costs nothing.
std::optional<Bytes> gzipDecompress(std::string_view compressed, std::size_t maxBytes = 0, bool* tooLarge = nullptr);
std::optional<Bytes> gzipDecompress(const Bytes& compressed, std::size_t maxBytes = 0, bool* tooLarge = nullptr);

}
