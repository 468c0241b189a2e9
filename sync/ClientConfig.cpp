/*
 * Keeps the sync client's settings in management nodes below the root context and prepares the log
 * folder. Single properties are read and written through a node opened for that one call, so only
 * the kit version is held in a member here, filled by read and written back by save. The list of
 * visible sources is one comma-separated root property that is split, changed and joined again on
 * each update.
 */
#include "sync/ClientConfig.h"

#include "platform/syncml/PlatformAdapter.h"
#include "platform/syncml/SyncMLLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace daymark {

ClientConfig::ClientConfig(std::string rootContext)
    : DMTClientConfig(std::move(rootContext))
{
}

ClientConfig::~ClientConfig() = default;

bool ClientConfig::read()
{
    if (!DMTClientConfig::read())
        return false;
    // Reached only after the base configuration has loaded; when that fails, the kit version keeps
    // its earlier value.
    m_kitVersion = readRootProperty(kitVersionKey());
    return true;
}

bool ClientConfig::save()
{
    if (!DMTClientConfig::save())
        return false;
    saveRootProperty(kitVersionKey(), m_kitVersion);
    return true;
}

void ClientConfig::setSourceOrder(const std::string& order)
{
    saveRootProperty("sourceOrder", order);
}

std::string ClientConfig::sourceNodePath(const std::string& source) const
{
    return getRootContext() + "/" + sourcesNode + "/" + source;
}

bool ClientConfig::setSourceProperty(const std::string& source, const std::string& key, const std::string& value)
{
    return readManagementNode(sourceNodePath(source)).setPropertyValue(key, value);
}

std::string ClientConfig::getSourceProperty(const std::string& source, const std::string& key)
{
    return readManagementNode(sourceNodePath(source)).getPropertyValue(key);
}

std::string ClientConfig::readRootProperty(const std::string& key)
{
    return readManagementNode(getRootContext()).getPropertyValue(key);
}

bool ClientConfig::saveRootProperty(const std::string& key, const std::string& value)
{
    return readManagementNode(getRootContext()).setPropertyValue(key, value);
}

bool ClientConfig::saveAccessCredentials()
{
    auto node = readManagementNode(getRootContext() + "/spds/syncml" + "/Auth");
    // Both properties are written even if the first one fails, and the result is true only when
    // both succeeded.
    bool user = node.setPropertyValue("username", getAccessConfig().getUsername());
    bool password = node.setPropertyValue("password", storedAccessConfig().getPassword());
    return user && password;
}

bool ClientConfig::saveLogLevel()
{
    auto node = readManagementNode(getRootContext() + "/spds/syncml" + "/Ext");
    return node.setPropertyValue("logLevel", std::to_string(getDeviceConfig().getLogLevel()));
}

int ClientConfig::pointLogAt(const std::string& folder)
{
    struct stat info { };
    if (::stat(folder.c_str(), &info) != 0) {
        // The error number is copied at once, since the calls that print the message may change
        // errno.
        int error = errno;
        // Only a missing folder is worth creating; another error, such as a denied permission,
        // goes back to the caller. The mkdir below makes just the last path component, so the
        // parent folder must exist, and gives access to the owner alone.
        if (error != ENOENT) {
            std::fprintf(
                stderr, "error accessing sync client logs folder \"%s\": %s\n", folder.c_str(), std::strerror(error));
            return error;
        }
        if (::mkdir(folder.c_str(), 0700) != 0) {
            error = errno;
            std::fprintf(
                stderr, "error creating sync client logs folder \"%s\": %s\n", folder.c_str(), std::strerror(error));
            return error;
        }
    }
    auto& log = SyncMLLog::instance();
    log.setLogPath(folder);
    log.setLogName(SyncMLLog::defaultFileName);
    return 0;
}

int ClientConfig::initLog()
{
    // The level is applied only after the folder proved usable, so a failure leaves the log's
    // place and level untouched.
    if (int error = pointLogAt(PlatformAdapter::getConfigFolder()))
        return error;
    SyncMLLog::instance().setLevel(getDeviceConfig().getLogLevel());
    return 0;
}

bool ClientConfig::addSourceVisible(const std::string& name, int index)
{
    std::vector<std::string> names;
    std::stringstream order(readRootProperty("sourceOrder"));
    for (std::string part; std::getline(order, part, ',');)
        names.push_back(part);
    auto& log = SyncMLLog::instance();
    log.debug("adding source '%s' to sourcesVisible array (index = %d)", name.c_str(), index);
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] != name)
            continue;
        log.debug("found (i=%d)", static_cast<int>(i));
        if (static_cast<int>(i) == index) {
            log.debug("already existing, don't add (tot = %d)", static_cast<int>(names.size()));
            return false;
        }
        log.debug("already existing, move from %d to new position %d", static_cast<int>(i), index);
        // The name is taken out before the position is worked out, so the index counts in the list
        // without it: moving a to 2 in "a,b,c" leaves "b,c" and then gives "b,c,a".
        names.erase(names.begin() + static_cast<std::ptrdiff_t>(i));
        break;
    }
    // An index past the end appends rather than writing out of bounds.
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), names.size());
    names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), name);
    log.debug("added (tot = %d)", static_cast<int>(names.size()));
    std::string joined;
    for (const auto& each : names)
        joined += (joined.empty() ? "" : ",") + each;
    setSourceOrder(joined);
    return true;
}

}
