#include "platform/foundation/HttpGzip.h"

#include "platform/foundation/HttpLimits.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <zlib.h>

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

// The stream writes the gzip wrapper itself, as zlib writes it (no name,
// no time, the Unix system code), around raw deflate blocks made apart and
// laid one after another: each block but the last ends on a byte boundary
// with a sync flush, and a block's matches reach back into the text before
// it through a preset dictionary, as the one run of a single deflate would.
namespace {

constexpr int kRawWindowBits = -15;
constexpr std::array<std::uint8_t, 10> kGzipHeader { 0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3 };
// Text per block: a message of a few hundred kilobytes spreads over the
// workers, and a block's flush costs a few bytes.
constexpr std::size_t kBlockBytes = 65536;
// The text left at the end, or when the caller flushes, is cut finer, so
// that the last blocks, which the caller waits for, are done at once on all
// the workers.
constexpr std::size_t kLastBlockBytes = 16384;
// Blocks this small are compressed by the caller.
constexpr std::size_t kOnCallerBytes = 1024;
// What a block is compressed against: deflate's window.
constexpr std::size_t kDictionaryBytes = 32768;

void appendLittleEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A deflate state each thread keeps and resets for every block: a fresh
// one is a quarter of a megabyte of memory to be handed out and touched.
z_stream* threadDeflater()
{
    struct Deflater {
        z_stream stream {};
        bool ready { false };
        Deflater()
        {
            ready = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY)
                == Z_OK;
        }
        ~Deflater()
        {
            if (ready)
                deflateEnd(&stream);
        }
    };
    thread_local Deflater deflater;
    return deflater.ready ? &deflater.stream : nullptr;
}

struct Packed {
    Bytes data;
    uLong crc { 0 };
    std::size_t length { 0 };
    bool ok { false };
};

// Raw deflate of one block: against the end of the text before it, ending
// the stream when last, else on a byte boundary.
Packed deflateBlock(std::string_view text, std::string_view before, bool last)
{
    Packed packed;
    packed.length = text.size();
    packed.crc = crc32_z(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(text.data()), text.size());
    z_stream* stream = threadDeflater();
    if (!stream || deflateReset(stream) != Z_OK)
        return packed;
    if (before.size() > kDictionaryBytes)
        before = before.substr(before.size() - kDictionaryBytes);
    if (!before.empty()
        && deflateSetDictionary(stream, reinterpret_cast<const Bytef*>(before.data()), static_cast<uInt>(before.size()))
            != Z_OK)
        return packed;
    // Room for the block and its flush markers, so one call does it all.
    packed.data.resize(deflateBound(stream, static_cast<uLong>(text.size())) + 16);
    stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream->avail_in = static_cast<uInt>(text.size());
    stream->next_out = packed.data.data();
    stream->avail_out = static_cast<uInt>(packed.data.size());
    int result = deflate(stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    packed.ok = last ? result == Z_STREAM_END : result == Z_OK && stream->avail_in == 0 && stream->avail_out > 0;
    packed.data.resize(stream->total_out);
    return packed;
}

}

struct GzipStream::State {
    std::mutex mutex;
    std::condition_variable done;
    // The blocks in order, each filled in by its worker; `packed` counts
    // those done.
    std::vector<Packed> blocks;
    std::size_t packed { 0 };
    std::optional<Packed> head;
};

GzipStream::GzipStream()
    : GzipStream(std::vector<std::shared_ptr<SerialQueue>> {})
{
}

const std::vector<std::shared_ptr<SerialQueue>>& GzipStream::sharedWorkers()
{
    static const std::vector<std::shared_ptr<SerialQueue>> workers = [] {
        std::vector<std::shared_ptr<SerialQueue>> made;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < std::clamp(cores / 2, 1u, 3u); ++i)
            made.push_back(std::make_shared<SerialQueue>("compression"));
        return made;
    }();
    return workers;
}

GzipStream::GzipStream(std::vector<std::shared_ptr<SerialQueue>> workers)
    : m_state(std::make_shared<State>())
    , m_workers(std::move(workers))
    , m_filling(std::make_shared<std::string>())
{
    std::erase(m_workers, nullptr);
}

// Blocks already handed over hold the state and their text: a stream
// dropped half made does not wait for them.
GzipStream::~GzipStream() = default;

void GzipStream::dispatch(bool last)
{
    std::size_t index = m_blocks++;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->blocks.resize(m_blocks);
    }
    std::shared_ptr<const std::string> text = std::move(m_filling);
    // A few closing bytes gain nothing from the text before them, and
    // reading it in costs more than they do.
    std::shared_ptr<const std::string> before = text->size() > kOnCallerBytes ? m_previous : nullptr;
    auto pack = [state = m_state, text, before, index, last] {
        Packed packed = deflateBlock(*text, before ? std::string_view(*before) : std::string_view(), last);
        std::lock_guard lock(state->mutex);
        state->blocks[index] = std::move(packed);
        ++state->packed;
        state->done.notify_all();
    };
    // A few closing bytes are done sooner here than on a worker.
    if (text->size() <= kOnCallerBytes) {
        pack();
    } else {
        if (m_workers.empty())
            m_workers.push_back(std::make_shared<SerialQueue>("gzip stream"));
        m_workers[index % m_workers.size()]->async(std::move(pack));
    }
    m_previous = std::move(text);
    m_filling = std::make_shared<std::string>();
}

void GzipStream::dispatchFilling(bool last)
{
    while (m_filling->size() > kLastBlockBytes) {
        auto rest = std::make_shared<std::string>(m_filling->substr(kLastBlockBytes));
        m_filling->resize(kLastBlockBytes);
        dispatch(false);
        m_filling = std::move(rest);
    }
    // The last block ends the deflate stream, even when it holds no text.
    if (last || !m_filling->empty())
        dispatch(last);
}

void GzipStream::flush()
{
    if (!m_ended)
        dispatchFilling(false);
}

void GzipStream::append(std::string_view part)
{
    if (m_ended)
        return;
    m_consumed += part.size();
    while (!part.empty()) {
        std::size_t take = std::min(part.size(), kBlockBytes - m_filling->size());
        if (m_filling->empty())
            m_filling->reserve(kBlockBytes);
        m_filling->append(part.substr(0, take));
        part.remove_prefix(take);
        if (m_filling->size() == kBlockBytes)
            dispatch(false);
    }
}

void GzipStream::end(std::string_view lastPart)
{
    if (m_ended)
        return;
    append(lastPart);
    m_ended = true;
    dispatchFilling(true);
}

void GzipStream::prepend(std::string_view head)
{
    if (head.empty() || m_state->head)
        return;
    m_consumed += head.size();
    // Compressed on its own, before the first block and without a
    // dictionary; it ends on a byte boundary like every block but the last.
    m_state->head = deflateBlock(head, {}, false);
}

Bytes GzipStream::finish(std::string_view lastPart)
{
    end(lastPart);
    std::unique_lock lock(m_state->mutex);
    m_state->done.wait(lock, [&] { return m_state->packed == m_state->blocks.size(); });
    std::size_t size = kGzipHeader.size() + 8;
    std::vector<const Packed*> parts;
    if (m_state->head)
        parts.push_back(&*m_state->head);
    for (const Packed& block : m_state->blocks)
        parts.push_back(&block);
    for (const Packed* part : parts) {
        if (!part->ok)
            return {};
        size += part->data.size();
    }
    Bytes body;
    body.reserve(size);
    body.insert(body.end(), kGzipHeader.begin(), kGzipHeader.end());
    uLong crc = crc32(0, Z_NULL, 0);
    std::size_t length = 0;
    for (const Packed* part : parts) {
        body.insert(body.end(), part->data.begin(), part->data.end());
        crc = crc32_combine(crc, part->crc, static_cast<z_off_t>(part->length));
        length += part->length;
    }
    appendLittleEndian32(body, static_cast<std::uint32_t>(crc));
    appendLittleEndian32(body, static_cast<std::uint32_t>(length));
    return body;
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
