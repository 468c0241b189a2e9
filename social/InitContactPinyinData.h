#pragma once

#include "Library/CalendarLib/Pinyin.h"
#include "platform/foundation/Locks.h"
#include "platform/kits/AddressBook.h"
#include "social/ContactInfo.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class CalendarManager;
class UIImage;
class World;

// What a screen that shows the address-book contacts hears from the reader,
// on the main thread.
class InitContactPinyinDataDelegate {
public:
    virtual ~InitContactPinyinDataDelegate() = default;
    // A run replaced the contact list.
    virtual void delegateReadContactsDone() { }
    // A run ended, whether or not it changed anything (after Done when it did).
    virtual void delegateReadContactsFinished() { }
};

// Full name -> its run-together pinyin.
using NamePinyinCache = std::map<std::string, std::string>;

// The process's address-book reader: reads every person on a background
// thread, makes one ContactInfo per phone number with the pinyin of the
// person's name, keeps the sorted list and caches it (and the pinyin of
// every name seen) in the Caches folder, and tells its delegate when a run
// replaced the list.
class InitContactPinyinData {
public:
    static constexpr const char* contactsFileName = "Daymarkcontacts.dat";
    static constexpr const char* pinyinFileName = "Daymarkcontacts_pinyin.db";
    static constexpr const char* initPinyinKey = "init_pinyin";

    explicit InitContactPinyinData(World& world);
    ~InitContactPinyinData();
    InitContactPinyinData(const InitContactPinyinData&) = delete;
    InitContactPinyinData& operator=(const InitContactPinyinData&) = delete;

    // The one reader of the current world.
    static InitContactPinyinData& defaultInitor();

    // Main thread only; not owned. stopInit clears it.
    InitContactPinyinDataDelegate* delegate() const { return m_delegate; }
    void setDelegate(InitContactPinyinDataDelegate* delegate) { m_delegate = delegate; }

    // The current list, never changed in place: a run publishes a new one.
    // Null until the list cache was loaded or a run stored a list.
    std::shared_ptr<const ContactList> contacts() const { return m_contacts.get(); }
    bool bInitCachData() const { return m_bInitCachData.load(); }

    bool IsNeedInitCacheData() const;
    // Loads the list cache into contacts (an empty list without the file).
    void initReadCacheData();
    // Starts a run on a background thread unless one is under way.
    void readPhonebookContacts();
    // A run with three made-up entries, on the calling thread.
    void readPhonebookContactsTest();
    // Forgets the delegate; a run under way still stores its results.
    void stopInit();
    bool isFirstInit() const;
    // Whether a run is under way.
    bool isReading() const { return m_running.load(); }

    // The composed name (the one rule shared with the birthday import).
    static std::string getContactName(const ABRecordRef& person);
    // The run-together pinyin; characters found in the store are added to
    // dictionary.
    std::string getPinyinOfName(const std::string& name, PinyinDictionary& dictionary);
    static std::vector<std::string> getPhonenums(const ABRecordRef& person);
    static std::shared_ptr<UIImage> getContactPhoto(const ABRecordRef& person);

    // Replaces (and stores) the list unless it holds the same entries as the
    // current one; whether it replaced it.
    bool mergeAndSaveContacts(ContactList fresh);

    std::string getCachFileName(const std::string& name) const;
    bool saveContactsPinyinToCacheFile(const NamePinyinCache& cache) const;
    NamePinyinCache loadContactsPinyinFromCacheFile() const;
    bool saveContactsToCacheFile(const ContactList& contacts) const;
    ContactList loadContactsFromCacheFile() const;
    void deleteContactsFromCacheFile() const;

    // The main-thread end of a run.
    void readPhonebookContactsThreadDone(bool replaced);

private:
    void readBody();
    // The application's calendar store, else the world's shared one.
    std::shared_ptr<CalendarManager> store() const;

    World& m_world;
    InitContactPinyinDataDelegate* m_delegate { nullptr };
    Guarded<std::shared_ptr<const ContactList>> m_contacts;
    std::atomic<bool> m_bInitCachData { false };
    std::atomic<bool> m_running { false };
    // Orders a list replacement against a cache load.
    std::mutex m_listMutex;
    // Blocks handed to the main thread hold it weakly: a block that runs
    // after the reader is gone does nothing.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
};

}
