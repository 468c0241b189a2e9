/*
 * Keeps a list of nodes, each a slash-separated path with text properties, in memory and in one
 * JSON file per root context. load replaces the list from the file, lookups and changes work on it
 * under a mutex, and flush writes it back whole. putProperties leaves the write to a later flush,
 * while setProperties flushes by itself when something changed. The m_unsaved flag ties them
 * together by marking that memory may be ahead of the file. Paths are normalized on the way in,
 * because nodes are found by plain string comparison.
 */
#include "platform/syncml/DMTree.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/World.h"
#include "platform/syncml/KitState.h"
#include "platform/syncml/SyncMLLog.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace daymark {

namespace fs = std::filesystem;

namespace {

// The tree is replaced whole and the folder flushed after the rename
// (PrivateFiles.h), so a reader never sees half a tree and the rename
// survives a power loss: the sync relies on what a write here left (a
// session marked open) after any crash.
bool writeTreeDurably(const std::string& path, const std::string& text)
{
    // The folder comes first, since on a first save it may not exist yet; if it cannot be made, no
    // write is tried.
    return createPrivateFolder(fs::path(path).parent_path().string()) && writeFileAtomically(path, text);
}

std::string compactTime(double seconds)
{
    // Rounds down, also before 1970, where a plain cast would round towards zero: 86399.9 gives
    // "19700101T235959Z". The time is UTC, so names built from it do not depend on the time zone.
    std::time_t whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts {};
    gmtime_r(&whole, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

}

// The file path is fixed here from the root folder in force at this moment; a later setRootFolder
// affects trees built after it, not this one.
DMTree::DMTree(std::string rootContext)
    : m_rootContext(normalizedPath(rootContext))
    , m_filePath(rootFolder() + "/" + m_rootContext + "/" + fileName)
{
}

void DMTree::setRootFolder(const std::string& folder)
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    state.treeRoot = folder;
}

std::string DMTree::rootFolder()
{
    auto& state = KitState::current();
    std::lock_guard lock(state.mutex);
    // The copy for the caller is made while the lock is still held.
    return state.treeRoot;
}

// Drops empty segments, so "/spds//sources/" and "spds/sources" both give "spds/sources". An empty
// path or one of slashes alone gives an empty result.
std::string DMTree::normalizedPath(const std::string& path)
{
    std::string result;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        if (!result.empty())
            result += '/';
        result += part;
    }
    return result;
}

DMTree::LoadResult DMTree::load()
{
    std::lock_guard lock(m_mutex);
    // Emptied before the file is looked at, so a missing or damaged file leaves an empty tree and
    // no nodes of an earlier load. Changes not yet flushed are dropped as well.
    m_nodes.clear();
    m_unsaved = false;
    removeStaleTemporaries(m_filePath);
    // Not a regular file of this user's (a FIFO put there, refused with a
    // word) reads as missing; the next save puts the file in its place.
    const std::optional<std::string> text = stringWithContentsOfOwnFile(m_filePath);
    if (!text)
        return LoadResult::Missing;
    // Parsed into a local list, so a file that turns out bad halfway contributes none of its
    // nodes.
    std::vector<Node> nodes;
    std::string problem;
    if (!parse(*text, nodes, problem)) {
        keepDamagedFile(problem);
        return LoadResult::Damaged;
    }
    m_nodes = std::move(nodes);
    return LoadResult::Loaded;
}

bool DMTree::parse(const std::string& text, std::vector<Node>& nodes, std::string& problem) const
{
    // The last argument turns exceptions off; bad JSON then comes back as a discarded value,
    // tested next.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) {
        problem = "not valid JSON";
        return false;
    }
    if (!json.is_object() || !json.contains("nodes") || !json["nodes"].is_array()) {
        problem = "no node list";
        return false;
    }
    // One bad entry rejects the whole file, so a later flush cannot write back a tree that
    // silently lost a node.
    for (const auto& entry : json["nodes"]) {
        // The order matters: contains has to come before the indexing, because indexing a const
        // JSON object with an absent key is undefined.
        if (!entry.is_object() || !entry.contains("path") || !entry["path"].is_string() || !entry.contains("properties")
            || !entry["properties"].is_object()) {
            problem = "a node without path or properties";
            return false;
        }
        // A path written by hand as "/a//b" is stored as "a/b", the form the lookups compare with.
        Node node { normalizedPath(entry["path"].get<std::string>()), {} };
        for (const auto& [key, value] : entry["properties"].items()) {
            if (!value.is_string()) {
                problem = "property \"" + key + "\" is not text";
                return false;
            }
            node.properties[key] = value.get<std::string>();
        }
        nodes.push_back(std::move(node));
    }
    return true;
}

// Renames the file instead of deleting it, so its content can still be recovered and the next
// flush starts a new file at the old path. Called by load, which already holds the mutex.
void DMTree::keepDamagedFile(const std::string& problem)
{
    std::string aside = m_filePath + ".damaged-" + compactTime(World::current().clock().now());
    std::error_code error;
    fs::rename(m_filePath, aside, error);
    // Empty when the rename failed, so the member names a copy only if one was made.
    m_damagedCopyPath = error ? std::string() : aside;
    if (error) {
        SyncMLLog::instance().error("configuration tree %s is damaged (%s) and could not be moved aside: %s",
            m_filePath.c_str(), problem.c_str(), error.message().c_str());
        return;
    }
    SyncMLLog::instance().error("configuration tree %s is damaged (%s); kept as %s, starting from an empty tree",
        m_filePath.c_str(), problem.c_str(), aside.c_str());
    // The sync log sits in Caches where nobody looks; a lost configuration
    // (the account and the anchors) deserves a console line too.
    NSLog("sync configuration %@ was damaged (%@); kept as %@", m_filePath, problem, aside);
}

// Takes no lock itself; flush calls it with the mutex held.
std::string DMTree::serialize() const
{
    nlohmann::json nodes = nlohmann::json::array();
    for (const auto& node : m_nodes)
        nodes.push_back({ { "path", node.path }, { "properties", node.properties } });
    nlohmann::json document = { { "nodes", std::move(nodes) } };
    return document.dump(2) + "\n";
}

bool DMTree::flush()
{
    std::lock_guard lock(m_mutex);
    // A failed write leaves the flag set, so the next setProperties tries again even if its values
    // are already in memory.
    m_unsaved = !writeTreeDurably(m_filePath, serialize());
    if (!m_unsaved)
        return true;
    SyncMLLog::instance().error("cannot write configuration tree %s: %s", m_filePath.c_str(), std::strerror(errno));
    return false;
}

ManagementNode DMTree::readManagementNode(const std::string& path)
{
    return ManagementNode(*this, path);
}

bool DMTree::hasNode(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return findNode(normalizedPath(path)) != nullptr;
}

std::vector<std::string> DMTree::childrenNames(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    // The closing slash keeps siblings apart: for "a/b", the node "a/b/c" matches and "a/bc" does
    // not.
    std::string prefix = normalizedPath(path) + "/";
    std::vector<std::string> names;
    for (const auto& node : m_nodes) {
        if (node.path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string rest = node.path.substr(prefix.size());
        // Cut at the next slash: "a/b/c/d" yields "c" for "a/b" even if "a/b/c" has no node of its
        // own. The check below keeps "c" from being listed again for a second node under it.
        std::string name = rest.substr(0, rest.find('/'));
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    return names;
}

// Returns nullopt for an absent node or key, which keeps both apart from a property stored as
// empty text.
std::optional<std::string> DMTree::property(const std::string& path, const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = findNode(normalizedPath(path));
    if (!node)
        return std::nullopt;
    auto it = node->properties.find(key);
    if (it == node->properties.end())
        return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> DMTree::properties(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const Node* node = findNode(normalizedPath(path));
    // An absent node and one without properties look the same here; hasNode tells them apart.
    return node ? node->properties : std::map<std::string, std::string>();
}

bool DMTree::setProperty(const std::string& path, const std::string& key, const std::string& value)
{
    return setProperties(path, { { key, value } });
}

bool DMTree::setProperties(const std::string& path, const std::map<std::string, std::string>& properties)
{
    {
        // The block ends the lock before flush, which takes the same mutex.
        std::lock_guard lock(m_mutex);
        auto& held = nodeFor(normalizedPath(path)).properties;
        // Starts from m_unsaved, so equal values still cause a write while earlier changes wait.
        // Otherwise setting "x" to "1" when it already is "1" leaves the disk alone.
        bool changed = m_unsaved;
        for (const auto& [key, value] : properties) {
            auto found = held.find(key);
            changed = changed || found == held.end() || found->second != value;
            held[key] = value;
        }
        if (!changed)
            return true;
    }
    return flush();
}

// Merges into memory and writes nothing; a flush must follow for the change to last. An empty map
// still creates the node.
void DMTree::putProperties(const std::string& path, const std::map<std::string, std::string>& properties)
{
    std::lock_guard lock(m_mutex);
    auto& node = nodeFor(normalizedPath(path));
    for (const auto& [key, value] : properties)
        node.properties[key] = value;
    m_unsaved = true;
}

// Adds the node if it is absent. The reference points into the list and may dangle once another
// node is added, so callers use it under the lock and do not keep it.
DMTree::Node& DMTree::nodeFor(const std::string& normalized)
{
    for (auto& node : m_nodes) {
        if (node.path == normalized)
            return node;
    }
    m_nodes.push_back(Node { normalized, {} });
    return m_nodes.back();
}

// Expects a normalized path and the mutex held by the caller, for as long as the pointer is used.
// If a file lists a path twice, the first node is the one found, as in nodeFor.
const DMTree::Node* DMTree::findNode(const std::string& normalized) const
{
    for (const auto& node : m_nodes) {
        if (node.path == normalized)
            return &node;
    }
    return nullptr;
}

}
