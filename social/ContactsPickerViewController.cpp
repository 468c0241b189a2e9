/*
 * Lets the user pick contacts by tapping rows or typing into a text field that holds the chosen
 * names, each closed by ";", followed by the keyword being typed. A background thread reads the
 * address book, publishes a sorted list through a shared Reader and posts a notification, on which
 * the main thread takes the list over. Each edit filters that list by the keyword, and deletions
 * also trim the chosen contacts. Choices stay in a working list until confirming hands them to the
 * output delegate. Both ways out stop the reader before the screen is popped.
 */
#include "social/ContactsPickerViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "app/DaymarkAppDelegate.h"
#include "editor/SubScreenSupport.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/TextEditing.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/UISyncAlertView.h"
#include "social/InitContactPinyinData.h"
#include "social/NamePinyin.h"
#include "social/TypedRecipient.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace daymark {

namespace {

constexpr char16_t kSixPerEmSpace = 0x2006;
constexpr const char* kFullWidthSemicolon = "\xEF\xBC\x9B";

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Changes ASCII letters only and keeps the length, so Chinese characters pass through and
// positions still line up when two texts are compared unit by unit.
std::u16string upper(std::u16string text)
{
    for (auto& c : text) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    }
    return text;
}

// The text up to and including its last ";".
std::string chosenPart(const std::string& text)
{
    // For "Ann;Bo" this gives "Ann;", and for a text without any ";" nothing. Callers append a
    // full name to it, which replaces the half-typed keyword.
    const auto last = text.rfind(';');
    return last == std::string::npos ? std::string {} : text.substr(0, last + 1);
}

// Prefers the app's own store. The fallback uses the shared_ptr constructor that takes an empty
// owner and a separate pointer, so dropping the last copy deletes nothing.
std::shared_ptr<CalendarManager> pickerStore()
{
    if (auto* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        return app->calendarManager();
    // Not owned: the world's store outlives the threads it tracks.
    return std::shared_ptr<CalendarManager>(std::shared_ptr<CalendarManager> {}, &CalendarManager::defaultManager());
}

// The number doubles as the name, so the text field shows it and keptByText can find it there like
// any other name.
std::shared_ptr<ContactInfo> typedContact(const std::string& number)
{
    auto entry = std::make_shared<ContactInfo>();
    entry->setFullname(number);
    entry->setPhoneNumber(number);
    return entry;
}

}

// ---- Keyword rules -------------------------------------------------------------------

namespace contacts_keyword {

// Counterpart of chosenPart: "Ann;Bo" gives "Bo", "Ann;" gives an empty keyword, and a text
// without ";" is a keyword as a whole.
std::string keywordOf(std::string_view text)
{
    const auto last = text.rfind(';');
    return std::string(last == std::string_view::npos ? text : text.substr(last + 1));
}

// An empty text is no number; without that test all_of would accept it, and a search by letters
// alone, whose prefix is empty, would match every number.
bool isPhoneNumber(std::string_view text)
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '+';
    });
}

// A "*" on either side stands for any one character. An empty start matches nothing here, so
// callers decide for themselves what an empty keyword means.
bool startsWithPattern(std::u16string_view text, std::u16string_view start)
{
    if (start.empty() || text.size() < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (text[i] != u'*' && start[i] != u'*' && text[i] != start[i])
            return false;
    }
    return true;
}

bool pinyinMatches(std::u16string_view pinyin, std::u16string_view query)
{
    if (pinyin.size() < query.size())
        return false;
    // A pinyin may begin with a blank; skipping it lines its first letter up with the first typed
    // one.
    std::size_t p = !pinyin.empty() && pinyin[0] == u' ' ? 1 : 0;
    std::size_t q = 0;
    while (p < pinyin.size() && q < query.size()) {
        const char16_t a = pinyin[p];
        const char16_t b = query[q];
        // While pinyin is being composed, the typed text can carry this special space between
        // syllables where the stored pinyin has a plain blank, so the two count as equal.
        if (b == kSixPerEmSpace && a == u' ') {
            // The syllable break: both go on to the next syllable.
        } else if (a != u'*' && a != b) {
            return false;
        }
        ++p;
        ++q;
    }
    return true;
}

// Walks back from the end over letters and blanks. "张li" gives "张" and "li", "138" gives "138" and
// an empty suffix, and "li" gives an empty prefix and "li". The first part is then looked for in
// names and numbers, the second in names and pinyin.
std::pair<std::u16string, std::u16string> split(std::u16string_view keyword)
{
    std::size_t start = keyword.size();
    while (start > 0) {
        const char16_t c = keyword[start - 1];
        if (!isAsciiLetter(c) && c != u' ' && c != kSixPerEmSpace)
            break;
        --start;
    }
    return { std::u16string(keyword.substr(0, start)), std::u16string(keyword.substr(start)) };
}

// Rebuilds the chosen list from the text, in the order of the text. With Ann and Bo chosen,
// "AnnBo;" keeps only Bo, because its single segment ends with that name. Whatever follows the
// last ";" is keyword and keeps nobody.
ContactList keptByText(const ContactList& chosen, std::string_view text)
{
    // Each chosen entry can answer for one segment only, so two contacts with the same name need
    // two segments to both stay.
    std::vector<bool> used(chosen.size(), false);
    ContactList kept;
    std::size_t from = 0;
    for (auto at = text.find(';'); at != std::string_view::npos; at = text.find(';', from)) {
        const std::string_view segment = text.substr(from, at - from);
        from = at + 1;
        // A deleted ";" joins a name to the front of the next one: the
        // segment then ends with the name that is still there.
        std::size_t best = chosen.size();
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            const std::string& name = chosen[i]->fullname;
            if (used[i] || name.empty() || !segment.ends_with(name))
                continue;
            // The longest fitting name wins: for a segment "Joann" an entry "Joann" beats an entry
            // "ann". Among equally long names the earlier one is taken.
            if (best == chosen.size() || name.size() > chosen[best]->fullname.size())
                best = i;
        }
        if (best < chosen.size()) {
            used[best] = true;
            kept.push_back(chosen[best]);
        }
    }
    return kept;
}

}

// ---- Adapter -------------------------------------------------------------------------

ContactList ContactsPickerShareAdapter::scheduleShareArray() const
{
    // Shows the target's mixed share list as plain contacts. A typed number becomes an entry whose
    // name and number are both its title; items of other types are left out here and preserved by
    // the setter.
    ContactList list;
    for (const auto& item : m_target.scheduleShareArray()) {
        if (item->objectType == ShareToObject::kContact) {
            if (auto contact = item->contactObject())
                list.push_back(contact);
        } else if (item->objectType == ShareToObject::kTypedNumber) {
            list.push_back(typedContact(item->showTitle));
        }
    }
    return list;
}

void ContactsPickerShareAdapter::setScheduleShareArray(ContactList list)
{
    // Items the picker never showed are carried over first, since the target's list is replaced as
    // a whole and they would otherwise be lost. The contacts follow, each as a kContact item,
    // including those that were read as typed numbers.
    ShareToObjectList items;
    for (const auto& item : m_target.scheduleShareArray()) {
        if (item->objectType != ShareToObject::kContact && item->objectType != ShareToObject::kTypedNumber)
            items.push_back(item);
    }
    for (const auto& contact : list) {
        auto item = std::make_shared<ShareToObject>();
        item->setObjectType(ShareToObject::kContact);
        item->setObject(contact);
        item->setShowTitle(contact->fullname);
        items.push_back(std::move(item));
    }
    m_target.setScheduleShareArray(std::move(items));
}

// ---- Reader --------------------------------------------------------------------------

// What the screen and its reader share; the screen waits on it for the
// reader's end before it leaves.
struct ContactsPickerViewController::Reader {
    // Set by the screen and polled by the reader before each person, so a stop takes effect once
    // the current person is done.
    std::atomic<bool> stopInit { false };
    std::mutex mutex;
    std::condition_variable changed;
    bool canQuit { false };
    std::shared_ptr<const ContactList> result;

    // Result and end flag change under one lock, so whoever sees canQuit also sees the final
    // result. A null list means that the read was stopped.
    void end(std::shared_ptr<const ContactList> contacts)
    {
        std::lock_guard lock(mutex);
        result = std::move(contacts);
        canQuit = true;
        changed.notify_all();
    }
    // Marks the end however the reader's body leaves, a throw included,
    // so that a closing screen never waits for a reader that is gone.
    struct EndGuard {
        Reader& reader;
        ~EndGuard()
        {
            std::lock_guard lock(reader.mutex);
            // Does nothing after a normal end. Otherwise the result stays null and only the
            // waiting is released.
            if (!reader.canQuit) {
                reader.canQuit = true;
                reader.changed.notify_all();
            }
        }
    };
    void waitQuit()
    {
        std::unique_lock lock(mutex);
        // The flag is tested before sleeping, so a reader that ended earlier does not block the
        // caller, and a wake-up without an end goes back to waiting.
        changed.wait(lock, [this] { return canQuit; });
    }
};

ContactsPickerViewController::ContactsPickerViewController() = default;

ContactsPickerViewController::~ContactsPickerViewController()
{
    // The reader must have ended before the members go. After finished() or back() this returns at
    // once, because the end flag stays set.
    stopReader();
    NSNotificationCenter::defaultCenter().removeObserver(this);
    if (m_duplicateAlert && m_duplicateAlert->delegate() == this)
        m_duplicateAlert->setDelegate(nullptr);
    if (m_textView)
        m_textView->setDelegate(nullptr);
    detachNavTable();
}

std::shared_ptr<ContactsPickerViewController> ContactsPickerViewController::initWithOutputDelegate(
    ContactsPickerDelegate* delegate, int entrance)
{
    auto screen = std::make_shared<ContactsPickerViewController>();
    screen->m_outputDelegate = delegate;
    screen->m_entrance = entrance;
    // A working copy of the list: adding and removing here does not change the delegate's list
    // until finished() hands the result back.
    if (delegate)
        screen->m_personSelected = delegate->scheduleShareArray();
    return screen;
}

void ContactsPickerViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ContactsPickerViewController", [] { return std::make_shared<ContactsPickerViewController>(); });
}

void ContactsPickerViewController::loadView()
{
    auto root = loadRootView();
    const CGFloat top = NavHeaderView::height;
    m_textView = std::make_shared<UITextView>(CGRectMake(5, top + 5, 310, 26));
    m_textView->setFont(UIFont::systemFontOfSize(14));
    m_textView->setScrollEnabled(false);
    m_textView->layer().setBorderWidth(1);
    m_textView->layer().setCornerRadius(5);
    m_textView->setDelegate(this);
    root->addSubview(m_textView);
    // The field has 5 points above it, is 26 high and leaves 5 below, which makes 36. adjustView
    // later moves the table by whatever the field grows.
    const CGFloat below = top + 36;
    addNavTable(tableFrameFrom(below));
}

void ContactsPickerViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // Must be set before readRecentGroups and startReader below, which both take their data from
    // it.
    m_manager = pickerStore();
    setHeadViewTitle(L("Select contacts"));
    view()->setBackgroundColor(SkinManager::contentViewBgColor());
    m_textView->layer().setBorderColor(SkinManager::tableViewSepColor());
    navTableVw()->setSeparatorColor(SkinManager::tableViewSepColor());
    auto buttons = installConfirmCancelButtons(*this,
        [](UIViewController& self) { static_cast<ContactsPickerViewController&>(self).finished(); },
        [](UIViewController& self) { static_cast<ContactsPickerViewController&>(self).back(nullptr); });
    m_confirmBtn = buttons.confirmBtn;
    m_cancelBtn = buttons.cancelBtn;
    if (buttons.navRightVw)
        buttons.navRightVw->setHidden(false);
    if (auto header = headerVw())
        header->backBtn()->setHidden(true);

    auto& center = NSNotificationCenter::defaultCenter();
    // The handlers capture the bare this, so each first checks a token that goes away with the
    // screen.
    std::weak_ptr<int> alive = m_alive;
    center.addObserver(this, UIKeyboardDidShowNotification, [this, alive](const NSNotification&) {
        if (alive.lock())
            keyboardShown(true);
    });
    center.addObserver(this, UIKeyboardWillHideNotification, [this, alive](const NSNotification&) {
        if (alive.lock())
            keyboardShown(false);
    });
    center.addObserver(this, kFinishedNotification, [this, alive](const NSNotification& note) {
        // Only this screen's own reader.
        if (alive.lock() && m_reader && note.object == m_reader.get())
            refresh();
    });

    // The hint fills the first section until the keyboard comes up for the first time; from then
    // on keyboardShown gives its place to the recent groups.
    m_showUsage = true;
    m_showRecentGroup = false;
    if (m_entrance == kScheduleEntrance)
        readRecentGroups();
    m_showRecentGroup = !m_groupKeys.empty();

    m_initProgress = UISyncAlertView::initWithLabel(L("Loading contacts"));
    m_initProgress->show();
    startReader();

    // Each name is closed by ";", so the keyword starts out empty and the contacts appear
    // unfiltered once they are loaded.
    if (!m_personSelected.empty()) {
        std::string text;
        for (const auto& entry : m_personSelected)
            text += entry->fullname + ";";
        m_textView->setText(text);
        m_orignalString = text;
    }
    adjustView();
}

// Keeps the groups in a map and their order in m_groupKeys, because the rows of the table follow
// the order in which the store returned the schedules.
void ContactsPickerViewController::readRecentGroups()
{
    m_groups.clear();
    m_groupKeys.clear();
    if (!m_manager)
        return;
    for (const std::uint64_t id : m_manager->findRecentSharedScheduleId()) {
        ContactList list;
        for (const auto& row : m_manager->findScheduleSharesOfSchedule(id)) {
            auto entry = std::make_shared<ContactInfo>();
            entry->setFullname(row->fullname.value_or(""));
            entry->setPhoneNumber(row->mobile.value_or(""));
            list.push_back(std::move(entry));
        }
        // A group whose names all stand in an earlier group adds nothing.
        const bool contained = std::any_of(m_groupKeys.begin(), m_groupKeys.end(), [&](std::uint64_t key) {
            const ContactList& earlier = m_groups[key];
            return std::all_of(list.begin(), list.end(), [&](const auto& entry) {
                return std::any_of(earlier.begin(), earlier.end(),
                    [&](const auto& other) { return other->fullname == entry->fullname; });
            });
        });
        if (contained)
            continue;
        m_groups[id] = std::move(list);
        m_groupKeys.push_back(id);
    }
}

void ContactsPickerViewController::startReader()
{
    // The thread holds the shared Reader and the store but not the screen, so it never touches
    // views or the screen's lists.
    auto reader = std::make_shared<Reader>();
    m_reader = reader;
    auto store = m_manager;
    auto thread = std::make_shared<NSThread>(
        [reader, store] {
            // Declared before anything that can throw, so that every way out of the body reports
            // the end.
            Reader::EndGuard guard { *reader };
            std::vector<std::shared_ptr<ContactInfo>> entries;
            bool read = true;
            try {
                ABAddressBookRef book = ABAddressBookCreate();
                const auto people = ABAddressBookCopyArrayOfAllPeople(book);
                const PinyinDictionary dictionary = store ? store->getPinyinDict() : PinyinDictionary {};
                for (const auto& person : people) {
                    if (reader->stopInit.load())
                        break;
                    const std::string name = InitContactPinyinData::getContactName(person);
                    const std::vector<std::string> numbers = InitContactPinyinData::getPhonenums(person);
                    // A name the store already knows is neither converted nor saved again. For a
                    // new name the pinyin is worked out and saved with each number; if none comes
                    // out, the person is left out, since the list is ordered and searched by
                    // pinyin.
                    std::optional<std::string> stored = store ? store->translatePhraseToPinyin(name) : std::nullopt;
                    std::string pinyin;
                    if (stored) {
                        pinyin = *stored;
                    } else {
                        pinyin = spacedPinyinOfName(name, dictionary, store.get());
                        if (pinyin.empty())
                            continue;
                        for (const auto& number : numbers) {
                            if (store)
                                store->saveContactInfo(name, pinyin, number);
                        }
                    }
                    // One entry per number: a person with two numbers takes two rows, and one
                    // without a number takes none.
                    for (const auto& number : numbers) {
                        auto entry = std::make_shared<ContactInfo>();
                        entry->setFullname(name);
                        entry->setPhoneNumber(number);
                        entry->setNameInPinyin(pinyin);
                        entries.push_back(std::move(entry));
                    }
                }
            } catch (...) {
                // A book that cannot be read lists nobody; the screen still
                // gets its end and drops the progress.
                logEscapedException("ContactsPickerReader", std::current_exception());
                entries.clear();
                read = false;
            }
            // A stopped read holds only part of the book, so it is neither sorted nor published,
            // and no notification follows. The flag is never cleared again, so passing this test
            // also proves that the loop above was not cut short.
            if (reader->stopInit.load()) {
                reader->end(nullptr);
                return;
            }
            // Stable, so the numbers of one person, which share a pinyin, keep their address-book
            // order. Entries without pinyin would go first, which keeps the comparison consistent
            // for them too.
            std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
                if (!a->nameInPinyin || !b->nameInPinyin)
                    return !a->nameInPinyin && b->nameInPinyin;
                return *a->nameInPinyin < *b->nameInPinyin;
            });
            // Recorded only after a complete read; a failed one still publishes its empty list but
            // leaves the setting alone.
            if (read)
                NSUserDefaults::standardUserDefaults().setBool(true, kInitPinyinKey);
            // The result has to be in place before the notification goes out, because refresh
            // reads it at once.
            reader->end(std::make_shared<const ContactList>(std::move(entries)));
            const void* tag = reader.get();
            // The message does not keep the reader alive. If the reader is gone by then nothing is
            // posted, so its address cannot be mistaken for that of a later reader.
            std::weak_ptr<Reader> weak = reader;
            performOnMainThread(
                [tag, weak] {
                    if (weak.lock())
                        NSNotificationCenter::defaultCenter().postNotificationName(kFinishedNotification, tag);
                },
                false);
        },
        "ContactsPickerReader");
    thread->start();
}

// Blocks the calling thread until the reader has reported its end. m_reader is kept, so calling
// this again is harmless.
void ContactsPickerViewController::stopReader()
{
    if (!m_reader)
        return;
    m_reader->stopInit.store(true);
    m_reader->waitQuit();
}

void ContactsPickerViewController::refresh()
{
    if (!m_reader)
        return;
    {
        // The pointer is shared and its list is const, so the lock is needed only while the
        // pointer is copied.
        std::lock_guard lock(m_reader->mutex);
        m_contacts = m_reader->result;
    }
    // Until now every search ran without contacts and left m_showArray empty, so appending yields
    // exactly the full list.
    if (m_contacts)
        m_showArray.insert(m_showArray.end(), m_contacts->begin(), m_contacts->end());
    // Moving the pointer out leaves the member null, so leave() does not dismiss the same panel
    // again.
    if (auto progress = std::move(m_initProgress))
        progress->dismiss();
    // A keyword typed while the list was loading now filters it.
    const std::string keyword = contacts_keyword::keywordOf(m_textView->text());
    if (!keyword.empty())
        quickIndexContacts(keyword);
    navTableVw()->reloadData();
}

// The number decides, compared character by character: the same number under another name is
// refused, while "138-1" and "1381" count as two. The return value tells the caller whether a name
// has to be added to the text.
bool ContactsPickerViewController::addContact(const std::shared_ptr<ContactInfo>& entry, bool warn)
{
    const bool duplicate = std::any_of(m_personSelected.begin(), m_personSelected.end(), [&](const auto& chosen) {
        return chosen == entry || chosen->phoneNumber == entry->phoneNumber;
    });
    if (!duplicate) {
        m_personSelected.push_back(entry);
        return true;
    }
    if (warn) {
        m_duplicateAlert = UIAlertView::initWithTitle(
            L("Warning"), L("The contact you selected has exist"), this, L("Confirm"));
        m_duplicateAlert->show();
    }
    return false;
}

void ContactsPickerViewController::alertViewClickedButtonAtIndex(UIAlertView& alertView, int)
{
    if (&alertView == m_duplicateAlert.get()) {
        // The tapped row stays highlighted while the warning is up and is released when it closes.
        navTableVw()->deselectRowAtIndexPath(m_selectedIndexPath, true);
        m_duplicateAlert.reset();
    }
}

// With "Ann;b" in the field, choosing Bo gives "Ann;Bo;". Entries already chosen add no name, and
// if nothing was added the text and its keyword stay. The closing call to textViewDidChange then
// finds an empty keyword, lists everyone and brings the recent groups back.
void ContactsPickerViewController::choose(const ContactList& entries, bool warn)
{
    std::string names;
    for (const auto& entry : entries) {
        if (addContact(entry, warn))
            names += entry->fullname + ";";
    }
    if (names.empty())
        return;
    m_textView->setText(chosenPart(m_textView->text()) + names);
    adjustView();
    textViewDidChange(*m_textView);
}

void ContactsPickerViewController::quickIndexContacts(const std::string& keyword)
{
    // A search that is asked for while another one is running is dropped.
    if (m_searching)
        return;
    m_searching = true;
    const auto [prefix, suffix] = contacts_keyword::split(toUtf16(keyword));
    const std::u16string upperSuffix = upper(suffix);
    ContactList found;
    auto add = [&](const std::shared_ptr<ContactInfo>& entry) {
        // The same entry can match by number and again by name; comparing pointers keeps it to one
        // row while two numbers of one person stay separate.
        if (std::find(found.begin(), found.end(), entry) == found.end())
            found.push_back(entry);
    };
    if (m_contacts) {
        const std::string prefixText = fromUtf16(prefix);
        // Number matches come first and may lie anywhere in the number: "38" finds "138-1". Stored
        // separators count, so "1381" does not find it.
        if (contacts_keyword::isPhoneNumber(prefixText)) {
            for (const auto& entry : *m_contacts) {
                if (entry->phoneNumber.find(prefixText) != std::string::npos)
                    add(entry);
            }
        }
        for (const auto& entry : *m_contacts) {
            const std::u16string name = toUtf16(entry->fullname);
            // Any one test is enough. For "li" the prefix is empty and the suffix becomes "LI",
            // which fits a name "Lily" as well as a pinyin "li ming". The last line lets an empty
            // keyword match everybody.
            const bool matches = (!prefix.empty() && contacts_keyword::startsWithPattern(name, prefix))
                || (!suffix.empty() && contacts_keyword::startsWithPattern(upper(name), upperSuffix))
                || (!suffix.empty() && entry->nameInPinyin
                    && contacts_keyword::pinyinMatches(upper(toUtf16(*entry->nameInPinyin)), upperSuffix))
                || (prefix.empty() && suffix.empty());
            if (matches)
                add(entry);
        }
    }
    m_showArray = std::move(found);
    navTableVw()->reloadData();
    m_searching = false;
}

// Runs before the edit reaches the field; returning false refuses it. The separator itself is not
// inserted, because takeKeyword writes the new text with its own ";".
bool ContactsPickerViewController::textView(UITextView& textView, NSRange range, const std::string& replacement)
{
    // Return ends the typed keyword as ";" does: the text takes no line
    // break.
    if (replacement.starts_with(";") || replacement.starts_with(kFullWidthSemicolon) || replacement.starts_with("\n")
        || replacement.starts_with("\r")) {
        takeKeyword(true);
        return false;
    }
    if (!replacement.empty())
        return true;
    // A deletion: the chosen list follows the names still ending with ";",
    // whichever name lost its ";".
    const std::string after = applyEdit(textView.text(), TextEdit { range, {} });
    m_personSelected = contacts_keyword::keptByText(m_personSelected, after);
    return true;
}

void ContactsPickerViewController::textViewDidChange(UITextView& textView)
{
    std::string text = textView.text();
    if (text.find(kFullWidthSemicolon) != std::string::npos) {
        std::string replaced;
        for (std::size_t at = 0; at < text.size();) {
            // The full-width semicolon takes three bytes in UTF-8 and is replaced by one. Its
            // first byte only ever begins a character, so the comparison cannot hit in the middle
            // of another one.
            if (text.compare(at, 3, kFullWidthSemicolon) == 0) {
                replaced += ';';
                at += 3;
            } else {
                replaced += text[at++];
            }
        }
        textView.setText(replaced);
        return;
    }
    const std::string keyword = contacts_keyword::keywordOf(text);
    if (text.empty()) {
        m_showArray = m_contacts ? *m_contacts : ContactList {};
        navTableVw()->reloadData();
    } else {
        quickIndexContacts(keyword);
    }
    m_orignalString = text;
    // Recent groups are offered only between names; while a keyword is being typed the first
    // section is empty.
    m_showRecentGroup = !m_groupKeys.empty() && keyword.empty();
    adjustView();
}

// Fits the field to its text and gives the table the rest. Two lines measuring 36 make the field
// 44 high; coming from 26, the table moves down by 18 and loses 18 in height, so its lower edge
// stays. A second call with the same text changes no frame.
void ContactsPickerViewController::adjustView()
{
    const std::string& text = m_textView->text();
    const CGFloat measured = text.empty()
        ? 18
        : measureText(text, *UIFont::systemFontOfSize(14), CGSizeMake(275, 10000), UILineBreakMode::WordWrap, 0).height;
    CGRect frame = m_textView->frame();
    const CGFloat before = frame.size.height;
    if (measured < 96) {
        frame.size.height = text.empty() ? 26 : measured + 8;
        m_textView->setScrollEnabled(false);
        m_textView->setFrame(frame);
        m_textView->setContentOffset(CGPointMake(0, 0));
    } else {
        // From a measured 96 on, the field stops at 96 plus the usual 8 and scrolls instead.
        frame.size.height = 104;
        m_textView->setScrollEnabled(true);
        m_textView->setFrame(frame);
        const auto last = text.rfind(';');
        // Ranges count UTF-16 units while the string is UTF-8, where a Chinese character takes
        // three bytes, so both ends are converted. The range starts at the last ";" and brings the
        // keyword into view.
        const std::size_t from = last == std::string::npos ? 0 : utf16Length(std::string_view(text).substr(0, last));
        m_textView->scrollRangeToVisible(NSRange { from, utf16Length(text) - from });
    }
    const CGFloat growth = frame.size.height - before;
    auto table = navTableVw();
    CGRect tableFrame = table->frame();
    tableFrame.origin.y += growth;
    tableFrame.size.height -= growth;
    table->setFrame(tableFrame);
    table->reloadData();
}

void ContactsPickerViewController::keyboardShown(bool shown)
{
    auto table = navTableVw();
    CGRect frame = table->frame();
    if (shown) {
        m_showingKeyBoard = true;
        // Measured from the table's current top, so growth of the text field is already accounted
        // for.
        frame.size.height = kScreenHeight - frame.origin.y - kKeyboardHeight;
        m_showUsage = false;
        m_showRecentGroup = !m_groupKeys.empty() && contacts_keyword::keywordOf(m_textView->text()).empty();
    } else {
        // A hide without a show seen by this screen must not resize the table.
        if (!m_showingKeyBoard)
            return;
        m_showingKeyBoard = false;
        frame.size.height = kScreenHeight - frame.origin.y;
    }
    table->setFrame(frame);
    table->reloadData();
}

// Turns the typed keyword into a chosen contact. False means that the text was refused and an
// alert says why; nothing typed counts as success. A duplicate also returns true, with the text
// left as it was.
bool ContactsPickerViewController::takeKeyword(bool warnDuplicate)
{
    const std::string keyword = contacts_keyword::keywordOf(m_textView->text());
    const TypedRecipient reading = readTypedRecipient(keyword, MFMessageComposeViewController::canSendText());
    if (!reading.typed())
        return true;
    std::shared_ptr<ContactInfo> entry;
    // A single remaining row wins over the typed number: "Ann;Bo" with only "Bo Li" listed becomes
    // "Ann;Bo Li;". Otherwise a readable number is taken as a contact of its own.
    if (m_showArray.size() == 1)
        entry = m_showArray.front();
    else if (!reading.number.empty())
        entry = typedContact(reading.number);
    if (!entry) {
        showTypedRecipientRefusal(reading, m_refusalAlert);
        return false;
    }
    if (addContact(entry, warnDuplicate)) {
        m_textView->setText(chosenPart(m_textView->text()) + entry->fullname + ";");
        m_orignalString = m_textView->text();
        adjustView();
    }
    return true;
}

void ContactsPickerViewController::finished()
{
    // Typed text that is no recipient keeps the screen open, with the
    // reason on it: nothing the user typed is let go unsaid.
    if (!takeKeyword(false))
        return;
    // Comes after the check above, so that a refused keyword leaves the address book loading.
    stopReader();
    if (m_outputDelegate) {
        m_outputDelegate->confirmShareState(!m_personSelected.empty());
        const ContactList before = m_outputDelegate->scheduleShareArray();
        bool changed;
        if (before.empty()) {
            changed = !m_personSelected.empty();
        } else {
            // Order does not matter: Ann, Bo against Bo, Ann is no change, and the delegate's list
            // is not set. Ann against Bo has equal sizes, but Bo is not found among the old
            // entries, so it counts as changed.
            changed = before.size() != m_personSelected.size()
                || std::any_of(m_personSelected.begin(), m_personSelected.end(), [&](const auto& entry) {
                       return std::none_of(before.begin(), before.end(), [&](const auto& old) {
                           return old->fullname == entry->fullname && old->phoneNumber == entry->phoneNumber;
                       });
                   });
        }
        if (changed) {
            m_outputDelegate->setScheduleShareArray(m_personSelected);
            m_outputDelegate->didChangeContacts();
        }
    }
    leave();
}

void ContactsPickerViewController::back(UIControl*)
{
    stopReader();
    // Popping can release the last outside reference to the screen, and members are still read
    // after leave() returns.
    auto keep = shared_from_this();
    leave();
    if (m_outputDelegate)
        m_outputDelegate->confirmShareState(!m_personSelected.empty());
}

void ContactsPickerViewController::leave()
{
    auto keep = shared_from_this();
    if (m_textView->isFirstResponder())
        m_textView->resignFirstResponder();
    // A stopped reader posts no notification, so refresh never comes to take the progress panel
    // away; it has to happen here.
    if (auto progress = std::move(m_initProgress))
        progress->dismiss();
    if (auto* navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

// ---- Table ---------------------------------------------------------------------------

int ContactsPickerViewController::numberOfSectionsInTableView(UITableView&) { return 2; }

int ContactsPickerViewController::tableViewNumberOfRowsInSection(UITableView&, int section)
{
    if (section == 0) {
        if (m_showUsage)
            return 1;
        return m_showRecentGroup ? static_cast<int>(m_groupKeys.size()) : 0;
    }
    return static_cast<int>(m_showArray.size());
}

std::string ContactsPickerViewController::tableViewTitleForHeaderInSection(UITableView&, int section)
{
    const char* key = section == 1 ? "All contacts" : m_showUsage ? "Use hint" : "Recently contacts";
    // The label starts at the very edge of the band, so the leading blanks act as its left margin.
    return "     " + L(key);
}

CGFloat ContactsPickerViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath)
{
    return indexPath.section == 0 && m_showUsage ? kHintRowHeight : kRowHeight;
}

CGFloat ContactsPickerViewController::tableViewHeightForHeaderInSection(UITableView&, int) { return kHeaderHeight; }

std::shared_ptr<UIView> ContactsPickerViewController::tableViewViewForHeaderInSection(UITableView& tableView, int section)
{
    auto band = std::make_shared<UIImageView>(CGRectMake(0, 0, 320, kHeaderHeight));
    band->setImage(SkinManager::skinImage("Background/table_section_bg_20.png"));
    auto label = std::make_shared<UILabel>(CGRectMake(0, 0, 320, kHeaderHeight));
    label->setBackgroundColor(UIColor::clearColor());
    label->setFont(UIFont::boldSystemFontOfSize(12));
    label->setTextColor(SkinManager::mainTextColor());
    label->setText(tableViewTitleForHeaderInSection(tableView, section));
    band->addSubview(label);
    return band;
}

std::shared_ptr<UITableViewCell> ContactsPickerViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Contacts Picker Cell");
    // Walks a copy, because removing a view changes the list being walked. A reused cell would
    // otherwise show its old labels under the new ones.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setBackgroundColor(UIColor::whiteColor());
    // Set again each time, since a reused cell may come from the hint row, which turns selection
    // off.
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    auto content = cell->contentView();
    // A negative row would become a huge index when made unsigned, so it is raised to 0 first.
    const auto row = static_cast<std::size_t>(std::max(indexPath.row, 0));
    if (indexPath.section == 0 && m_showUsage) {
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        auto hint = createDefaultLabel(CGRectMake(10, 5, 300, 110), 14, SkinManager::mainTextColor(),
            L(m_entrance == kScheduleEntrance ? "Share schedule to contacts description"
                                              : "Share calendar to contacts description"));
        hint->setNumberOfLines(4);
        content->addSubview(hint);
        return cell;
    }
    if (indexPath.section == 0) {
        // The row is checked against the current groups; one past the end gets an empty cell.
        if (row >= m_groupKeys.size())
            return cell;
        const ContactList& group = m_groups[m_groupKeys[row]];
        std::string names;
        // The separator goes in front of every name but the first, giving "Ann、Bo" next to a count
        // of 2.
        for (const auto& entry : group)
            names += (names.empty() ? "" : "、") + entry->fullname;
        auto icon = std::make_shared<UIImageView>(CGRectMake(10, 13, 24, 24));
        icon->setImage(SkinManager::skinImage("Icon/contact_icon.png"));
        content->addSubview(icon);
        content->addSubview(createDefaultLabel(
            CGRectMake(40, 7, 30, 36), 16, SkinManager::mainTextColor(), std::to_string(group.size())));
        content->addSubview(createDefaultLabel(CGRectMake(70, 7, 240, 36), 14, SkinManager::mainTextColor(), names));
        return cell;
    }
    if (row >= m_showArray.size())
        return cell;
    const auto& entry = m_showArray[row];
    content->addSubview(createDefaultLabel(CGRectMake(15, 4, 290, 22), 16, SkinManager::mainTextColor(), entry->fullname));
    content->addSubview(createDefaultLabel(CGRectMake(15, 26, 290, 20), 13, UIColor::colorWithWhite(116 / 255.0, 1), entry->phoneNumber));
    return cell;
}

void ContactsPickerViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    const auto row = static_cast<std::size_t>(std::max(indexPath.row, 0));
    // Stored before choosing, because a duplicate raises the alert whose closing deselects this
    // row.
    m_selectedIndexPath = indexPath;
    if (indexPath.section == 0) {
        if (m_showUsage) {
            tableView.deselectRowAtIndexPath(indexPath, false);
        } else if (m_showRecentGroup && row < m_groupKeys.size()) {
            const ContactList group = m_groups[m_groupKeys[row]];
            // Without warnings: members already chosen are skipped silently and the rest are
            // added.
            choose(group, false);
        }
    } else if (row < m_showArray.size()) {
        // The entry is passed in a list of its own, because choosing it replaces m_showArray.
        choose({ m_showArray[row] }, true);
    }
    if (m_showingKeyBoard && m_textView->isFirstResponder())
        m_textView->resignFirstResponder();
}

}
