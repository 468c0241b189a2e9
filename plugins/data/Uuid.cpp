/*
 * Passes the request to the platform's generator and returns its text unchanged.
 */
#include "plugins/data/Uuid.h"

#include "platform/foundation/UUID.h"

namespace daymark {

std::string Uuid::uuid()
{
    return createUUIDString();
}

}
