#pragma once

#include <string>
#include <vector>

namespace daymark {

class DMTree;

// A handle on one node of a configuration tree; writes go straight to the
// tree's file. Valid while its tree lives.
class ManagementNode {
public:
    ManagementNode(DMTree& tree, std::string fullName);

    const std::string& getFullName() const { return m_fullName; }
    std::string getName() const;
    std::vector<std::string> getChildrenNames() const;

    // Empty when the node has no such property.
    std::string getPropertyValue(const std::string& key) const;
    bool setPropertyValue(const std::string& key, const std::string& value);

private:
    DMTree* m_tree { nullptr };
    std::string m_fullName;
};

}
