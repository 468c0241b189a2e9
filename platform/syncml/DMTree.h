#pragma once

#include "platform/syncml/ManagementNode.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

// The configuration tree of one application context: nodes named by
// slash-separated paths that begin with the context, each holding string
// properties. The whole tree lives in one readable JSON file,
// "<root folder>/<context>/config.json", written atomically and durably (a
// write that returned is on disk) and readable only by the owner (it holds
// the account's credentials).
class DMTree {
public:
    enum class LoadResult { Loaded, Missing, Damaged };

    static constexpr const char* fileName = "config.json";

    explicit DMTree(std::string rootContext);

    // The folder under which every context keeps its tree; by default the
    // kit's home folder. Trees made afterwards use it.
    static void setRootFolder(const std::string& folder);
    static std::string rootFolder();

    const std::string& rootContext() const { return m_rootContext; }
    const std::string& filePath() const { return m_filePath; }

    // Replaces what is in memory by the file. A file that cannot be parsed
    // is reported in the kit log and moved aside (see damagedCopyPath), and
    // the tree starts empty.
    LoadResult load();
    const std::string& damagedCopyPath() const { return m_damagedCopyPath; }

    // Writes the whole tree; false when the file cannot be written.
    bool flush();

    ManagementNode readManagementNode(const std::string& path);
    bool hasNode(const std::string& path) const;
    // Names of the direct children of a node, in the order of creation.
    std::vector<std::string> childrenNames(const std::string& path) const;

    std::optional<std::string> property(const std::string& path, const std::string& key) const;
    std::map<std::string, std::string> properties(const std::string& path) const;
    // Writes one property and the file at once; a value the file already
    // holds is not written again (the start-up sets the same flags at every
    // launch, and each write syncs the disk).
    bool setProperty(const std::string& path, const std::string& key, const std::string& value);
    // The same for several properties of one node, in one write of the
    // file: a reader finds all of them or none.
    bool setProperties(const std::string& path, const std::map<std::string, std::string>& properties);
    // Merges properties into a node in memory only; flush() stores them.
    void putProperties(const std::string& path, const std::map<std::string, std::string>& properties);

    static std::string normalizedPath(const std::string& path);

private:
    struct Node {
        std::string path;
        std::map<std::string, std::string> properties;
    };

    Node& nodeFor(const std::string& normalized);
    const Node* findNode(const std::string& normalized) const;
    bool parse(const std::string& text, std::vector<Node>& nodes, std::string& problem) const;
    std::string serialize() const;
    void keepDamagedFile(const std::string& problem);

    std::string m_rootContext;
    std::string m_filePath;
    std::string m_damagedCopyPath;
    mutable std::mutex m_mutex;
    std::vector<Node> m_nodes;
    // Changes in memory that the file does not hold yet.
    bool m_unsaved { false };
};

}
