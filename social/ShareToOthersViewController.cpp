/*
 * Lets the user choose recipients for a schedule from two tables, friends and contacts, or by
 * typing a number. The token field carries the choice: ticking a row adds a token, deleting a
 * token clears the tick, and saving rebuilds the selection from the tokens and hands it to the
 * output delegate if it changed. Friends are loaded on a thread and contacts come from the shared
 * reader; both reach the tables on the main thread, where a weak flag guards against a screen that
 * has gone. During a search the tables read the found list instead of the sections.
 */
#include "social/ShareToOthersViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIKeyboard.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "shell/TableCells.h"
#include "shell/UISyncAlertView.h"
#include "social/TypedRecipient.h"
#include "social/FriendsManager.h"
#include "social/NamePinyin.h"
#include "social/ShareToViewCell.h"

#include <algorithm>

namespace daymark {

namespace {

constexpr CGFloat kScreenWidth = 320;
constexpr CGFloat kScreenHeight = 460;
constexpr CGFloat kFieldTop = 10;
constexpr CGFloat kFieldHeight = 70;
constexpr CGFloat kTabWidth = 80;

// The friends' name pinyin file of the friends service, as a name →
// pinyin map (entries that are not texts are left out).
NamePinyinCache loadFriendsPinyin()
{
    NamePinyinCache cache;
    for (const auto& [name, pinyin] : FriendsManager::loadFriendsPinyinFromCacheFile())
        if (const std::string* text = pinyin.text())
            cache.emplace(name, *text);
    return cache;
}

void saveFriendsPinyin(const NamePinyinCache& cache)
{
    ValueDictionary dictionary;
    for (const auto& [name, pinyin] : cache)
        dictionary.emplace(name, Value(pinyin));
    FriendsManager::saveFriendsPinyinToCacheFile(dictionary);
}

std::shared_ptr<ShareToObject> contactRecipient(const std::shared_ptr<ContactInfo>& contact)
{
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kContact);
    item->setObject(contact);
    item->setShowTitle(contact->fullname);
    return item;
}

std::shared_ptr<ShareToObject> friendRecipient(const std::shared_ptr<Friend>& person)
{
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kFriend);
    item->setObject(person);
    item->setShowTitle(person->showName);
    return item;
}

template<class List, class Key>
std::map<std::string, List> fileBySection(const List& list, Key keyOf, std::vector<std::string>& keys)
{
    // The map sorts its keys by character code, so the keys handed out come in the order "-",
    // digits, letters. Each key listed is present in the map with at least one entry, which the
    // table methods rely on when they use at().
    std::map<std::string, List> sections;
    for (const auto& entry : list)
        sections[keyOf(entry)].push_back(entry);
    keys.clear();
    for (const auto& [key, entries] : sections)
        keys.push_back(key);
    return sections;
}

std::shared_ptr<UITableViewCell> tipCell(UITableView& tableView, const std::string& identifier)
{
    auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
    if (!cell)
        cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, identifier);
    // The loop runs over a copy of the list, since removing a view changes the list it came from.
    // Emptying the cell lets the caller add a fresh label each time without stacking them.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    return cell;
}

}

ShareToOthersViewController::ShareToOthersViewController()
{
    setBSaveCancelModel(true);
    setDelegate(this);
}

ShareToOthersViewController::~ShareToOthersViewController()
{
    // The notification centre, the reader, the text field and the tables hold plain pointers to
    // this screen, so each of them is detached here before the members go.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    stopProgess();
    detachReader();
    if (m_textField)
        m_textField->setMyDelegate(nullptr);
    for (const auto& table : { m_contactsTableView, m_friendTableView }) {
        if (table) {
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
    setDelegate(nullptr);
}

void ShareToOthersViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        "ShareToOthersViewController", [] { return std::make_shared<ShareToOthersViewController>(); });
}

void ShareToOthersViewController::setParams(bool onlyContacts, ShareRecipientsDelegate* parent)
{
    m_bOnlyShowContacts = onlyContacts;
    m_outputDelegate = parent;
    // Only the pointers are copied; the recipient objects are shared with the caller's list.
    // viewDidLoad turns them into tokens, so this has to be called before the view loads.
    m_selectedPersonS.clear();
    if (parent) {
        for (const auto& item : parent->scheduleShareArray())
            m_selectedPersonS.push_back(item);
    }
}

// ---- Text tests ------------------------------------------------------------------

bool ShareToOthersViewController::isStringANumber(std::string_view text)
{
    // An empty text passes, because all_of has nothing to refuse; isPhoneNumber adds the length
    // test that rules it out.
    return std::all_of(text.begin(), text.end(),
        [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '.' || c == '+'; });
}

bool ShareToOthersViewController::isPhoneNumber(std::string_view text)
{
    // Separators count towards the length: "139" and "1-3" pass, while "13" is too short to be
    // searched for as a number.
    return text.size() >= 3 && isStringANumber(text);
}

bool ShareToOthersViewController::isStringStartWith(std::string_view text, std::string_view prefix)
{
    if (prefix.empty() || prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // A star on either side stands for one byte of any value, so "139" starts with "1*9". The
        // comparison is by byte and therefore tells upper from lower case.
        if (text[i] != prefix[i] && text[i] != '*' && prefix[i] != '*')
            return false;
    }
    return true;
}

bool ShareToOthersViewController::isCanSendSMS() { return MFMessageComposeViewController::canSendText(); }

bool ShareToOthersViewController::isLogin()
{
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    return !defaults.objectForKey("userid").isNil() && !defaults.objectForKey("password").isNil()
        && !defaults.boolForKey("account_init");
}

std::string ShareToOthersViewController::getNoSendSMSTip() { return L("Sorry, device cant support message, cant share."); }
std::string ShareToOthersViewController::getSendSMSTip() { return L("Share schedule to contacts description"); }

bool ShareToOthersViewController::isFriendChecked(const Friend& person) const { return person.bChecked; }

// ---- Set-up ------------------------------------------------------------------------

void ShareToOthersViewController::loadView()
{
    auto root = std::make_shared<UIView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight));
    setView(root);
    // The tabs sit in the header bar, between its two buttons, where the
    // title would be.
    const CGFloat top = NavHeaderView::height;
    // With a width of 320 and tabs of 80, the friends tab spans 80 to 160 and the contacts tab 160
    // to 240, so they meet in the middle.
    m_friendHeadBtn = std::make_shared<UIButton>(CGRectMake(kScreenWidth / 2 - kTabWidth, 0, kTabWidth, top));
    m_contactsHeadBtn = std::make_shared<UIButton>(CGRectMake(kScreenWidth / 2, 0, kTabWidth, top));
    m_btnSelectedImg = std::make_shared<UIImageView>(CGRectZero);
    m_scrollView = std::make_shared<UIScrollView>(CGRectMake(0, top, kScreenWidth, kScreenHeight - top));
    m_friendTableView = std::make_shared<UITableView>(CGRectZero);
    m_contactsTableView = std::make_shared<UITableView>(CGRectZero);
    m_textField = std::make_shared<ShareToTextField>(CGRectMake(5, kFieldTop, 310, kFieldHeight));
    for (const auto& table : { m_friendTableView, m_contactsTableView }) {
        table->setDataSource(this);
        table->setDelegate(this);
        m_scrollView->addSubview(table);
    }
    m_scrollView->insertSubviewAtIndex(m_textField, 0);
    root->addSubview(m_scrollView);
    m_friendHeadBtn->addTarget(this, [this](UIControl&) { onSelectFriend(); }, UIControlEventTouchUpInside);
    m_contactsHeadBtn->addTarget(this, [this](UIControl&) { onSelectContacts(); }, UIControlEventTouchUpInside);
}

void ShareToOthersViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    // Both answers have to be there before a tab is opened below, since the tab methods decide by
    // them whether to load anything and which rows to show. They are not asked for again when the
    // tables are redrawn.
    m_canSendSMS = isCanSendSMS();
    m_hadLogin = isLogin();

    // Over the header, which the base screen has just added.
    for (const auto& tab : { std::static_pointer_cast<UIView>(m_friendHeadBtn),
             std::static_pointer_cast<UIView>(m_contactsHeadBtn), std::static_pointer_cast<UIView>(m_btnSelectedImg) })
        view()->addSubview(tab);
    view()->setBackgroundColor(SkinManager::mainBgColor());
    m_friendHeadBtn->setTitle(L("ShareToOthersViewController_Friends"), UIControlStateNormal);
    m_contactsHeadBtn->setTitle(L("ShareToOthersViewController_Contacts"), UIControlStateNormal);
    // The tabs lie on the header: its title's colour reads there.
    for (const auto& button : { m_friendHeadBtn, m_contactsHeadBtn })
        button->setTitleColor(NavHeaderView::skinTitleColor(), UIControlStateNormal);
    m_btnSelectedImg->setImage(SkinManager::skinImage("Button/shareto_btn_selected.png"));
    m_scrollView->setBackgroundColor(UIColor::clearColor());
    for (const auto& table : { m_friendTableView, m_contactsTableView })
        table->setBackgroundColor(UIColor::whiteColor());

    m_textField->setFont(UIFont::systemFontOfSize(12));
    m_textField->setBorderStyle(UITextBorderStyle::RoundedRect);
    m_textField->setBackgroundColor(UIColor::whiteColor());
    m_textField->autocorrectionType = UITextAutocorrectionType::No;
    m_textField->autocapitalizationType = UITextAutocapitalizationType::None;
    m_textField->setMyDelegate(this);
    m_textField->setPlaceholder(kPlaceholder);
    m_textField->setText("");
    placeTables();

    // The selection bar still has an empty frame, so its first placement must not be animated from
    // there.
    m_bFirstAnimation = true;
    if (m_bOnlyShowContacts) {
        setHeadViewTitle(L("ShareToOthersViewController_Contacts"));
        m_friendHeadBtn->setHidden(true);
        m_contactsHeadBtn->setHidden(true);
        m_btnSelectedImg->setHidden(true);
        onSelectContacts();
    } else {
        if (auto header = headerVw())
            header->titleLbl()->setHidden(true);
        onSelectFriend();
    }

    auto& center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<int> alive = m_alive;
    center.addObserver(this, UIKeyboardDidShowNotification, [this, alive](const NSNotification&) {
        // Further did-show notices while the keyboard is up are ignored. The first one shortens
        // the tables with the scroll offset counted in; hiding the keyboard lays them out again
        // without it.
        if (!alive.lock() || m_isShowKeyBoard)
            return;
        m_isShowKeyBoard = true;
        resizeScrollSubviews(true);
    });
    center.addObserver(this, UIKeyboardWillHideNotification, [this, alive](const NSNotification&) {
        if (!alive.lock())
            return;
        m_isShowKeyBoard = false;
        resizeScrollSubviews(false);
    });

    // The tokens come after the tab was opened. A contact list that is shown during that opening
    // finds no tokens yet, which is why a first showing takes the caller's selection and does not
    // rebuild it from the field.
    for (const auto& item : m_selectedPersonS)
        m_textField->addCellWithObject(item);
}

void ShareToOthersViewController::placeTables() { resizeScrollSubviews(false); }

void ShareToOthersViewController::resizeScrollSubviews(bool withOffset)
{
    if (!m_scrollView || !m_textField)
        return;
    // The field's height plus 10 above and 10 below: a field 70 high puts the tables at 90, and a
    // taller one pushes them down.
    const CGFloat top = m_textField->frame().size.height + 20;
    const CGFloat visible = m_scrollView->frame().size.height - (m_isShowKeyBoard ? kKeyboardHeight : 0);
    const CGFloat offset = withOffset ? m_scrollView->contentOffset().y : 0;
    // The tables end at the visible lower edge. In a scroll view 400 high without the keyboard, a
    // top of 90 leaves 310; scrolled by 30, that edge lies 30 further down in the content, so the
    // height becomes 340. A tall field in a small remainder would give a negative height, hence
    // the floor of 0.
    const CGFloat height = std::max<CGFloat>(0, visible - top + offset);
    for (const auto& table : { m_contactsTableView, m_friendTableView })
        table->setFrame(CGRectMake(0, top, m_scrollView->frame().size.width, height));
}

// ---- Tabs ------------------------------------------------------------------------------

void ShareToOthersViewController::endTyping()
{
    // This overwrites what was typed, so a caller that wants to keep it as a recipient must call
    // takeTyped first, as both tab methods do.
    m_textField->setText(m_textField->cellViews().empty() ? "" : " ");
    resetTableViewData();
    m_textField->resignFirstResponder();
}

void ShareToOthersViewController::onSelectFriend()
{
    // Nothing to do when the friends are already in front, except on the first call, which has to
    // start the loading even if the table is already visible.
    if (!m_isShowContactsView && !m_friendTableView->isHidden() && !m_isFirstReadFriends)
        return;
    // A typed number becomes a token before the tab changes; other text is dropped without an
    // alert, because endTyping clears it.
    takeTyped(m_textField->getInputText(), false);
    m_isShowContactsView = false;
    m_friendTableView->setHidden(false);
    m_contactsTableView->setHidden(true);
    showAnimation();
    if (m_isFirstReadFriends) {
        // Cleared before the load starts, so that tapping the tab again does not start a second
        // one.
        m_isFirstReadFriends = false;
        readFriendListThreadStart();
    }
    endTyping();
}

void ShareToOthersViewController::onSelectContacts()
{
    if (m_isShowContactsView)
        return;
    takeTyped(m_textField->getInputText(), false);
    m_isShowContactsView = true;
    m_contactsTableView->setHidden(false);
    m_friendTableView->setHidden(true);
    showAnimation();
    // The friends' search and typed text end here too, also before the
    // first contact list has come.
    endTyping();
    // Unlike the friends' flag, this one is cleared only once there is something to show, so
    // coming back to the tab earlier goes through the start again. The reader ignores a request
    // while a run is under way.
    if (m_isFirstReadContacts)
        initContactReaderThreadStart();
}

void ShareToOthersViewController::showAnimation()
{
    const auto& button = m_isShowContactsView ? m_contactsHeadBtn : m_friendHeadBtn;
    const CGRect b = button->frame();
    const CGRect bar = CGRectMake(b.origin.x, b.origin.y + b.size.height - 6, b.size.width, 4);
    if (m_bFirstAnimation || m_bOnlyShowContacts) {
        m_bFirstAnimation = false;
        m_btnSelectedImg->setFrame(bar);
        return;
    }
    UIView::beginAnimations("move", nullptr);
    UIView::setAnimationDuration(0.3);
    m_btnSelectedImg->setFrame(bar);
    UIView::commitAnimations();
}

// ---- Contacts ----------------------------------------------------------------------

void ShareToOthersViewController::detachReader()
{
    // The reader is shared by the whole process, and another screen may have become its delegate
    // since. stopInit would take the delegate from that screen, so it is called only while this
    // one is still registered.
    if (m_contactReader && m_contactReader->delegate() == this)
        m_contactReader->stopInit();
}

void ShareToOthersViewController::initContactReaderThreadStart()
{
    if (!m_contactReader) {
        m_contactReader = &InitContactPinyinData::defaultInitor();
        m_contactReader->setDelegate(this);
    }
    if (!m_contactReader->IsNeedInitCacheData()) {
        stopProgess();
        readPhonebookContactsThreadStart();
        return;
    }
    startProgress(kInitCacheText);
    // The thread uses a copy of the reader's pointer and touches no member of the screen, which
    // may be closed while the cache is loading.
    InitContactPinyinData* reader = m_contactReader;
    std::weak_ptr<int> alive = m_alive;
    startTrackedThread("share-contacts-cache", [this, reader, alive] {
        reader->initReadCacheData();
        performOnMainThread(
            [this, alive] {
                // The flag is tested in the main-thread block itself, directly before the members
                // are used; a test on the thread could be out of date by then.
                if (!alive.lock())
                    return;
                stopProgess();
                readPhonebookContactsThreadStart();
            },
            false);
    });
}

void ShareToOthersViewController::readPhonebookContactsThreadStart()
{
    if (!m_canSendSMS) {
        // Without messaging there is no list to wait for. Clearing the flag turns the row count
        // from 0 to 1, so the reload brings up the tip.
        m_isFirstReadContacts = false;
        m_contactsTableView->reloadData();
        return;
    }
    // When it is not the reader's first time, the current list goes up at once, through the same
    // method that a run calls, and the run started below may replace it later. That first showing
    // also clears the first-read flag, so a later one rebuilds the selection from the tokens.
    if (m_contactReader->isFirstInit())
        startProgress(L("Loading contacts"));
    else
        delegateReadContactsDone();
    m_contactReader->readPhonebookContacts();
}

void ShareToOthersViewController::delegateReadContactsDone() { showContacts(m_isFirstReadContacts); }

void ShareToOthersViewController::delegateReadContactsFinished()
{
    // A first read of an empty book replaces nothing and so brings no
    // list; the run's end still closes the progress and shows the tip.
    if (m_isFirstReadContacts)
        showContacts(true);
    stopProgess();
}

void ShareToOthersViewController::showContacts(bool asFirst)
{
    m_contacts.clear();
    if (m_contactReader) {
        if (auto list = m_contactReader->contacts()) {
            // The reader's list is shared and stays unchanged once published, so the screen ticks
            // its own clones and the ticks do not show up elsewhere.
            for (const auto& contact : *list)
                m_contacts.push_back(contact->clone());
        }
    }
    for (auto& contact : m_contacts)
        contact->setBChecked(false);
    // A contact without pinyin is filed under "-", together with those whose pinyin begins with
    // neither letter nor digit.
    m_contactSections = fileBySection(
        m_contacts, [](const auto& c) { return pinyinSectionKey(c->nameInPinyin.value_or("")); }, m_contactKeys);
    // On a later showing the user may have added or removed tokens, so the selection is taken from
    // the field; this must happen before the cells are removed further down.
    if (!asFirst)
        rebuildSelectionFromTokens();
    for (const auto& item : m_selectedPersonS) {
        if (!item || item->objectType != ShareToObject::kContact)
            continue;
        // A chosen contact ticks the first entry that matches and no other. One that is no longer
        // in the book ticks nothing but keeps its place in the selection.
        for (const auto& contact : m_contacts) {
            if (contactRecipient(contact)->isSameRecipient(*item)) {
                contact->setBChecked(true);
                break;
            }
        }
    }
    if (!asFirst) {
        m_textField->removeAllCells();
        for (const auto& item : m_selectedPersonS)
            m_textField->addCellWithObject(item);
    }
    m_isFirstReadContacts = false;
    // An open search still holds the clones of the replaced list, whose ticks are no longer
    // updated, so it is run again over the new ones.
    if (m_searchContacts)
        quickIndexContacts(m_textField->getInputText());
    m_contactsTableView->reloadData();
    stopProgess();
}

// ---- Friends -------------------------------------------------------------------------

void ShareToOthersViewController::readFriendListThreadStart()
{
    if (!m_hadLogin) {
        m_friendTableView->reloadData();
        return;
    }
    startProgress(L("Loading Friends"));
    FriendListLoader loader = m_friendListLoader;
    if (!loader)
        loader = [] { return FriendsManager::getFriendList(); };
    InitContactPinyinData* reader = &InitContactPinyinData::defaultInitor();
    // The thread works on its own copy of the dictionary. getPinyinOfName adds characters to it,
    // so a character looked up for one friend is at hand for the next without touching the store's
    // dictionary.
    PinyinDictionary dictionary = CalendarManager::defaultManager().getPinyinDict();
    std::weak_ptr<int> alive = m_alive;
    startTrackedThread("share-friends", [this, alive, loader, reader, dictionary]() mutable {
        std::vector<std::shared_ptr<Friend>> friends = loader();
        std::map<std::string, std::vector<std::shared_ptr<Friend>>> sections;
        std::vector<std::string> keys;
        // Keyed by the friend's address, which stays the same when the list is moved to the main
        // thread, because only the shared pointers move.
        std::map<const Friend*, std::string> pinyin;
        if (!friends.empty()) {
            NamePinyinCache cache = loadFriendsPinyin();
            bool changed = false;
            for (const auto& person : friends) {
                // The file is consulted by name, so only names not seen before are converted, and
                // two friends of the same name share one entry.
                auto found = cache.find(person->showName);
                if (found == cache.end()) {
                    found = cache.emplace(person->showName, reader->getPinyinOfName(person->showName, dictionary)).first;
                    changed = true;
                }
                pinyin[person.get()] = found->second;
            }
            if (changed)
                saveFriendsPinyin(cache);
            sections = fileBySection(
                friends, [&](const auto& f) { return pinyinSectionKey(pinyin[f.get()]); }, keys);
        }
        performOnMainThread(
            [this, alive, friends = std::move(friends), sections = std::move(sections), keys = std::move(keys),
                pinyin = std::move(pinyin)]() mutable {
                if (alive.lock())
                    readFriendListThreadDone(std::move(friends), std::move(sections), std::move(keys), std::move(pinyin));
            },
            false);
    });
}

void ShareToOthersViewController::readFriendListThreadDone(std::vector<std::shared_ptr<Friend>> friends,
    std::map<std::string, std::vector<std::shared_ptr<Friend>>> sections, std::vector<std::string> keys,
    std::map<const Friend*, std::string> pinyin)
{
    // The four members are replaced together: the keys index the sections, and the pinyin map
    // points to friends in the list, so leftovers of an earlier load would refer to people who are
    // gone.
    m_friends = std::move(friends);
    m_friendSections = std::move(sections);
    m_friendKeys = std::move(keys);
    m_friendPinyin = std::move(pinyin);
    for (const auto& person : m_friends)
        person->bChecked = false;
    for (const auto& item : m_selectedPersonS) {
        if (!item || item->objectType != ShareToObject::kFriend)
            continue;
        for (const auto& person : m_friends) {
            if (friendRecipient(person)->isSameRecipient(*item)) {
                person->bChecked = true;
                break;
            }
        }
    }
    m_friendTableView->reloadData();
    stopProgess();
}

// ---- Choice ----------------------------------------------------------------------------

void ShareToOthersViewController::rebuildSelectionFromTokens()
{
    // Typed numbers come along as well, since they live only as tokens and have no row in either
    // table.
    m_selectedPersonS.clear();
    for (const auto& cell : m_textField->cellViews()) {
        if (cell->object())
            m_selectedPersonS.push_back(cell->object());
    }
}

void ShareToOthersViewController::onContactCheckStatusChanged(const std::shared_ptr<ContactInfo>& contact)
{
    if (!contact)
        return;
    // bChecked must already hold the new state when this is called: true adds a token, false
    // removes it.
    recipientCheckChanged(contactRecipient(contact), contact->bChecked);
}

void ShareToOthersViewController::onFriendCheckStatusChanged(const std::shared_ptr<Friend>& person)
{
    if (!person)
        return;
    recipientCheckChanged(friendRecipient(person), person->bChecked);
}

void ShareToOthersViewController::recipientCheckChanged(const std::shared_ptr<ShareToObject>& item, bool checked)
{
    // The item has just been built from the person, also when a tick is taken off, so it is not
    // the same object as the one in the token and has to be matched by content.
    if (checked)
        m_textField->addCellWithObject(item);
    else
        m_textField->removeCellWithObject(item);
    // A tick made in search results ends the search: the typed text goes and the full table
    // returns. Outside a search the text is left alone.
    if (isSearching()) {
        m_textField->setText(m_textField->cellViews().empty() ? "" : " ");
        resetTableViewData();
    }
    m_textField->resignFirstResponder();
}

void ShareToOthersViewController::didRemoveObject(const std::shared_ptr<ShareToObject>& object)
{
    if (!object)
        return;
    // The other direction of recipientCheckChanged: here the row's mark follows the token. A typed
    // number has no row, so nothing is done for it.
    if (object->objectType == ShareToObject::kContact) {
        for (const auto& contact : m_contacts) {
            // An entry without a tick is passed over even if it matches, so the search goes on to
            // the one that carries the tick.
            if (contact->bChecked && contactRecipient(contact)->isSameRecipient(*object)) {
                contact->setBChecked(false);
                break;
            }
        }
        m_contactsTableView->reloadData();
    } else if (object->objectType == ShareToObject::kFriend) {
        for (const auto& person : m_friends) {
            if (isFriendChecked(*person) && friendRecipient(person)->isSameRecipient(*object)) {
                person->bChecked = false;
                break;
            }
        }
        m_friendTableView->reloadData();
    }
}

void ShareToOthersViewController::textFieldDidResize(bool grew) { resizeScrollSubviews(grew); }

bool ShareToOthersViewController::doneAction(const std::string& text) { return takeTyped(text, true); }

bool ShareToOthersViewController::takeTyped(const std::string& text, bool sayWhyNot)
{
    // The result is true when there is nothing left to deal with: nothing was typed, or a number
    // has become a token. It is false only for typed text that yields no number, and the alert for
    // that appears only if the caller asks for it.
    const TypedRecipient reading = readTypedRecipient(text, m_canSendSMS);
    if (reading.number.empty()) {
        if (reading.typed() && sayWhyNot)
            showTypedRecipientRefusal(reading, m_refusalAlert);
        return !reading.typed();
    }
    auto item = std::make_shared<ShareToObject>();
    item->setObjectType(ShareToObject::kTypedNumber);
    item->setShowTitle(reading.number);
    m_textField->addCellWithObject(item);
    return true;
}

bool ShareToOthersViewController::onSaveBtnClick()
{
    // Typed text that is no recipient keeps the screen open, with the
    // reason on it: nothing the user typed is let go unsaid.
    const std::string typed = m_textField->getInputText();
    if (!takeTyped(typed, true)) {
        // The alert took the keys from the field, which let go of its text.
        m_textField->keepTyped(typed);
        return false;
    }
    detachReader();
    // An emptied choice reaches the caller too, so that recipients can be
    // cleared; save leaves a caller without recipients alone.
    save();
    return true;
}

bool ShareToOthersViewController::onBackBtnClick()
{
    detachReader();
    return true;
}

void ShareToOthersViewController::save()
{
    rebuildSelectionFromTokens();
    if (!m_outputDelegate)
        return;
    // This refers to the caller's own list, so the comparison has to be finished before
    // setScheduleShareArray replaces it.
    const ShareToObjectList& before = m_outputDelegate->scheduleShareArray();
    bool changed = false;
    if (before.empty()) {
        changed = !m_selectedPersonS.empty();
    } else if (before.size() != m_selectedPersonS.size()) {
        changed = true;
    } else {
        // With equal sizes the order does not matter: {A, B} against {B, A} counts as unchanged,
        // {A, B} against {A, C} as changed. A null entry on either side matches nothing.
        for (const auto& item : m_selectedPersonS) {
            const bool known = std::any_of(before.begin(), before.end(),
                [&](const auto& old) { return old && item && old->isSameRecipient(*item); });
            if (!known) {
                changed = true;
                break;
            }
        }
    }
    if (!changed)
        return;
    m_outputDelegate->setScheduleShareArray(m_selectedPersonS);
    m_outputDelegate->didChangeContacts();
}

// ---- Search -----------------------------------------------------------------------------

void ShareToOthersViewController::searchText(const std::string& text)
{
    // Without messaging or a login the shown table holds just its tip, so the text is taken
    // without searching.
    if (m_textField->hasText() && !text.empty()) {
        if (m_isShowContactsView) {
            if (m_canSendSMS)
                quickIndexContacts(text);
        } else if (m_hadLogin) {
            quickIndexFriends(text);
        }
        return;
    }
    resetTableViewData();
}

void ShareToOthersViewController::resetTableViewData()
{
    if (!isSearching())
        return;
    m_searchContacts.reset();
    m_searchFriends.reset();
    (m_isShowContactsView ? m_contactsTableView : m_friendTableView)->reloadData();
}

void ShareToOthersViewController::quickIndexContacts(const std::string& text)
{
    const bool numberLike = isPhoneNumber(text);
    ContactList found;
    for (const auto& contact : m_contacts) {
        // Numbers are searched anywhere, names and pinyin only from the start: "391" finds the
        // number 13912345678 and "zha" finds the pinyin "zhangsan", but "san" does not.
        const bool matches = (numberLike && contact->phoneNumber.find(text) != std::string::npos)
            || isStringStartWith(contact->fullname, text)
            || (contact->nameInPinyin && isStringStartWith(*contact->nameInPinyin, text));
        if (matches)
            found.push_back(contact);
    }
    // An empty result is stored too; the table then shows the search header without rows instead
    // of the sections.
    m_searchContacts = std::move(found);
    m_contactsTableView->reloadData();
}

void ShareToOthersViewController::quickIndexFriends(const std::string& text)
{
    std::vector<std::shared_ptr<Friend>> found;
    for (const auto& person : m_friends) {
        auto pinyin = m_friendPinyin.find(person.get());
        // Friends are matched anywhere in the name or pinyin, so here "san" does find "zhangsan".
        // Case counts, and a star has no special meaning.
        if (person->showName.find(text) != std::string::npos
            || (pinyin != m_friendPinyin.end() && pinyin->second.find(text) != std::string::npos))
            found.push_back(person);
    }
    m_searchFriends = std::move(found);
    m_friendTableView->reloadData();
}

// ---- Progress -----------------------------------------------------------------------

void ShareToOthersViewController::startProgress(const std::string& text)
{
    stopProgess();
    m_initProgress = UISyncAlertView::initWithLabel(text);
    m_initProgress->show();
}

void ShareToOthersViewController::stopProgess()
{
    // The member is emptied before the alert is dismissed, so a call that comes back here during
    // the dismissal finds nothing to close, while the local pointer keeps the alert alive until it
    // is done.
    if (auto progress = std::move(m_initProgress)) {
        m_initProgress.reset();
        progress->dismiss();
    }
}

// ---- Tables ---------------------------------------------------------------------------

ShareToOthersViewController::Kind ShareToOthersViewController::kindOf(const UITableView& tableView) const
{
    return &tableView == m_friendTableView.get() ? Kind::friends : Kind::contacts;
}

std::shared_ptr<ContactInfo> ShareToOthersViewController::contactAt(const NSIndexPath& indexPath) const
{
    const auto pick = [&](const ContactList& list) -> std::shared_ptr<ContactInfo> {
        return indexPath.row >= 0 && std::size_t(indexPath.row) < list.size() ? list[std::size_t(indexPath.row)] : nullptr;
    };
    if (m_searchContacts)
        return pick(*m_searchContacts);
    // Section 0 is the tip, so the contacts of section n are filed under key n - 1: with 5 keys
    // the sections 1 to 5 are valid, and section 3 reads key 2. This is why the upper test lets a
    // section equal to the number of keys through.
    if (!m_canSendSMS || indexPath.section < 1 || std::size_t(indexPath.section) > m_contactKeys.size())
        return nullptr;
    return pick(m_contactSections.at(m_contactKeys[std::size_t(indexPath.section - 1)]));
}

std::shared_ptr<Friend> ShareToOthersViewController::friendAt(const NSIndexPath& indexPath) const
{
    const auto pick = [&](const std::vector<std::shared_ptr<Friend>>& list) -> std::shared_ptr<Friend> {
        return indexPath.row >= 0 && std::size_t(indexPath.row) < list.size() ? list[std::size_t(indexPath.row)] : nullptr;
    };
    if (m_searchFriends)
        return pick(*m_searchFriends);
    if (!m_hadLogin || indexPath.section < 0 || std::size_t(indexPath.section) >= m_friendKeys.size())
        return nullptr;
    return pick(m_friendSections.at(m_friendKeys[std::size_t(indexPath.section)]));
}

int ShareToOthersViewController::numberOfSectionsInTableView(UITableView& tableView)
{
    if (kindOf(tableView) == Kind::contacts) {
        if (m_searchContacts || !m_canSendSMS)
            return 1;
        // Before the first list there is no section at all, not even the tip; afterwards 5 keys
        // give 6 sections.
        return m_isFirstReadContacts ? 0 : 1 + int(m_contactKeys.size());
    }
    if (m_searchFriends || !m_hadLogin)
        return 1;
    return int(m_friendKeys.size());
}

int ShareToOthersViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int section)
{
    if (kindOf(tableView) == Kind::contacts) {
        if (m_searchContacts)
            return int(m_searchContacts->size());
        if (!m_canSendSMS)
            return m_isFirstReadContacts ? 0 : 1;
        if (section == 0)
            return 1;
        // A negative section turns into a huge unsigned value here and so also ends with no rows.
        if (std::size_t(section) > m_contactKeys.size())
            return 0;
        return int(m_contactSections.at(m_contactKeys[std::size_t(section - 1)]).size());
    }
    if (m_searchFriends)
        return int(m_searchFriends->size());
    if (!m_hadLogin)
        return 1;
    if (section < 0 || std::size_t(section) >= m_friendKeys.size())
        return 0;
    return int(m_friendSections.at(m_friendKeys[std::size_t(section)]).size());
}

CGFloat ShareToOthersViewController::tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    if (kindOf(tableView) == Kind::contacts) {
        if (m_searchContacts)
            return kRowHeight;
        if (!m_canSendSMS)
            return tableView.frame().size.height;
        return indexPath.section == 0 ? kTipRowHeight : kRowHeight;
    }
    if (!m_searchFriends && !m_hadLogin)
        return tableView.frame().size.height;
    return kRowHeight;
}

CGFloat ShareToOthersViewController::tableViewHeightForHeaderInSection(UITableView& tableView, int section)
{
    if (kindOf(tableView) == Kind::contacts) {
        if (m_searchContacts)
            return kSectionHeaderHeight;
        // The tip section has no header; tableViewViewForHeaderInSection gives no view for it
        // either, and the two have to agree.
        return m_canSendSMS && section > 0 ? kSectionHeaderHeight : 0;
    }
    if (m_searchFriends)
        return kSectionHeaderHeight;
    return m_hadLogin ? kSectionHeaderHeight : 0;
}

std::shared_ptr<UIView> ShareToOthersViewController::tableViewViewForHeaderInSection(UITableView& tableView, int section)
{
    std::string title;
    if (kindOf(tableView) == Kind::contacts) {
        if (m_searchContacts)
            title = kSearchHeader;
        else if (m_canSendSMS && section > 0 && std::size_t(section) <= m_contactKeys.size())
            title = m_contactKeys[std::size_t(section - 1)];
    } else if (m_searchFriends) {
        title = kSearchHeader;
    } else if (m_hadLogin && section >= 0 && std::size_t(section) < m_friendKeys.size()) {
        title = m_friendKeys[std::size_t(section)];
    }
    if (title.empty())
        return nullptr;
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, kScreenWidth, kSectionHeaderHeight));
    if (auto image = SkinManager::skinImage("Background/table_section_bg_20.png"))
        header->setBackgroundColor(UIColor::colorWithPatternImage(image));
    else
        header->setBackgroundColor(UIColor::colorWithWhite(0.9, 1));
    header->addSubview(skinRowLabel(CGRectMake(10, 0, kScreenWidth - 10, kSectionHeaderHeight), title));
    return header;
}

std::vector<std::string> ShareToOthersViewController::sectionIndexTitlesForTableView(UITableView& tableView)
{
    // The index lists only the keys, without the tip, so its entry 0 belongs to section 1; the
    // next method makes up for the difference.
    if (kindOf(tableView) == Kind::contacts)
        return m_searchContacts || !m_canSendSMS ? std::vector<std::string> {} : m_contactKeys;
    return m_searchFriends || !m_hadLogin ? std::vector<std::string> {} : m_friendKeys;
}

int ShareToOthersViewController::tableViewSectionForSectionIndexTitleAtIndex(UITableView& tableView, const std::string&, int index)
{
    // The contacts' sections come after the tip section.
    return kindOf(tableView) == Kind::contacts ? index + 1 : index;
}

std::shared_ptr<UITableViewCell> ShareToOthersViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    const Kind kind = kindOf(tableView);
    // The tip cells are dealt with first, since the code further down fills a row with a person.
    // With messaging the contacts table has its tip in section 0; without it the tip is the only
    // row.
    if (kind == Kind::contacts && !m_searchContacts && (!m_canSendSMS || indexPath.section == 0)) {
        auto cell = tipCell(tableView, m_canSendSMS ? "SendSms Tip Cell" : "Can't SendSms Cell");
        const CGFloat height = tableViewHeightForRowAtIndexPath(tableView, indexPath);
        std::shared_ptr<UILabel> label;
        if (m_canSendSMS) {
            label = std::make_shared<UILabel>(CGRectMake(10, 0, kScreenWidth - 40, height));
            label->setFont(UIFont::boldSystemFontOfSize(14));
            label->setNumberOfLines(4);
            label->setText(getSendSMSTip());
        } else {
            label = std::make_shared<UILabel>(CGRectMake(10, 0, kScreenWidth - 20, height));
            label->setFont(UIFont::boldSystemFontOfSize(16));
            label->setNumberOfLines(1);
            label->setAdjustsFontSizeToFitWidth(true);
            label->setText(getNoSendSMSTip());
        }
        label->setTextColor(SkinManager::mainTextColor());
        label->setBackgroundColor(UIColor::clearColor());
        cell->contentView()->addSubview(label);
        return cell;
    }
    if (kind == Kind::friends && !m_searchFriends && !m_hadLogin) {
        auto cell = tipCell(tableView, "don't login Tip");
        auto label = std::make_shared<UILabel>(
            CGRectMake(10, 0, kScreenWidth - 20, tableViewHeightForRowAtIndexPath(tableView, indexPath)));
        label->setFont(UIFont::boldSystemFontOfSize(14));
        label->setNumberOfLines(4);
        label->setTextColor(SkinManager::mainTextColor());
        label->setBackgroundColor(UIColor::clearColor());
        label->setText(getNoLoginTip());
        cell->contentView()->addSubview(label);
        return cell;
    }
    const char* identifier = kind == Kind::contacts ? (m_searchContacts ? "Search Contacts Cell" : "Share Contacts Cell")
                                                    : (m_searchFriends ? "Search Friends Cell" : "Share Friend Cell");
    auto cell = std::dynamic_pointer_cast<ShareToTableViewCell>(tableView.dequeueReusableCellWithIdentifier(identifier));
    if (!cell) {
        cell = std::make_shared<ShareToTableViewCell>(identifier);
        cell->initCellStyle();
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    }
    // A reused cell still has this screen as its delegate. It is taken away while the new person
    // is filled in, so that the filling cannot be reported as a tick by the user.
    cell->setDelegate(nullptr);
    if (kind == Kind::contacts) {
        cell->setType(ShareToTableViewCell::kContactRow);
        cell->setContactInfo(contactAt(indexPath));
    } else {
        auto person = friendAt(indexPath);
        cell->setType(ShareToTableViewCell::kFriendRow);
        cell->setFriendInfo(person);
    }
    cell->setDelegate(this);
    return cell;
}

void ShareToOthersViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    tableView.deselectRowAtIndexPath(indexPath, false);
    // Tip rows are plain cells, so the cast fails for them; contactAt and friendAt then give null
    // and the tap does nothing.
    if (auto cell = std::dynamic_pointer_cast<ShareToTableViewCell>(tableView.cellForRowAtIndexPath(indexPath))) {
        cell->onCheckClick();
        return;
    }
    // A row off screen: the same toggle on the person itself.
    if (kindOf(tableView) == Kind::contacts) {
        if (auto contact = contactAt(indexPath)) {
            // The mark is turned over before the call, because onContactCheckStatusChanged reads
            // the new state from the contact.
            contact->setBChecked(!contact->bChecked);
            onContactCheckStatusChanged(contact);
        }
    } else if (auto person = friendAt(indexPath)) {
        person->bChecked = !person->bChecked;
        onFriendCheckStatusChanged(person);
    }
}

}
