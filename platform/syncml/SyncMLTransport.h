#pragma once

#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/syncml/AccessConfig.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

// Result codes of the transport, as the sync client returns them.
enum TransportError {
    ERR_CONNECT = 2001,          // the server cannot be reached
    ERR_HTTP_TIMEOUT = 2007,     // no answer within the response time-out
    ERR_SERVER_ERROR = 2052,     // 5xx, an unreadable reply, or the connection dropped
    ERR_HTTP_NOT_FOUND = 2060,   // 404
    ERR_HTTP_REQUEST_TIMEOUT = 2061, // 408
    ERR_HTTP_INFLATE = 2070,     // the reply's gzip body does not decompress
    ERR_HTTP_DEFLATE = 2071,     // the message could not be compressed
};

// What a session exchanges its messages through: one message out, the
// server's reply back. The application's sessions always go over HTTP
// (SyncMLTransport); the fuzzing of the session's handling of replies
// answers from its input instead.
class SyncMLChannel {
public:
    virtual ~SyncMLChannel() = default;

    virtual const std::string& getURL() const = 0;
    virtual void setURL(std::string url) = 0;
    // The largest reply taken, after decompression: the MaxMsgSize the
    // client announces (0: the HTTP body limit). A larger one is refused.
    virtual void setMaxReplyBytes(std::size_t bytes) = 0;

    // A stream for the body of the next message when messages go out
    // compressed, else nullptr: its sender hands it the start of the
    // message while still writing the rest, and passes it to sendMessage.
    virtual std::unique_ptr<GzipStream> startMessage() const = 0;

    // 0 and the reply's text, or a result code: an HTTP 401, 402, 403 or
    // 407 as itself, the others and transport failures as TransportError.
    // `started` (from startMessage) holds the compressed start of this
    // message; the rest is compressed here.
    virtual int sendMessage(const std::string& message, std::string& reply,
        const std::atomic<bool>* cancelled = nullptr, GzipStream* started = nullptr) = 0;
};

// Posts SyncML messages to the server: "application/vnd.syncml+xml", the
// configured user agent, gzip both ways when compression is on, the
// configured response time-out. One instance per session; the server may
// move the session to another URL (RespURI).
class SyncMLTransport : public SyncMLChannel {
public:
    explicit SyncMLTransport(const AccessConfig& access);

    const std::string& getURL() const override { return m_url; }
    void setURL(std::string url) override { m_url = std::move(url); }
    void setMaxReplyBytes(std::size_t bytes) override { m_maxReplyBytes = bytes; }

    std::unique_ptr<GzipStream> startMessage() const override;

    int sendMessage(const std::string& message, std::string& reply, const std::atomic<bool>* cancelled = nullptr,
        GzipStream* started = nullptr) override;

private:
    std::string m_url;
    std::string m_userAgent;
    bool m_compression { true };
    double m_timeout { 0 };
    // Whether the server has answered a message of this session with a
    // reply at all.
    bool m_answered { false };
    std::size_t m_maxReplyBytes { 0 };
    // The session's messages go over one connection while the server keeps
    // it open.
    HttpTransfer::Connection m_connection;
    // The threads that compress the session's messages while they are
    // written: the process's own, kept from one session to the next.
    std::vector<std::shared_ptr<SerialQueue>> m_compressors;
};

}
