#include "platform/foundation/DatabasePages.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/WriteAheadLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sys/stat.h>

namespace daymark {

namespace {

constexpr std::size_t kFileHeaderSize = 100;
constexpr std::uint8_t kIndexInterior = 0x02;
constexpr std::uint8_t kTableInterior = 0x05;
constexpr std::uint8_t kIndexLeaf = 0x0A;
constexpr std::uint8_t kTableLeaf = 0x0D;
constexpr std::size_t kLogHeaderSize = 32;
constexpr std::size_t kFrameHeaderSize = 24;
// What mapPages knows of a page: on the freelist, read as a b-tree page,
// and how many overflow chains reach it (0, 1, or 2 for more).
constexpr std::uint8_t kFree = 0x10;
constexpr std::uint8_t kBTree = 0x20;
constexpr std::uint8_t kChains = 0x03;
// The pages read to weigh a page size against another.
constexpr std::uint32_t kPagesWeighed = 1u << 16;

std::atomic<std::uint64_t> s_pagesRead { 0 };

std::uint8_t byteAt(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint8_t>(bytes[at]);
}

std::uint32_t bigEndian16(const std::string& bytes, std::size_t at)
{
    return (std::uint32_t(byteAt(bytes, at)) << 8) | byteAt(bytes, at + 1);
}

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at)
{
    return (bigEndian16(bytes, at) << 16) | bigEndian16(bytes, at + 2);
}

bool validPageSize(std::uint32_t size)
{
    return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
}

// Whether `header` begins as SQLite's file header does: its magic and the
// fixed payload fractions.
bool hasHeaderMagic(const std::string& header)
{
    static constexpr char kMagic[] = "SQLite format 3";
    return header.size() >= kFileHeaderSize && std::memcmp(header.data(), kMagic, sizeof kMagic) == 0
        && byteAt(header, 21) == 64 && byteAt(header, 22) == 32 && byteAt(header, 23) == 32;
}

// The page size of a header SQLite takes (its magic, page size and fixed
// payload fractions); none for any other.
std::optional<std::uint32_t> pageSizeOfHeader(const std::string& header)
{
    if (!hasHeaderMagic(header))
        return std::nullopt;
    std::uint32_t size = bigEndian16(header, 16);
    if (size == 1)
        size = 65536;
    if (!validPageSize(size) || size - byteAt(header, 20) < 480)
        return std::nullopt;
    return size;
}

bool isInterior(std::uint8_t type)
{
    return type == kTableInterior || type == kIndexInterior;
}

bool isBTreeType(std::uint8_t type)
{
    return type == kTableLeaf || type == kTableInterior || type == kIndexLeaf || type == kIndexInterior;
}

// Whether the page reads as a b-tree page whose every part lies where
// SQLite puts it: its cell offsets, its cell area and its first free
// block within the page. Stricter than a type and a count, so that under
// a wrong page size the bytes in the middle of a page seldom pass.
bool readsAsWholeBTree(const std::string& bytes, std::size_t header, std::size_t usable)
{
    const std::uint8_t type = byteAt(bytes, header);
    if (!isBTreeType(type))
        return false;
    const std::size_t pointers = header + (isInterior(type) ? 12 : 8);
    const std::size_t cells = bigEndian16(bytes, header + 3);
    const std::size_t pointersEnd = pointers + 2 * cells;
    std::size_t content = bigEndian16(bytes, header + 5);
    if (content == 0)
        content = 65536;
    const std::size_t freeBlock = bigEndian16(bytes, header + 1);
    if (pointersEnd > usable || content < pointersEnd || content > usable || byteAt(bytes, header + 7) > 60
        || (freeBlock != 0 && (freeBlock < content || freeBlock + 4 > usable)))
        return false;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t cell = bigEndian16(bytes, pointers + 2 * i);
        if (cell < content || cell >= usable)
            return false;
    }
    return true;
}

// Reads the varint at `at` (up to `end`) and steps past it.
bool readVarint(const std::string& bytes, std::size_t& at, std::size_t end, std::uint64_t& value)
{
    value = 0;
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
    static constexpr std::size_t kSizes[] = { 0, 1, 2, 3, 4, 6, 8, 8, 0, 0 };
    if (type < 10)
        return kSizes[type];
    if (type < 12)
        return std::nullopt;
    return static_cast<std::size_t>((type - 12) / 2);
}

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
    if (type == 7) {
        value.kind = StoredValue::Kind::Real;
        std::memcpy(&value.real, &raw, sizeof raw);
        return value;
    }
    // Sign-extended from its stored width.
    const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
    value.kind = StoredValue::Kind::Integer;
    value.integer = static_cast<std::int64_t>(raw << shift) >> shift;
    return value;
}

// The values of a whole record; none when its header and its body do not
// agree to the byte.
std::optional<std::vector<StoredValue>> recordValues(const std::string& payload)
{
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!readVarint(payload, at, payload.size(), headerSize) || headerSize < at || headerSize > payload.size())
        return std::nullopt;
    std::vector<StoredValue> values;
    std::size_t body = static_cast<std::size_t>(headerSize);
    while (at < headerSize) {
        std::uint64_t type = 0;
        if (!readVarint(payload, at, static_cast<std::size_t>(headerSize), type))
            return std::nullopt;
        const std::optional<std::size_t> size = sizeOfSerialType(type);
        if (!size || *size > payload.size() - body)
            return std::nullopt;
        values.push_back(valueOf(type, payload, body, *size));
        body += *size;
    }
    if (body != payload.size() || values.empty())
        return std::nullopt;
    return values;
}

StoredValue::Kind kindOfSerialType(std::uint64_t type)
{
    using Kind = StoredValue::Kind;
    if (type == 0)
        return Kind::Null;
    if (type == 7)
        return Kind::Real;
    if (type < 12)
        return Kind::Integer;
    return type % 2 ? Kind::Text : Kind::Blob;
}

// The values of a record of `claimed` bytes of which only the first
// `sound.size()` can be trusted, into `row`: those whose type and bytes lie
// wholly among them, up to the first that does not; then the kinds that
// the header names for the rest.
void takeSoundValues(const std::string& sound, std::uint64_t claimed, StoredRow& row)
{
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!readVarint(sound, at, sound.size(), headerSize) || headerSize < at || headerSize > claimed) {
        row.headerPastBreak = true;
        return;
    }
    const std::size_t headerEnd = static_cast<std::size_t>(std::min<std::uint64_t>(headerSize, sound.size()));
    std::uint64_t body = headerSize;
    bool broken = false;
    while (at < headerEnd) {
        std::uint64_t type = 0;
        if (!readVarint(sound, at, headerEnd, type)) {
            row.headerPastBreak = true;
            return;
        }
        const std::optional<std::size_t> size = sizeOfSerialType(type);
        if (!size) {
            row.headerPastBreak = true;
            return;
        }
        broken = broken || body + *size > sound.size();
        if (broken)
            row.kindsPastBreak.push_back(kindOfSerialType(type));
        else
            row.values.push_back(valueOf(type, sound, static_cast<std::size_t>(body), *size));
        body += *size;
    }
    row.headerPastBreak = headerSize > sound.size();
    // A header read whole that sums to another size than the cell's is no
    // record's: none of the values it places can be trusted.
    if (!row.headerPastBreak && body != claimed) {
        row.values.clear();
        row.kindsPastBreak.clear();
        row.headerPastBreak = true;
    }
}

// A stream over the file only when it is a regular file (else a stream
// that reads nothing): a FIFO put at the path would keep the open waiting
// for good.
std::ifstream openRegular(const std::string& path)
{
    struct stat status { };
    if (::stat(path.c_str(), &status) != 0)
        return std::ifstream();
    if (!S_ISREG(status.st_mode)) {
        NSLog("%@ is not a regular file: its pages are not read", path);
        return std::ifstream();
    }
    return std::ifstream(path, std::ios::binary);
}

std::string readAt(std::ifstream& file, std::uint64_t offset, std::size_t size)
{
    std::string bytes(size, '\0');
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes.data(), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

}

bool DatabasePages::hasSoundHeader(const std::string& path)
{
    return headerPageSize(path).has_value();
}

std::optional<std::uint32_t> DatabasePages::headerPageSize(const std::string& path)
{
    std::ifstream file = openRegular(path);
    return pageSizeOfHeader(readAt(file, 0, kFileHeaderSize));
}

DatabasePages::DatabasePages(const std::string& path, int fallbackPageSize)
    : DatabasePages(path, fallbackPageSize, false)
{
}

DatabasePages::DatabasePages(const std::string& path, KnownPageSize pageSize)
    : DatabasePages(path, pageSize.bytes, true)
{
}

DatabasePages::DatabasePages(const std::string& path, int pageSize, bool known)
    : m_file(openRegular(path))
{
    m_headerSound = pageSizeOfHeader(readAt(m_file, 0, kFileHeaderSize)).has_value();
    const auto given = static_cast<std::uint32_t>(pageSize);
    if (known && validPageSize(given))
        m_pageSize = given;
    else
        choosePageSize(path, validPageSize(given) ? given : 0);
    readLog(path + "-wal", m_pageSize);
    countPages(path);
    // Page 1 as it now reads (the log's copy, when there is one) tells the
    // bytes reserved per page and the text encoding, whatever its page
    // size field says.
    const std::string first = page(1);
    if (hasHeaderMagic(first) && m_pageSize - byteAt(first, 20) >= 480) {
        m_usable = m_pageSize - byteAt(first, 20);
        const std::uint32_t encoding = bigEndian32(first, 56);
        m_encoding = encoding >= 1 && encoding <= 3 ? static_cast<int>(encoding) : 1;
    } else {
        m_usable = m_pageSize;
    }
}

namespace {

// The page size of the log at path, when its header is sound.
std::optional<std::uint32_t> pageSizeOfLog(std::ifstream& log)
{
    const std::string header = readAt(log, 0, kLogHeaderSize);
    if (header.size() < kLogHeaderSize || !isWriteAheadLogMagic(bigEndian32(header, 0))
        || bigEndian32(header, 4) != kWriteAheadLogFormat)
        return std::nullopt;
    const std::uint32_t size = bigEndian32(header, 8);
    const LogChecksum sum = logChecksum(std::string_view(header).substr(0, 24), {}, bigEndian32(header, 0) & 1);
    if (!validPageSize(size) || !(sum == LogChecksum { bigEndian32(header, 24), bigEndian32(header, 28) }))
        return std::nullopt;
    return size;
}

}

void DatabasePages::choosePageSize(const std::string& path, std::uint32_t fallback)
{
    // The header's, the log's and the fallback, in that order of trust.
    std::vector<std::uint32_t> sizes;
    if (auto own = pageSizeOfHeader(readAt(m_file, 0, kFileHeaderSize)))
        sizes.push_back(*own);
    std::ifstream log = openRegular(path + "-wal");
    if (auto logged = pageSizeOfLog(log))
        sizes.push_back(*logged);
    if (fallback)
        sizes.push_back(fallback);
    if (sizes.empty())
        sizes.push_back(4096);
    m_pageSize = sizes.front();
    if (std::all_of(sizes.begin(), sizes.end(), [&](std::uint32_t size) { return size == m_pageSize; }))
        return;
    std::uint32_t most = btreePagesUnder(path, m_pageSize);
    for (std::uint32_t size : sizes) {
        const std::uint32_t found = size == m_pageSize ? most : btreePagesUnder(path, size);
        if (found > most) {
            most = found;
            m_pageSize = size;
        }
    }
}

std::uint32_t DatabasePages::btreePagesUnder(const std::string& path, std::uint32_t size)
{
    std::ifstream file = openRegular(path);
    const std::string header = readAt(file, 0, kFileHeaderSize);
    const std::uint32_t reserved = hasHeaderMagic(header) ? byteAt(header, 20) : 0;
    const std::size_t usable = size - reserved >= 480 ? size - reserved : size;
    std::uint32_t found = 0;
    for (std::uint32_t number = 1; number <= kPagesWeighed; ++number) {
        const std::string bytes = readAt(file, std::uint64_t(number - 1) * size, size);
        if (bytes.size() < size)
            break;
        found += readsAsWholeBTree(bytes, number == 1 ? kFileHeaderSize : 0, usable) ? 1 : 0;
    }
    return found;
}

void DatabasePages::readLog(const std::string& path, std::uint32_t pageSize)
{
    m_log = openRegular(path);
    // A log of another page size belongs to no reading of the file.
    if (pageSizeOfLog(m_log) != pageSize)
        return;
    const std::string header = readAt(m_log, 0, kLogHeaderSize);
    const std::uint32_t size = pageSize;
    const bool bigEndianWords = bigEndian32(header, 0) & 1;
    LogChecksum sum = logChecksum(std::string_view(header).substr(0, 24), {}, bigEndianWords);
    // Frames count from the last commit before the first frame whose salt
    // or checksum fails: the rest were never committed, or belong to a log
    // that a checkpoint has since begun again.
    std::map<std::uint32_t, std::uint64_t> pending;
    for (std::uint64_t at = kLogHeaderSize;; at += kFrameHeaderSize + size) {
        const std::string frame = readAt(m_log, at, kFrameHeaderSize + size);
        if (frame.size() < kFrameHeaderSize + size || frame.compare(8, 8, header, 16, 8) != 0)
            break;
        sum = logChecksum(std::string_view(frame).substr(0, 8), sum, bigEndianWords);
        sum = logChecksum(std::string_view(frame).substr(kFrameHeaderSize), sum, bigEndianWords);
        if (!(sum == LogChecksum { bigEndian32(frame, 16), bigEndian32(frame, 20) }))
            break;
        pending[bigEndian32(frame, 0)] = at + kFrameHeaderSize;
        if (const std::uint32_t pages = bigEndian32(frame, 4)) {
            for (const auto& [number, offset] : pending)
                m_logPages[number] = offset;
            pending.clear();
            m_pageCount = pages;
        }
    }
}

void DatabasePages::countPages(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    const std::uintmax_t logSize = std::filesystem::file_size(path + "-wal", error);
    m_bytesOnDisk = (error ? 0 : logSize) + fileSize;
    const auto inFile = static_cast<std::uint32_t>(
        std::min<std::uintmax_t>((fileSize + m_pageSize - 1) / m_pageSize, std::numeric_limits<std::uint32_t>::max()));
    if (m_logPages.empty()) {
        m_pageCount = inFile;
        return;
    }
    // A commit may name more pages than the file and the log hold: those
    // would read as zeros, no page at all.
    m_pageCount = std::min(m_pageCount, std::max(inFile, m_logPages.rbegin()->first));
}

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

std::set<std::uint32_t> DatabasePages::freePages()
{
    std::set<std::uint32_t> free;
    const std::string first = page(1);
    if (!hasHeaderMagic(first))
        return free;
    std::set<std::uint32_t> trunks;
    for (std::uint32_t trunk = bigEndian32(first, 32); trunk >= 2 && trunk <= m_pageCount;) {
        if (!trunks.insert(trunk).second)
            break;
        free.insert(trunk);
        const std::string bytes = page(trunk);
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

DatabasePages::Tree DatabasePages::tableTree(std::uint32_t root)
{
    Tree tree;
    std::set<std::uint32_t> seen;
    std::vector<std::uint32_t> next { root };
    while (!next.empty()) {
        const std::uint32_t number = next.back();
        next.pop_back();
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
        const std::size_t pointers = header + 12;
        if (type != kTableInterior || !cellsFit(bytes, header, pointers)) {
            tree.sound = false;
            continue;
        }
        next.push_back(bigEndian32(bytes, header + 8));
        for (std::size_t i = 0; i < cells; ++i) {
            const std::size_t cell = bigEndian16(bytes, pointers + 2 * i);
            if (cell < pointers + 2 * cells || cell + 4 > m_usable)
                tree.sound = false;
            else
                next.push_back(bigEndian32(bytes, cell));
        }
    }
    return tree;
}

std::optional<std::vector<StoredRow>> DatabasePages::leafRows(std::uint32_t number)
{
    std::vector<StoredRow> rows;
    if (!forEachLeafRow(number, [&](StoredRow&& row) { rows.push_back(std::move(row)); }))
        return std::nullopt;
    return rows;
}

bool DatabasePages::forEachLeafRow(std::uint32_t number, const std::function<void(StoredRow&&)>& take)
{
    const std::string bytes = page(number);
    const std::size_t header = number == 1 ? kFileHeaderSize : 0;
    if (byteAt(bytes, header) != kTableLeaf || !cellsFit(bytes, header, header + 8))
        return false;
    // However its cells and chains read, a page gives no more than the
    // file holds.
    std::uint64_t budget = m_bytesOnDisk;
    for (const Cell& cell : cellsOf(bytes, header)) {
        if (std::optional<StoredRow> row = leafRow(number, bytes, cell, budget))
            take(std::move(*row));
    }
    return true;
}

DatabasePages::TreeRows DatabasePages::treeRows(std::uint32_t root)
{
    TreeRows rows;
    for (std::uint32_t leaf : tableTree(root).leaves) {
        forEachLeafRow(leaf, [&](StoredRow&& row) {
            if (row.whole)
                rows.whole.push_back(row.rowid);
            else
                rows.broken.try_emplace(row.rowid, std::move(row));
        });
    }
    std::sort(rows.whole.begin(), rows.whole.end());
    rows.whole.erase(std::unique(rows.whole.begin(), rows.whole.end()), rows.whole.end());
    std::erase_if(rows.whole, [&](std::int64_t rowid) { return rows.broken.count(rowid) > 0; });
    return rows;
}

bool DatabasePages::cellsFit(const std::string& bytes, std::size_t header, std::size_t pointers) const
{
    return pointers + 2 * std::size_t(bigEndian16(bytes, header + 3)) <= m_usable;
}

std::size_t DatabasePages::localPayload(std::uint64_t payload, bool table) const
{
    const std::uint64_t usable = m_usable;
    const std::uint64_t most = table ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    if (payload <= most)
        return static_cast<std::size_t>(payload);
    const std::uint64_t least = (usable - 12) * 32 / 255 - 23;
    const std::uint64_t local = least + (payload - least) % (usable - 4);
    return static_cast<std::size_t>(local <= most ? local : least);
}

std::optional<DatabasePages::Cell> DatabasePages::cellAt(
    const std::string& bytes, std::uint8_t type, std::size_t offset) const
{
    Cell cell;
    cell.offset = offset;
    std::size_t at = offset + (isInterior(type) ? 4 : 0);
    std::uint64_t key = 0;
    if (at > m_usable)
        return std::nullopt;
    if (type == kTableInterior) {
        if (!readVarint(bytes, at, m_usable, key))
            return std::nullopt;
        cell.rowid = static_cast<std::int64_t>(key);
        cell.length = at - offset;
        return cell;
    }
    if (!readVarint(bytes, at, m_usable, cell.payloadSize))
        return std::nullopt;
    if (type == kTableLeaf) {
        if (!readVarint(bytes, at, m_usable, key))
            return std::nullopt;
        cell.rowid = static_cast<std::int64_t>(key);
    }
    // No payload is larger than the file that would hold it.
    if (cell.payloadSize > std::uint64_t(m_pageCount) * m_usable)
        return std::nullopt;
    cell.local = at;
    cell.localSize = localPayload(cell.payloadSize, type == kTableLeaf);
    const bool spills = cell.localSize < cell.payloadSize;
    const std::size_t end = at + cell.localSize + (spills ? 4 : 0);
    if (end > m_usable)
        return std::nullopt;
    cell.overflow = spills ? bigEndian32(bytes, at + cell.localSize) : 0;
    // SQLite gives even the smallest cell four bytes.
    cell.length = std::max<std::size_t>(end - offset, std::min<std::size_t>(4, m_usable - offset));
    return cell;
}

std::vector<DatabasePages::Cell> DatabasePages::cellsOf(const std::string& bytes, std::size_t header) const
{
    const std::uint8_t type = byteAt(bytes, header);
    const std::size_t pointers = header + (isInterior(type) ? 12 : 8);
    const std::size_t count = bigEndian16(bytes, header + 3);
    std::vector<Cell> cells;
    if (!isBTreeType(type) || !cellsFit(bytes, header, pointers))
        return cells;
    // Each offset once: a damaged page may name one cell many times.
    std::map<std::size_t, std::size_t> order;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = bigEndian16(bytes, pointers + 2 * i);
        if (offset >= pointers + 2 * count && offset < m_usable)
            order.try_emplace(offset, i);
    }
    std::vector<std::pair<std::size_t, Cell>> kept;
    std::size_t end = 0;
    for (const auto& [offset, index] : order) {
        if (offset < end)
            continue;
        if (std::optional<Cell> cell = cellAt(bytes, type, offset)) {
            end = offset + cell->length;
            kept.emplace_back(index, *cell);
        }
    }
    // In the page's own order, which is the rowids'.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, cell] : kept)
        cells.push_back(cell);
    return cells;
}

void DatabasePages::mapPages()
{
    if (!m_pageMap.empty())
        return;
    m_pageMap.assign(std::size_t(m_pageCount) + 1, 0);
    m_pageChain.assign(std::size_t(m_pageCount) + 1, 0);
    m_freeListKnown = hasHeaderMagic(page(1));
    for (std::uint32_t number : freePages())
        m_pageMap[number] |= kFree;
    // Every chain that a cell of a b-tree page begins: its first page and
    // how many pages its size takes.
    std::vector<Chain> chains;
    for (std::uint32_t number = 1; number <= m_pageCount; ++number) {
        if (m_pageMap[number] & kFree)
            continue;
        const std::string bytes = page(number);
        const std::size_t header = number == 1 ? kFileHeaderSize : 0;
        const std::uint8_t type = byteAt(bytes, header);
        if (!isBTreeType(type) || !cellsFit(bytes, header, header + (isInterior(type) ? 12 : 8)))
            continue;
        m_pageMap[number] |= kBTree;
        for (const Cell& cell : cellsOf(bytes, header)) {
            if (!cell.overflow)
                continue;
            chains.push_back({ cell.overflow, (cell.payloadSize - cell.localSize + m_usable - 5) / (m_usable - 4),
                number, cell.offset });
            m_chainCells.emplace_back(
                (std::uint64_t(number) << 17) | cell.offset, static_cast<std::uint32_t>(chains.size()));
        }
    }
    std::sort(m_chainCells.begin(), m_chainCells.end());
    // Each page of a chain once; a page that a second chain reaches too
    // is no chain's, and that chain is not followed past it: so no page is
    // read for more than one chain.
    std::vector<Meeting> meetings;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        std::set<std::uint32_t> seen;
        std::uint32_t next = chains[i].start;
        for (std::uint64_t taken = 0; taken < chains[i].length; ++taken) {
            if (next < 2 || next > m_pageCount || (m_pageMap[next] & (kFree | kBTree)) || !seen.insert(next).second)
                break;
            std::uint8_t& state = m_pageMap[next];
            if (state & kChains) {
                meetings.push_back({ i, next, taken });
                state = static_cast<std::uint8_t>((state & ~kChains) | 2);
                break;
            }
            state |= 1;
            m_pageChain[next] = static_cast<std::uint32_t>(i + 1);
            next = bigEndian32(page(next), 0);
        }
    }
    if (!meetings.empty())
        settleMeetings(chains, meetings);
    markNamedByUnreached();
}

void DatabasePages::markNamedByUnreached()
{
    m_namedByUnreached.assign(std::size_t(m_pageCount) + 1, false);
    for (std::uint32_t number = 2; number <= m_pageCount; ++number) {
        if (m_pageMap[number] != 0 || m_followed.count(number))
            continue;
        const std::uint32_t next = bigEndian32(page(number), 0);
        if (next >= 2 && next <= m_pageCount && m_pageChain[next] != 0)
            m_namedByUnreached[next] = true;
    }
}

DatabasePages::Claim DatabasePages::claims(const Chain& chain, std::vector<std::uint32_t>& path, std::uint64_t& budget)
{
    path.clear();
    std::set<std::uint32_t> seen;
    std::uint32_t next = chain.start;
    for (std::uint64_t taken = 0; taken < chain.length; ++taken) {
        if (budget == 0 || next < 2 || next > m_pageCount || (m_pageMap[next] & (kFree | kBTree))
            || !seen.insert(next).second)
            return Claim::Broken;
        --budget;
        path.push_back(next);
        next = bigEndian32(page(next), 0);
    }
    if (next != 0)
        return Claim::Broken;
    StoredRow row;
    if (!rowOver(chain, path, path.size(), row) || !row.whole)
        return Claim::Refused;
    // An index's record is weighed by its decoding alone.
    const bool table = byteAt(page(chain.page), chain.page == 1 ? kFileHeaderSize : 0) == kTableLeaf;
    return !table || !m_recordCheck || m_recordCheck(chain.page, row) ? Claim::Holds : Claim::Refused;
}

bool DatabasePages::rowOver(
    const Chain& chain, const std::vector<std::uint32_t>& path, std::size_t pages, StoredRow& row)
{
    const std::string bytes = page(chain.page);
    const std::size_t header = chain.page == 1 ? kFileHeaderSize : 0;
    const std::uint8_t type = byteAt(bytes, header);
    const std::optional<Cell> cell = cellAt(bytes, type, chain.offset);
    if (!cell || cell->overflow != chain.start || cell->payloadSize > m_bytesOnDisk)
        return false;
    std::string payload = bytes.substr(cell->local, cell->localSize);
    for (std::size_t i = 0; i < pages && i < path.size(); ++i) {
        const auto take
            = static_cast<std::size_t>(std::min<std::uint64_t>(cell->payloadSize - payload.size(), m_usable - 4));
        payload.append(page(path[i]), 4, take);
    }
    row.rowid = cell->rowid;
    row.cellOffset = cell->offset;
    row.cellLength = cell->length;
    row.overflowPages.assign(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(std::min(pages, path.size())));
    row.whole = payload.size() == cell->payloadSize;
    if (row.whole) {
        std::optional<std::vector<StoredValue>> values = recordValues(payload);
        if (!values)
            return false;
        row.values = std::move(*values);
        return true;
    }
    takeSoundValues(payload, cell->payloadSize, row);
    return !row.values.empty();
}

bool DatabasePages::ownPartHolds(const Chain& chain, const std::vector<std::uint32_t>& path, std::size_t pages)
{
    const std::string bytes = page(chain.page);
    const std::optional<Cell> cell = cellAt(bytes, byteAt(bytes, chain.page == 1 ? kFileHeaderSize : 0), chain.offset);
    if (!m_recordCheck || !cell || cell->payloadSize > m_bytesOnDisk)
        return false;
    std::string payload = bytes.substr(cell->local, cell->localSize);
    for (std::uint32_t number : path) {
        const auto take
            = static_cast<std::size_t>(std::min<std::uint64_t>(cell->payloadSize - payload.size(), m_usable - 4));
        payload.append(page(number), 4, take);
    }
    const std::size_t own = std::min(payload.size(), cell->localSize + pages * std::size_t(m_usable - 4));
    std::size_t at = 0;
    std::uint64_t headerSize = 0;
    if (!readVarint(payload, at, own, headerSize) || headerSize < at || headerSize > own)
        return false;
    StoredRow row;
    row.rowid = cell->rowid;
    row.whole = false;
    std::uint64_t body = headerSize;
    while (at < headerSize) {
        std::uint64_t type = 0;
        if (!readVarint(payload, at, static_cast<std::size_t>(headerSize), type))
            return false;
        const std::optional<std::size_t> size = sizeOfSerialType(type);
        if (!size || body + *size > payload.size())
            return false;
        if (body + *size <= own) {
            row.values.push_back(valueOf(type, payload, static_cast<std::size_t>(body), *size));
        } else if (body < own && type >= 13 && type % 2) {
            // The text that the shared pages cut, as far as it goes before
            // them, without a character they cut in two.
            StoredValue text = valueOf(type, payload, static_cast<std::size_t>(body), own - body);
            std::size_t keep = text.bytes.size();
            for (std::size_t back = 1; back <= 3 && back <= text.bytes.size(); ++back) {
                const auto byte = static_cast<unsigned char>(text.bytes[text.bytes.size() - back]);
                if ((byte & 0xC0) == 0x80)
                    continue;
                const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
                if (length > back)
                    keep = text.bytes.size() - back;
                break;
            }
            text.bytes.resize(keep);
            row.values.push_back(std::move(text));
        } else {
            row.values.emplace_back();
        }
        body += *size;
    }
    return m_recordCheck(chain.page, row);
}

void DatabasePages::settleMeetings(const std::vector<Chain>& chains, const std::vector<Meeting>& meetings)
{
    // Every chain that ran into another's pages, or that another ran into.
    std::set<std::size_t> involved;
    for (const Meeting& meeting : meetings) {
        involved.insert(meeting.chain);
        involved.insert(m_pageChain[meeting.page] - 1);
    }
    // Each is followed through the pages it names, whoever has them, as
    // far as its size: a crafted file of many chains into one long one
    // costs no more pages than a few readings of the file.
    std::uint64_t budget = 4 * std::uint64_t(m_pageCount) + 64;
    std::map<std::size_t, std::vector<std::uint32_t>> paths;
    std::set<std::size_t> whole;
    std::set<std::size_t> refused;
    std::map<std::uint32_t, int> pathsThrough;
    // Those whose pages a path goes through are weighed too, whether or not
    // their own walk met another.
    std::vector<std::size_t> toFollow(involved.begin(), involved.end());
    while (!toFollow.empty()) {
        const std::size_t chain = toFollow.back();
        toFollow.pop_back();
        std::vector<std::uint32_t>& path = paths[chain];
        const Claim claim = claims(chains[chain], path, budget);
        if (claim == Claim::Holds)
            whole.insert(chain);
        else if (claim == Claim::Refused)
            refused.insert(chain);
        m_followed.insert(path.begin(), path.end());
        for (std::uint32_t number : path) {
            ++pathsThrough[number];
            if (const std::uint32_t owner = m_pageChain[number]; owner && involved.insert(owner - 1).second)
                toFollow.push_back(owner - 1);
        }
    }
    // The pages named as next by pages that nothing reaches: a chain that
    // comes to one of them past its first page has skipped a page of its
    // own (the one that names it), and what it reads there is not what
    // followed.
    // Only where page 1 tells the free pages: otherwise freed pages, whose
    // stale next-page numbers may name pages now of live chains, would
    // pass for such pages.
    std::set<std::uint32_t> namedByUnreached;
    for (std::uint32_t number = 2; m_freeListKnown && number <= m_pageCount; ++number) {
        if (m_pageMap[number] == 0 && !m_followed.count(number))
            namedByUnreached.insert(bigEndian32(page(number), 0));
    }
    // The first page of a chain is its cell's: no other chain has it past
    // its own first page.
    std::set<std::uint32_t> firstPages;
    for (const Chain& chain : chains)
        firstPages.insert(chain.start);
    auto reaches = [](const std::vector<std::uint32_t>& path, const std::set<std::uint32_t>& pages) {
        return std::any_of(path.begin() + 1, path.end(), [&](std::uint32_t number) { return pages.count(number) > 0; });
    };
    auto skips = [&](const std::vector<std::uint32_t>& path) {
        return reaches(path, namedByUnreached) || reaches(path, firstPages);
    };
    // A chain through another cell's first page ran into that chain: it
    // claims nothing. One through a page that a page nothing reaches names
    // may have skipped a page, or that page's own next may be what the
    // damage changed: it takes nothing, and no one takes the pages it went
    // through.
    std::map<std::uint32_t, int> claimsOf;
    for (auto chain = whole.begin(); chain != whole.end();) {
        const std::vector<std::uint32_t>& path = paths[*chain];
        const bool skipped = skips(path);
        if (!reaches(path, firstPages)) {
            for (std::uint32_t number : path)
                claimsOf[number] += skipped ? 2 : 1;
        }
        chain = skipped ? whole.erase(chain) : std::next(chain);
    }
    // A chain that runs at exactly its size through the shared pages but
    // whose record there does not read as its table's yields them, when
    // what it holds before them does read so: the shared pages are what is
    // not its own. When its own part does not read so either (its own
    // bytes are damaged, or it goes through a page that a page nothing
    // reaches names), nothing tells whose the shared pages are, and no
    // claim takes them.
    for (std::size_t chain : refused) {
        const std::vector<std::uint32_t>& path = paths[chain];
        if (reaches(path, firstPages))
            continue;
        const auto shared = static_cast<std::size_t>(std::find_if(path.begin(), path.end(), [&](std::uint32_t number) {
            return pathsThrough[number] > 1;
        }) - path.begin());
        if (!reaches(path, namedByUnreached) && ownPartHolds(chains[chain], path, shared))
            continue;
        for (std::size_t i = shared; i < path.size(); ++i)
            ++claimsOf[path[i]];
    }
    // Pages of two claims, or that a chain which cannot be told apart goes
    // through, are no one's; a claim that shares no page takes its pages.
    for (const auto& [number, count] : claimsOf) {
        if (count > 1) {
            m_pageMap[number] = 2;
            m_pageChain[number] = 0;
        }
    }
    for (std::size_t chain : whole) {
        const std::vector<std::uint32_t>& path = paths[chain];
        if (!std::all_of(path.begin(), path.end(), [&](std::uint32_t number) { return claimsOf[number] == 1; }))
            continue;
        for (std::uint32_t number : path) {
            m_pageMap[number] = 1;
            m_pageChain[number] = static_cast<std::uint32_t>(chain + 1);
        }
    }
}

std::uint32_t DatabasePages::chainOf(std::uint32_t number, std::size_t offset) const
{
    const std::uint64_t key = (std::uint64_t(number) << 17) | offset;
    auto found = std::lower_bound(m_chainCells.begin(), m_chainCells.end(), std::make_pair(key, std::uint32_t(0)));
    return found != m_chainCells.end() && found->first == key ? found->second : 0;
}

std::optional<StoredRow> DatabasePages::leafRow(
    std::uint32_t number, const std::string& bytes, const Cell& cell, std::uint64_t& budget)
{
    StoredRow row;
    row.rowid = cell.rowid;
    row.cellOffset = cell.offset;
    row.cellLength = cell.length;
    std::string payload = bytes.substr(cell.local, cell.localSize);
    if (payload.size() > budget) {
        // More than the file holds: a row, counted, whose values are none.
        row.whole = false;
        row.headerPastBreak = true;
        return row;
    }
    if (cell.localSize < cell.payloadSize) {
        mapPages();
        const std::uint32_t chain = chainOf(number, cell.offset);
        std::set<std::uint32_t> seen;
        std::uint32_t next = cell.overflow;
        while (payload.size() < cell.payloadSize) {
            // A page twice, a free one, a b-tree's, or one another chain
            // reaches too or has: the chain is broken there.
            if (next < 2 || next > m_pageCount || m_pageMap[next] != 1 || chain == 0 || m_pageChain[next] != chain
                || !seen.insert(next).second) {
                row.whole = false;
                break;
            }
            const auto take
                = static_cast<std::size_t>(std::min<std::uint64_t>(cell.payloadSize - payload.size(), m_usable - 4));
            if (payload.size() + take > budget) {
                row.whole = false;
                break;
            }
            const std::string overflow = page(next);
            payload.append(overflow, 4, take);
            row.overflowPages.push_back(next);
            next = bigEndian32(overflow, 0);
        }
        // A chain that goes on past the size it was given is broken too,
        // past the bytes taken: none of its pages was read twice or is
        // another's, and no byte past the size was read.
        if (row.whole && next != 0)
            row.whole = false;
        // A chain that skipped a page (one that nothing reaches names a
        // later page of the chain): its bytes from that later page on are
        // not the ones that followed. A whole chain is held to it only
        // where page 1 tells the free pages (see settleMeetings).
        for (std::size_t i = 1; (!row.whole || m_freeListKnown) && i < row.overflowPages.size(); ++i) {
            if (m_namedByUnreached[row.overflowPages[i]]) {
                payload.resize(cell.localSize + i * std::size_t(m_usable - 4));
                row.overflowPages.resize(i);
                row.whole = false;
                break;
            }
        }
    }
    budget -= payload.size();
    if (row.whole) {
        if (std::optional<std::vector<StoredValue>> values = recordValues(payload)) {
            row.values = std::move(*values);
            return row;
        }
        // A record that does not decode: a row all the same, with no value.
        row.whole = false;
        row.headerPastBreak = true;
        return row;
    }
    takeSoundValues(payload, cell.payloadSize, row);
    return row;
}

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

std::uint64_t DatabasePages::pagesRead()
{
    return s_pagesRead.load(std::memory_order_relaxed);
}

}
