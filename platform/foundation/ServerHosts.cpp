/*
 * Turns a server's short name into the address to use and tells whether a given URL lies on a
 * configured server. The lookups go through setting(), which tries the environment, then the user
 * defaults, then the package. configured() adds a placeholder for an unset name, and host(),
 * baseURL() and url() shape its result. The URL checks parse the setting and compare host and
 * effective port.
 */
#include "platform/foundation/ServerHosts.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"

#include <cctype>
#include <strings.h>

namespace daymark {

namespace {

// Every server host the program reads ("map" is the friend screens' own).
constexpr const char* kHostNames[]
    = { ServerHosts::api, ServerHosts::web, ServerHosts::sync, ServerHosts::changePoll, ServerHosts::subscription,
          ServerHosts::pluginData, ServerHosts::content, ServerHosts::download, ServerHosts::weather,
          ServerHosts::googleBind, ServerHosts::qh360Auth, ServerHosts::appStore, ServerHosts::speech, "map" };

int portOf(const NSURL& url)
{
    return url.port().value_or(url.scheme() == "https" ? 443 : url.scheme() == "http" ? 80 : 0);
}

std::string withoutTrailingSlash(std::string text)
{
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}

}

// The package's entries are read once, here; the environment and the user defaults are asked again
// at each lookup.
ServerHosts::ServerHosts(World& world)
    : m_world(world)
    , m_packageHosts(world.service<NSBundle>().objectForInfoDictionaryKey("hosts"))
{
}

ServerHosts& ServerHosts::shared()
{
    return World::current().service<ServerHosts>();
}

std::string ServerHosts::environmentVariable(std::string_view name)
{
    std::string variable = "DAYMARK_HOST_";
    // The cast matters because toupper is undefined for negative char values. "change_poll" gives
    // DAYMARK_HOST_CHANGE_POLL.
    for (char c : name)
        variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return variable;
}

std::string ServerHosts::defaultsKey(std::string_view name)
{
    return "server_host_" + std::string(name);
}

// An empty text in the user defaults or the package counts as unset.
std::optional<std::string> ServerHosts::setting(std::string_view name) const
{
    if (auto value = Environment::setting(environmentVariable(name)))
        return withoutTrailingSlash(*value);
    if (auto value = m_world.service<NSUserDefaults>().stringForKey(defaultsKey(name)); value && !value->empty())
        return withoutTrailingSlash(*value);
    if (const std::string* value = m_packageHosts[name].text(); value && !value->empty())
        return withoutTrailingSlash(*value);
    return std::nullopt;
}

bool ServerHosts::namesHostOf(const NSURL& url) const
{
    if (url.host().empty())
        return false;
    for (const char* name : kHostNames) {
        const auto value = setting(name);
        if (!value)
            continue;
        const auto server
            = NSURL::URLWithString(value->find("://") == std::string::npos ? "https://" + *value : *value);
        // The lengths must agree first: strncasecmp over the URL's length alone would also accept
        // a longer server name that begins with it.
        if (!server || server->host().size() != url.host().size()
            || strncasecmp(server->host().c_str(), url.host().c_str(), url.host().size()) != 0)
            continue;
        // A setting without a port names its scheme's own port, never the
        // host's every port.
        if (portOf(*server) == portOf(url))
            return true;
    }
    return false;
}

// Unlike namesHostOf(), this compares the scheme too. An unset name is compared as its placeholder
// address.
bool ServerHosts::isOnServer(std::string_view name, const NSURL& url) const
{
    const auto server = NSURL::URLWithString(baseURL(name));
    return server && !url.host().empty() && strcasecmp(server->scheme().c_str(), url.scheme().c_str()) == 0
        && strcasecmp(server->host().c_str(), url.host().c_str()) == 0 && portOf(*server) == portOf(url);
}

void ServerHosts::limitToPublicBeyondNamedHost(NSMutableURLRequest& request) const
{
    request.setReachesOnlyPublicAddresses(true);
    // The other branch clears the named server, so a request used again for a new URL does not
    // keep the earlier exception.
    if (request.URL() && namesHostOf(*request.URL()))
        request.setNamedServer(NSURLRequest::NamedServer { request.URL()->host(), portOf(*request.URL()) });
    else
        request.setNamedServer(std::nullopt);
}

bool ServerHosts::isConfigured(std::string_view name) const
{
    return setting(name).has_value();
}

std::string ServerHosts::configured(std::string_view name) const
{
    // A name that nobody configured still must not reach a real host.
    return setting(name).value_or(std::string(name) + ".daymark.invalid");
}

std::string ServerHosts::host(std::string_view name) const
{
    std::string value = configured(name);
    auto scheme = value.find("://");
    return scheme == std::string::npos ? value : value.substr(scheme + 3);
}

std::string ServerHosts::baseURL(std::string_view name) const
{
    std::string value = configured(name);
    return value.find("://") == std::string::npos ? "https://" + value : value;
}

std::string ServerHosts::url(std::string_view name, std::string_view pathAndQuery) const
{
    return baseURL(name) + std::string(pathAndQuery);
}

}
