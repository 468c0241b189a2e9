#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace daymark {

// One HTTP exchange over libcurl on the calling thread; the engine under
// both the synchronous and the asynchronous connection. The response is
// reported once, before the first piece of the body; pieces follow in
// order. Returns the failure, or std::nullopt when the exchange completed
// (whatever its status code). Redirects are followed, but never from
// https to plain http: the request's credentials would go out in clear.
class HttpTransfer {
public:
    struct Sink {
        std::function<void(const NSHTTPURLResponse&)> response;
        std::function<void(const char* data, std::size_t size)> data;
        // The most body bytes taken (after decoding); 0: httpMaxBodyBytes.
        // A larger reply fails with NSURLErrorDataLengthExceedsMaximum.
        std::size_t maxBodyBytes { 0 };
    };

    // The transfer stops with NSURLErrorCancelled soon after `cancelled`
    // becomes true, from any thread.
    static std::optional<NSError> perform(
        const NSURLRequest& request, const Sink& sink, const std::atomic<bool>* cancelled = nullptr);

    // Whether a host name lies in the reserved "invalid" domain ("invalid"
    // itself or a name ending in ".invalid", any case, a final dot allowed),
    // which no resolver answers.
    static bool isReservedInvalidName(std::string_view host);
};

}
