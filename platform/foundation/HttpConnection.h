#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/Value.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace daymark {

class NSURLConnection;

// The callbacks of an asynchronous connection, each run on the main run
// loop, in this order: the response once, the body in pieces, then either
// the end or the failure (which may also come before any response).
class NSURLConnectionDelegate {
public:
    virtual ~NSURLConnectionDelegate() = default;
    virtual void connection(NSURLConnection&, const NSHTTPURLResponse& /*didReceiveResponse*/) { }
    virtual void connection(NSURLConnection&, const Bytes& /*didReceiveData*/) { }
    virtual void connectionDidFinishLoading(NSURLConnection&) { }
    virtual void connection(NSURLConnection&, const NSError& /*didFailWithError*/) { }
};

class NSURLConnection : public std::enable_shared_from_this<NSURLConnection> {
public:
    // Blocks the caller until the exchange is over. Returns the body (also
    // for an HTTP error status, which is no transport failure) and the
    // response, or std::nullopt and the error when no complete reply came.
    static std::optional<Bytes> sendSynchronousRequest(const NSURLRequest& request,
        std::optional<NSHTTPURLResponse>* returningResponse, std::optional<NSError>* error);

    // Starts loading at once on a worker thread. The connection keeps
    // itself, and a delegate handed over as shared, alive until it has
    // finished, failed or been cancelled. A plain pointer delegate is not
    // kept: its owner cancels the connection before the delegate goes.
    static std::shared_ptr<NSURLConnection> initWithRequest(
        const NSURLRequest& request, std::shared_ptr<NSURLConnectionDelegate> delegate);
    static std::shared_ptr<NSURLConnection> initWithRequest(
        const NSURLRequest& request, NSURLConnectionDelegate* delegate);
    // A connection that sends nothing: on the next turn of the main loop it
    // reports the error to the delegate (unless cancelled first), for a
    // request that its maker refused to send.
    static std::shared_ptr<NSURLConnection> initWithFailure(
        const NSURLRequest& request, NSURLConnectionDelegate* delegate, NSError error);

    // No callback runs after cancel; the transfer stops soon after.
    void cancel();

    const NSURLRequest& originalRequest() const { return m_request; }

    // Only through initWithRequest.
    struct Private;
    NSURLConnection(const Private&, NSURLRequest request);

private:
    void start();
    // On the main loop: hands one event to the delegate unless the
    // connection was cancelled or has ended.
    template<class Event>
    void deliver(Event event, bool last);

    NSURLRequest m_request;
    std::atomic<bool> m_cancelled { false };
    std::mutex m_delegateMutex;
    std::shared_ptr<NSURLConnectionDelegate> m_retainedDelegate;
    NSURLConnectionDelegate* m_delegate { nullptr };
    bool m_ended { false };
};

}
