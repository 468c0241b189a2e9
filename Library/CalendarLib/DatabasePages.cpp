/*
 * Reads an SQLite database and its write-ahead log straight from their bytes, without the SQLite
 * library, so that rows can be had from a file whose structure is partly broken. Constructing the
 * object settles the page size, the committed pages of the log, the page count and the usable
 * bytes per page, and the later page reads go through page(), which prefers the log's copy. A
 * caller walks a table from its root with tableTree and hands the leaf numbers to leafRows, which
 * decodes cells, follows overflow chains and splits records into values. Offsets and page numbers
 * taken from the file are checked before they are followed; damage shows as an empty optional, a
 * skipped cell or a tree marked unsound.
 */
#include "Library/CalendarLib/DatabasePages.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

namespace daymark {

namespace {

// Page 1 begins with the file header, so its b-tree header starts at this offset; on other pages
// it starts at 0.
constexpr std::size_t kFileHeaderSize = 100;
constexpr std::uint8_t kTableInterior = 0x05;
constexpr std::uint8_t kTableLeaf = 0x0D;
// The lowest bit is left out: in a log's header it tells the byte order of the checksum words.
constexpr std::uint32_t kLogMagic = 0x377f0682;
constexpr std::uint32_t kLogVersion = 3007000;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;

// Shared by all objects in the process; relaxed order is enough for a plain tally that guards no
// other data.
std::atomic<std::uint64_t> s_pagesRead { 0 };

// The cast keeps bytes from 0x80 up from turning negative where char is signed. There is no bounds
// check: callers make sure of the offset.
std::uint8_t byteAt(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

// Returns 32 bits, not 16, so that bigEndian32 can shift the upper half without losing it.
std::uint32_t bigEndian16(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t(byteAt(bytes, at)) << 8) | byteAt(bytes, at + 1);
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

// A power of two has a single bit set, so size & (size - 1) is 0: 4096 passes, 5000 does not.
bool validPageSize(std::uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// The page size of a header SQLite takes (its magic, page size and fixed
// payload fractions); none for any other.
std::optional<std::uint32_t> pageSizeOfHeader(const std::string& header)
{
    // The array's closing zero byte belongs to the magic, so sizeof compares all 16 bytes.
    static constexpr char kMagic[] = "SQLite format 3";
    if (header.size() < kFileHeaderSize || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    std::uint32_t size = bigEndian16(header, 16);
    // 65536 does not fit the two-byte field and is stored as 1.
    if (size == 1)
        size = 65536;
    // Byte 20 holds the bytes reserved at the end of each page. At least 480 must stay usable, so
    // a 512-byte page may reserve 32 at most; this also keeps the later subtractions from m_usable
    // from wrapping.
    if (!validPageSize(size) || byteAt(header, 21) != 64 || byteAt(header, 22) != 32 || byteAt(header, 23) != 32
        || size - byteAt(header, 20) < 480)
        return std::nullopt;
    return size;
}

// Reads the varint at `at` (up to `end`) and steps past it.
bool readVarint(const std::string& bytes, std::size_t& at, std::size_t end, std::uint64_t& value)
{
    value = 0;
    // Eight bytes give 7 bits each and a ninth gives all 8, 64 in total. The bytes 0x81 0x00 read
    // as (1 << 7) | 0 = 128.
    for (int i = 0; i < 9; ++i) {
        if (at >= end)
            return false;
        const std::uint8_t byte = byteAt(bytes, at++);
        if (i == 8) {
            value = (value << 8) | byte;
            return true;
        }
        value = (value << 7) | (byte & 0x7f);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The size of a value of this serial type; none for the reserved types.
std::optional<std::size_t> sizeOfSerialType(std::uint64_t type)
{
    // Indexed by type: 5 takes six bytes, 6 and 7 eight each, while 8 and 9 stand for the
    // constants 0 and 1 and take none.
    static constexpr std::size_t kSizes[] = { 0, 1, 2, 3, 4, 6, 8, 8, 0, 0 };
    if (type < 10)
        return kSizes[type];
    if (type < 12)
        return std::nullopt;
    // From 12 up, even types are blobs and odd ones text: type 19 is text of (19 - 12) / 2 = 3
    // bytes.
    return static_cast<std::size_t>((type - 12) / 2);
}

// Expects a type that sizeOfSerialType accepted, with its size, and a range that the caller has
// checked against the bytes.
StoredValue valueOf(std::uint64_t type, const std::string& bytes, std::size_t at, std::size_t size)
{
    StoredValue value;
    if (type == 0)
        return value;
    if (type == 8 || type == 9) {
        value.kind = StoredValue::Kind::Integer;
        value.integer = type == 9 ? 1 : 0;
        return value;
    }
    if (type >= 12) {
        value.kind = type % 2 ? StoredValue::Kind::Text : StoredValue::Kind::Blob;
        value.bytes = bytes.substr(at, size);
        return value;
    }
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < size; ++i)
        raw = (raw << 8) | byteAt(bytes, at + i);
    // The eight bytes are the bit pattern of a double, so they are copied, not converted as a
    // number.
    if (type == 7) {
        value.kind = StoredValue::Kind::Real;
        std::memcpy(&value.real, &raw, sizeof raw);
        return value;
    }
    // Sign-extended from its stored width.
    const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
    value.kind = StoredValue::Kind::Integer;
    // The size is 1 to 8 here, so the shift stays within 0 to 56. One byte 0xFE is moved to the
    // top and back by 56 bits and gives -2.
    value.integer = static_cast<std::int64_t>(raw << shift) >> shift;
    return value;
}

// The values of a whole record; none when its header and its body do not
// agree to the byte.
std::optional<std::vector<StoredValue>> recordValues(const std::string& payload)
{
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    // The header size counts its own varint, so a value below the bytes just read is broken.
    if (!readVarint(payload, at, payload.size(), headerSize) || headerSize < at || headerSize > payload.size())
        return std::nullopt;
    std::vector<StoredValue> values;
    std::size_t body = static_cast<std::size_t>(headerSize);
    while (at < headerSize) {
        std::uint64_t type = 0;
        if (!readVarint(payload, at, static_cast<std::size_t>(headerSize), type))
            return std::nullopt;
        const std::optional<std::size_t> size = sizeOfSerialType(type);
        // The body offset never passes the payload's end, so this subtraction cannot wrap, and a
        // huge claimed size is refused before anything is copied.
        if (!size || *size > payload.size() - body)
            return std::nullopt;
        values.push_back(valueOf(type, payload, body, *size));
        body += *size;
    }
    if (body != payload.size() || values.empty())
        return std::nullopt;
    return values;
}

// The running checksum of a write-ahead log over `bytes` (a multiple of 8).
void addLogChecksum(const std::string& bytes, std::size_t from, std::size_t to, bool bigEndianWords,
    std::uint32_t& first, std::uint32_t& second)
{
    auto word = [&](std::size_t at) {
        if (bigEndianWords)
            return bigEndian32(bytes, at);
        return std::uint32_t(byteAt(bytes, at)) | (std::uint32_t(byteAt(bytes, at + 1)) << 8)
            | (std::uint32_t(byteAt(bytes, at + 2)) << 16) | (std::uint32_t(byteAt(bytes, at + 3)) << 24);
    };
    // The two sums are carried in and out by reference, so that a log's checksum can run on over
    // several pieces.
    for (std::size_t at = from; at + 8 <= to; at += 8) {
        first += word(at) + second;
        second += word(at + 4) + first;
    }
}

std::string readAt(std::ifstream& file, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    // An earlier read past the end leaves the stream failed, and the seek would then fail too. A
    // file that did not open or ends early gives a shorter string, which callers test by its size.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

}

// Looks at the database file alone; a good copy of page 1 in the log does not count.
bool DatabasePages::hasSoundHeader(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return pageSizeOfHeader(readAt(file, 0, kFileHeaderSize)).has_value();
}

// The page size comes from the file's own header, else from the log's, else from the caller's
// fallback, else it is 4096. The log must be read before the page count is settled, since a
// committed log brings its own count.
DatabasePages::DatabasePages(const std::string& path, int fallbackPageSize)
    : m_file(path, std::ios::binary)
{
    const std::optional<std::uint32_t> ownSize = pageSizeOfHeader(readAt(m_file, 0, kFileHeaderSize));
    m_headerSound = ownSize.has_value();
    m_pageSize = ownSize.value_or(0);
    readLog(path + "-wal");
    if (m_pageSize == 0) {
        const auto fallback = static_cast<std::uint32_t>(fallbackPageSize);
        m_pageSize = validPageSize(fallback) ? fallback : 4096;
    }
    m_usable = m_pageSize;
    // Without committed log pages the count follows from the file's length, rounded up so that a
    // cut last page still counts: 10000 bytes at 4096 give 3 pages.
    if (m_logPages.empty()) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        m_pageCount = error ? 0 : static_cast<std::uint32_t>((size + m_pageSize - 1) / m_pageSize);
    }
    // Page 1 as it now reads (the log's copy, when there is one) tells the
    // bytes reserved per page and the text encoding.
    const std::string first = page(1);
    // When page 1 is unreadable the comparison fails, and the whole page stays counted as usable.
    if (pageSizeOfHeader(first) == m_pageSize) {
        m_usable = m_pageSize - byteAt(first, 20);
        const std::uint32_t encoding = bigEndian32(first, 56);
        m_encoding = encoding >= 1 && encoding <= 3 ? static_cast<int>(encoding) : 1;
    }
}

// Maps each page to the offset of its newest committed copy in the log. Every early return leaves
// the map empty, so pages then come from the database file alone. The stream stays open because
// page() reads from it later.
void DatabasePages::readLog(const std::string& path)
{
    m_log.open(path, std::ios::binary);
    const std::string header = readAt(m_log, 0, kLogHeaderSize);
    if (header.size() < kLogHeaderSize || (bigEndian32(header, 0) & ~1u) != kLogMagic
        || bigEndian32(header, 4) != kLogVersion)
        return;
    const std::uint32_t size = bigEndian32(header, 8);
    const bool bigEndianWords = bigEndian32(header, 0) & 1;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    // The header's checksum covers its first 24 bytes, and its result is the starting value for
    // the first frame.
    addLogChecksum(header, 0, 24, bigEndianWords, first, second);
    if (!validPageSize(size) || first != bigEndian32(header, 24) || second != bigEndian32(header, 28))
        return;
    // A broken header: the log's page size is the file's.
    if (m_pageSize == 0)
        m_pageSize = size;
    // Frames of another page size cannot stand in for this file's pages.
    if (size != m_pageSize)
        return;
    // Frames count from the last commit before the first frame whose salt
    // or checksum fails: the rest were never committed, or belong to a log
    // that a checkpoint has since begun again.
    std::map<std::uint32_t, std::uint64_t> pending;
    for (std::uint64_t at = kLogHeaderSize;; at += kFrameHeaderSize + size) {
        const std::string frame = readAt(m_log, at, kFrameHeaderSize + size);
        // Bytes 8 to 15 of a frame repeat the two salts of the log's header; a mismatch marks a
        // frame from before the log was restarted.
        if (frame.size() < kFrameHeaderSize + size || frame.compare(8, 8, header, 16, 8) != 0)
            break;
        // Each sum continues from the frame before, so frames can only be checked in order. The
        // salts and the stored checksum itself are left out.
        addLogChecksum(frame, 0, 8, bigEndianWords, first, second);
        addLogChecksum(frame, kFrameHeaderSize, frame.size(), bigEndianWords, first, second);
        if (first != bigEndian32(frame, 16) || second != bigEndian32(frame, 20))
            break;
        // A later frame for the same page replaces the earlier one. With 4096-byte pages the first
        // frame starts at 32 and its page at 56.
        pending[bigEndian32(frame, 0)] = at + kFrameHeaderSize;
        // Non-zero only in the frame that ends a transaction, where it is the database's size in
        // pages after the commit. Only then do the pending pages become visible.
        if (const std::uint32_t pages = bigEndian32(frame, 4)) {
            for (const auto& [number, offset] : pending)
                m_logPages[number] = offset;
            pending.clear();
            m_pageCount = pages;
        }
    }
}

// Always returns exactly m_pageSize bytes, so fixed offsets inside a page need no check. A number
// out of range gives zeros, whose type byte is neither leaf nor interior. It moves the stream
// positions, so two threads must not use one object at once.
std::string DatabasePages::page(std::uint32_t number)
{
    s_pagesRead.fetch_add(1, std::memory_order_relaxed);
    std::string bytes;
    if (number >= 1 && number <= m_pageCount) {
        auto logged = m_logPages.find(number);
        bytes = logged != m_logPages.end() ? readAt(m_log, logged->second, m_pageSize)
                                           : readAt(m_file, std::uint64_t(number - 1) * m_pageSize, m_pageSize);
    }
    // The part of a cut file that is gone reads as zeros: no page at all.
    bytes.resize(m_pageSize, '\0');
    return bytes;
}

// Follows the free list from page 1: each trunk page names the next trunk, a count and that many
// free leaf pages. A broken list gives the pages found up to the break.
std::set<std::uint32_t> DatabasePages::freePages()
{
    std::set<std::uint32_t> free;
    const std::string first = page(1);
    if (!pageSizeOfHeader(first))
        return free;
    std::set<std::uint32_t> trunks;
    for (std::uint32_t trunk = bigEndian32(first, 32); trunk >= 2 && trunk <= m_pageCount;) {
        // A trunk met twice means the chain loops; without this the walk would not end.
        if (!trunks.insert(trunk).second)
            break;
        free.insert(trunk);
        const std::string bytes = page(trunk);
        // Caps a garbled count at what a page can hold: with 4096 usable bytes 1022 entries, the
        // last ending exactly at 4096.
        const std::uint32_t leaves = std::min<std::uint32_t>(bigEndian32(bytes, 4), m_usable / 4 - 2);
        for (std::uint32_t i = 0; i < leaves; ++i) {
            const std::uint32_t leaf = bigEndian32(bytes, 8 + 4 * std::size_t(i));
            if (leaf >= 2 && leaf <= m_pageCount)
                free.insert(leaf);
        }
        trunk = bigEndian32(bytes, 0);
    }
    return free;
}

// Collects the leaves that can still be reached: a bad page or child pointer clears sound, and the
// walk goes on with the rest. The leaves are not in rowid order, since the last cell's child is
// taken first and the right-most child last.
DatabasePages::Tree DatabasePages::tableTree(std::uint32_t root)
{
    Tree tree;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> next { root };
    while (!next.empty()) {
        const std::uint32_t number = next.back();
        next.pop_back();
        // A page reached twice is a loop or a shared child; skipping it ends the walk and keeps
        // its rows from being listed twice.
        if (number < 1 || number > m_pageCount || !seen.insert(number).second) {
            tree.sound = false;
            continue;
        }
        const std::string bytes = page(number);
        const std::size_t header = number == 1 ? kFileHeaderSize : 0;
        const std::uint8_t type = byteAt(bytes, header);
        if (type == kTableLeaf) {
            if (cellsFit(bytes, header, header + 8))
                tree.leaves.push_back(number);
            else
                tree.sound = false;
            continue;
        }
        const std::size_t cells = bigEndian16(bytes, header + 3);
        // An interior page's header is 12 bytes, four more than a leaf's, for the number of the
        // right-most child.
        const std::size_t pointers = header + 12;
        if (type != kTableInterior || !cellsFit(bytes, header, pointers)) {
            tree.sound = false;
            continue;
        }
        next.push_back(bigEndian32(bytes, header + 8));
        for (std::size_t i = 0; i < cells; ++i) {
            const std::size_t cell = bigEndian16(bytes, pointers + 2 * i);
            // A cell must lie behind the pointer array, and its first four bytes, the child's page
            // number, within the usable part.
            if (cell < pointers + 2 * cells || cell + 4 > m_usable)
                tree.sound = false;
            else
                next.push_back(bigEndian32(bytes, cell));
        }
    }
    return tree;
}

// None when the page is no table leaf or its pointer array does not fit. A broken cell is left out
// without a sign, so fewer rows than cells can come back.
std::optional<std::vector<StoredRow>> DatabasePages::leafRows(std::uint32_t number)
{
    const std::string bytes = page(number);
    const std::size_t header = number == 1 ? kFileHeaderSize : 0;
    const std::size_t cells = bigEndian16(bytes, header + 3);
    const std::size_t pointers = header + 8;
    if (byteAt(bytes, header) != kTableLeaf || !cellsFit(bytes, header, pointers))
        return std::nullopt;
    std::vector<StoredRow> rows;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t cell = bigEndian16(bytes, pointers + 2 * i);
        if (cell < pointers + 2 * cells || cell >= m_usable)
            continue;
        if (std::optional<StoredRow> row = leafCell(bytes, cell))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// Whether the array of two-byte cell pointers ends within the usable part; checked before any
// pointer is read.
bool DatabasePages::cellsFit(const std::string& bytes, std::size_t header, std::size_t pointers) const
{
    return pointers + 2 * std::size_t(bigEndian16(bytes, header + 3)) <= m_usable;
}

// How much of a payload SQLite keeps in the leaf itself. With 4096 usable bytes, most is 4061 and
// least 489: a payload of 5000 keeps 489 + 4511 % 4092 = 908, and the other 4092 fill one overflow
// page exactly. One of 4100 would come to 4100, above most, so it keeps 489.
std::size_t DatabasePages::localPayload(std::uint64_t payload) const
{
    const std::uint64_t most = m_usable - 35;
    if (payload <= most)
        return static_cast<std::size_t>(payload);
    const std::uint64_t least = (std::uint64_t(m_usable) - 12) * 32 / 255 - 23;
    const std::uint64_t local = least + (payload - least) % (m_usable - 4);
    return static_cast<std::size_t>(local <= most ? local : least);
}

std::optional<StoredRow> DatabasePages::leafCell(const std::string& bytes, std::size_t at)
{
    std::uint64_t payloadSize = 0;
    std::uint64_t rowid = 0;
    if (!readVarint(bytes, at, m_usable, payloadSize) || !readVarint(bytes, at, m_usable, rowid))
        return std::nullopt;
    // No payload is larger than the file that would hold it.
    if (payloadSize > std::uint64_t(m_pageCount) * m_usable)
        return std::nullopt;
    const std::size_t local = localPayload(payloadSize);
    const bool spills = local < payloadSize;
    // A spilling cell ends with the four-byte number of its first overflow page, which must fit as
    // well.
    if (at + local + (spills ? 4 : 0) > m_usable)
        return std::nullopt;
    std::string payload = bytes.substr(at, local);
    if (spills) {
        std::uint32_t next = bigEndian32(bytes, at + local);
        // Each overflow page takes a page's worth: the chain ends.
        while (payload.size() < payloadSize) {
            // A chain that ends too early or leaves the file costs the whole row; no partial
            // record is returned.
            if (next < 2 || next > m_pageCount)
                return std::nullopt;
            const std::string overflow = page(next);
            const std::size_t take
                = static_cast<std::size_t>(std::min<std::uint64_t>(payloadSize - payload.size(), m_usable - 4));
            // The first four bytes of an overflow page name the next one, so its data starts at 4.
            payload.append(overflow, 4, take);
            next = bigEndian32(overflow, 0);
        }
    }
    std::optional<std::vector<StoredValue>> values = recordValues(payload);
    if (!values)
        return std::nullopt;
    // SQLite stores an INTEGER PRIMARY KEY column as null in the record, its value being the
    // rowid, so the rowid is needed beside the values.
    return StoredRow { static_cast<std::int64_t>(rowid), std::move(*values) };
}

// Adds up the cell counts in the leaf headers without decoding a row. A result up to limit comes
// from the whole tree; a larger one only says that there are more than limit, as the walk stops
// there. Unlike tableTree, it gives none at the first damage it meets.
std::optional<std::uint64_t> DatabasePages::tableCellCount(std::uint32_t root, std::uint64_t limit)
{
    std::uint64_t count = 0;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> next { root };
    while (!next.empty() && count <= limit) {
        const std::uint32_t number = next.back();
        next.pop_back();
        if (number < 1 || number > m_pageCount || !seen.insert(number).second)
            return std::nullopt;
        const std::string bytes = page(number);
        const std::size_t header = number == 1 ? kFileHeaderSize : 0;
        const std::uint8_t type = byteAt(bytes, header);
        const std::size_t cells = bigEndian16(bytes, header + 3);
        // A leaf whose pointers do not fit falls through to the interior test below and ends the
        // count with none.
        if (type == kTableLeaf && cellsFit(bytes, header, header + 8)) {
            count += cells;
            continue;
        }
        const std::size_t pointers = header + 12;
        if (type != kTableInterior || !cellsFit(bytes, header, pointers))
            return std::nullopt;
        // The right-most child last, the first cell's child first.
        next.push_back(bigEndian32(bytes, header + 8));
        for (std::size_t i = cells; i-- > 0;) {
            const std::size_t cell = bigEndian16(bytes, pointers + 2 * i);
            if (cell < pointers + 2 * cells || cell + 4 > m_usable)
                return std::nullopt;
            next.push_back(bigEndian32(bytes, cell));
        }
    }
    return count;
}

// Counts the calls of page() by all objects, including those for numbers out of range and the one
// each constructor makes; headers and log frames read directly are not in it.
std::uint64_t DatabasePages::pagesRead()
{
    return s_pagesRead.load(std::memory_order_relaxed);
}

}
