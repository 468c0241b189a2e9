#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daymark {

class UIImage;

// One phone contact: one phone number of one address-book person, with the
// person's composed name, its pinyin, the person's photo (shared by all the
// person's numbers) and a picker's check mark.
class ContactInfo {
public:
    // Photos come from the address book at any size and are shown 40
    // points wide: they are decoded with at most this many pixels on their
    // longer side.
    static constexpr int kPhotoLongerSide = 160;

    std::string fullname;
    // Exactly as the address book stores it: blanks, dashes and a "+86" stay.
    std::string phoneNumber;
    // Absent for entries that callers build from stored share rows.
    std::optional<std::string> nameInPinyin;
    std::shared_ptr<UIImage> photo;
    bool bChecked { false };

    void setFullname(std::string name) { fullname = std::move(name); }
    void setPhoneNumber(std::string number) { phoneNumber = std::move(number); }
    void setNameInPinyin(std::optional<std::string> pinyin) { nameInPinyin = std::move(pinyin); }
    void setPhoto(std::shared_ptr<UIImage> image) { photo = std::move(image); }
    void setBChecked(bool checked) { bChecked = checked; }

    // The same five values; the photo is shared, not copied.
    std::shared_ptr<ContactInfo> clone() const;

    // Whether the receiver and other are the same contact: with comparePhoto
    // a photo on one side only makes them differ; then the names must be
    // equal and the numbers equal, or one be "+86" followed by the other.
    bool isSameContact(const ContactInfo& other, bool comparePhoto) const;

    // The cache form: "fullname", "phoneNumber", "nameInPinyin" and, only
    // when there is a photo, "photo" as PNG data.
    ValueDictionary toDictionary() const;
    void fromDictionary(const ValueDictionary& dictionary);
};

using ContactList = std::vector<std::shared_ptr<ContactInfo>>;

}
