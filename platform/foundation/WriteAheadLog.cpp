/*
 * Reads a SQLite write-ahead log, judges it frame by frame, and can write a new log from the
 * frames that hold. Both entry points go through parse, which checks the header and then asks two
 * things of a frame: whether it holds by itself, and whether an unbroken chain from the header
 * reaches it. readWriteAheadLog turns the answers into counts; writeSoundFramesOfLog copies chosen
 * frames. Each checksum is seeded by the one before, so leaving out or changing a frame means
 * computing all later checksums anew.
 */
#include "platform/foundation/WriteAheadLog.h"

#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace daymark {

namespace {

constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;

// Four bytes must remain from at. The step through unsigned char keeps a byte such as 0x80 from
// being sign-extended over the higher bits; 00 00 10 00 reads as 4096.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

void putBigEndian(std::string& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (24 - 8 * i));
}

using Checksum = LogChecksum;

bool plausiblePageSize(std::uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

struct Frame {
    std::size_t offset { 0 };
    std::uint32_t page { 0 };
    // The database's size in pages on a frame that ends a transaction, 0 on the others.
    std::uint32_t commitSize { 0 };
    // The salts are the log's and the checksum, seeded by the one stored
    // before it, holds.
    bool soundAlone { false };
};

struct ParsedLog {
    bool headerSound { false };
    std::uint32_t pageSize { 0 };
    bool bigEndianWords { false };
    std::vector<Frame> frames;
    int replayed { 0 };
    // The salts that the frames of the log bear.
    std::uint32_t salt1 { 0 };
    std::uint32_t salt2 { 0 };
};

// The header's fields where it holds; where it fails, the salts and the
// checksum byte order that the frames themselves bear out.
ParsedLog parse(const std::string& log, std::uint32_t pageSizeWhenHeaderFails)
{
    ParsedLog parsed;
    if (log.size() < kHeaderSize)
        return parsed;
    const std::uint32_t magic = bigEndian(log, 0);
    const bool magicSound = isWriteAheadLogMagic(magic);
    parsed.bigEndianWords = magicSound && (magic & 1);
    const std::uint32_t headerPageSize = bigEndian(log, 8);
    const Checksum headerStored { bigEndian(log, 24), bigEndian(log, 28) };
    parsed.headerSound = magicSound && bigEndian(log, 4) == kWriteAheadLogFormat && plausiblePageSize(headerPageSize)
        && logChecksum(std::string_view(log).substr(0, 24), {}, parsed.bigEndianWords) == headerStored;
    parsed.pageSize = parsed.headerSound ? headerPageSize : 0;
    const std::uint32_t pageSize = parsed.headerSound ? headerPageSize : pageSizeWhenHeaderFails;
    if (!plausiblePageSize(pageSize))
        return parsed;
    const std::size_t frameSize = kFrameHeaderSize + pageSize;
    std::uint32_t salt1 = bigEndian(log, 16);
    std::uint32_t salt2 = bigEndian(log, 20);
    // A failed header's own salts may be the damaged part, so the first whole frame's are taken as
    // the log's.
    if (!parsed.headerSound && log.size() >= kHeaderSize + frameSize) {
        salt1 = bigEndian(log, kHeaderSize + 8);
        salt2 = bigEndian(log, kHeaderSize + 12);
    }
    parsed.salt1 = salt1;
    parsed.salt2 = salt2;
    // The division drops an incomplete last frame. With 4096-byte pages a frame takes 4120 bytes,
    // so a log of 8372 bytes holds (8372 - 32) / 4120 = 2 frames, the second at offset 4152.
    const std::size_t count = (log.size() - kHeaderSize) / frameSize;
    auto at = [&](std::size_t i) { return kHeaderSize + i * frameSize; };
    auto stored = [&](std::size_t i) { return Checksum { bigEndian(log, at(i) + 16), bigEndian(log, at(i) + 20) }; };
    auto computed = [&](std::size_t i, Checksum seed, bool order) {
        const std::string_view frame(log.data() + at(i), frameSize);
        // Covers the page number, the commit size and the page; the salts are left out and
        // compared by ofLog instead.
        return logChecksum(frame.substr(kFrameHeaderSize), logChecksum(frame.substr(0, 8), seed, order), order);
    };
    auto ofLog = [&](std::size_t i) {
        // Frames left over from an earlier use of the log file bear other salts, so they end the
        // chain even where their bytes are intact.
        return bigEndian(log, at(i)) != 0 && bigEndian(log, at(i) + 8) == salt1 && bigEndian(log, at(i) + 12) == salt2;
    };
    // The checksums that seed frame i: the one stored before it, and the one
    // its predecessor's bytes give (a damaged checksum field of an intact
    // frame leaves the frame after it seeded by the latter).
    auto seedsOf = [&](std::size_t i, bool order) -> std::pair<Checksum, Checksum> {
        if (i == 0)
            return { headerStored, logChecksum(std::string_view(log).substr(0, 24), {}, order) };
        const Checksum before = i == 1 ? headerStored : stored(i - 2);
        return { stored(i - 1), computed(i - 1, before, order) };
    };
    auto passes = [&](std::size_t i, bool order) {
        if (!ofLog(i))
            return false;
        const auto [storedSeed, computedSeed] = seedsOf(i, order);
        return computed(i, storedSeed, order) == stored(i) || computed(i, computedSeed, order) == stored(i);
    };
    // A header that fails leaves the byte order to the first frames: the
    // one under which one of them passes its own check. Its magic does not
    // tell: a flip of the magic's lowest bit names the other order and
    // still reads as the magic.
    if (!parsed.headerSound) {
        // If none of the first eight frames passes under either order, the order read from the
        // magic stays.
        for (std::size_t i = 0; i < std::min<std::size_t>(count, 8); ++i) {
            if (passes(i, false)) {
                parsed.bigEndianWords = false;
                break;
            }
            if (passes(i, true)) {
                parsed.bigEndianWords = true;
                break;
            }
        }
    }
    const bool order = parsed.bigEndianWords;
    bool chainHolds = parsed.headerSound;
    for (std::size_t i = 0; i < count; ++i) {
        Frame frame { at(i), bigEndian(log, at(i)), bigEndian(log, at(i) + 4), passes(i, order) };
        // Its checksum field alone damaged: the frame after it holds.
        if (!frame.soundAlone && ofLog(i) && i + 1 < count && ofLog(i + 1)) {
            const Checksum seed = i == 0 ? headerStored : stored(i - 1);
            // Seeding the next frame with what this one's bytes give, not with its stored field,
            // shows whether those bytes are intact. The last frame has no successor to vouch for
            // it.
            frame.soundAlone = computed(i + 1, computed(i, seed, order), order) == stored(i + 1);
        }
        if (chainHolds) {
            // As SQLite checks it: seeded by the checksum stored before.
            const Checksum seed = i == 0 ? headerStored : stored(i - 1);
            // Once false, this stays false. With frames 0 to 4 holding and a commit only on frame
            // 2, replayed is 3: frames 3 and 4 belong to a transaction without its commit.
            chainHolds = ofLog(i) && computed(i, seed, order) == stored(i);
            if (chainHolds && frame.commitSize != 0)
                parsed.replayed = static_cast<int>(i) + 1;
        }
        parsed.frames.push_back(frame);
    }
    return parsed;
}

}

std::optional<std::uint32_t> databasePageSize(const std::string& databasePath)
{
    const int fd = openOwnRegularFile(databasePath, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    unsigned char header[18] {};
    const bool read = ::pread(fd, header, sizeof(header), 0) == static_cast<ssize_t>(sizeof(header));
    ::close(fd);
    if (!read)
        return std::nullopt;
    const std::uint32_t stated = static_cast<std::uint32_t>(header[16]) << 8 | header[17];
    // The two-byte field cannot hold 65536, so the format writes that size as 1; bytes 10 00 give
    // 4096.
    const std::uint32_t size = stated == 1 ? 65536 : stated;
    if (!plausiblePageSize(size))
        return std::nullopt;
    return size;
}

WriteAheadLogReading readWriteAheadLog(const std::string& logPath)
{
    WriteAheadLogReading reading;
    const std::optional<std::string> log = stringWithContentsOfOwnFile(logPath);
    if (!log || log->empty())
        return reading;
    reading.present = true;
    const std::string& base = logPath.ends_with("-wal") ? logPath.substr(0, logPath.size() - 4) : logPath;
    // When the database gives no page size, the 0 passed here makes parse stop before the frames
    // if the log's header fails too.
    const ParsedLog parsed = parse(*log, databasePageSize(base).value_or(0));
    reading.headerSound = parsed.headerSound;
    reading.pageSize = parsed.pageSize;
    if (parsed.headerSound) {
        reading.salt1 = bigEndian(*log, 16);
        reading.salt2 = bigEndian(*log, 20);
    }
    reading.framesReplayed = parsed.replayed;
    for (int i = 0; i < parsed.replayed; ++i) {
        const Frame& frame = parsed.frames[static_cast<std::size_t>(i)];
        reading.highestPage = std::max(reading.highestPage, frame.page);
        if (frame.commitSize != 0)
            reading.committedPages = frame.commitSize;
    }
    for (std::size_t i = 0; i < parsed.frames.size(); ++i) {
        const Frame& frame = parsed.frames[i];
        if (!frame.soundAlone)
            continue;
        ++reading.framesSound;
        // Counts commits that hold by themselves but lie past the replayed part. With frames 0 to
        // 9, commits on 3, 6 and 9 and a damaged page in frame 4, four frames are replayed, nine
        // are sound and two commits are dropped.
        if (frame.commitSize != 0 && static_cast<int>(i) >= parsed.replayed)
            ++reading.commitsDropped;
    }
    return reading;
}

bool writeSoundFramesOfLog(
    const std::string& logPath, std::uint32_t pageSize, const std::string& target, SoundFrames which)
{
    const std::optional<std::string> log = stringWithContentsOfOwnFile(logPath);
    if (!log)
        return false;
    const ParsedLog parsed = parse(*log, pageSize);
    if (parsed.headerSound && parsed.pageSize != pageSize)
        return false;
    const std::size_t frameSize = kFrameHeaderSize + pageSize;
    // The database's size as the frames that pass state it: a failed
    // frame's page number past it is no page of the database's.
    std::uint32_t pages = 0;
    for (const Frame& frame : parsed.frames) {
        if (frame.soundAlone)
            pages = std::max(pages, frame.commitSize);
    }
    // Each frame carried over, or a failed frame's page number (its page
    // written as zeros).
    struct Carried {
        const Frame* frame;
        bool zeroed;
    };
    std::vector<Carried> kept;
    std::size_t lastCommit = 0;
    for (const Frame& frame : parsed.frames) {
        if (!frame.soundAlone) {
            if (which == SoundFrames::BeforeDamage)
                break;
            // Page 1 is left out, since it holds the database's own header. The zeroed page hides
            // the page's older content from readers, until a later sound frame for the same page
            // replaces it.
            if (frame.page > 1 && frame.page <= pages)
                kept.push_back({ &frame, true });
            continue;
        }
        kept.push_back({ &frame, false });
        if (frame.commitSize != 0)
            lastCommit = kept.size();
    }
    if (lastCommit == 0)
        return false;
    // Frames past the last commit are cut off. If a sound frame, a sound commit, a zeroed frame
    // and a sound frame were kept, the first two remain.
    kept.resize(lastCommit);
    std::string mended(kHeaderSize, '\0');
    putBigEndian(mended, 0, kWriteAheadLogMagic);
    putBigEndian(mended, 4, kWriteAheadLogFormat);
    putBigEndian(mended, 8, pageSize);
    putBigEndian(mended, 12, 0);
    putBigEndian(mended, 16, parsed.salt1);
    putBigEndian(mended, 20, parsed.salt2);
    // The new log uses little-endian words whatever the old one used; sum then runs on through
    // every frame.
    Checksum sum = logChecksum(std::string_view(mended).substr(0, 24), {}, false);
    putBigEndian(mended, 24, sum.first);
    putBigEndian(mended, 28, sum.second);
    for (const Carried& carried : kept) {
        // A zeroed frame has a commit size of 0, so a failed commit frame ends no transaction: the
        // frames before it wait for the next sound commit.
        std::string bytes = carried.zeroed ? std::string(frameSize, '\0') : log->substr(carried.frame->offset, frameSize);
        if (carried.zeroed)
            putBigEndian(bytes, 0, carried.frame->page);
        putBigEndian(bytes, 8, parsed.salt1);
        putBigEndian(bytes, 12, parsed.salt2);
        sum = logChecksum(std::string_view(bytes).substr(0, 8), sum, false);
        sum = logChecksum(std::string_view(bytes).substr(kFrameHeaderSize), sum, false);
        putBigEndian(bytes, 16, sum.first);
        putBigEndian(bytes, 20, sum.second);
        mended += bytes;
    }
    const int fd = openPrivateFile(target, O_WRONLY | O_TRUNC);
    if (fd < 0)
        return false;
    const bool written = writeAllBytes(fd, mended) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

LogChecksum logChecksum(std::string_view bytes, LogChecksum seed, bool bigEndianWords)
{
    auto word = [&](std::size_t at) {
        if (bigEndianWords)
            return bigEndian(bytes, at);
        auto byte
            = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])); };
        return byte(3) << 24 | byte(2) << 16 | byte(1) << 8 | byte(0);
    };
    LogChecksum sum = seed;
    // Each step takes two words, and each sum feeds the other: from 0, 0 the words 1, 2, 3, 4 give
    // 1, 3 and then 7, 14. Fewer than eight trailing bytes are ignored. As the seed is the running
    // state, summing two pieces in turn equals summing them joined, provided the first is a
    // multiple of eight bytes long.
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        sum.first += word(at) + sum.second;
        sum.second += word(at + 4) + sum.first;
    }
    return sum;
}

}
