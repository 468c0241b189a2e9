/*
 * Copies, compares and converts contact records. Writing and reading the dictionary form use the
 * same keys, with the photo going out as PNG bytes and coming back decoded at a bounded size. The
 * check mark is not part of that form, so reading a dictionary leaves the object's mark as it was.
 */
#include "social/ContactInfo.h"

#include "platform/graphics/UIImage.h"

namespace daymark {

std::shared_ptr<ContactInfo> ContactInfo::clone() const
{
    return std::make_shared<ContactInfo>(*this);
}

bool ContactInfo::isSameContact(const ContactInfo& other, bool comparePhoto) const
{
    if (comparePhoto && static_cast<bool>(photo) != static_cast<bool>(other.photo))
        return false;
    if (fullname != other.fullname)
        return false;
    if (phoneNumber == other.phoneNumber)
        return true;
    // Equal only with the country code in front of the other number.
    static const std::string countryCode = "+86";
    // With "+86138" here and "138" in other the first comparison holds; "+86 138" fails, because
    // the blank is compared too.
    return phoneNumber == countryCode + other.phoneNumber || other.phoneNumber == countryCode + phoneNumber;
}

ValueDictionary ContactInfo::toDictionary() const
{
    ValueDictionary dictionary {
        { "fullname", Value(fullname) },
        { "phoneNumber", Value(phoneNumber) },
    };
    if (nameInPinyin)
        dictionary["nameInPinyin"] = Value(*nameInPinyin);
    if (photo) {
        Bytes png = UIImagePNGRepresentation(photo);
        if (!png.empty())
            dictionary["photo"] = Value(std::move(png));
    }
    return dictionary;
}

void ContactInfo::fromDictionary(const ValueDictionary& dictionary)
{
    auto text = [&dictionary](const char* key) -> std::optional<std::string> {
        auto found = dictionary.find(key);
        if (found == dictionary.end() || !found->second.isText())
            return std::nullopt;
        return found->second.stringValue();
    };
    fullname = text("fullname").value_or("");
    phoneNumber = text("phoneNumber").value_or("");
    nameInPinyin = text("nameInPinyin");
    // Cleared first, so that an object filled a second time does not keep its old photo when the
    // dictionary has none.
    photo = nullptr;
    auto found = dictionary.find("photo");
    if (found != dictionary.end() && found->second.bytes() && !found->second.bytes()->empty())
        photo = UIImage::imageWithData(*found->second.bytes(), 1, kPhotoLongerSide);
}

}
