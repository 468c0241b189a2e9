#pragma once

#include "platform/foundation/HttpTransfer.h"
#include "tests/fakes/FakePeer.h"

#include <string>
#include <utility>
#include <vector>

namespace daymark::test {

// Fakes for an address that came from a server or another user, which may
// reach only the public Internet. The fakes can only be on the loopback:
// `local` stands for this machine and its network, serves `reply` at
// `path` and logs what it is asked; `internet` stands for a public server
// (HttpTransfer::countLoopbackEndpointAsPublic in the current world) and
// answers `away` with a redirect to `local`'s `path`.
struct PublicOnlyPeers {
    PublicOnlyPeers(const std::string& path, const FakeReply& reply, const std::string& away)
        : m_path(path)
        , m_away(away)
    {
        local.route(path, reply);
        local.start();
        FakeReply intoTheNetwork;
        intoTheNetwork.status = 302;
        intoTheNetwork.headers = { { "Location", local.url(path) } };
        internet.route(away, intoTheNetwork);
        internet.start();
        HttpTransfer::countLoopbackEndpointAsPublic("127.0.0.1", internet.port());
    }

    // The path on this machine (by address, by name, either with a final
    // dot, at another loopback address), on a private address, a router, the shared range, and
    // behind the public redirect: each with what it stands for. None of
    // them may reach `local` unless its host is a set server host.
    std::vector<std::pair<const char*, std::string>> offThePublicInternet() const
    {
        const std::string port = std::to_string(local.port());
        return {
            { "this machine", local.url(m_path) },
            { "this machine by name", "http://localhost:" + port + m_path },
            { "this machine with a final dot", "http://127.0.0.1.:" + port + m_path },
            { "this machine by name with a final dot", "http://LOCALHOST.:" + port + m_path },
            { "another loopback address", "http://127.0.0.2:" + port + m_path },
            { "a private address", "http://10.0.0.1" + m_path },
            { "a router", "http://192.168.1.1" + m_path },
            { "the shared address range", "http://100.64.0.1" + m_path },
            { "a public address redirecting into the network", internet.url(m_away) },
        };
    }

    FakePeer local;
    FakePeer internet;

private:
    std::string m_path;
    std::string m_away;
};

}
