// vCards from the address book's files, read by the reader's core in this
// process as the reader program runs it (people handed back as records,
// then taken apart as the program takes them): libFuzzer sees only the
// coverage of its own process, and its time-out and memory limit stand for
// the reader's bounds.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/World.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/kits/VCardReader.h"

DAYMARK_FUZZ_TARGET(vcard)
{
    using namespace daymark;
    setReadersInProcess(true);
    for (const VCard& card : readVCards(fuzz::textOf(data, size), nullptr, VCardsKept::NamingSomebody)) {
        for (const VCardProperty& property : card) {
            (void)property.hasType("home");
            (void)property.parameter("TYPE");
            // A byte of a legacy character set becomes up to four of UTF-8.
            fuzz::fuzzCheck(property.value.size() <= 4 * size, "a value is at most four times as long as the text");
        }
    }
    const std::string folder = World::current().service<ContactsSource>().folder();
    NSFileManager().createDirectoryAtPath(folder, true);
    if (!writeToFile(fuzz::textOf(data, size), folder + "/fuzz.vcf", false))
        return;
    // The people as the program takes them from the reader's records.
    (void)World::current().service<ContactsSource>().people();
}
