#pragma once

#include "platform/syncml/DMTree.h"
#include "platform/syncml/SyncManagerConfig.h"

#include <string>

namespace daymark {

// A configuration kept in the configuration tree of an application
// context: access settings under "<context>/spds/syncml" (nodes "Auth",
// "Conn", "Ext"), device settings under the same node ("DevInfo",
// "DevDetail", "Ext"), one node per source under "<context>/spds/sources".
// read() and save() move the whole configuration; single properties can
// be written through the nodes directly.
class DMTClientConfig : public SyncManagerConfig {
public:
    static constexpr const char* syncMLNode = "spds/syncml";
    static constexpr const char* sourcesNode = "spds/sources";

    // The tree of the kit's application context (PlatformAdapter).
    DMTClientConfig();
    explicit DMTClientConfig(std::string rootContext);
    ~DMTClientConfig() override;

    // False when nothing is stored yet, the stored tree is damaged, or it
    // holds no access settings.
    virtual bool read();
    // False when the tree cannot be written.
    virtual bool save();
    // Writes the two properties into the source's node at once, outside
    // save().
    bool storeSessionState(const std::string& sourceName) override;

    const std::string& getRootContext() const { return m_rootContext; }
    DMTree& getDMTree() { return m_tree; }
    ManagementNode readManagementNode(const std::string& path) { return m_tree.readManagementNode(path); }

protected:
    // Loads the tree file and checks that the fixed nodes are there.
    bool open();
    // The access settings as save() writes them; a configuration may keep
    // some of them (a credential) in memory only.
    virtual AccessConfig storedAccessConfig() const { return m_accessConfig; }

private:
    void readAccessAndDevice();
    void readSources();

    std::string m_rootContext;
    DMTree m_tree;
};

}
