/*
 * Posts one SyncML message over HTTP and hands back the reply's plain text, turning each failure
 * into a result code. A sender may call startMessage to begin compressing while the message is
 * still being built, then pass that stream to sendMessage, which compresses the remainder. The
 * reply is collected up to a size limit, its status checked, and its body inflated if the server
 * marked it gzip. sendMessage returns 0 on success; on any error the caller's reply string is left
 * untouched.
 */
#include "platform/syncml/SyncMLTransport.h"

#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/syncml/SyncMLLog.h"

#include <strings.h>

namespace daymark {

namespace {

constexpr const char* kContentType = "application/vnd.syncml+xml";

int codeForFailure(const NSError& error)
{
    switch (error.code()) {
    case NSURLErrorTimedOut:
        return ERR_HTTP_TIMEOUT;
    case NSURLErrorCannotConnectToHost:
    case NSURLErrorCannotFindHost:
    case NSURLErrorBadURL:
    case NSURLErrorUnsupportedURL:
    case NSURLErrorSecureConnectionFailed:
        return ERR_CONNECT;
    case NSURLErrorDataLengthExceedsMaximum:
        return ERR_SERVER_ERROR;
    default:
        return ERR_SERVER_ERROR;
    }
}

// Authentication and access refusals keep their HTTP number, so a caller can tell 401 from 407.
// Whatever has no case of its own becomes ERR_SERVER_ERROR, including 500 and successes other than
// 200, such as 204.
int codeForStatus(int status)
{
    switch (status) {
    case 401:
    case 402:
    case 403:
    case 407:
        return status;
    case 404:
        return ERR_HTTP_NOT_FOUND;
    case 408:
        return ERR_HTTP_REQUEST_TIMEOUT;
    default:
        return ERR_SERVER_ERROR;
    }
}

}

SyncMLTransport::SyncMLTransport(const AccessConfig& access)
    : m_url(access.getSyncURL())
    , m_userAgent(access.getUserAgent())
    , m_compression(access.getCompression())
    , m_timeout(access.getResponseTimeout())
{
    if (m_compression)
        m_compressors = GzipStream::sharedWorkers();
}

// Null when compression is off; sendMessage accepts that and also compresses from scratch when no
// stream was started.
std::unique_ptr<GzipStream> SyncMLTransport::startMessage() const
{
    return m_compression ? std::make_unique<GzipStream>(m_compressors) : nullptr;
}

int SyncMLTransport::sendMessage(
    const std::string& message, std::string& reply, const std::atomic<bool>* cancelled, GzipStream* started)
{
    auto url = NSURL::URLWithString(m_url);
    if (!url) {
        SyncMLLog::instance().error("invalid sync URL");
        return ERR_CONNECT;
    }
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(url);
    request.setHTTPMethod("POST");
    // A message carries the account's credentials in its header.
    request.setCredentialsInBody(true);
    // With zero or a negative value the request keeps its own default timeout.
    if (m_timeout > 0)
        request.setTimeoutInterval(m_timeout);
    request.setValue(kContentType, "Content-Type");
    if (!m_userAgent.empty())
        request.setValue(m_userAgent, "User-Agent");
    // Naming an encoding ourselves keeps the transfer from decoding the
    // reply: the body is undone here, where a failure has its own code.
    request.setValue(m_compression ? "gzip" : "identity", "Accept-Encoding");
    if (m_compression) {
        // A started stream has already taken the first consumed() bytes, so only the rest is
        // added: for a message of 1000 bytes with 600 consumed, finish gets the last 400. Those
        // 600 must be identical to the start of this message, since only the length is compared
        // here. A stream that consumed more than the message holds is ignored and the whole text
        // compressed anew.
        Bytes compressed = started && started->consumed() <= message.size()
            ? started->finish(std::string_view(message).substr(started->consumed()))
            : gzipCompress(message);
        // Even an empty text yields a gzip header and trailer, so an empty result can only mean
        // failure.
        if (compressed.empty()) {
            SyncMLLog::instance().error("cannot compress a message of %zu bytes", message.size());
            return ERR_HTTP_DEFLATE;
        }
        request.setValue("gzip", "Content-Encoding");
        request.setHTTPBody(std::move(compressed));
    } else {
        request.setHTTPBody(message);
    }

    int status = 0;
    bool gzipped = false;
    std::string body;
    HttpTransfer::Sink sink;
    sink.response = [&](const NSHTTPURLResponse& response) {
        status = response.statusCode();
        auto encoding = response.valueForHTTPHeaderField("Content-Encoding");
        // The reply's own header decides, not m_compression, so a gzip reply is inflated even when
        // identity was asked for. Without the header the body is taken as it came.
        gzipped = encoding && strcasecmp(encoding->c_str(), "gzip") == 0;
    };
    sink.data = [&](const char* data, std::size_t size) { body.append(data, size); };
    // The same limit applies twice: here to the bytes received, and below to their inflated size,
    // because a small gzip body can expand enormously.
    sink.maxBodyBytes = m_maxReplyBytes;
    if (auto failure = HttpTransfer::perform(request, sink, cancelled, &m_connection)) {
        SyncMLLog::instance().error("sending the message failed: %s (%s)", failure->localizedDescription().c_str(),
            failure->localizedFailureReason().c_str());
        return codeForFailure(*failure);
    }
    if (status != 200) {
        SyncMLLog::instance().error("the server answered HTTP %d", status);
        // Servers that cannot read a compressed body fail on the very first
        // message; said plainly, the remedy is found without a packet trace.
        if (m_compression && !m_answered)
            SyncMLLog::instance().error("the server answered a compressed message with HTTP %d before any SyncML "
                                        "reply: it may not accept compressed messages; turn compression off "
                                        "(enableCompression) in the account's configuration for this server",
                status);
        return codeForStatus(status);
    }
    // Set by the first HTTP 200, even if its body then fails to inflate; from then on the hint
    // about compression is no longer logged.
    m_answered = true;
    if (gzipped) {
        bool tooLarge = false;
        auto plain = gzipDecompress(body, m_maxReplyBytes, &tooLarge);
        // Tested before the missing result, so that an oversized reply is reported as a server
        // error and not as damaged gzip data.
        if (tooLarge) {
            SyncMLLog::instance().error("the server's reply inflates to more than %zu bytes; refused",
                m_maxReplyBytes);
            return ERR_SERVER_ERROR;
        }
        if (!plain) {
            SyncMLLog::instance().error("cannot decompress the server's reply of %zu bytes", body.size());
            return ERR_HTTP_INFLATE;
        }
        reply.assign(plain->begin(), plain->end());
    } else {
        reply = std::move(body);
    }
    return 0;
}

}
