/*
 * Runs an HTTP exchange either on the caller's thread or on a worker thread whose results reach a
 * delegate on the main run loop. The worker doesn't call the delegate itself: it wraps the
 * response, each piece of body and the outcome in closures, which the main loop passes through
 * deliver(). Cancelling sets an atomic flag that the transfer is given, and clears the delegate
 * under a mutex, so events still queued are dropped. Connections are started after make_shared
 * returns, because start() relies on shared_from_this().
 */
#include "platform/foundation/HttpConnection.h"

#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ThreadList.h"
#include "platform/foundation/World.h"

namespace daymark {

namespace {

// The worker threads of asynchronous connections. At the world's shutdown
// every running transfer is cancelled and its thread joined, so none
// outlives the world and none holds the shutdown up for its time-out.
class ConnectionThreads {
public:
    explicit ConnectionThreads(World& world)
    {
        world.addShutdownHook([this] { cancelAndJoinAll(); });
    }
    ~ConnectionThreads() { cancelAndJoinAll(); }

    void start(std::shared_ptr<NSURLConnection> connection, std::function<void()> body)
    {
        m_threads.start(std::move(body), connection);
    }

private:
    void cancelAndJoinAll()
    {
        // The tags are weak, so the list doesn't own a connection through them; one that is
        // already gone has nothing left to cancel.
        m_threads.joinAll([](const std::weak_ptr<NSURLConnection>& tag) {
            if (auto connection = tag.lock())
                connection->cancel();
        });
    }

    ThreadList<std::weak_ptr<NSURLConnection>> m_threads;
};

}

// Defined only in this source file: make_shared needs a public constructor, and this argument
// keeps other files from calling it.
struct NSURLConnection::Private { };

std::optional<Bytes> NSURLConnection::sendSynchronousRequest(const NSURLRequest& request,
    std::optional<NSHTTPURLResponse>* returningResponse, std::optional<NSError>* error)
{
    Bytes body;
    std::optional<NSHTTPURLResponse> response;
    HttpTransfer::Sink sink;
    sink.response = [&](const NSHTTPURLResponse& received) { response = received; };
    sink.data = [&](const char* data, std::size_t size) { body.insert(body.end(), data, data + size); };
    std::optional<NSError> failure = HttpTransfer::perform(request, sink);
    // A failure after the headers, such as a connection lost halfway through the body, discards
    // the response as well as the partial body.
    if (returningResponse)
        *returningResponse = failure ? std::nullopt : response;
    if (error)
        *error = failure;
    if (failure)
        return std::nullopt;
    return body;
}

NSURLConnection::NSURLConnection(const Private&, NSURLRequest request)
    : m_request(std::move(request))
{
}

std::shared_ptr<NSURLConnection> NSURLConnection::initWithRequest(
    const NSURLRequest& request, std::shared_ptr<NSURLConnectionDelegate> delegate)
{
    auto connection = std::make_shared<NSURLConnection>(Private {}, request);
    connection->m_delegate = delegate.get();
    connection->m_retainedDelegate = std::move(delegate);
    connection->start();
    return connection;
}

std::shared_ptr<NSURLConnection> NSURLConnection::initWithRequest(
    const NSURLRequest& request, NSURLConnectionDelegate* delegate)
{
    auto connection = std::make_shared<NSURLConnection>(Private {}, request);
    connection->m_delegate = delegate;
    connection->start();
    return connection;
}

std::shared_ptr<NSURLConnection> NSURLConnection::initWithFailure(
    const NSURLRequest& request, NSURLConnectionDelegate* delegate, NSError error)
{
    auto connection = std::make_shared<NSURLConnection>(Private {}, request);
    connection->m_delegate = delegate;
    // Posted rather than called, so that a caller on the main loop has the returned pointer before
    // its delegate hears of the error. The closure owns the connection until then.
    RunLoop::main().post([connection, error = std::move(error)] {
        connection->deliver([&](NSURLConnectionDelegate& to) { to.connection(*connection, error); }, true);
    });
    return connection;
}

void NSURLConnection::cancel()
{
    m_cancelled.store(true);
    std::lock_guard lock(m_delegateMutex);
    m_delegate = nullptr;
    m_retainedDelegate.reset();
}

// Chooses the delegate under the mutex but calls it after unlocking, since a callback that calls
// cancel() would otherwise lock the same mutex twice.
template<class Event>
void NSURLConnection::deliver(Event event, bool last)
{
    std::shared_ptr<NSURLConnectionDelegate> keep;
    NSURLConnectionDelegate* delegate = nullptr;
    {
        std::lock_guard lock(m_delegateMutex);
        if (m_cancelled.load() || m_ended)
            return;
        m_ended = last;
        // The delegate may cancel, or drop its last owner, while it runs.
        keep = m_retainedDelegate;
        delegate = m_delegate;
        // Letting go after the last event breaks the cycle of a shared delegate that owns its
        // connection; the local copy keeps that delegate alive through the call.
        if (last) {
            m_delegate = nullptr;
            m_retainedDelegate.reset();
        }
    }
    if (delegate)
        event(*delegate);
}

void NSURLConnection::start()
{
    std::shared_ptr<RunLoop> mainLoop = RunLoop::main().shared_from_this();
    auto self = shared_from_this();
    auto post = [mainLoop, self](auto event, bool last) {
        mainLoop->post([self, event = std::move(event), last] { self->deliver(event, last); });
    };
    World::current().service<ConnectionThreads>().start(self, [self, post] {
        HttpTransfer::Sink sink;
        sink.response = [&](const NSHTTPURLResponse& response) {
            post([self, response](NSURLConnectionDelegate& delegate) { delegate.connection(*self, response); }, false);
        };
        sink.data = [&](const char* data, std::size_t size) {
            // The bytes are copied because the event runs later, when the transfer may have reused
            // its buffer.
            post([self, piece = Bytes(data, data + size)](
                     NSURLConnectionDelegate& delegate) { delegate.connection(*self, piece); },
                false);
        };
        std::optional<NSError> failure = HttpTransfer::perform(self->m_request, sink, &self->m_cancelled);
        // A cancelled transfer ends without an event. If it failed for another reason just as it
        // was cancelled, the error is posted and deliver() drops it.
        if (failure && failure->code() == NSURLErrorCancelled && self->m_cancelled.load())
            return;
        if (failure)
            post([self, error = *failure](NSURLConnectionDelegate& delegate) { delegate.connection(*self, error); }, true);
        else
            post([self](NSURLConnectionDelegate& delegate) { delegate.connectionDidFinishLoading(*self); }, true);
    });
}

}
