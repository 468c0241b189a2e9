/*
 * Turns the vCard files of a home folder into people and answers the address-book calls from them.
 * The files are parsed in a separate reader run, which hands back flat records that are checked
 * here and rebuilt as ABPerson objects. A book takes its people once, when created, and later
 * calls work on that book without going back to the files. User defaults hold the access setting
 * and a mark for each file the reader could not finish, which keeps it from being tried again
 * while unchanged.
 */
#include "platform/kits/AddressBook.h"
#include "platform/kits/CardRecords.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/ReaderProcess.h"
#include "platform/kits/VCardReader.h"

#include <cctype>
#include <cstdio>

namespace daymark {

namespace {

// Callers test the result for null: the count then becomes 0 and the copy calls give a missing
// value.
std::shared_ptr<ABMultiValue> multiValueOf(const Value& value)
{
    return value.object<ABMultiValue>();
}

Value textValue(const std::string& text)
{
    return text.empty() ? Value() : Value(text);
}

}

ContactsSource::ContactsSource(World& world)
    : m_folder(stringByAppendingPathComponent(world.home(), folderName))
{
}

namespace {

// Rebuilds one person from the reader's flat record, or gives null when the tag or the field
// layout does not fit. The fields are read by position, so their order here must match the order
// in which the reader writes them.
std::shared_ptr<ABPerson> personOfRecord(std::string_view record)
{
    if (!record.starts_with(kPersonTag))
        return nullptr;
    record.remove_prefix(kPersonTag.size());
    std::vector<std::string_view> fields;
    std::string_view field;
    while (takeRecord(record, field))
        fields.push_back(field);
    // Bytes left over once takeRecord yields no more fields mean a malformed record, so no
    // half-filled person comes of it.
    if (!record.empty())
        return nullptr;
    // Nine fields make a person without phones: six texts, the birthday, the phone count and the
    // picture.
    if (fields.size() < 9)
        return nullptr;
    auto person = std::make_shared<ABPerson>();
    std::size_t at = 0;
    for (std::string* field : { &person->firstName, &person->lastName, &person->middleName, &person->nickname,
             &person->organization, &person->note })
        *field = std::string(fields[at++]);
    // The birthday travels as seconds since 1970; an empty field leaves it unset, which differs
    // from "0", the first day of 1970.
    if (!fields[at].empty())
        person->birthday = NSDate::dateWithTimeIntervalSince1970(std::strtod(std::string(fields[at]).c_str(), nullptr));
    ++at;
    const std::size_t phones = std::size_t(std::strtoull(std::string(fields[at++]).c_str(), nullptr, 10));
    if (fields.size() != at + 2 * phones + 1)
        return nullptr;
    // Each phone takes two fields, label then number, so with two phones they fill fields 8 to 11
    // and the picture is field 12.
    for (std::size_t i = 0; i < phones; ++i, at += 2)
        person->phones.entries.emplace_back(std::string(fields[at]), std::string(fields[at + 1]));
    person->imageData.assign(fields[at].begin(), fields[at].end());
    return person;
}

// One defaults key for each file name; the value stored under it is the file's identity when
// reading failed.
std::string unreadableCardsKey(const std::string& name)
{
    return "unreadable_contacts_file:" + name;
}

}

std::vector<std::shared_ptr<ABPerson>> ContactsSource::people() const
{
    std::vector<std::shared_ptr<ABPerson>> result;
    auto& defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& file : openFolderFiles(m_folder, "vcf")) {
        // Each file is read apart (ReaderProcess.h), by the reader through
        // its descriptor: nothing of it is read here. One that the reader
        // could not read within its bounds (or larger than it may read)
        // gives nobody and is not read again until it changes.
        const std::string& identity = file.identity;
        auto mark = defaults.stringForKey(unreadableCardsKey(file.name));
        // The mark counts only while the identity still matches, so a changed file gets a fresh
        // attempt even though its old mark is still stored.
        if (mark && *mark == identity) {
            NSLog("address book: %s was not read within its bounds before; it is left out until it changes",
                file.name.c_str());
            continue;
        }
        auto run = readApart("vcard", ReaderInput::file(file.fd), defaultReaderBounds());
        if (run.outcome == ReaderOutcome::TimedOut || run.outcome == ReaderOutcome::TooLarge
            || run.outcome == ReaderOutcome::Crashed) {
            // Left out whole, now as at every later start, rather than
            // with the people it happened to read first.
            NSLog("address book: %s was not read within its bounds; it is left out until it changes",
                file.name.c_str());
            // Storing the identity rather than a plain flag is what lets a later change to the
            // file lift the mark; a second failure overwrites the older identity.
            defaults.setObject(Value(identity), unreadableCardsKey(file.name));
            continue;
        }
        // Any other failure skips the file for this call only: no mark is set, so the next call
        // tries it again.
        if (run.outcome != ReaderOutcome::Done)
            continue;
        // The file has now been read, so a mark left by its earlier contents is dropped.
        if (mark)
            defaults.removeObjectForKey(unreadableCardsKey(file.name));
        // A refusal record is only logged, and a record that personOfRecord turns down is skipped;
        // the file's other people are still added.
        for (const auto& record : run.records) {
            if (record.starts_with(kRefusalTag))
                NSLog("contacts: %s is not read: %s", file.name.c_str(), record.c_str() + kRefusalTag.size());
            else if (auto person = personOfRecord(record))
                result.push_back(std::move(person));
        }
    }
    return result;
}

// Parses the text directly, without the separate reader, and uses only the first card; null when
// the text holds none.
std::shared_ptr<ABPerson> ContactsSource::personFromVCardText(std::string_view text)
{
    auto cards = readVCards(text);
    return cards.empty() ? nullptr : personFromCard(cards.front());
}

// Gives only Authorized or Denied: an unset setting counts as granted, so the undetermined state
// never reaches callers.
ABAuthorizationStatus ABAddressBookGetAuthorizationStatus()
{
    Value setting = NSUserDefaults::standardUserDefaults().objectForKey(ContactsSource::accessKey);
    if (setting.isNil())
        return kABAuthorizationStatusAuthorized;
    return setting.boolValue() ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
}

// The source is asked only when access is granted, and it is asked anew for each book. Callers get
// a book in both cases, so denied access looks the same as having no contacts.
ABAddressBookRef ABAddressBookCreate()
{
    auto book = std::make_shared<ABAddressBook>();
    if (ABAddressBookGetAuthorizationStatus() == kABAuthorizationStatusAuthorized)
        book->people = World::current().service<ContactsSource>().people();
    return book;
}

// The completion has already run when this returns, and an empty one is skipped. Nobody is
// prompted and the setting stays as it was.
void ABAddressBookRequestAccessWithCompletion(const ABAddressBookRef&, const std::function<void(bool)>& completion)
{
    if (completion)
        completion(ABAddressBookGetAuthorizationStatus() == kABAuthorizationStatusAuthorized);
}

std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& book)
{
    return book ? book->people : std::vector<ABRecordRef>();
}

long ABAddressBookGetPersonCount(const ABAddressBookRef& book)
{
    return book ? static_cast<long>(book->people.size()) : 0;
}

Value ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property)
{
    if (!person)
        return {};
    switch (property) {
    case kABPersonFirstNameProperty:
        return textValue(person->firstName);
    case kABPersonLastNameProperty:
        return textValue(person->lastName);
    case kABPersonMiddleNameProperty:
        return textValue(person->middleName);
    case kABPersonNicknameProperty:
        return textValue(person->nickname);
    case kABPersonOrganizationProperty:
        return textValue(person->organization);
    case kABPersonNoteProperty:
        return textValue(person->note);
    case kABPersonBirthdayProperty:
        return person->birthday ? Value(*person->birthday) : Value();
    case kABPersonPhoneProperty:
        // The value holds its own copy of the list, so it stays as it is when the person's phones
        // change later.
        return person->phones.entries.empty() ? Value() : Value::object(std::make_shared<ABMultiValue>(person->phones));
    }
    // Reached only by a value outside the enumeration, since each listed property returns above.
    return {};
}

long ABMultiValueGetCount(const Value& multiValue)
{
    auto values = multiValueOf(multiValue);
    return values ? static_cast<long>(values->entries.size()) : 0;
}

Value ABMultiValueCopyValueAtIndex(const Value& multiValue, long index)
{
    auto values = multiValueOf(multiValue);
    // The index is signed, so a negative one is turned away before it can be used as a position;
    // with two entries only 0 and 1 pass.
    if (!values || index < 0 || index >= static_cast<long>(values->entries.size()))
        return {};
    return Value(values->entries[index].second);
}

Value ABMultiValueCopyLabelAtIndex(const Value& multiValue, long index)
{
    auto values = multiValueOf(multiValue);
    if (!values || index < 0 || index >= static_cast<long>(values->entries.size()))
        return {};
    return Value(values->entries[index].first);
}

bool ABPersonHasImageData(const ABRecordRef& person)
{
    return person && !person->imageData.empty();
}

Bytes ABPersonCopyImageData(const ABRecordRef& person)
{
    return person ? person->imageData : Bytes();
}

}
