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

}
