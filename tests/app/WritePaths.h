#pragma once

// The user's write paths that the save-fault property drives, in one list
// that other cases read: each path by name, with the tables of the user's
// stores that its action writes. A store is named by its file in
// Documents; the user defaults by their file's name, with no table. The
// property checks each path's list against what its action, run on a
// working disk, changed in every store.

#include <string>
#include <vector>

namespace daymark::test {

struct WrittenTable {
    std::string store;
    std::string table;
    auto operator<=>(const WrittenTable&) const = default;
};

struct RecordedWritePath {
    std::string name;
    std::vector<WrittenTable> tables;
};

const std::vector<RecordedWritePath>& saveFaultWritePaths();

}
