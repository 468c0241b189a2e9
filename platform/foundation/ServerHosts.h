#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class NSMutableURLRequest;
class NSURL;
class World;

// The hosts of the servers the system talks to are settings, never code.
// Each has a name; its value is, first found:
//   1. the environment variable DAYMARK_HOST_<NAME> (name in upper case),
//      which is how tests point a server at a fake peer on 127.0.0.1;
//   2. the user-defaults text under "server_host_<name>";
//   3. "hosts" in the package's config.json, whose shipped values are
//      placeholders under the reserved ".invalid" domain.
// A value is "host", "host:port", or a base URL "scheme://host:port". A
// host without a scheme is reached over https: plain http only when the
// setting names it ("http://host:port"), and even then no request carries
// the account's credentials there unless the host is this machine's
// loopback (HttpTransfer).
class ServerHosts {
public:
    static constexpr const char* api = "api";
    static constexpr const char* web = "web";
    static constexpr const char* sync = "sync";
    static constexpr const char* changePoll = "change_poll";
    static constexpr const char* subscription = "subscription";
    static constexpr const char* pluginData = "plugin_data";
    static constexpr const char* content = "content";
    static constexpr const char* download = "download";
    static constexpr const char* weather = "weather";
    static constexpr const char* googleBind = "google_bind";
    static constexpr const char* qh360Auth = "qh360_auth";
    static constexpr const char* appStore = "app_store";
    static constexpr const char* speech = "speech";

    explicit ServerHosts(World& world);

    // The current world's hosts.
    static ServerHosts& shared();

    // "host[:port]", the text that goes after the scheme's "://".
    std::string host(std::string_view name) const;
    // "https://host[:port]", or the configured base URL with its scheme.
    std::string baseURL(std::string_view name) const;
    // baseURL joined with a path (and query) that starts with "/".
    std::string url(std::string_view name, std::string_view pathAndQuery) const;

    // Whether the URL is on a server host somebody set: its host is a set
    // one's (any case), at the port the setting names, or at its scheme's
    // port (https's when it names no scheme) when it names none. Such a host the user or the package chose stays
    // reachable where a URL from a server or another user may reach only
    // the public Internet, even on this machine or its network; its
    // redirects elsewhere do not.
    bool namesHostOf(const NSURL& url) const;
    // Whether the URL is on the named server exactly as its setting names
    // it: the same scheme, host (any case) and port. Only there may an
    // address carry the account's login.
    bool isOnServer(std::string_view name, const NSURL& url) const;
    // For a request whose URL came from a server or another user (a
    // picture, a festival pack): it reaches only the public Internet,
    // redirects included; when namesHostOf its URL, that host and port
    // stay reachable too, wherever they are, and nothing else local does
    // (NSURLRequest::namedServer).
    void limitToPublicBeyondNamedHost(NSMutableURLRequest& request) const;

    // Whether somebody set the host (environment, user defaults or a
    // non-empty package entry); an unset one still answers the reserved
    // placeholder above, which reaches no real host.
    bool isConfigured(std::string_view name) const;

    static std::string environmentVariable(std::string_view name);
    static std::string defaultsKey(std::string_view name);

private:
    std::string configured(std::string_view name) const;
    std::optional<std::string> setting(std::string_view name) const;

    World& m_world;
    Value m_packageHosts;
};

}
