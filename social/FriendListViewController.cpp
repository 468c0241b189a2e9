/*
 * Shows the friends in a sectioned, searchable table and opens a friend's calendar on a tap. A
 * worker thread fetches the list, adds pinyin and groups it by section key; the finished result is
 * then moved to the main thread, which replaces the model and reloads the table. The same
 * data-source methods serve two tables, the screen's own and the search results, and tell them
 * apart with isResults. loadView has to run before viewDidLoad, which configures the views made
 * there and starts the first load.
 */
#include "social/FriendListViewController.h"

#include "Library/CalendarLib/CalendarManager.h"
#include "app/DaymarkAppDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/UIColor.h"
#include "platform/graphics/UIFont.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/WebImage.h"
#include "platform/ui/CALayer.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "social/FriendCalendarViewController.h"
#include "social/FriendsManager.h"
#include "social/NamePinyin.h"

namespace daymark {

namespace {

// The store the pinyin of names comes from: the application's, else the
// world's own (not owned: it outlives the loading threads).
std::shared_ptr<CalendarManager> pinyinStore()
{
    if (auto* app = DaymarkAppDelegate::shared(); app && app->calendarManager())
        return app->calendarManager();
    // The aliasing constructor with an empty owner gives a pointer that counts no references, so
    // letting go of it never deletes the default manager. Callers can treat both cases alike.
    return std::shared_ptr<CalendarManager>(std::shared_ptr<CalendarManager> {}, &CalendarManager::defaultManager());
}

}

FriendListViewController::FriendListViewController()
{
    setNav_Header_Type(NavHeaderView::Friend);
}

FriendListViewController::~FriendListViewController()
{
    // The search controller was given plain pointers to this screen, so they are cleared before
    // the screen goes away. It exists only once loadView has run, hence the check.
    if (m_searchDisplay) {
        m_searchDisplay->setDelegate(nullptr);
        m_searchDisplay->setSearchResultsDataSource(nullptr);
        m_searchDisplay->setSearchResultsDelegate(nullptr);
    }
    detachNavTable();
}

void FriendListViewController::registerScreen()
{
    ViewControllerRegistry::shared().registerClass(
        kClassName, [] { return std::make_shared<FriendListViewController>(); });
}

// The tag is set before the alert is shown, so a delegate that handles several alerts can tell
// this one by it when the answer arrives.
std::shared_ptr<UIAlertView> FriendListViewController::showLoginAlertView(UIAlertViewDelegate* delegate, int viewTag)
{
    auto alert = UIAlertView::initWithTitle(
        L("Warning"), L("FriendsManager Open Warning"), delegate, L("Login"), { L("Cancel") });
    alert->setTag(viewTag);
    alert->show();
    return alert;
}

void FriendListViewController::loadView()
{
    auto root = loadRootView();
    // This view covers the whole screen and ends up above everything else in viewDidLoad. With
    // interaction off, touches go through it to the table and the button below.
    m_frameView = std::make_shared<UIView>(CGRectMake(0, 0, 320, 460));
    m_frameView->setUserInteractionEnabled(false);
    // The table starts where the search bar ends: 48 + 44 = 92.
    const CGFloat tableTop = kSearchBarFrame.origin.y + kSearchBarFrame.size.height;
    addNavTable(tableFrameFrom(tableTop));
    m_searchBar = std::make_shared<UISearchBar>(kSearchBarFrame);
    root->addSubview(m_searchBar);
    m_findFriendBtn = std::make_shared<UIButton>(CGRectMake(214, 412, 96, 36));
    root->addSubview(m_findFriendBtn);
    m_aiVw = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    m_aiVw->setHidesWhenStopped(true);
    m_aiVw->setCenter(CGPointMake(160, 240));
    root->addSubview(m_aiVw);

    // Made after the search bar because it is built around it. This screen is delegate, data
    // source and table delegate of the results, which is why the table methods below must check
    // which table is asking.
    m_searchDisplay = std::make_unique<UISearchDisplayController>(m_searchBar, this);
    m_searchDisplay->setDelegate(this);
    m_searchDisplay->setSearchResultsDataSource(this);
    m_searchDisplay->setSearchResultsDelegate(this);
}

void FriendListViewController::viewDidLoad()
{
    UINavViewController::viewDidLoad();
    setHeadViewTitle(L("Friends manager"));
    view()->setBackgroundColor(rgb(237, 237, 237));
    navTableVw()->setBackgroundColor(rgb(237, 237, 237));
    navTableVw()->setSeparatorColor(rgb(215, 215, 215));
    // Without the picture the button draws its own look, a white rounded box with a thin grey
    // border, so it stays visible.
    if (auto image = UIImage::imageNamed("friend_find_btn.png")) {
        m_findFriendBtn->setBackgroundImage(image, UIControlStateNormal);
    } else {
        m_findFriendBtn->setBackgroundColor(UIColor::whiteColor());
        m_findFriendBtn->layer().setCornerRadius(6);
        m_findFriendBtn->layer().setBorderWidth(1);
        m_findFriendBtn->layer().setBorderColor(rgb(215, 215, 215));
    }
    m_findFriendBtn->setTitle(L("Find friends"), UIControlStateNormal);
    m_findFriendBtn->setTitleColor(rgb(93, 108, 119), UIControlStateNormal);
    m_findFriendBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    // The screen owns the button and the button owns the handler, so a strong pointer here would
    // form a cycle and keep the screen alive for good. weak_from_this also needs the screen to be
    // held by a shared pointer, as the registry's factory makes it.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    m_findFriendBtn->addTarget(
        this,
        [weak](UIControl&) {
            if (auto self = std::static_pointer_cast<FriendListViewController>(weak.lock()))
                self->findFriendsBtnTapped();
        },
        UIControlEventTouchUpInside);
    view()->bringSubviewToFront(m_findFriendBtn.get());
    view()->addSubview(m_frameView);
    // The spinner runs until getFriendListThreadDone stops it, so it is started before the load.
    m_aiVw->startAnimating();
    startLoading();
}

void FriendListViewController::viewWillAppear(bool animated)
{
    UINavViewController::viewWillAppear(animated);
    // The flag is cleared first, so one request gives one load. It starts out false, so the first
    // appearance does not repeat the load begun in viewDidLoad. The old rows stay on display until
    // the new list is handed over.
    if (m_bReloadData) {
        m_bReloadData = false;
        startLoading();
    }
}

// Runs on the loading thread. It is static and works only on its own Loaded value, so it cannot
// touch the members that the table reads on the main thread.
FriendListViewController::Loaded FriendListViewController::loadFriends()
{
    Loaded loaded;
    loaded.friends = FriendsManager::getFriendList();
    auto store = pinyinStore();
    PinyinDictionary dictionary = store->getPinyinDict();
    for (const auto& person : loaded.friends) {
        // The pinyin is kept in the friend object itself, because the section key is taken from it
        // here and the search compares against it later.
        person->showNamePinyin = pinyinOfName(person->showName, dictionary, store.get());
        const std::string key = pinyinSectionKey(person->showNamePinyin);
        // try_emplace adds an empty section only for a key not seen yet, and only then is the key
        // recorded, so keys holds no duplicates. Friends with the keys L, W, L give the keys L, W
        // and two friends under L.
        auto [at, added] = loaded.sections.try_emplace(key);
        if (added)
            loaded.keys.push_back(key);
        at->second.push_back(person);
    }
    // The sorted key list, not the map's own order, decides the order of the sections on screen.
    sortPinyinSectionKeys(loaded.keys);
    return loaded;
}

void FriendListViewController::startLoading()
{
    // The screen may be closed while the thread runs. A weak pointer neither prolongs its life nor
    // dangles: if the screen is gone at hand-over, the result is dropped.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    startTrackedThread("FriendListLoad", [weak] {
        runThreadBody("FriendListLoad", [&] {
            // Held by a shared pointer so that copying the closure does not copy the lists. The
            // contents are moved out once, on the main thread.
            auto loaded = std::make_shared<Loaded>(loadFriends());
            performOnMainThread(
                [weak, loaded] {
                    if (auto self = std::static_pointer_cast<FriendListViewController>(weak.lock()))
                        self->getFriendListThreadDone(std::move(*loaded));
                },
                false);
        });
    });
}

void FriendListViewController::getFriendListThreadDone(Loaded loaded)
{
    // The sections and the keys belong together: the table looks up a key by section number and
    // then its rows in the map. All three members are therefore replaced before reloadData asks
    // for anything.
    m_friendArr = std::move(loaded.friends);
    m_friendDetailDictionay = std::move(loaded.sections);
    m_pinyinKeyArray = std::move(loaded.keys);
    ++m_loadsDone;
    navTableVw()->reloadData();
    m_aiVw->stopAnimating();
}

void FriendListViewController::findFriendsBtnTapped()
{
    // The screen is made by its registered name, so this file needs no header for its class.
    // Without a navigation controller the tap does nothing.
    auto screen = ViewControllerRegistry::shared().controllerWithClassName("FriendFindViewController");
    if (screen && navigationController())
        navigationController()->pushViewController(std::move(screen), true);
}

void FriendListViewController::filterContentForSearchText(const std::string& searchText)
{
    // Matches are plain substrings, compared byte by byte, so upper and lower case differ. An
    // empty search text is found in every name and lists all friends, in the order of m_friendArr.
    m_filteredfriendArr.clear();
    for (const auto& person : m_friendArr) {
        if (person->showName.find(searchText) != std::string::npos
            || person->showNamePinyin.find(searchText) != std::string::npos)
            m_filteredfriendArr.push_back(person);
    }
}

bool FriendListViewController::searchDisplayControllerShouldReloadTableForSearchString(
    UISearchDisplayController&, const std::string& searchString)
{
    // Returning true makes the results table reload, so the filtered list has to be ready before
    // that.
    filterContentForSearchText(searchString);
    return true;
}

bool FriendListViewController::searchDisplayControllerShouldReloadTableForSearchScope(UISearchDisplayController&, int)
{
    return false;
}

int FriendListViewController::numberOfSectionsInTableView(UITableView& tableView)
{
    // Search results are one flat section; the friend table has one section for each pinyin key.
    return isResults(tableView) ? 1 : static_cast<int>(m_pinyinKeyArray.size());
}

int FriendListViewController::tableViewNumberOfRowsInSection(UITableView& tableView, int section)
{
    if (isResults(tableView))
        return static_cast<int>(m_filteredfriendArr.size());
    const auto* rows = pinyinSectionRows(m_pinyinKeyArray, m_friendDetailDictionay, section);
    return rows ? static_cast<int>(rows->size()) : 0;
}

std::string FriendListViewController::tableViewTitleForHeaderInSection(UITableView& tableView, int section)
{
    // The range is checked before the cast, as a negative section would turn into a huge index.
    // The results table gets an empty title here and its own text in the header view.
    if (isResults(tableView) || section < 0 || static_cast<std::size_t>(section) >= m_pinyinKeyArray.size())
        return {};
    return m_pinyinKeyArray[static_cast<std::size_t>(section)];
}

std::vector<std::string> FriendListViewController::sectionIndexTitlesForTableView(UITableView& tableView)
{
    // With 7 friends there is no side index, with 8 there is. The titles are the section keys
    // themselves, so title i stands for section i.
    if (isResults(tableView) || m_friendArr.size() < static_cast<std::size_t>(kIndexFromFriends))
        return {};
    return m_pinyinKeyArray;
}

CGFloat FriendListViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&)
{
    return kRowHeight;
}

CGFloat FriendListViewController::tableViewHeightForHeaderInSection(UITableView&, int)
{
    return kSectionHeaderHeight;
}

std::shared_ptr<UIView> FriendListViewController::tableViewViewForHeaderInSection(UITableView& tableView, int section)
{
    const std::string text
        = isResults(tableView) ? L("Search result") : tableViewTitleForHeaderInSection(tableView, section);
    // The header has a plain colour of its own behind the picture, and the label's ground is clear
    // so that both show through.
    auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, kSectionHeaderHeight));
    auto background = std::make_shared<UIImageView>(UIImage::imageNamed("friend_tableview_section_bg.png"));
    background->setFrame(CGRectMake(0, 0, 320, kSectionHeaderHeight));
    header->addSubview(background);
    header->setBackgroundColor(rgb(228, 232, 235));
    auto title = std::make_shared<UILabel>(CGRectMake(12, 0, 280, kSectionHeaderHeight));
    title->setBackgroundColor(UIColor::clearColor());
    title->setText(text);
    title->setFont(UIFont::boldSystemFontOfSize(14));
    title->setTextColor(rgb(84, 106, 124));
    title->setShadowColor(UIColor::whiteColor());
    title->setShadowOffset(CGSizeMake(0, 1));
    header->addSubview(title);
    return header;
}

std::shared_ptr<Friend> FriendListViewController::friendAt(UITableView& tableView, const NSIndexPath& indexPath) const
{
    const int row = indexPath.row;
    // Negative rows are turned away first, which makes the casts below valid. A row past the end
    // gives nullptr, and both the cell and the tap handler check for that.
    if (row < 0)
        return nullptr;
    if (isResults(tableView))
        return static_cast<std::size_t>(row) < m_filteredfriendArr.size()
            ? m_filteredfriendArr[static_cast<std::size_t>(row)]
            : nullptr;
    return pinyinSectionRow(m_pinyinKeyArray, m_friendDetailDictionay, indexPath.section, row);
}

std::shared_ptr<UITableViewCell> FriendListViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath)
{
    auto cell = createTableViewCell(tableView, "Friend View Cell");
    // A reused cell still carries the photo and name of its former row, which would show under the
    // new ones. The loop goes over a copy of the list because each removal changes the original.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(cell->contentView()->subviews()))
        sub->removeFromSuperview();
    auto person = friendAt(tableView, indexPath);
    if (!person)
        return cell;
    auto placeholder = UIImage::imageNamed("friend_list_default_photo.png");
    auto photo = std::make_shared<UIImageView>(placeholder);
    // The 35-point photo is centred in the 50-point row: (50 - 35) / 2 = 7.5. It ends at 45, and
    // the name starts 10 points further, at 55.
    photo->setFrame(CGRectMake(10, 7.5, 35, 35));
    // The placeholder is shown from the start and passed on for the time of the download; a friend
    // without a picture address simply keeps it.
    if (!person->img.empty())
        setImageWithURL(*photo, person->img, placeholder);
    cell->contentView()->addSubview(photo);
    auto name = std::make_shared<UILabel>(CGRectMake(55, 10, 220, 30));
    name->setBackgroundColor(UIColor::clearColor());
    name->setText(person->showName);
    name->setFont(UIFont::boldSystemFontOfSize(15));
    name->setTextColor(rgb(84, 106, 124));
    cell->contentView()->addSubview(name);
    return cell;
}

void FriendListViewController::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath)
{
    auto person = friendAt(tableView, indexPath);
    if (person) {
        auto screen
            = ViewControllerRegistry::shared().controllerWithClassName(FriendCalendarViewController::kClassName);
        // The cast gives null when the registry returns nothing or a screen of another class, and
        // then nothing opens. The friend is set before the push, so the calendar knows whose it is
        // when it comes on screen.
        if (auto* calendar = dynamic_cast<FriendCalendarViewController*>(screen.get())) {
            calendar->setCurFrd(person);
            if (navigationController())
                navigationController()->pushViewController(std::move(screen), true);
        }
    }
    // Done whether or not a calendar was opened, so the row does not stay highlighted.
    tableView.deselectRowAtIndexPath(indexPath, true);
}

}
