#pragma once

#include "platform/foundation/NSDate.h"
#include "platform/foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

class World;

// The address book: people read from the world's ContactsSource (by
// default the vCard files of the folder "Contacts" in the home), behind the
// call surface the callers know (ABAddressBookCreate, ABRecordCopyValue,
// ABMultiValue...). Whether the program may read it is the user-defaults
// setting "address_book_access" (granted unless set to NO).

// Phone labels as the platform names them.
inline constexpr const char* kABPersonPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kABPersonPhoneIPhoneLabel = "iPhone";
inline constexpr const char* kABPersonPhoneMainLabel = "_$!<Main>!$_";
inline constexpr const char* kABPersonPhoneHomeFAXLabel = "_$!<HomeFAX>!$_";
inline constexpr const char* kABPersonPhoneWorkFAXLabel = "_$!<WorkFAX>!$_";
inline constexpr const char* kABPersonPhonePagerLabel = "_$!<Pager>!$_";
inline constexpr const char* kABHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kABWorkLabel = "_$!<Work>!$_";
inline constexpr const char* kABOtherLabel = "_$!<Other>!$_";

// One labelled list of values (the phones of a person).
struct ABMultiValue {
    std::vector<std::pair<std::string, std::string>> entries;  // label, value
};

class ABPerson {
public:
    std::string firstName;
    std::string lastName;
    std::string middleName;
    std::string nickname;
    std::string organization;
    std::string note;
    // Solar; local midnight of the day. A card without a year gets 1604,
    // the year the platform gives birthdays whose year is unknown.
    std::optional<NSDate> birthday;
    ABMultiValue phones;
    Bytes imageData;
};

// Where people come from. The default reads every .vcf file of the folder
// (a file may hold several cards), in file-name order; tests install a
// MemoryContactsSource.
class ContactsSource {
public:
    static constexpr const char* folderName = "Contacts";
    static constexpr const char* accessKey = "address_book_access";

    explicit ContactsSource(World& world);
    virtual ~ContactsSource() = default;
    virtual std::vector<std::shared_ptr<ABPerson>> people() const;
    const std::string& folder() const { return m_folder; }

    // One person from a card (exposed for the reader's tests).
    static std::shared_ptr<ABPerson> personFromVCardText(std::string_view text);

protected:
    ContactsSource() = default;

private:
    std::string m_folder;
};

class MemoryContactsSource final : public ContactsSource {
public:
    MemoryContactsSource() = default;
    void add(std::shared_ptr<ABPerson> person) { m_people.push_back(std::move(person)); }
    std::vector<std::shared_ptr<ABPerson>> people() const override { return m_people; }

private:
    std::vector<std::shared_ptr<ABPerson>> m_people;
};

// The call surface.
struct ABAddressBook {
    std::vector<std::shared_ptr<ABPerson>> people;
};
using ABAddressBookRef = std::shared_ptr<ABAddressBook>;
using ABRecordRef = std::shared_ptr<ABPerson>;

enum ABPropertyID {
    kABPersonFirstNameProperty,
    kABPersonLastNameProperty,
    kABPersonMiddleNameProperty,
    kABPersonNicknameProperty,
    kABPersonOrganizationProperty,
    kABPersonNoteProperty,
    kABPersonBirthdayProperty,
    kABPersonPhoneProperty,
};

enum ABAuthorizationStatus {
    kABAuthorizationStatusNotDetermined = 0,
    kABAuthorizationStatusRestricted = 1,
    kABAuthorizationStatusDenied = 2,
    kABAuthorizationStatusAuthorized = 3,
};

// A snapshot of the people; without access an empty book.
ABAddressBookRef ABAddressBookCreate();
ABAuthorizationStatus ABAddressBookGetAuthorizationStatus();
// Answers on the calling thread with the setting's decision.
void ABAddressBookRequestAccessWithCompletion(
    const ABAddressBookRef& book, const std::function<void(bool granted)>& completion);
std::vector<ABRecordRef> ABAddressBookCopyArrayOfAllPeople(const ABAddressBookRef& book);
long ABAddressBookGetPersonCount(const ABAddressBookRef& book);

// Texts as text (missing when empty), the birthday as a date, the phones
// as a multi-value object (missing when the person has none).
Value ABRecordCopyValue(const ABRecordRef& person, ABPropertyID property);
long ABMultiValueGetCount(const Value& multiValue);
// Missing past the end.
Value ABMultiValueCopyValueAtIndex(const Value& multiValue, long index);
Value ABMultiValueCopyLabelAtIndex(const Value& multiValue, long index);
bool ABPersonHasImageData(const ABRecordRef& person);
Bytes ABPersonCopyImageData(const ABRecordRef& person);

}
