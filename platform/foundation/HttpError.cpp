/*
 * Holds the error value's constructor and sorts failures, by domain and then by code, into those
 * with a message for people and those without.
 */
#include "platform/foundation/HttpError.h"

#include <utility>

namespace daymark {

NSError::NSError(std::string domain, int code, std::string localizedDescription, std::string localizedFailureReason)
    : m_domain(std::move(domain))
    , m_code(code)
    , m_description(std::move(localizedDescription))
    , m_failureReason(std::move(localizedFailureReason))
{
}

const char* transportFailureKey(const NSError& error)
{
    if (error.domain() != NSURLErrorDomain)
        return nullptr;
    switch (error.code()) {
    case NSURLErrorCancelled:
    // The server did answer, with something that cannot be read.
    case NSURLErrorBadServerResponse:
    case NSURLErrorCannotDecodeContentData:
    case NSURLErrorDataLengthExceedsMaximum:
    case NSURLErrorHTTPTooManyRedirects:
        return nullptr;
    case NSURLErrorTimedOut:
        return "Server did not answer";
    // Codes without a case end here, NSURLErrorUnknown and NSURLErrorBadURL included, so a newly
    // added code is reported this way until it gets its own case.
    default:
        return "Can not connect to server";
    }
}

}
