/*
 * Reads the address book into a list with one entry per phone number, sorted by pinyin, and keeps
 * it in memory and in a cache file. readPhonebookContacts lets one background run through at a
 * time; readBody builds the entries, taking known name readings from a second cache file, and
 * mergeAndSaveContacts publishes the list only when it differs. The done step then runs on the
 * main thread and tells the delegate. On a later start initReadCacheData can bring back the saved
 * list without reading the book. m_listMutex keeps that load and a merge apart.
 */
#include "social/InitContactPinyinData.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "plugins/data/PluginDataManager.h"
#include "social/NamePinyin.h"

#include <algorithm>
#include <utility>

namespace daymark {

namespace {

// The number of the made-up entries of the test run.
constexpr const char* kTestRunNumber = "13800138000";

// Each new entry is matched to a current one not matched before, so the two
// lists must hold the same entries the same number of times. The entry at
// the same position is tried first: an unchanged book matches in one pass.
bool sameEntries(const ContactList& current, const ContactList& fresh)
{
    // Equal sizes are needed for the result and also for the code below, which uses one index for
    // both lists.
    if (current.size() != fresh.size())
        return false;
    std::vector<bool> used(current.size(), false);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (!used[i] && current[i]->isSameContact(*fresh[i], true)) {
            used[i] = true;
            continue;
        }
        bool found = false;
        // Reached when the entry moved or its place is already matched. Current A, B against fresh
        // B, A: B takes place 1, then A finds place 0, so the lists are equal. Current A, B
        // against fresh A, A: the second A finds place 0 used and B different, so they are not. A
        // heavily reordered book costs quadratic time.
        for (std::size_t j = 0; j < current.size() && !found; ++j) {
            if (!used[j] && current[j]->isSameContact(*fresh[i], true)) {
                used[j] = true;
                found = true;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// By pinyin in character-code order; an entry without pinyin first; the
// numbers of one person keep their book order.
void sortByPinyin(ContactList& list)
{
    std::stable_sort(
        list.begin(), list.end(), [](const std::shared_ptr<ContactInfo>& a, const std::shared_ptr<ContactInfo>& b) {
            return a->nameInPinyin < b->nameInPinyin;
        });
}

}

InitContactPinyinData::InitContactPinyinData(World& world)
    : m_world(world)
{
}

InitContactPinyinData::~InitContactPinyinData() = default;

InitContactPinyinData& InitContactPinyinData::defaultInitor()
{
    return World::current().service<InitContactPinyinData>();
}

std::shared_ptr<CalendarManager> InitContactPinyinData::store() const
{
    // The application's own store is preferred, and the returned pointer then shares its
    // ownership. Both paths give a non-null pointer, so callers use it unchecked.
    if (auto* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        return app->calendarManager();
    // Not owned: the world's store outlives its services' threads.
    return std::shared_ptr<CalendarManager>(std::shared_ptr<CalendarManager> {}, &CalendarManager::defaultManager());
}

bool InitContactPinyinData::isFirstInit() const
{
    // The key is set at the end of a run in readPhonebookContactsThreadDone, so this stays true
    // until one run has reached its done step.
    return !NSUserDefaults::standardUserDefaults().boolForKey(initPinyinKey);
}

bool InitContactPinyinData::IsNeedInitCacheData() const
{
    // Before the first completed run the list has to come from the address book, so loading the
    // cache file is not asked for.
    if (isFirstInit())
        return false;
    return !m_bInitCachData.load();
}

void InitContactPinyinData::initReadCacheData()
{
    // The lock covers both the file read and the publishing. Without it, a merge finishing in
    // between would have its newer list replaced by the older one from the file.
    std::lock_guard lock(m_listMutex);
    m_contacts.set(std::make_shared<const ContactList>(loadContactsFromCacheFile()));
    // Set after the list is published, so whoever sees the flag finds a list. It is set for a
    // missing file too: the empty list then stands, and IsNeedInitCacheData does not ask again.
    m_bInitCachData.store(true);
}

void InitContactPinyinData::stopInit()
{
    // Only the notifications end here. A run under way goes on, still publishes and saves its
    // list, and finds no delegate in its done step.
    m_delegate = nullptr;
}

std::string InitContactPinyinData::getContactName(const ABRecordRef& person)
{
    return PluginDataManager::getContactName(person);
}

std::string InitContactPinyinData::getPinyinOfName(const std::string& name, PinyinDictionary& dictionary)
{
    // Held in a local for the length of the call, because pinyinOfName gets only a raw pointer to
    // the store.
    auto manager = store();
    return pinyinOfName(name, dictionary, manager.get());
}

// Returns the numbers as the book stores them, in book order, without normalising them or removing
// duplicates.
std::vector<std::string> InitContactPinyinData::getPhonenums(const ABRecordRef& person)
{
    std::vector<std::string> numbers;
    Value phones = ABRecordCopyValue(person, kABPersonPhoneProperty);
    long count = ABMultiValueGetCount(phones);
    for (long i = 0; i < count; ++i)
        numbers.push_back(ABMultiValueCopyValueAtIndex(phones, i).stringValue());
    return numbers;
}

std::shared_ptr<UIImage> InitContactPinyinData::getContactPhoto(const ABRecordRef& person)
{
    if (!ABPersonHasImageData(person))
        return nullptr;
    return UIImage::imageWithData(ABPersonCopyImageData(person), 1, ContactInfo::kPhotoLongerSide);
}

void InitContactPinyinData::readPhonebookContacts()
{
    // The test and the mark are one step: a second call while a run is
    // under way is dropped here, before any thread is started.
    if (m_running.exchange(true))
        return;
    startTrackedThread("contacts reader", [this] { readBody(); });
}

void InitContactPinyinData::readBody()
{
    bool replaced = false;
    {
        // Without access the book is empty, as for a book without persons.
        ABAddressBookRef book = ABAddressBookCreate();
        std::vector<ABRecordRef> people = ABAddressBookCopyArrayOfAllPeople(book);
        // With no persons the published list and both cache files stay as they were. The done step
        // still follows, with replaced false.
        if (!people.empty()) {
            auto manager = store();
            // The dictionary and the known readings are loaded once for the whole run and shared
            // by all persons, not fetched again for each name.
            PinyinDictionary dictionary = manager->getPinyinDict();
            NamePinyinCache names = loadContactsPinyinFromCacheFile();
            bool computed = false;
            ContactList fresh;
            for (const auto& person : people) {
                std::vector<std::string> numbers = getPhonenums(person);
                // Entries stand for numbers, so a person without one adds nothing, and neither
                // name, pinyin nor photo is worked out.
                if (numbers.empty())
                    continue;
                std::string name = getContactName(person);
                // Readings are keyed by the display name, so two persons with the same name share
                // one. A name found here is not converted again, even if the dictionary has
                // changed since.
                auto cached = names.find(name);
                if (cached == names.end()) {
                    cached = names.emplace(name, pinyinOfName(name, dictionary, manager.get())).first;
                    computed = true;
                }
                std::shared_ptr<UIImage> photo = getContactPhoto(person);
                // A person with two numbers gives two entries with equal name and pinyin, which
                // share one photo object. The number is moved out, so the numbers vector is not to
                // be used after this loop.
                for (auto& number : numbers) {
                    auto contact = std::make_shared<ContactInfo>();
                    contact->fullname = name;
                    contact->phoneNumber = std::move(number);
                    contact->nameInPinyin = cached->second;
                    contact->photo = photo;
                    fresh.push_back(std::move(contact));
                }
            }
            // The file is written only when a new name was converted; a run over known names
            // leaves it untouched. Readings of names no longer in the book are kept.
            if (computed)
                saveContactsPinyinToCacheFile(names);
            // Sorted before the merge, because the published list is in this order too and the
            // comparison tries equal positions first.
            sortByPinyin(fresh);
            replaced = mergeAndSaveContacts(std::move(fresh));
        }
    }
    // Ended before the done step is handed over, so that a client answering
    // it may start the next run.
    m_running.store(false);
    // The main thread may run the step after this object is gone. The step therefore carries a
    // weak pointer and touches the captured object only if that pointer still locks.
    std::weak_ptr<int> alive = m_alive;
    performOnMainThread(
        [this, alive, replaced] {
            if (alive.lock())
                readPhonebookContactsThreadDone(replaced);
        },
        false);
}

// Puts three made-up entries, "测试个0" to "测试个2", in place of the contact list, without opening the
// address book. It works on the caller's thread, does not look at m_running, and does not save the
// readings it computes.
void InitContactPinyinData::readPhonebookContactsTest()
{
    auto manager = store();
    PinyinDictionary dictionary = manager->getPinyinDict();
    NamePinyinCache names = loadContactsPinyinFromCacheFile();
    ContactList fresh;
    for (int i = 0; i < 3; ++i) {
        auto contact = std::make_shared<ContactInfo>();
        contact->fullname = "测试个" + std::to_string(i);
        contact->phoneNumber = kTestRunNumber;
        auto cached = names.find(contact->fullname);
        contact->nameInPinyin
            = cached != names.end() ? cached->second : pinyinOfName(contact->fullname, dictionary, manager.get());
        fresh.push_back(std::move(contact));
    }
    mergeAndSaveContacts(std::move(fresh));
    std::weak_ptr<int> alive = m_alive;
    performOnMainThread(
        [this, alive] {
            // True is passed whatever the merge answered, so a delegate gets the Done call even
            // when the same three entries were already published.
            if (alive.lock())
                readPhonebookContactsThreadDone(true);
        },
        false);
}

bool InitContactPinyinData::mergeAndSaveContacts(ContactList fresh)
{
    // Held from the comparison to the end of the file write, so that two merges can't interleave
    // and leave the file with a different list than memory.
    std::lock_guard lock(m_listMutex);
    std::shared_ptr<const ContactList> current = m_contacts.get();
    // With no list published yet any result counts as new, even an empty one. An equal list costs
    // no write and keeps the pointer readers already have.
    if (current && sameEntries(*current, fresh))
        return false;
    auto published = std::make_shared<const ContactList>(std::move(fresh));
    // The published list is const and is replaced as a whole, never edited. A reader still holding
    // the previous pointer keeps a complete, unchanged list.
    m_contacts.set(published);
    saveContactsToCacheFile(*published);
    return true;
}

void InitContactPinyinData::readPhonebookContactsThreadDone(bool replaced)
{
    // Set after each run, also when nothing was replaced. From then on isFirstInit is false, and a
    // later start can use the cache file.
    NSUserDefaults::standardUserDefaults().setBool(true, initPinyinKey);
    // Done is sent only for a replaced list, Finished after each run, and Done comes first. A
    // client waiting for the end of a run has to rely on Finished.
    if (replaced && m_delegate)
        m_delegate->delegateReadContactsDone();
    // Read again: the delegate may have let go of the reader in Done.
    if (m_delegate)
        m_delegate->delegateReadContactsFinished();
}

std::string InitContactPinyinData::getCachFileName(const std::string& name) const
{
    return m_world.cachesPath() + "/" + name;
}

bool InitContactPinyinData::saveContactsPinyinToCacheFile(const NamePinyinCache& cache) const
{
    ValueDictionary dictionary;
    for (const auto& [name, pinyin] : cache)
        dictionary.emplace(name, Value(pinyin));
    // The names of the whole address book: the user's alone (0600), and
    // replaced whole, so that a kill or a full disk keeps the old cache.
    return createPrivateFolder(m_world.cachesPath())
        && writePropertyList(Value(std::move(dictionary)), getCachFileName(pinyinFileName), true);
}

NamePinyinCache InitContactPinyinData::loadContactsPinyinFromCacheFile() const
{
    NamePinyinCache cache;
    removeStaleTemporaries(getCachFileName(pinyinFileName));
    if (auto dictionary = dictionaryWithContentsOfFile(getCachFileName(pinyinFileName))) {
        for (const auto& [name, pinyin] : *dictionary) {
            // A value that is not text is left out, so its name counts as unknown and the next run
            // converts it again.
            if (pinyin.isText())
                cache.emplace(name, pinyin.stringValue());
        }
    }
    return cache;
}

bool InitContactPinyinData::saveContactsToCacheFile(const ContactList& contacts) const
{
    ValueArray array;
    array.reserve(contacts.size());
    for (const auto& contact : contacts)
        array.emplace_back(contact->toDictionary());
    // Names, numbers and photos: written 0600 like the user defaults, and
    // replaced whole like them.
    return createPrivateFolder(m_world.cachesPath())
        && writePropertyList(Value(std::move(array)), getCachFileName(contactsFileName), true);
}

ContactList InitContactPinyinData::loadContactsFromCacheFile() const
{
    ContactList contacts;
    removeStaleTemporaries(getCachFileName(contactsFileName));
    if (auto array = arrayWithContentsOfFile(getCachFileName(contactsFileName))) {
        for (const auto& item : *array) {
            // Array items that are not dictionaries are skipped. The entries keep the order of the
            // file, which was saved sorted, so no sort is needed here.
            if (const ValueDictionary* dictionary = item.dictionary()) {
                auto contact = std::make_shared<ContactInfo>();
                contact->fromDictionary(*dictionary);
                contacts.push_back(std::move(contact));
            }
        }
    }
    return contacts;
}

void InitContactPinyinData::deleteContactsFromCacheFile() const
{
    // Only the contacts file goes. The pinyin cache file, the list in memory and the first-run key
    // stay, so a later merge with an equal list will not write the file again.
    NSFileManager& manager = NSFileManager::defaultManager();
    std::string path = getCachFileName(contactsFileName);
    if (manager.fileExistsAtPath(path))
        manager.removeItemAtPath(path);
}

}
