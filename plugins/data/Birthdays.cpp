// The birthday records' operations on the plug-ins database and the
// address-book import.

#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/Uuid.h"

#include "platform/foundation/Localization.h"

namespace daymark {

namespace {

constexpr const char* kDefaultBirthdayNote = "记得送上生日祝福哦!";

// The record of an address-book person, or nullptr when the person has no
// birthday. Address-book birthdays are solar.
std::shared_ptr<Birthday> birthdayOfPerson(const ABRecordRef& person)
{
    Value date = ABRecordCopyValue(person, kABPersonBirthdayProperty);
    if (!date.date())
        return nullptr;
    auto birthday = std::make_shared<Birthday>();
    birthday->name = PluginDataManager::getContactName(person);
    birthday->birthdayDateTime = *date.date();
    Value phones = ABRecordCopyValue(person, kABPersonPhoneProperty);
    // Takes the first number when there are several; without one, mobile is left unset.
    if (ABMultiValueGetCount(phones) > 0)
        birthday->mobile = ABMultiValueCopyValueAtIndex(phones, 0).stringValue();
    std::string note = ABRecordCopyValue(person, kABPersonNoteProperty).stringValue();
    birthday->note = note.empty() ? std::string(kDefaultBirthdayNote) : note;
    birthday->syncState = "N";
    birthday->calendarType = "S";
    return birthday;
}

}

std::vector<std::shared_ptr<BirthdayBase>> BirthdayBase::listAllBirthdayBase()
{
    PluginDataManager manager;
    return manager.listAllBirthdayBasesOrderByNextBirthday();
}

// Saves by uuid, not by ID: when a row with this uuid is stored, the record takes over that row's
// ID and updates it. A record with ID 0, without a uuid or with a uuid not found becomes a new
// row, keeping any uuid it has. The next birthday is worked out first, so that either write stores
// the current one.
bool Birthday::save()
{
    nextBirthdayDateTime = calculateNextBirthday();
    PluginDataManager manager;
    bool update = false;
    if (ID != 0 && uuid) {
        if (auto stored = manager.findBirthdayByUuid(*uuid)) {
            ID = stored->ID;
            update = true;
        }
    }
    if (!uuid)
        uuid = Uuid::uuid();
    // The write's own result: a birthday that was not stored is not saved.
    return update ? manager.updateBirthday(*this) : manager.createBirthday(*this);
}

std::shared_ptr<Birthday> Birthday::birthdayWithBirthdayId(std::uint64_t birthdayId)
{
    PluginDataManager manager;
    return manager.findFullBirthdayById(birthdayId);
}

bool Birthday::isDateSomeBodyBirthday(NSDate date)
{
    return PluginDataManager::defaultManager().isDateSomeBodyBirthday(date);
}

std::string PluginDataManager::getContactName(const ABRecordRef& person)
{
    // Tries the nickname, then last and first name joined without a space, then the organisation,
    // then the localized "Unnamed", so a nameless contact still gets a name that the import can
    // compare.
    std::string name = ABRecordCopyValue(person, kABPersonNicknameProperty).stringValue();
    if (name.empty()) {
        name = ABRecordCopyValue(person, kABPersonLastNameProperty).stringValue()
            + ABRecordCopyValue(person, kABPersonFirstNameProperty).stringValue();
    }
    if (name.empty())
        name = ABRecordCopyValue(person, kABPersonOrganizationProperty).stringValue();
    if (name.empty())
        name = NSLocalizedString("Unnamed", "");
    return name;
}

// Contacts whose date and name match a stored birthday are passed over, so a second run does not
// add them again. Of 10 contacts, 4 without a birthday, 3 already stored and 1 whose write fails,
// 2 are stored: the result is 2 and refused becomes 1. refused may be null.
std::int32_t PluginDataManager::importBirthdayFromAddressBook(std::int32_t* refused)
{
    PluginDataManager manager;
    ABAddressBookRef book = ABAddressBookCreate();
    std::int32_t stored = 0;
    if (refused)
        *refused = 0;
    for (const auto& person : ABAddressBookCopyArrayOfAllPeople(book)) {
        auto birthday = birthdayOfPerson(person);
        if (!birthday || manager.findBirthday(*birthday->birthdayDateTime, *birthday->name))
            continue;
        // Only birthdays that reached the table count, and each stored one
        // reminds like a birthday saved from the editor.
        if (!birthday->save()) {
            if (refused)
                ++*refused;
            continue;
        }
        ++stored;
        PluginAlarmManager::registerAlarmForBirthday(*birthday);
    }
    return stored;
}

// Returns the records without storing them, looking for duplicates or setting alarms; whoever
// takes the list has to do that for those to be kept.
BirthdayList PluginDataManager::importBirthdayFromAddressBook2() const
{
    BirthdayList birthdays;
    ABAddressBookRef book = ABAddressBookCreate();
    for (const auto& person : ABAddressBookCopyArrayOfAllPeople(book)) {
        if (auto birthday = birthdayOfPerson(person))
            birthdays.push_back(std::move(birthday));
    }
    return birthdays;
}

}
