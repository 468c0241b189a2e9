#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace daymark {

// One value of a stored record, as the file holds it.
struct StoredValue {
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind { Kind::Null };
    std::int64_t integer { 0 };
    double real { 0 };
    // A text (in the file's encoding) or a blob.
    std::string bytes;
};

// One cell of a table-leaf page: the row's id and its record.
struct StoredRow {
    std::int64_t rowid { 0 };
    std::vector<StoredValue> values;
};

// The pages of a SQLite database file read straight from the file, not
// through SQLite: a salvage reaches with it the rows that the file's
// b-trees no longer lead to (their interior or root page broken, or page 1
// with the schema), and reads a file it must not write beside.
//
// What is read of the format: page 1 begins with the 100-byte header (page
// size at 16, bytes reserved at the end of each page at 20, first freelist
// trunk page at 32, text encoding at 56). A b-tree page (page 1: after the
// header) begins with its type (0x05 table interior, 0x0D table leaf), its
// cell count at 3 and, on an interior page, the right-most child at 8; the
// cells' offsets follow it, two bytes each. An interior cell is a child's
// page number and a key; a leaf cell is the payload size and the rowid
// (varints) and the payload's part on the page, then, when the payload
// spills, the first of its overflow pages (each: the next one's number,
// then payload). A record is its header's size (varint), one serial type
// per value, then the values.
//
// The committed frames of a write-ahead log beside the file (salts and
// checksums checked) stand for the pages they hold, as SQLite reads them.
class DatabasePages {
public:
    // `fallbackPageSize`: the page size when neither the file's header nor
    // its log gives one.
    DatabasePages(const std::string& path, int fallbackPageSize);

    // Whether the header of the file at `path` is one SQLite takes.
    static bool hasSoundHeader(const std::string& path);

    bool headerSound() const { return m_headerSound; }
    std::uint32_t pageCount() const { return m_pageCount; }
    // 1 UTF-8, 2 UTF-16le, 3 UTF-16be.
    int textEncoding() const { return m_encoding; }

    // The pages on the freelist (stale copies of freed pages); none when
    // page 1 does not say.
    std::set<std::uint32_t> freePages();

    // The leaf pages that the table b-tree from `root` leads to, and
    // whether every page on the way was one (no page out of the file, of
    // another kind, or reached twice).
    struct Tree {
        std::vector<std::uint32_t> leaves;
        bool sound { true };
    };
    Tree tableTree(std::uint32_t root);

    // The rows of a table-leaf page, those whose cell or record is broken
    // (or whose overflow chain is) left out; none when it is no such page.
    std::optional<std::vector<StoredRow>> leafRows(std::uint32_t number);

    // The cells of the table b-tree from `root`, counted leaf by leaf in
    // key order, reading no record; the count stops once past `limit`, so
    // a tree of thousands of rows costs a few pages. None when a page on
    // the way is out of the file, reached twice or of another kind.
    std::optional<std::uint64_t> tableCellCount(std::uint32_t root, std::uint64_t limit);

    // Pages read by every reader of the process so far.
    static std::uint64_t pagesRead();

private:
    std::string page(std::uint32_t number);
    void readLog(const std::string& path);
    std::optional<StoredRow> leafCell(const std::string& page, std::size_t offset);
    std::size_t localPayload(std::uint64_t payload) const;
    // Whether the cell offsets of the b-tree page whose header is at
    // `header` (they begin at `pointers`) fit on the page.
    bool cellsFit(const std::string& bytes, std::size_t header, std::size_t pointers) const;

    std::ifstream m_file;
    std::ifstream m_log;
    bool m_headerSound { false };
    std::uint32_t m_pageSize { 4096 };
    std::uint32_t m_usable { 4096 };
    std::uint32_t m_pageCount { 0 };
    int m_encoding { 1 };
    // Page number -> offset of its latest committed copy in the log.
    std::map<std::uint32_t, std::uint64_t> m_logPages;
};

}
