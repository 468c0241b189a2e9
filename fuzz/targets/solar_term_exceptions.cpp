// The web server's list of corrected solar-term days, as downloaded and as
// read back from its cache file.
#include "fuzz/FuzzTarget.h"
#include "Library/CalendarLib/SolarTermExceptionUpdater.h"
#include "platform/foundation/Value.h"

DAYMARK_FUZZ_TARGET(solar_term_exceptions)
{
    using namespace daymark;
    std::optional<Value> list = SolarTermExceptionUpdater::readExceptionList(fuzz::textOf(data, size));
    if (!list)
        return;
    // The list is kept as its JSON text: read back, it is the same list.
    std::string written = list->toJson();
    std::optional<Value> again = SolarTermExceptionUpdater::readExceptionList(written);
    fuzz::fuzzCheck(again.has_value(), "a kept list reads back");
    if (again)
        fuzz::fuzzCheck(*again == *list, "a kept list reads back the same");
}
