// vCards from the address book's files.
#include "fuzz/FuzzTarget.h"
#include "platform/kits/VCardReader.h"

DAYMARK_FUZZ_TARGET(vcard)
{
    using namespace daymark;
    for (const VCard& card : readVCards(fuzz::textOf(data, size), nullptr, VCardsKept::NamingSomebody)) {
        for (const VCardProperty& property : card) {
            (void)property.hasType("home");
            (void)property.parameter("TYPE");
            // A byte of a legacy character set becomes up to four of UTF-8.
            fuzz::fuzzCheck(property.value.size() <= 4 * size, "a value is at most four times as long as the text");
        }
    }
}
