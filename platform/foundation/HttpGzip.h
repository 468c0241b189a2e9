#pragma once

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// gzip (RFC 1952) bodies over zlib: the sync transport compresses its
// messages itself and undoes the server's compression itself.
Bytes gzipCompress(std::string_view plain);
Bytes gzipCompress(const Bytes& plain);

// The same body made while its text is still being written: the text is
// cut into blocks that are compressed on the stream's workers as they fill,
// each against the text before it, and finish() compresses the last part
// and hands back one gzip member of the whole text. The body depends only
// on the text and where it was flushed, not on how it was handed over or
// on how many workers compressed it. A text whose start is written last (a message whose first
// commands wait for the server's reply) is given that start with
// prepend().
class GzipStream {
public:
    // Compresses on a thread of the stream's own.
    GzipStream();
    // Compresses on the given queues, which their owner keeps for a series
    // of streams (a sync session's messages), instead of on a thread
    // started for this stream alone; blocks go to them in turn.
    explicit GzipStream(std::vector<std::shared_ptr<SerialQueue>> workers);
    // The process's compression threads, for the streams that follow one
    // another all through its life (the sync sessions' messages): enough to
    // keep pace with a message written at full speed, about three, fewer
    // where the machine has few cores. Started on first use and kept: each
    // thread's deflate state and memory then serve every message after,
    // where threads of a session's own were set up and given back (their
    // memory returned page by page to the system) for every sync.
    static const std::vector<std::shared_ptr<SerialQueue>>& sharedWorkers();
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // The part of the text that follows what was handed over before.
    void append(std::string_view part);
    // Compresses what was handed over without waiting for a block to fill:
    // for a text whose rest comes later, after a wait.
    void flush();
    // The last part, handed over ahead of finish() so that the workers end
    // the body while its caller goes on; finish() then takes no more text.
    void end(std::string_view lastPart);
    // The text before everything handed over, compressed here on its own
    // and placed first in the body. Once at most, before finish().
    void prepend(std::string_view head);
    // How much of the text was handed over, the start given by prepend()
    // included.
    std::size_t consumed() const { return m_consumed; }
    // The body of the whole text, its last part given here; empty when the
    // text could not be compressed. The stream takes no more text then.
    Bytes finish(std::string_view lastPart);

private:
    struct State;
    void dispatch(bool last);
    void dispatchFilling(bool last);

    std::shared_ptr<State> m_state;
    std::vector<std::shared_ptr<SerialQueue>> m_workers;
    // The text of the block being filled, and the one before it (whose end
    // the next block is compressed against).
    std::shared_ptr<std::string> m_filling;
    std::shared_ptr<const std::string> m_previous;
    std::size_t m_blocks { 0 };
    std::size_t m_consumed { 0 };
    bool m_ended { false };
};

// std::nullopt when the data is not gzip, is corrupt, ends early or would
// inflate to more than maxBytes (0: the HTTP body limit, httpMaxBodyBytes);
// tooLarge, when given, tells the last case apart. Inflation stops at the
// limit: a small body that would unpack to gigabytes costs nothing.
std::optional<Bytes> gzipDecompress(std::string_view compressed, std::size_t maxBytes = 0, bool* tooLarge = nullptr);
std::optional<Bytes> gzipDecompress(const Bytes& compressed, std::size_t maxBytes = 0, bool* tooLarge = nullptr);

}
