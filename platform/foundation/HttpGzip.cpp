#include "platform/foundation/HttpGzip.h"

#include "platform/foundation/HttpLimits.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace daymark {

namespace {

// windowBits 15 plus 16 selects the gzip wrapper in zlib.
constexpr int kGzipWindowBits = 15 + 16;

}

Bytes gzipCompress(std::string_view plain)
{
    z_stream stream {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    Bytes out(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END ? out : Bytes {};
}

struct GzipStream::State {
    z_stream stream {};
    bool ready { false };
    bool failed { false };
    Bytes out;

    // Compresses the input with the given flush, growing the output as it
    // fills.
    void deflateAll(std::string_view input, int flush)
    {
        if (failed)
            return;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream.avail_in = static_cast<uInt>(input.size());
        while (true) {
            if (out.size() - stream.total_out < 4096 + input.size() / 2)
                out.resize(out.size() + std::max<std::size_t>(65536, input.size()));
            stream.next_out = out.data() + stream.total_out;
            stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
            int result = deflate(&stream, flush);
            if (result == Z_STREAM_END)
                return;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                failed = true;
                return;
            }
            if (stream.avail_in == 0 && stream.avail_out > 0 && flush == Z_NO_FLUSH)
                return;
        }
    }
};

GzipStream::GzipStream()
    : GzipStream(nullptr)
{
}

GzipStream::GzipStream(std::shared_ptr<SerialQueue> worker)
    : m_state(std::make_unique<State>())
    , m_worker(std::move(worker))
{
    m_state->ready
        = deflateInit2(&m_state->stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY)
        == Z_OK;
    m_state->failed = !m_state->ready;
}

GzipStream::~GzipStream()
{
    // The worker finishes what it was handed before the state goes; a
    // worker shared with other streams outlives this one and is only
    // waited for.
    if (m_handedOver)
        m_worker->sync([] {});
    m_worker.reset();
    if (m_state->ready)
        deflateEnd(&m_state->stream);
}

void GzipStream::append(std::string_view part)
{
    if (part.empty())
        return;
    m_consumed += part.size();
    if (!m_worker)
        m_worker = std::make_shared<SerialQueue>("gzip stream");
    m_handedOver = true;
    m_worker->async([state = m_state.get(), text = std::string(part)] { state->deflateAll(text, Z_NO_FLUSH); });
}

Bytes GzipStream::finish(std::string_view lastPart)
{
    m_consumed += lastPart.size();
    auto finishText = [&] {
        m_state->deflateAll(lastPart, Z_FINISH);
        if (m_state->failed)
            return Bytes {};
        Bytes body = std::move(m_state->out);
        body.resize(m_state->stream.total_out);
        return body;
    };
    // Run after everything handed over before, on the worker if it has work.
    return m_handedOver ? m_worker->sync(finishText) : finishText();
}

Bytes gzipCompress(const Bytes& plain)
{
    return gzipCompress(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

std::optional<Bytes> gzipDecompress(std::string_view compressed, std::size_t maxBytes, bool* tooLarge)
{
    if (maxBytes == 0)
        maxBytes = httpMaxBodyBytes();
    if (tooLarge)
        *tooLarge = false;
    z_stream stream {};
    if (inflateInit2(&stream, kGzipWindowBits) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    Bytes out;
    std::array<Bytef, 16384> buffer {};
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END)
            break;
        std::size_t produced = buffer.size() - stream.avail_out;
        if (produced > maxBytes - out.size()) {
            inflateEnd(&stream);
            if (tooLarge)
                *tooLarge = true;
            return std::nullopt;
        }
        out.insert(out.end(), buffer.data(), buffer.data() + produced);
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<Bytes> gzipDecompress(const Bytes& compressed, std::size_t maxBytes, bool* tooLarge)
{
    return gzipDecompress(
        std::string_view(reinterpret_cast<const char*>(compressed.data()), compressed.size()), maxBytes, tooLarge);
}

}
