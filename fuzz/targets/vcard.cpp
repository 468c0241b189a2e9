// vCards from the address book's files.
#include "fuzz/FuzzTarget.h"
#include "platform/kits/VCardReader.h"

DAYMARK_FUZZ_TARGET(vcard)
{
    using namespace daymark;
    for (const VCard& card : readVCards(fuzz::textOf(data, size))) {
        for (const VCardProperty& property : card) {
            (void)property.hasType("home");
            (void)property.parameter("TYPE");
            fuzz::fuzzCheck(property.value.size() <= size, "a value is no longer than the text");
        }
    }
}
