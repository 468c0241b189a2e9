#include "platform/foundation/HttpTransfer.h"

#include "platform/foundation/HttpLimits.h"
#include "platform/foundation/HttpResponse.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>

namespace daymark {

namespace {

using SteadyClock = std::chrono::steady_clock;

// How often the transfer loop looks at cancellation and the idle time-out.
constexpr int kPollMilliseconds = 20;

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NSError transportError(int code, std::string description, std::string reason = {})
{
    return NSError(NSURLErrorDomain, code, std::move(description), std::move(reason));
}

NSError errorForCurl(CURLcode result, const char* detail)
{
    std::string reason = detail && *detail ? detail : curl_easy_strerror(result);
    switch (result) {
    case CURLE_URL_MALFORMAT:
        return transportError(NSURLErrorBadURL, "bad URL", reason);
    case CURLE_UNSUPPORTED_PROTOCOL:
        return transportError(NSURLErrorUnsupportedURL, "unsupported URL", reason);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.", reason);
    case CURLE_COULDNT_CONNECT:
        return transportError(NSURLErrorCannotConnectToHost, "Could not connect to the server.", reason);
    case CURLE_OPERATION_TIMEDOUT:
        return transportError(NSURLErrorTimedOut, "The request timed out.", reason);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return transportError(NSURLErrorNetworkConnectionLost, "The network connection was lost.", reason);
    case CURLE_TOO_MANY_REDIRECTS:
        return transportError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", reason);
    case CURLE_BAD_CONTENT_ENCODING:
        return transportError(NSURLErrorCannotDecodeContentData, "cannot decode raw data", reason);
    case CURLE_WEIRD_SERVER_REPLY:
        return transportError(NSURLErrorBadServerResponse, "bad server response", reason);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return transportError(NSURLErrorSecureConnectionFailed,
            "An SSL error has occurred and a secure connection to the server cannot be made.", reason);
    default:
        return transportError(NSURLErrorUnknown, "unknown error", reason);
    }
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlMultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State shared with libcurl's callbacks for one exchange.
struct Exchange {
    Exchange(const NSURLRequest& request, const HttpTransfer::Sink& sink)
        : request(request)
        , sink(sink)
    {
    }

    const NSURLRequest& request;
    const HttpTransfer::Sink& sink;
    CURL* easy { nullptr };
    bool decodesBody { false };
    HTTPHeaderFields headers;
    bool responseSent { false };
    SteadyClock::time_point lastActivity { SteadyClock::now() };
    std::size_t maxBodyBytes { 0 };
    std::size_t bodyBytes { 0 };
    bool tooLarge { false };
    curl_off_t lastProgress { 0 };

    void sendResponse()
    {
        if (responseSent)
            return;
        responseSent = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        char* effective = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
        std::optional<NSURL> url = effective ? NSURL::URLWithString(effective) : std::nullopt;
        bool decoded = false;
        for (const auto& [name, value] : headers) {
            if (strcasecmp(name.c_str(), "Content-Encoding") == 0 && strcasecmp(value.c_str(), "identity") != 0)
                decoded = decodesBody;
        }
        NSHTTPURLResponse response(url ? *url : *request.URL(), static_cast<int>(code), headers, decoded);
        if (sink.response)
            sink.response(response);
    }
};

size_t onHeader(char* buffer, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.lastActivity = SteadyClock::now();
    addHTTPHeaderLine(exchange.headers, std::string_view(buffer, size * count));
    return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    exchange.lastActivity = SteadyClock::now();
    exchange.sendResponse();
    if (size * count > exchange.maxBodyBytes - exchange.bodyBytes) {
        // Returning less than was handed in stops the transfer.
        exchange.tooLarge = true;
        return 0;
    }
    exchange.bodyBytes += size * count;
    if (exchange.sink.data && size * count > 0)
        exchange.sink.data(buffer, size * count);
    return size * count;
}

int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& exchange = *static_cast<Exchange*>(user);
    if (downloaded + uploaded != exchange.lastProgress) {
        exchange.lastProgress = downloaded + uploaded;
        exchange.lastActivity = SteadyClock::now();
    }
    return 0;
}

std::string requestTarget(const NSURL& url)
{
    const std::string& text = url.absoluteString();
    return text.substr(0, text.find('#'));
}

std::unique_ptr<curl_slist, CurlListDeleter> headerList(const NSURLRequest& request, bool hasBody)
{
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        list = curl_slist_append(list, line.c_str());
    }
    // libcurl would otherwise invent a form content type for every body (an
    // empty one too) and wait for "100 Continue" before large ones; send
    // only what was set.
    if (hasBody && !request.valueForHTTPHeaderField("Content-Type"))
        list = curl_slist_append(list, "Content-Type:");
    list = curl_slist_append(list, "Expect:");
    return std::unique_ptr<curl_slist, CurlListDeleter>(list);
}

void setMethodAndBody(CURL* easy, const NSURLRequest& request)
{
    const std::string& method = request.HTTPMethod();
    const Bytes& body = request.HTTPBody();
    if (method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (method != "POST")
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
}

}

struct HttpTransfer::Connection::Handles {
    std::unique_ptr<CURL, CurlEasyDeleter> easy;
    // Keeps the connections of its transfers for the next one.
    std::unique_ptr<CURLM, CurlMultiDeleter> multi;
};

HttpTransfer::Connection::Connection() = default;

HttpTransfer::Connection::~Connection()
{
    // The transfer handle goes before the pool that holds its connection.
    if (m_handles)
        m_handles->easy.reset();
}

bool HttpTransfer::isReservedInvalidName(std::string_view host)
{
    if (!host.empty() && host.back() == '.')
        host.remove_suffix(1);
    constexpr std::string_view kDomain = "invalid";
    if (host.size() < kDomain.size())
        return false;
    const std::string_view last = host.substr(host.size() - kDomain.size());
    if (strncasecmp(last.data(), kDomain.data(), kDomain.size()) != 0)
        return false;
    return host.size() == kDomain.size() || host[host.size() - kDomain.size() - 1] == '.';
}

std::optional<NSError> HttpTransfer::perform(
    const NSURLRequest& request, const Sink& sink, const std::atomic<bool>* cancelled, Connection* connection)
{
    if (!request.URL())
        return transportError(NSURLErrorBadURL, "bad URL");
    const NSURL& url = *request.URL();
    if (url.scheme() != "http" && url.scheme() != "https")
        return transportError(NSURLErrorUnsupportedURL, "unsupported URL", url.scheme());
    if (url.host().empty())
        return transportError(NSURLErrorBadURL, "bad URL");
    // A name under the reserved "invalid" domain (the package's placeholder
    // hosts) exists nowhere: it fails as an unknown host at once, without
    // asking the resolver.
    if (isReservedInvalidName(url.host()))
        return transportError(NSURLErrorCannotFindHost, "A server with the specified hostname could not be found.",
            "reserved name " + url.host());

    // Only here: a request refused above never loads libcurl.
    initialiseCurlOnce();
    std::unique_ptr<CURL, CurlEasyDeleter> ownEasy;
    std::unique_ptr<CURLM, CurlMultiDeleter> ownMulti;
    CURL* handle = nullptr;
    CURLM* multi = nullptr;
    if (connection) {
        if (!connection->m_handles) {
            auto handles = std::make_unique<Connection::Handles>();
            handles->easy.reset(curl_easy_init());
            handles->multi.reset(curl_multi_init());
            if (handles->easy && handles->multi)
                connection->m_handles = std::move(handles);
        }
        if (connection->m_handles) {
            handle = connection->m_handles->easy.get();
            multi = connection->m_handles->multi.get();
        }
    } else {
        ownEasy.reset(curl_easy_init());
        ownMulti.reset(curl_multi_init());
        handle = ownEasy.get();
        multi = ownMulti.get();
    }
    if (!handle || !multi)
        return transportError(NSURLErrorUnknown, "unknown error", "libcurl could not start a transfer");

    double timeout = httpTimeoutFor(
        request.timeoutInterval() > 0 ? request.timeoutInterval() : NSURLRequest::defaultTimeoutInterval);
    auto idleLimit = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(timeout));
    Exchange exchange(request, sink);
    exchange.easy = handle;
    exchange.decodesBody = !request.valueForHTTPHeaderField("Accept-Encoding");
    exchange.maxBodyBytes = sink.maxBodyBytes > 0 ? sink.maxBodyBytes : httpMaxBodyBytes();
    bool secure = url.scheme() == "https";
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string target = requestTarget(url);
    // Every other method goes out as libcurl's POST, even with an empty body.
    bool hasBody = request.HTTPMethod() != "GET" && request.HTTPMethod() != "HEAD";
    auto headers = headerList(request, hasBody);

    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Once secure, always secure: a redirect to plain http is refused.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    std::string caFile = httpCaFile();
    if (!caFile.empty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    // A declared length beyond the limit is refused before the body comes.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(exchange.maxBodyBytes));
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout * 1000));
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (exchange.decodesBody)
        curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    setMethodAndBody(handle, request);

    curl_multi_add_handle(multi, handle);
    std::optional<NSError> failure;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            failure = transportError(NSURLErrorUnknown, "unknown error", "libcurl's transfer loop failed");
            break;
        }
        if (!running)
            break;
        if (cancelled && cancelled->load()) {
            failure = transportError(NSURLErrorCancelled, "cancelled");
            break;
        }
        if (SteadyClock::now() - exchange.lastActivity > idleLimit) {
            failure = transportError(NSURLErrorTimedOut, "The request timed out.");
            break;
        }
        curl_multi_poll(multi, nullptr, 0, kPollMilliseconds, nullptr);
    }
    if (!failure) {
        int queued = 0;
        CURLcode result = CURLE_OK;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        if (exchange.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
            failure = transportError(NSURLErrorDataLengthExceedsMaximum, "resource exceeds maximum size",
                "the reply is larger than " + std::to_string(exchange.maxBodyBytes) + " bytes");
        else if (secure && result == CURLE_UNSUPPORTED_PROTOCOL)
            failure = transportError(NSURLErrorSecureConnectionFailed, "a redirect from https to http was refused",
                errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        else if (result != CURLE_OK)
            failure = errorForCurl(result, errorBuffer);
        else
            exchange.sendResponse();
    }
    curl_multi_remove_handle(multi, handle);
    // A kept handle forgets this exchange's buffers and callbacks, which go
    // now; its connection stays with the multi handle for the next one.
    if (connection)
        curl_easy_reset(handle);
    return failure;
}

}
