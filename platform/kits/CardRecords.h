#pragma once

// Address-book cards read into people: the part of the address book that
// the reader of outside files runs (ReaderProcess.h) as well as the
// program, kept apart so that the reader links only what it runs.

#include "platform/kits/AddressBook.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/kits/VCardReader.h"

#include <memory>
#include <string_view>

namespace daymark {

// What the reader hands back of a card file, each record begun by its
// kind: a person, or why the file was not read.
inline constexpr std::string_view kPersonTag = "P";
inline constexpr std::string_view kRefusalTag = "R";

// The person a card names (empty fields where it names nothing).
std::shared_ptr<ABPerson> personFromCard(const VCard& card);

// The reader's core for card files.
void readCardRecords(std::string text, const ReaderEmit& emit);

}
