// "daymark:" links opened from outside: a push's payload rides in one.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/RunLoop.h"
#include "platform/kits/Push.h"

DAYMARK_FUZZ_TARGET(daymark_link)
{
    using namespace daymark;
    std::string link = "daymark://push?payload=" + std::string(fuzz::textOf(data, size));
    (void)PushKit::shared().handleOpenURL(link);
    (void)PushKit::shared().handleOpenURL(fuzz::textOf(data, size));
    // Deliveries go to the main queue; run them, so none pile up.
    RunLoop::main().runUntilIdle();
}
