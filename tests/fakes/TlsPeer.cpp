/*
 * Runs an HTTPS server on the loopback with a certificate made afresh for each object. The
 * constructor makes the key and certificate, installs one handler for every GET path and only then
 * starts the accept loop. That handler looks the path up in a table which route() and redirect()
 * may change while the server runs, and counts the request; one mutex covers both maps. A client
 * can verify the peer once it trusts the file from writeCertificate().
 */
#include "tests/fakes/TlsPeer.h"

#include "tests/fakes/ServerThread.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace daymark::test {

namespace {

// These deleters let unique_ptr own OpenSSL's objects, so a throw halfway through the setup still
// frees them.
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate is passed as both issuer and subject, since it signs itself.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("TLS peer: cannot make a certificate extension");
    // X509_add_ext stores a copy, at the end for -1, so the extension made here is still ours to
    // free.
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// A P-256 key and a certificate for 127.0.0.1 (and the name, if any)
// valid for a day, signed by the key itself.
std::pair<std::unique_ptr<EVP_PKEY, KeyDeleter>, std::unique_ptr<X509, CertificateDeleter>> selfSigned(
    const std::string& alsoFor)
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    if (!key || !certificate)
        throw std::runtime_error("TLS peer: cannot make a key");
    X509* cert = certificate.get();
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    // Starting an hour back tolerates small differences between clocks.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // Marked as an authority, the certificate can serve a client as its own trust root.
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    const std::string names = "IP:127.0.0.1" + (alsoFor.empty() ? std::string() : ",DNS:" + alsoFor);
    addExtension(cert, NID_subject_alt_name, names.c_str());
    // The signature covers all the fields set above, so signing has to come last.
    if (X509_sign(cert, key.get(), EVP_sha256()) == 0)
        throw std::runtime_error("TLS peer: cannot sign the certificate");
    return { std::move(key), std::move(certificate) };
}

}

struct TlsPeer::State {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key;
    std::unique_ptr<X509, CertificateDeleter> certificate;
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    int port { 0 };
    mutable std::mutex mutex;
    std::map<std::string, std::pair<int, std::string>> routes; // path -> status, body or location
    std::map<std::string, int> hits;
};

TlsPeer::TlsPeer(const std::string& alsoFor)
    : m_state(std::make_unique<State>())
{
    auto [key, certificate] = selfSigned(alsoFor);
    m_state->key = std::move(key);
    m_state->certificate = std::move(certificate);
    m_state->server = std::make_unique<httplib::SSLServer>(m_state->certificate.get(), m_state->key.get());
    if (!m_state->server->is_valid())
        throw std::runtime_error("TLS peer: the server did not take the certificate");
    // The handler keeps a plain pointer to the state; this holds because the destructor joins the
    // server's thread before the state is freed.
    m_state->server->Get(".*", [state = m_state.get()](const httplib::Request& in, httplib::Response& out) {
        std::lock_guard lock(state->mutex);
        // Counted before the lookup, so a path without a route, answered with 404, counts too.
        ++state->hits[in.path];
        auto it = state->routes.find(in.path);
        if (it == state->routes.end()) {
            out.status = 404;
            return;
        }
        out.status = it->second.first;
        // The status decides what the stored string is: the target for 302, otherwise the body.
        if (out.status == 302)
            out.set_header("Location", it->second.second);
        else
            out.set_content(it->second.second, "text/plain");
    });
    m_state->port = startOnLoopback(*m_state->server, m_state->thread, "TLS peer");
}

// The accept loop returns only after stop(), so the join must follow it; destroying a thread that
// is still joinable would terminate the process.
TlsPeer::~TlsPeer()
{
    m_state->server->stop();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

int TlsPeer::port() const
{
    return m_state->port;
}

std::string TlsPeer::url(std::string_view pathAndQuery) const
{
    return "https://127.0.0.1:" + std::to_string(m_state->port) + std::string(pathAndQuery);
}

void TlsPeer::writeCertificate(const std::string& path) const
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("TLS peer: cannot write the certificate");
    PEM_write_X509(file, m_state->certificate.get());
    std::fclose(file);
}

// A later call for the same path, here or in redirect(), replaces the earlier answer.
void TlsPeer::route(std::string path, std::string body)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes[std::move(path)] = { 200, std::move(body) };
}

void TlsPeer::redirect(std::string path, std::string location)
{
    std::lock_guard lock(m_state->mutex);
    m_state->routes[std::move(path)] = { 302, std::move(location) };
}

int TlsPeer::hits(const std::string& path) const
{
    std::lock_guard lock(m_state->mutex);
    // find() rather than the index operator, so asking about an unseen path adds no entry.
    auto it = m_state->hits.find(path);
    return it == m_state->hits.end() ? 0 : it->second;
}

}
