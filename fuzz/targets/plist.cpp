// Property lists: the plug-in registry's and the settings' files.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/PropertyList.h"

DAYMARK_FUZZ_TARGET(plist)
{
    using namespace daymark;
    std::optional<Value> value = propertyListFromXml(fuzz::textOf(data, size));
    if (!value)
        return;
    std::optional<std::string> written = propertyListXml(*value);
    if (!written)
        return; // a value with no property-list form (a non-finite real)
    std::optional<Value> again = propertyListFromXml(*written);
    fuzz::fuzzCheck(again.has_value(), "a written property list reads back");
    if (again)
        fuzz::fuzzCheck(propertyListXml(*again) == written, "a property list read back writes the same text");
}
