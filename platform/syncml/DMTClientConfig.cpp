/*
 * Moves a sync configuration between memory and the configuration tree. Reading loads the tree,
 * sorts the properties of the fixed nodes into access and device settings, and makes one source
 * configuration for each child of the sources node. Saving goes the other way: two tables pick the
 * node of each key, the nodes are filled in memory, and a single flush writes the file. The
 * session state of a source bypasses that round and goes straight into its node.
 */
#include "platform/syncml/DMTClientConfig.h"

#include "platform/syncml/PlatformAdapter.h"

#include <algorithm>
#include <array>

namespace daymark {

namespace {

struct Placement {
    const char* key;
    const char* node;
};

// Decides where save puts an access key. A key missing here is written to "Conn", so a new setting
// that belongs in "Auth" or "Ext" needs a line in this table.
constexpr std::array accessPlacements {
    Placement { "username", "Auth" },
    Placement { "password", "Auth" },
    Placement { "serverID", "Auth" },
    Placement { "serverPWD", "Auth" },
    Placement { "serverNonce", "Auth" },
    Placement { "clientNonce", "Auth" },
    Placement { "clientAuthType", "Auth" },
    Placement { "serverAuthType", "Auth" },
    Placement { "isServerAuthRequired", "Auth" },
    Placement { "syncUrl", "Conn" },
    Placement { "useProxy", "Conn" },
    Placement { "proxyHost", "Conn" },
    Placement { "proxyPort", "Conn" },
    Placement { "proxyUsername", "Conn" },
    Placement { "proxyPassword", "Conn" },
    Placement { "checkConn", "Conn" },
    Placement { "responseTimeout", "Conn" },
    Placement { "readBufferSize", "Conn" },
    Placement { "userAgent", "Conn" },
    Placement { "enableCompression", "Conn" },
    Placement { "firstTimeSyncMode", "Ext" },
    Placement { "maxMsgSize", "Ext" },
    Placement { "begin", "Ext" },
    Placement { "end", "Ext" },
};

// Has two uses: save takes the node from it, and reading uses it to pick the device keys out of
// "Ext". A device key kept in "Ext" but not listed here would be read back as an access setting.
constexpr std::array devicePlacements {
    Placement { "devID", "DevInfo" },
    Placement { "man", "DevInfo" },
    Placement { "mod", "DevInfo" },
    Placement { "devType", "DevInfo" },
    Placement { "oem", "DevInfo" },
    Placement { "dsV", "DevInfo" },
    Placement { "utc", "DevInfo" },
    Placement { "loSupport", "DevInfo" },
    Placement { "nocSupport", "DevInfo" },
    Placement { "fwv", "DevDetail" },
    Placement { "swv", "DevDetail" },
    Placement { "hwv", "DevDetail" },
    Placement { "devInfHash", "Ext" },
    Placement { "logLevel", "Ext" },
    Placement { "maxObjSize", "Ext" },
    Placement { "lastSyncURL", "Ext" },
};

// The comparison is between a std::string and a C string, so it goes by content. The tables are
// short enough for a linear search.
template <size_t N>
const char* nodeOf(const std::array<Placement, N>& placements, const std::string& key, const char* fallback)
{
    auto it = std::find_if(placements.begin(), placements.end(), [&](const Placement& p) { return key == p.key; });
    return it == placements.end() ? fallback : it->node;
}

bool isDeviceKey(const std::string& key)
{
    return std::any_of(
        devicePlacements.begin(), devicePlacements.end(), [&](const Placement& p) { return key == p.key; });
}

}

DMTClientConfig::DMTClientConfig()
    : DMTClientConfig(PlatformAdapter::getAppContext())
{
}

DMTClientConfig::DMTClientConfig(std::string rootContext)
    : m_rootContext(DMTree::normalizedPath(rootContext))
    , m_tree(m_rootContext)
{
}

DMTClientConfig::~DMTClientConfig() = default;

bool DMTClientConfig::open()
{
    // A missing and a damaged file both end here as false; in the damaged case load has already
    // tried to move the file aside.
    if (m_tree.load() != DMTree::LoadResult::Loaded)
        return false;
    std::string syncML = m_rootContext + "/" + syncMLNode;
    // save puts both nodes even when they have no properties, so a configuration it wrote passes
    // this check.
    return m_tree.hasNode(syncML + "/Auth") && m_tree.hasNode(syncML + "/Conn");
}

bool DMTClientConfig::read()
{
    // On failure the settings held in memory stay as they were, since nothing has been assigned
    // yet.
    if (!open())
        return false;
    readAccessAndDevice();
    readSources();
    return true;
}

void DMTClientConfig::readAccessAndDevice()
{
    std::string syncML = m_rootContext + "/" + syncMLNode;
    // Filled from scratch and assigned at the end, so a key that is gone from the tree does not
    // linger from an earlier read.
    AccessConfig access;
    DeviceConfig device;
    for (const char* node : { "Auth", "Conn" }) {
        for (const auto& [key, value] : m_tree.properties(syncML + "/" + node))
            access.setProperty(key, value);
    }
    for (const char* node : { "DevInfo", "DevDetail" }) {
        for (const auto& [key, value] : m_tree.properties(syncML + "/" + node))
            device.setProperty(key, value);
    }
    // "Ext" is shared by both groups: "logLevel" goes to the device settings, "maxMsgSize" to the
    // access settings, and so does a key that neither table knows.
    for (const auto& [key, value] : m_tree.properties(syncML + "/Ext")) {
        if (isDeviceKey(key))
            device.setProperty(key, value);
        else
            access.setProperty(key, value);
    }
    m_accessConfig = std::move(access);
    m_deviceConfig = std::move(device);
}

void DMTClientConfig::readSources()
{
    // Each first path segment below this node is a source. With "spds/sources/config" in the tree,
    // the source "config" gets that node's properties.
    std::string sources = m_rootContext + "/" + sourcesNode;
    std::vector<SyncSourceConfig> configs;
    for (const auto& name : m_tree.childrenNames(sources)) {
        SyncSourceConfig config;
        config.setProperties(m_tree.properties(sources + "/" + name));
        // The node's name is the source's name, whatever a hand edit left.
        config.setName(name);
        configs.push_back(std::move(config));
    }
    replaceSyncSourceConfigs(std::move(configs));
}

bool DMTClientConfig::save()
{
    std::string syncML = m_rootContext + "/" + syncMLNode;
    std::map<std::string, std::map<std::string, std::string>> nodes;
    // Held in a named copy because storedAccessConfig returns by value and properties() refers
    // into the object; looping over the temporary's map directly would leave a dangling reference.
    const AccessConfig access = storedAccessConfig();
    for (const auto& [key, value] : access.properties())
        nodes[nodeOf(accessPlacements, key, "Conn")][key] = value;
    for (const auto& [key, value] : m_deviceConfig.properties())
        nodes[nodeOf(devicePlacements, key, "DevInfo")][key] = value;
    // Indexing with a name that got no key creates an empty group, so all five nodes exist after a
    // save, which open relies on for "Auth" and "Conn".
    for (const char* node : { "Auth", "Conn", "Ext", "DevInfo", "DevDetail" })
        m_tree.putProperties(syncML + "/" + node, nodes[node]);
    std::string sources = m_rootContext + "/" + sourcesNode;
    // putProperties merges into the node: stored keys that the configuration does not hold are
    // left in place.
    for (const auto& config : m_sourceConfigs)
        m_tree.putProperties(sources + "/" + config->getName(), config->properties());
    return m_tree.flush();
}

// Goes through a separate configuration object so that the two values get the same keys and text
// form as in a full save. The write covers the whole tree as held in memory, so the tree must have
// been read or filled before this is called. False for an unknown source or a failed write.
bool DMTClientConfig::storeSessionState(const std::string& sourceName)
{
    const SyncSourceConfig* source = getSyncSourceConfig(sourceName);
    if (!source)
        return false;
    SyncSourceConfig state;
    state.setLast(source->getLast());
    state.setSessionOpen(source->getSessionOpen());
    return m_tree.setProperties(m_rootContext + "/" + sourcesNode + "/" + sourceName, state.properties());
}

}
