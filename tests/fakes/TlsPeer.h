#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace daymark::test {

// An HTTPS peer on 127.0.0.1 at an ephemeral port, with a key and a
// self-signed certificate for 127.0.0.1 (and a host name, if given) made
// when it starts. A client
// trusts it through the certificate written by writeCertificate. Paths
// answer with a fixed body or a redirect; others with 404.
class TlsPeer {
public:
    explicit TlsPeer(const std::string& alsoFor = {});
    ~TlsPeer();
    TlsPeer(const TlsPeer&) = delete;
    TlsPeer& operator=(const TlsPeer&) = delete;

    int port() const;
    std::string url(std::string_view pathAndQuery) const;
    // The certificate in PEM, for the client's trusted authorities.
    void writeCertificate(const std::string& path) const;

    void route(std::string path, std::string body);
    // Answers 302 with the location.
    void redirect(std::string path, std::string location);
    // How many requests reached the path.
    int hits(const std::string& path) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
