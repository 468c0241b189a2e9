/*
 * Drives the Weibo friend picker through taps and typed text, then checks what it shows and what
 * it hands back to the calendar screen beneath it. Names become friend records, pushing the picker
 * starts a grouping by pinyin, and once that is installed the rows can be found and tapped.
 * Confirming puts the choices into the calendar screen's userAddDict, userRemoveDict and
 * weiboDict. The grouping also leaves a cache in the standard user defaults, which the next picker
 * shows first, so that state links one picker to another.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/ui/UISearchBar.h"
#include "platform/ui/UISearchDisplayController.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "social/WeiboFriendListViewControllerV2.h"
#include "tests/accounts/CalendarMembersSupport.h"
#include "tests/support/Gate.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

class WeiboPickerTest : public test::CalendarMembersTest {
protected:
    // Ids count up from 900 in the order of the names, so a test can tell a friend's key from its
    // position: for 老王, 小李 the keys are -200#900 and -200#901. The pinyin stays unset.
    static WeiboFriendList friends(const std::vector<std::string>& names)
    {
        WeiboFriendList list;
        int id = 900;
        for (const auto& name : names) {
            auto one = std::make_shared<WeiboFriend>();
            one->setAccountId(std::to_string(id++));
            // Built from the account id, so it has to come after the line that sets it.
            one->setUserId("-200#" + one->accountId);
            one->setScreenName(name);
            list.push_back(std::move(one));
        }
        return list;
    }

    // The picker over the calendar screen, as the calendar screen opens it;
    // `grouped` waits until its own grouping is shown.
    std::shared_ptr<WeiboFriendListViewControllerV2> openPicker(CalendarManagerViewController& parent,
        const std::vector<std::string>& names, bool grouped = true,
        std::function<void(std::size_t)> observer = {})
    {
        auto picker = std::make_shared<WeiboFriendListViewControllerV2>();
        picker->setFriendArr(friends(names));
        picker->setWeiboDict(parent.weiboDict);
        // shared_from_this needs the calendar screen to be held by a shared_ptr already; a screen
        // on the stack would make it throw.
        picker->setParentController(std::static_pointer_cast<CalendarManagerViewController>(parent.shared_from_this()));
        // Set before the push, because the push gets the grouping going and the observer has to be
        // there for its first step.
        picker->setGroupingStepObserver(std::move(observer));
        app().navigationController()->pushViewController(picker, true);
        if (grouped)
            awaitReply([&] { return picker->groupingInstalled(); });
        return picker;
    }

    // Keeps the order of the section. A key that has no section gives an empty list, not a
    // failure.
    static std::vector<std::string> namesIn(const WeiboFriendListViewControllerV2& picker, const std::string& key)
    {
        std::vector<std::string> names;
        auto found = picker.friendDetailDictionay().find(key);
        if (found != picker.friendDetailDictionay().end()) {
            for (const auto& one : found->second)
                names.push_back(one->screenName);
        }
        return names;
    }

    // The row of a name in the picker's table.
    std::shared_ptr<UITableViewCell> rowOf(WeiboFriendListViewControllerV2& picker, const std::string& name)
    {
        const auto& keys = picker.pinyinKeyArray();
        // The table's sections follow the key array and its rows follow each key's list, so the
        // two loop counters are the index path. The first friend with the name wins, and a name in
        // no section gives null.
        for (std::size_t section = 0; section < keys.size(); ++section) {
            const auto& list = picker.friendDetailDictionay().at(keys[section]);
            for (std::size_t row = 0; row < list.size(); ++row) {
                if (list[row]->screenName == name) {
                    auto path = NSIndexPath::indexPathForRow(int(row), int(section));
                    // As in UIKit, a table has cells only for the rows on screen, so the row is
                    // scrolled into view and laid out before its cell is asked for.
                    picker.navTableVw()->scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
                    settle();
                    return picker.navTableVw()->cellForRowAtIndexPath(path);
                }
            }
        }
        return nullptr;
    }

    // Adds up the friends over the stored sections; with nothing stored the count is 0. A cache
    // holding only 小李 under X counts 1.
    static std::size_t cachedFriends()
    {
        std::size_t count = 0;
        const Value stored = NSUserDefaults::standardUserDefaults().objectForKey(WeiboFriendListViewControllerV2::kCacheKey);
        if (const ValueDictionary* sections = stored.dictionary()) {
            for (const auto& [key, list] : *sections)
                count += list.array() ? list.array()->size() : 0;
        }
        return count;
    }
};

TEST_F(WeiboPickerTest, FriendsAreFiledByTheFirstCharacterOfTheirPinyinAndSearchedByNameOrPinyin)
{
    auto screen = openCalendar(3, false);
    auto picker = openPicker(*screen, { "apple", "3x", "★", "老王", "Bob", "小李", "阿强", "白云", "8号" });
    ASSERT_TRUE(picker->groupingInstalled());
    // Plain character order: the hyphen, which takes names like ★ that start with neither letter
    // nor digit, comes before the digits, and those before the letters. 小李 reads xiaoli and so
    // falls under X.
    const std::vector<std::string> keys = { "-", "3", "8", "A", "B", "L", "X" };
    EXPECT_EQ(picker->pinyinKeyArray(), keys);
    struct Case {
        const char* key;
        std::vector<std::string> names;
    };
    // Friends within a section are not in the order given: Bob is passed in before 白云 but listed
    // after it, as bob follows baiyun.
    const Case cases[] = { { "A", { "apple", "阿强" } }, { "3", { "3x" } }, { "-", { "★" } },
        { "B", { "白云", "Bob" } }, { "L", { "老王" } } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(namesIn(*picker, c.key), c.names);
    }
    // Nine rows: the section index shows.
    EXPECT_EQ(picker->sectionIndexTitlesForTableView(*picker->navTableVw()), keys);

    struct Search {
        const char* text;
        std::vector<std::string> found;
    };
    // Case does not matter (APP finds apple) and a match may lie inside the pinyin (wang in
    // laowang). Results keep the order the friends were given in, so B finds Bob before 白云, the
    // reverse of their section.
    const Search searches[] = { { "APP", { "apple" } }, { "wang", { "老王" } }, { "小", { "小李" } },
        { "B", { "Bob", "白云" } }, { "zzz", {} } };
    for (const auto& s : searches) {
        SCOPED_TRACE(s.text);
        host().tap(*picker->searchBar());
        settle();
        host().type(s.text);
        settle();
        std::vector<std::string> names;
        for (const auto& one : picker->filteredfriendArr())
            names.push_back(one->screenName);
        EXPECT_EQ(names, s.found);
        auto results = picker->searchDisplay()->searchResultsTableView();
        EXPECT_EQ(results->numberOfRowsInSection(0), int(s.found.size()));
        // Ends this search so that the next case's tap opens a new one.
        picker->searchDisplay()->setActive(false, false);
        settle();
    }
    closeAll(*screen);
}

TEST_F(WeiboPickerTest, AFriendWithoutANameOrPinyinMatchesNoSearch)
{
    auto screen = openCalendar(3, false);
    // Not grouped yet: no pinyin known.
    auto picker = std::make_shared<WeiboFriendListViewControllerV2>();
    picker->setFriendArr(friends({ "", "老王", "apple" }));
    picker->filterContentForSearchText("ap");
    ASSERT_EQ(picker->filteredfriendArr().size(), 1u);
    EXPECT_EQ(picker->filteredfriendArr()[0]->screenName, "apple");
    // The picker was never pushed, so 老王 has no pinyin to match and his name does not contain
    // these letters.
    picker->filterContentForSearchText("lao");
    EXPECT_TRUE(picker->filteredfriendArr().empty());
    closeAll(*screen);
}

TEST_F(WeiboPickerTest, AFriendsOwnPinyinFilesItAndGoesIntoTheCache)
{
    auto screen = openCalendar(3, false);
    // Built by hand instead of through openPicker, because the test sets a pinyin on one record
    // beforehand and looks at the caller's records afterwards.
    auto picker = std::make_shared<WeiboFriendListViewControllerV2>();
    auto list = friends({ "阿强", "老王" });
    // The record says how its name reads; the picker does not guess again.
    list[0]->setScreenNamePinyin("zhuqiang");
    picker->setFriendArr(list);
    picker->setWeiboDict(screen->weiboDict);
    picker->setParentController(std::static_pointer_cast<CalendarManagerViewController>(screen->shared_from_this()));
    app().navigationController()->pushViewController(picker, true);
    awaitReply([&] { return picker->groupingInstalled(); });
    EXPECT_EQ(namesIn(*picker, "Z"), (std::vector<std::string> { "阿强" }));
    // Matches laowang only; zhuqiang does not contain wang. The pinyin found here was worked out
    // by the picker, as the record passed in had none.
    picker->filterContentForSearchText("wang");
    ASSERT_EQ(picker->filteredfriendArr().size(), 1u);
    EXPECT_EQ(picker->filteredfriendArr()[0]->screenNamePinyin, "laowang");
    // The caller's records are left as they were.
    EXPECT_TRUE(list[1]->screenNamePinyin.empty());
    const Value cache = NSUserDefaults::standardUserDefaults().objectForKey(WeiboFriendListViewControllerV2::kCacheKey);
    // Stops the test here if the section is missing, since the next line dereferences it.
    ASSERT_TRUE(cache.dictionary() && cache.dictionary()->count("Z"));
    const auto& stored = *cache.dictionary()->at("Z").array();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(WeiboFriend::objectFromDictionary(*stored[0].dictionary())->screenNamePinyin, "zhuqiang");
    picker.reset();
    closeAll(*screen);
}

TEST_F(WeiboPickerTest, ChoicesAreReportedOnConfirmAfterTheReminderForACalendarWithoutWeiboMembers)
{
    struct Case {
        const char* name;
        bool member;  // the calendar already has 老王 as a Weibo member
        std::vector<std::string> taps;
        int alertButton;  // -1: no alert expected
        std::vector<std::string> added;
        std::vector<std::string> removed;
        bool popped;
    };
    // Taps toggle a friend. 老王 starts out checked in the member rows, so one tap removes -200#900
    // and two change nothing. The reminder comes only when a friend is added to a calendar without
    // Weibo members; the last row has no member either, but ends with no addition and so no alert.
    const Case cases[] = {
        { "a member tapped twice reports nothing", true, { "老王", "老王" }, -1, {}, {}, true },
        { "a member unchosen is removed", true, { "老王" }, -1, {}, { "-200#900" }, true },
        { "with a member an addition is reported at once", true, { "小李" }, -1, { "-200#901" }, {}, true },
        { "no member: the reminder, confirmed", false, { "小李" }, 0, { "-200#901" }, {}, true },
        { "no member: the reminder, declined", false, { "小李" }, 1, {}, {}, false },
        { "a friend tapped twice is no addition", false, { "小李", "小李" }, -1, {}, {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ValueDictionary> members;
        // Id 900 is the one friends() gives the first name, which is how the picker recognises 老王
        // as this member.
        if (c.member)
            members.push_back(existing("-200", "老王", 900, 2, 60));
        auto screen = openCalendar(3, false, members);
        auto picker = openPicker(*screen, { "老王", "小李" });
        EXPECT_TRUE(picker->isChecked(*picker->friendArr()[0]) == c.member);
        EXPECT_TRUE(picker->editingButtonsVw()->isHidden());
        for (const auto& name : c.taps) {
            auto row = rowOf(*picker, name);
            ASSERT_TRUE(row);
            host().tap(*row);
            settle();
        }
        // The buttons appear with the first tap and stay, even when a second tap has undone the
        // choice.
        EXPECT_FALSE(picker->editingButtonsVw()->isHidden());
        host().tap(*picker->confirmBtn());
        settle();
        if (c.alertButton >= 0) {
            ASSERT_EQ(shownMessage(*screen), L("Using weibo to invite friends will issue reminder weibo. Continue?"));
            // The cast is reached only for 0 and 1, so -1 never turns into a huge index.
            tapAlertButton(*screen->shownAlert(), std::size_t(c.alertButton));
        }
        settle();
        EXPECT_EQ(onTop(screen), c.popped);
        std::vector<std::string> added;
        for (const auto& [key, member] : screen->userAddDict) {
            // True only for keys that begin with the Weibo prefix; other additions are left out of
            // the comparison.
            if (key.rfind("-200#", 0) == 0)
                added.push_back(key);
        }
        EXPECT_EQ(added, c.added);
        for (const auto& key : c.added)
            EXPECT_EQ(screen->weiboDict.count(key), 1u) << key;
        for (const auto& key : c.removed) {
            EXPECT_EQ(screen->userRemoveDict.count(key), 1u) << key;
            EXPECT_EQ(screen->weiboDict.count(key), 0u) << key;
        }
        if (c.removed.empty()) {
            EXPECT_TRUE(screen->userRemoveDict.empty());
        }
        picker.reset();
        closeAll(*screen);
    }
}

TEST_F(WeiboPickerTest, CancelAsksAndLeavesWithoutReporting)
{
    struct Case {
        const char* name;
        std::size_t button;
        bool popped;
    };
    // Both answers must leave the calendar's dictionaries empty; they differ only in whether the
    // picker goes away.
    const Case cases[] = { { "confirmed", 0, true }, { "declined", 1, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = openCalendar(3, false);
        auto picker = openPicker(*screen, { "老王", "小李" });
        host().tap(*rowOf(*picker, "小李"));
        settle();
        host().tap(*picker->cancelBtn());
        settle();
        ASSERT_EQ(shownMessage(*screen), L("Confirm to cancel the invitation?"));
        tapAlertButton(*screen->shownAlert(), c.button);
        EXPECT_EQ(onTop(screen), c.popped);
        EXPECT_TRUE(screen->userAddDict.empty());
        EXPECT_TRUE(screen->weiboDict.empty());
        picker.reset();
        closeAll(*screen);
    }
}

TEST_F(WeiboPickerTest, LeavingMidGroupingStoresThePartialCacheShownFirstNextTime)
{
    auto screen = openCalendar(3, false);
    const std::vector<std::string> names = { "小李", "老王", "阿强" };
    {
        // Declared before the picker, so it outlives it: the observer holds a reference to the
        // gate and runs on the grouping thread.
        test::Gate gate;
        // Passing false matters here, as openPicker would otherwise wait for a grouping that the
        // gate is holding back.
        auto picker = openPicker(*screen, names, false, [&gate](std::size_t done) {
            if (done == 1)
                gate.pass();
        });
        gate.waitEntered();
        ASSERT_FALSE(picker->groupingInstalled());
        // Back, while the thread holds after its first friend.
        host().tap(*picker->headerVw()->backBtn());
        settle();
        ASSERT_TRUE(onTop(screen));
        gate.open();
        // Waits for the thread to store what it had when the screen was left. The cache must be
        // empty at the start of the test, or this returns at once.
        RunLoop::main().runUntil([] { return cachedFriends() > 0; }, kPatience);
        // The screen is gone: its wait for the thread ends it, and the
        // result handed to the main loop finds no screen.
        picker.reset();
        settle();
    }
    // Just 小李, the first name given: the thread stopped there and did not go on to the other two.
    EXPECT_EQ(cachedFriends(), 1u);

    auto picker = openPicker(*screen, names, false);
    // Shown at once, before the fresh grouping comes in.
    EXPECT_EQ(picker->pinyinKeyArray(), std::vector<std::string> { "X" });
    EXPECT_EQ(namesIn(*picker, "X"), std::vector<std::string> { "小李" });
    awaitReply([&] { return picker->groupingInstalled(); });
    EXPECT_EQ(picker->pinyinKeyArray(), (std::vector<std::string> { "A", "L", "X" }));
    // Three and not four: the fresh grouping replaces the partial cache, so 小李 is not counted
    // twice.
    EXPECT_EQ(cachedFriends(), 3u);
    closeAll(*screen);
}

TEST_F(WeiboPickerTest, PicturesOfThePickerReadableInEverySkin)
{
    setTextMeasurer(w().world(), std::make_shared<PangoTextMeasurer>());
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // Set before the screens are made, so that they are built in this skin.
        app().setSkinIndex(c.skin);
        auto screen = openCalendar(3, false, { existing("-200", "老王", 900, 2, 60) });
        auto picker = openPicker(
            *screen, { "老王", "小李", "阿强", "apple", "Bob", "白云", "3x", "★", "张三", "赵六" });
        // The picture then shows a new choice and the editing buttons besides 老王, who is checked
        // as a member.
        host().tap(*rowOf(*picker, "阿强"));
        // Finding the row scrolled the table, so it goes back to the top for the picture.
        picker->navTableVw()->setContentOffset(CGPointMake(0, 0), false);
        settle();
        EXPECT_GE(test::expectAllTextReadable(host(), *picker->view()), 8);
        EXPECT_FALSE(test::writeScreenshot(host(), formatString("weibo_friend_picker_%@.png", c.name)).empty());
        picker.reset();
        closeAll(*screen);
    }
    // The loop leaves the last skin in force, so White is put back.
    app().setSkinIndex(SkinManager::White);
}

}
}
