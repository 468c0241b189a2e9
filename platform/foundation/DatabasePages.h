#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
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
    // Where the cell lies on its page: its first byte and its length there.
    std::size_t cellOffset { 0 };
    std::size_t cellLength { 0 };
    // The overflow pages that its values were read from, in order.
    std::vector<std::uint32_t> overflowPages;
    // False when its overflow chain is broken: `values` then holds only
    // those wholly before the break (possibly none), never one made of
    // bytes past it.
    bool whole { true };
    // Of a broken row: the kinds of the values past the break, as far as
    // the record's header names them before it, and whether the header
    // itself goes on past it (the kinds named there are unknown).
    std::vector<StoredValue::Kind> kindsPastBreak;
    bool headerPastBreak { false };
};

// The pages of a SQLite database file read straight from the file, not
// through SQLite: a salvage reaches with it the rows that the file's
// b-trees no longer lead to (their interior or root page broken, or page 1
// with the schema), and reads a file it must not write beside.
//
// What is read of the format: page 1 begins with the 100-byte header (page
// size at 16, bytes reserved at the end of each page at 20, first freelist
// trunk page at 32, text encoding at 56). A b-tree page (page 1: after the
// header) begins with its type (0x02 index interior, 0x05 table interior,
// 0x0A index leaf, 0x0D table leaf), its cell count at 3 and, on an
// interior page, the right-most child at 8; the cells' offsets follow it,
// two bytes each. A table interior cell is a child's page number and a
// key; a table leaf cell is the payload size and the rowid (varints) and
// the payload's part on the page, then, when the payload spills, the
// first of its overflow pages (each: the next one's number, then payload).
// An index cell is a child's page number (on an interior page), then a
// payload as a table leaf cell has one, without the rowid. A record is its
// header's size (varint), one serial type per value, then the values.
//
// The committed frames of a write-ahead log beside the file (salts and
// checksums checked) stand for the pages they hold, as SQLite reads them.
//
// What is read of a damaged file is bounded by the file: the cells of a
// page are decoded once each and never overlap, and an overflow chain
// takes only pages that are its own: none twice, none on the freelist,
// none that reads as a b-tree page, none that another cell's chain
// reaches, and it ends where its size says. A chain that breaks these
// gives the values before the break only (StoredRow::whole).
//
// Where chains run into the same pages (a damaged next-page number), each
// of them is followed from its first page through whatever pages it names:
// one that ends in 0 there at exactly its size, makes a record that reads
// as its table holds rows (recordCheck), and comes past its first page to
// no page that a page nothing reaches names (it would have skipped a page
// of its own) and to no page that a cell names as its first lays claim to
// the pages it went through. A claim that no other claim shares takes its
// pages; pages that two claims share (the chains cannot be told apart) are
// no chain's, and neither are pages no claim takes. A chain that ends at
// its size through them but whose record does not read as its table's
// stands aside only when what it holds before them does: else its own
// bytes are damaged, nothing tells, and its pages are no one's.
//
// A cell whose payload spills but names no first overflow page (0) is a
// row broken at its first page. A chain that comes to a page, past its
// first, that a page nothing reaches names as its next (the chain skipped a
// page, of its own or on the way into another's) is broken before that
// page: no value is read from a page the chain does not name in order. A
// chain read whole is held to this only where page 1 tells the free pages
// (else freed pages, nothing's, may still name pages now in use).
// A record whose header, wholly read, sums to another size than its cell
// says is no record: its row comes with no values.
class DatabasePages {
public:
    // `fallbackPageSize`: another page size the file may have (the
    // package's). Of the header's size, the log's and it, the one under
    // which the most pages read as b-tree pages is kept (the header's on a
    // tie): a damaged header may name a legal size that is not the file's.
    DatabasePages(const std::string& path, int fallbackPageSize);
    // The size under which SQLite read the file, whatever its header says.
    struct KnownPageSize {
        int bytes { 4096 };
    };
    DatabasePages(const std::string& path, KnownPageSize pageSize);

    // Whether the header of the file at `path` is one SQLite takes.
    static bool hasSoundHeader(const std::string& path);
    // The page size that the header of the file at `path` names, when it
    // is one SQLite takes.
    static std::optional<std::uint32_t> headerPageSize(const std::string& path);

    bool headerSound() const { return m_headerSound; }
    std::uint32_t pageCount() const { return m_pageCount; }
    std::uint32_t pageSize() const { return m_pageSize; }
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

    // Whether a row read whole from a table-leaf page (its number) reads as
    // its table holds rows: asked of the records that chains running into
    // the same pages make, to tell whose pages they are. Set before the
    // first row is read; without one, any record that decodes does.
    using RecordCheck = std::function<bool(std::uint32_t leaf, const StoredRow& row)>;
    void setRecordCheck(RecordCheck check) { m_recordCheck = std::move(check); }

    // The rows of a table-leaf page, every cell that decodes as one: a row
    // whose overflow chain or record is broken comes with the values before
    // the break (none when its record does not decode at all), never with
    // a value made of bytes past it; none when it is no such page. The
    // values held come to at most the file's size.
    std::optional<std::vector<StoredRow>> leafRows(std::uint32_t number);
    // The same rows handed over one at a time, none held after it is
    // handed; false when it is no such page.
    bool forEachLeafRow(std::uint32_t number, const std::function<void(StoredRow&&)>& take);
    // The rows of the table b-tree from `root` as this reader reads them:
    // the rowids of those read whole (in rising order), and by rowid those
    // whose overflow chain is broken (the one kept when a rowid has both).
    struct TreeRows {
        std::vector<std::int64_t> whole;
        std::map<std::int64_t, StoredRow> broken;
    };
    TreeRows treeRows(std::uint32_t root);

    // The cells of the table b-tree from `root`, counted leaf by leaf in
    // key order, reading no record; the count stops once past `limit`, so
    // a tree of thousands of rows costs a few pages. None when a page on
    // the way is out of the file, reached twice or of another kind.
    std::optional<std::uint64_t> tableCellCount(std::uint32_t root, std::uint64_t limit);

    // Pages read by every reader of the process so far.
    static std::uint64_t pagesRead();

private:
    // One cell of a b-tree page, as its page places it.
    struct Cell {
        std::size_t offset { 0 };
        std::size_t length { 0 };
        // The payload's size, and the rowid (a table's cells) or key (a
        // table interior cell).
        std::uint64_t payloadSize { 0 };
        std::int64_t rowid { 0 };
        // Where the payload's part on the page begins, and its length.
        std::size_t local { 0 };
        std::size_t localSize { 0 };
        // The first overflow page; 0 when the payload does not spill.
        std::uint32_t overflow { 0 };
    };

    // `known`: `pageSize` is the file's; else a fallback to weigh.
    DatabasePages(const std::string& path, int pageSize, bool known);
    std::string page(std::uint32_t number);
    // The committed frames of the log at path, when it has that page size.
    void readLog(const std::string& path, std::uint32_t pageSize);
    void choosePageSize(const std::string& path, std::uint32_t fallback);
    // How many of the file's first pages read as whole b-tree pages under
    // `size`.
    std::uint32_t btreePagesUnder(const std::string& path, std::uint32_t size);
    void countPages(const std::string& path);
    std::size_t localPayload(std::uint64_t payload, bool table) const;
    // The cells of a b-tree page (`bytes`, its header at `header`) that
    // lie within the page and overlap no other, in the order of their
    // offsets; a cell that begins inside the one before it is left out.
    std::vector<Cell> cellsOf(const std::string& bytes, std::size_t header) const;
    std::optional<Cell> cellAt(const std::string& bytes, std::uint8_t type, std::size_t offset) const;
    // The row of a table-leaf cell of page `number`; none when its record
    // does not decode.
    std::optional<StoredRow> leafRow(
        std::uint32_t number, const std::string& bytes, const Cell& cell, std::uint64_t& budget);
    // Which pages are free, b-tree pages, or reached by cells' chains (and
    // by how many, and by which), made once on first need.
    void mapPages();
    // One overflow chain that a cell of a b-tree page begins.
    struct Chain {
        std::uint32_t start { 0 };
        // The pages its size takes.
        std::uint64_t length { 0 };
        // Its cell: the page and where on it.
        std::uint32_t page { 0 };
        std::size_t offset { 0 };
    };
    // Where a chain, `before` pages in, reached a page another had reached.
    struct Meeting {
        std::size_t chain { 0 };
        std::uint32_t page { 0 };
        std::uint64_t before { 0 };
    };
    // Gives the pages that chains share to the one they belong to, where
    // that can be told (see the class comment).
    void settleMeetings(const std::vector<Chain>& chains, const std::vector<Meeting>& meetings);
    // How a chain, followed from its first page, reads: broken on the way
    // (or it goes on past its size), ending in 0 at exactly its size but
    // making a record that does not read as its table's (refused), or one
    // that does (holds); the pages it was followed through in `path`.
    // `budget`: pages that may still be read for this.
    enum class Claim { Broken, Refused, Holds };
    Claim claims(const Chain& chain, std::vector<std::uint32_t>& path, std::uint64_t& budget);
    // The row of the chain's cell over the first `pages` pages of `path`
    // (whole when they hold all its payload); false when its cell no longer
    // reads, or its record does not decode (whole) or gives no value.
    bool rowOver(const Chain& chain, const std::vector<std::uint32_t>& path, std::size_t pages, StoredRow& row);
    // Whether what the chain's record holds on its first `pages` pages of
    // `path` (and on its cell) reads as its table's: each value that lies
    // there whole, the text that runs on past them as far as it goes there,
    // the values past them none.
    bool ownPartHolds(const Chain& chain, const std::vector<std::uint32_t>& path, std::size_t pages);
    // The pages that nothing reaches which name a page of a chain as their
    // next, made with the map.
    void markNamedByUnreached();
    // The chain of the cell at `offset` of page `number`: its index in
    // mapPages' order plus one, 0 for none.
    std::uint32_t chainOf(std::uint32_t number, std::size_t offset) const;

    // Whether the cell offsets of the b-tree page whose header is at
    // `header` (they begin at `pointers`) fit on the page.
    bool cellsFit(const std::string& bytes, std::size_t header, std::size_t pointers) const;

    std::ifstream m_file;
    std::ifstream m_log;
    bool m_headerSound { false };
    std::uint32_t m_pageSize { 4096 };
    std::uint32_t m_usable { 4096 };
    std::uint32_t m_pageCount { 0 };
    // The bytes of the file and of its log: no page's rows hold more.
    std::uint64_t m_bytesOnDisk { 0 };
    int m_encoding { 1 };
    // Page number -> offset of its latest committed copy in the log.
    std::map<std::uint32_t, std::uint64_t> m_logPages;
    // Per page (mapPages): kFree, kBTree, and how many chains reach it.
    std::vector<std::uint8_t> m_pageMap;
    // Per page: the chain that has it (chainOf's numbering), 0 for none.
    std::vector<std::uint32_t> m_pageChain;
    // The cells that begin chains, by page number and offset, sorted, each
    // with its chain's number.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> m_chainCells;
    // Per page: whether a page that nothing reaches names it as its next.
    std::vector<bool> m_namedByUnreached;
    // The pages that chains running into each other's were followed
    // through: reached, whoever has them.
    std::set<std::uint32_t> m_followed;
    // Whether page 1 tells the free pages (its header reads).
    bool m_freeListKnown { false };
    RecordCheck m_recordCheck;
};

}
