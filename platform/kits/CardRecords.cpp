#include "platform/kits/CardRecords.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/NSCalendar.h"
#include "platform/foundation/Text.h"
#include "platform/kits/ReaderProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace daymark {

namespace {

// Year-less birthdays ("--0412") take the year the platform uses for them.
constexpr int kUnknownBirthdayYear = 1604;

// The text without format characters (zero-width spaces and joiners,
// byte-order marks, direction marks: invisible, and left in by editors and
// exports) and without blanks: what is left of a date as it is seen.
std::string withoutInvisibles(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(text.data(), at, length, c);
        if (c >= 0 && (u_charType(c) == U_FORMAT_CHAR || u_isUWhiteSpace(c)))
            continue;
        kept.append(text.substr(std::size_t(start), std::size_t(at - start)));
    }
    return kept;
}

std::optional<NSDate> birthdayFrom(std::string_view value)
{
    std::string text = withoutInvisibles(value);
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

namespace {

bool isSomebody(const ABPerson& person)
{
    for (const std::string* part :
        { &person.firstName, &person.lastName, &person.middleName, &person.nickname, &person.organization }) {
        if (!stringByTrimmingWhitespace(*part).empty())
            return true;
    }
    return !person.phones.entries.empty() || person.birthday.has_value();
}

// A person as the reader hands it back: its fields as records, in order.
std::string personRecord(const ABPerson& person)
{
    std::string out;
    for (const std::string* field : { &person.firstName, &person.lastName, &person.middleName, &person.nickname,
             &person.organization, &person.note })
        appendRecord(out, *field);
    char birthday[32] = "";
    if (person.birthday)
        std::snprintf(birthday, sizeof birthday, "%.17g", person.birthday->timeIntervalSince1970());
    appendRecord(out, birthday);
    appendRecord(out, std::to_string(person.phones.entries.size()));
    for (const auto& [label, value] : person.phones.entries) {
        appendRecord(out, label);
        appendRecord(out, value);
    }
    appendRecord(out, std::string_view(reinterpret_cast<const char*>(person.imageData.data()), person.imageData.size()));
    return out;
}

}

// The reader's core for card files: each person as soon as its card is
// read, and, for a text in no encoding a card file is written in, why it
// was not read. A card without a name, a number or a birthday (a damaged
// file's BEGIN lines) is nobody: the reader drops the blank ones as it
// reads, and a birthday that is no date leaves nobody here. Each card
// becomes its person as it ends: a file of a million cards is never held
// as cards.
void readCardRecords(std::string text, const ReaderEmit& emit)
{
    VCardReadWork work;
    readVCardsEach(
        text,
        [&emit](VCard&& card) {
            auto person = personFromCard(card);
            if (isSomebody(*person))
                emit(std::string(kPersonTag) + personRecord(*person));
        },
        &work, VCardsKept::NamingSomebody);
    if (!work.refusal.empty())
        emit(std::string(kRefusalTag) + work.refusal);
}

}
