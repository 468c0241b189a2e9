/*
 * Reads the system clock as fractional seconds since 1970.
 */
#include "platform/foundation/Clock.h"

#include <chrono>

namespace daymark {

double RealClock::now() const
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}
