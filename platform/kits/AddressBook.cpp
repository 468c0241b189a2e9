#include "platform/kits/AddressBook.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/VCardReader.h"

#include <cctype>

namespace daymark {

namespace {

// Year-less birthdays ("--0412") take the year the platform uses for them.
constexpr int kUnknownBirthdayYear = 1604;

std::optional<NSDate> birthdayFrom(std::string text)
{
    text = text.substr(0, text.find('T'));
    bool noYear = hasPrefix(text, "--");
    std::string digits;
    for (char ch : text) {
        if (std::isdigit(static_cast<unsigned char>(ch)))
            digits += ch;
        else if (ch != '-')
            return std::nullopt;
    }
    if (noYear)
        digits = std::to_string(kUnknownBirthdayYear) + digits;
    if (digits.size() != 8)
        return std::nullopt;
    NSDateComponents c;
    c.year = intValue(digits.substr(0, 4));
    c.month = intValue(digits.substr(4, 2));
    c.day = intValue(digits.substr(6, 2));
    if (c.month < 1 || c.month > 12 || c.day < 1 || c.day > 31)
        return std::nullopt;
    return NSCalendar::currentCalendar().dateFromComponents(c);
}

std::string phoneLabel(const VCardProperty& tel, const VCard& card)
{
    if (!tel.group.empty()) {
        for (const auto& other : card) {
            if (other.group == tel.group && other.name == "X-ABLABEL" && !other.value.empty())
                return other.value;
        }
    }
    bool fax = tel.hasType("fax");
    if (tel.hasType("iphone"))
        return kABPersonPhoneIPhoneLabel;
    if (tel.hasType("cell"))
        return kABPersonPhoneMobileLabel;
    if (fax)
        return tel.hasType("home") ? kABPersonPhoneHomeFAXLabel : kABPersonPhoneWorkFAXLabel;
    if (tel.hasType("pager"))
        return kABPersonPhonePagerLabel;
    if (tel.hasType("main"))
        return kABPersonPhoneMainLabel;
    if (tel.hasType("home"))
        return kABHomeLabel;
    if (tel.hasType("work"))
        return kABWorkLabel;
    return kABOtherLabel;
}

Bytes photoFrom(const VCardProperty& photo)
{
    std::optional<std::string> decoded;
    std::string encoding = lowercaseString(photo.parameter("ENCODING"));
    // A data URI is read as one also where a 3.0 card names ENCODING=b
    // beside it (as some exporters write): base64 itself holds no ":".
    if (hasPrefix(photo.value, "data:")) {
        auto comma = photo.value.find(',');
        if (comma != std::string::npos && photo.value.substr(0, comma).find(";base64") != std::string::npos)
            decoded = base64Decode(photo.value.substr(comma + 1));
    } else if (encoding == "b" || encoding == "base64") {
        decoded = base64Decode(photo.value);
    }
    return decoded ? Bytes(decoded->begin(), decoded->end()) : Bytes();
}

std::shared_ptr<ABPerson> personFromCard(const VCard& card)
{
    auto person = std::make_shared<ABPerson>();
    std::string formatted;
    for (const auto& p : card) {
        if (p.name == "N") {
            auto part = [&p](std::size_t i) { return i < p.components.size() ? p.components[i] : std::string(); };
            person->lastName = part(0);
            person->firstName = part(1);
            person->middleName = part(2);
        } else if (p.name == "FN") {
            formatted = p.value;
        } else if (p.name == "NICKNAME") {
            person->nickname = p.value;
        } else if (p.name == "ORG") {
            person->organization = p.components.empty() ? std::string() : p.components[0];
        } else if (p.name == "NOTE") {
            person->note = p.value;
        } else if (p.name == "BDAY") {
            person->birthday = birthdayFrom(p.value);
        } else if (p.name == "TEL") {
            std::string number = hasPrefix(p.value, "tel:") ? p.value.substr(4) : p.value;
            if (!stringByTrimmingWhitespace(number).empty())
                person->phones.entries.emplace_back(phoneLabel(p, card), number);
        } else if (p.name == "PHOTO" && person->imageData.empty()) {
            person->imageData = photoFrom(p);
        }
    }
    // A card that names its person only by the formatted name.
    if (person->firstName.empty() && person->lastName.empty() && person->organization.empty())
        person->firstName = formatted;
    return person;
}

bool isSomebody(const ABPerson& person)
{
    for (const std::string* part :
        { &person.firstName, &person.lastName, &person.middleName, &person.nickname, &person.organization }) {
        if (!stringByTrimmingWhitespace(*part).empty())
            return true;
    }
    return !person.phones.entries.empty() || person.birthday.has_value();
}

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

std::vector<std::shared_ptr<ABPerson>> ContactsSource::people() const
{
    std::vector<std::shared_ptr<ABPerson>> result;
    for (const auto& file : readFolderFiles(m_folder, "vcf")) {
        // A card without a name, a number or a birthday (a damaged file's
        // BEGIN lines) is nobody: the reader drops the blank ones as it
        // reads, and a birthday that is no date leaves nobody here.
        // Each card becomes its person as it ends: a file of a million
        // cards is never held as cards.
        VCardReadWork work;
        readVCardsEach(
            file.text,
            [&result](VCard&& card) {
                auto person = personFromCard(card);
                if (isSomebody(*person))
                    result.push_back(std::move(person));
            },
            &work, VCardsKept::NamingSomebody);
        if (!work.refusal.empty())
            NSLog("contacts: %s is not read: %s", file.name.c_str(), work.refusal.c_str());
    }
    return result;
}

std::shared_ptr<ABPerson> ContactsSource::personFromVCardText(std::string_view text)
{
    auto cards = readVCards(text);
    return cards.empty() ? nullptr : personFromCard(cards.front());
}

ABAuthorizationStatus ABAddressBookGetAuthorizationStatus()
{
    Value setting = NSUserDefaults::standardUserDefaults().objectForKey(ContactsSource::accessKey);
    if (setting.isNil())
        return kABAuthorizationStatusAuthorized;
    return setting.boolValue() ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
}

ABAddressBookRef ABAddressBookCreate()
{
    auto book = std::make_shared<ABAddressBook>();
    if (ABAddressBookGetAuthorizationStatus() == kABAuthorizationStatusAuthorized)
        book->people = World::current().service<ContactsSource>().people();
    return book;
}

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
        return person->phones.entries.empty() ? Value() : Value::object(std::make_shared<ABMultiValue>(person->phones));
    }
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
