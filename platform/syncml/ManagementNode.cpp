/*
 * Forwards reads and writes of one node to its tree, holding only a pointer and the normalized
 * path.
 */
#include "platform/syncml/ManagementNode.h"

#include "platform/syncml/DMTree.h"

namespace daymark {

ManagementNode::ManagementNode(DMTree& tree, std::string fullName)
    : m_tree(&tree)
    , m_fullName(DMTree::normalizedPath(fullName))
{
}

// Takes what follows the last slash: "app/sources/a" gives "a", and a path without a slash is
// returned whole.
std::string ManagementNode::getName() const
{
    auto slash = m_fullName.rfind('/');
    return slash == std::string::npos ? m_fullName : m_fullName.substr(slash + 1);
}

std::vector<std::string> ManagementNode::getChildrenNames() const
{
    return m_tree->childrenNames(m_fullName);
}

// An absent property and one stored empty look the same here.
std::string ManagementNode::getPropertyValue(const std::string& key) const
{
    return m_tree->property(m_fullName, key).value_or(std::string());
}

bool ManagementNode::setPropertyValue(const std::string& key, const std::string& value)
{
    return m_tree->setProperty(m_fullName, key, value);
}

}
