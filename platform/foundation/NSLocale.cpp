/*
 * Builds a locale value from the current world's identifier per call.
 */
#include "platform/foundation/NSLocale.h"

#include "platform/foundation/World.h"

namespace daymark {

NSLocale NSLocale::currentLocale()
{
    return NSLocale(World::current().locale());
}

}
