/*
 * Tests the contact picker from its text rules up to the whole screen. The fixture writes a small
 * address book as vCard files, pushes the picker onto a navigation controller and types through
 * the headless host, so that text, search results and chosen recipients change as they would for a
 * user. A Caller stands in for the calling screen and records what the picker hands back. Loading
 * uses background threads, so tests wait with finishWork() before they look at results. The last
 * tests cover recent groups, a book that fails to load, and legibility in the skins.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/AddressBook.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "social/ContactsPickerViewController.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<ContactInfo> entry(const std::string& name, const std::string& number)
{
    auto contact = std::make_shared<ContactInfo>();
    contact->setFullname(name);
    contact->setPhoneNumber(number);
    return contact;
}

// Turns each contact into "name|number", so that a failed comparison prints readable text instead
// of pointers.
std::vector<std::string> describe(const ContactList& list)
{
    std::vector<std::string> out;
    for (const auto& one : list)
        out.push_back(one->fullname + "|" + one->phoneNumber);
    return out;
}

// The calling screen: its list and every call the picker makes.
struct Caller final : ContactsPickerDelegate {
    ContactList list;
    int changes { 0 };
    // One element per confirmShareState call, so the size tells how often the picker reported and
    // not just what it said last.
    std::vector<bool> states;
    ContactList scheduleShareArray() const override { return list; }
    void setScheduleShareArray(ContactList fresh) override { list = std::move(fresh); }
    void didChangeContacts() override { ++changes; }
    void confirmShareState(bool any) override { states.push_back(any); }
};

class ContactsPicker : public ::testing::Test {
public:
    ContactsPicker()
    {
        // The address book as vCard files: 张三, 张伟, 李四, 王五, Zoe.
        fs::path folder = fs::path(World::current().home()) / ContactsSource::folderName;
        // The folder must be filled before open(), since the picker reads the book while it loads.
        fs::create_directories(folder);
        const std::vector<std::array<std::string, 3>> cards = {
            { "张", "三", "13912345678" },
            { "张", "伟", "13600000000" },
            { "李", "四", "13800001111" },
            { "王", "五", "15000000000" },
            { "", "Zoe", "02000000000" },
        };
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // File names run from c100.vcf to c104.vcf. The N field takes the family name first
            // and then the given name, so 张 and 三 become 张三, while Zoe has an empty family name.
            std::ofstream(folder / ("c" + std::to_string(100 + i) + ".vcf"))
                << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << cards[i][0] << ";" << cards[i][1]
                << ";;;\r\nTEL;TYPE=CELL:" << cards[i][2] << "\r\nEND:VCARD\r\n";
        }
    }
    ~ContactsPicker() override
    {
        // A test that never called open() has no navigation controller. Otherwise the picker
        // leaves the screen first, then the fixture drops its own reference, and finishWork()
        // drains what is still running while the world exists.
        if (navigation)
            navigation->popToRootViewControllerAnimated(false);
        picker.reset();
        finishWork();
    }

    void finishWork()
    {
        // Joining and settling alternate because a finished thread can leave work for the main
        // loop, and that work can start another thread. Four rounds follow such a chain four links
        // deep.
        for (int i = 0; i < 4; ++i) {
            joinTrackedThreads();
            world.settle();
        }
    }

    // Shows a new picker for the given recipients and returns once its loading is over and the
    // text view has the keyboard. The ASSERT lines leave this helper only; the calling test goes
    // on after a failure.
    void open(ContactList list = {})
    {
        caller.list = std::move(list);
        root = std::make_shared<UIViewController>();
        navigation = UINavigationController::initWithRootViewController(root);
        navigation->setNavigationBarHidden(true, false);
        world.window().setRootViewController(navigation);
        // The picker is given the address of caller, so that object has to stay in place for as
        // long as the picker lives.
        picker = ContactsPickerViewController::initWithOutputDelegate(&caller, ContactsPickerViewController::kScheduleEntrance);
        navigation->pushViewController(picker, false);
        finishWork();
        // Tests that contacts() has been set at all. A book that could not be read passes too,
        // with an empty list.
        ASSERT_TRUE(picker->contacts());
        ASSERT_FALSE(picker->initProgress());
        ASSERT_TRUE(picker->pickerTextView()->becomeFirstResponder());
        world.settle();
    }

    // Sends the whole string in one call, which the paste test relies on. A test that wants
    // separate key presses calls this once per character.
    void type(const std::string& text)
    {
        world.host().type(text);
        world.settle();
    }

    std::vector<std::string> shownNames() const
    {
        std::vector<std::string> out;
        for (const auto& one : picker->showArray())
            out.push_back(one->fullname);
        return out;
    }

    std::shared_ptr<UIAlertView> duplicateAlert()
    {
        for (const auto& alert : world.host().findAll<UIAlertView>()) {
            // An alert without a superview is off the screen and does not count, even if the host
            // still finds it.
            if (alert->superview() && alert->message() == L("The contact you selected has exist"))
                return alert;
        }
        return nullptr;
    }

    // Does nothing when no duplicate alert is showing, so it can be called after every step.
    void dismissAlert()
    {
        if (auto alert = duplicateAlert()) {
            world.host().tap(*alert->buttons().at(0));
            world.settle();
        }
    }

    // Declared first, so it is built before the other members and destroyed after them. The
    // constructor body already needs it for World::current().
    test::SkinWorld world;
    Caller caller;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<ContactsPickerViewController> picker;
};

TEST(ContactsKeyword, SplitsMatchesAndKeepsChosenNames)
{
    using namespace contacts_keyword;
    // The keyword is whatever follows the last ";". In "甲;乙;zh" that is "zh", and text that ends
    // in ";" has none.
    EXPECT_EQ(keywordOf("甲;乙;zh"), "zh");
    EXPECT_EQ(keywordOf("甲;"), "");
    struct Case {
        const char* name;
        std::u16string pinyin;
        std::u16string query;
        bool matches;
    };
    // Each syllable in the pinyin has a space before it, and U+2006 in the query stands for such a
    // break. The match starts at the first syllable, so "san" does not find " zhang san", and
    // "zh", break, "ang" fails because the pinyin has no break after "zh".
    const Case cases[] = {
        { "first syllable", u" zhang san", u"zh", true },
        { "across a syllable break", u" zhang san", u"zhang\u2006s", true },
        { "a break where the pinyin has none", u" zhang san", u"zh\u2006ang", false },
        { "a star matches anything", u" * san", u"x san", true },
        { "not inside", u" zhang san", u"san", false },
        { "query longer than pinyin", u" li", u"lisi", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pinyinMatches(c.pinyin, c.query), c.matches);
    }
    // The leading Chinese characters are cut from the letters after them, and the U+2006 stays
    // with the letters.
    EXPECT_EQ(split(u"张zh\u2006a"), (std::pair<std::u16string, std::u16string> { u"张", u"zh\u2006a" }));
    EXPECT_TRUE(isPhoneNumber("+86 138-0000.1111"));
    EXPECT_FALSE(isPhoneNumber("138a"));
    EXPECT_FALSE(isPhoneNumber(""));
    // The entries follow the names still closed by ";", twins once each; a
    // name that lost its ";" is gone even when the next one ends like it.
    ContactList chosen { entry("甲", "1"), entry("乙", "2"), entry("甲", "3"), entry("三", "4"), entry("张三", "5") };
    // 甲 has no ";" after it and counts as keyword, so both entries of that name go.
    EXPECT_EQ(describe(keptByText(chosen, "乙;甲")), (std::vector<std::string> { "乙|2" }));
    // The first closed piece is "甲乙", which ends in 乙 and keeps that entry. The later "甲;" keeps
    // one 甲, the first in the list, so "3" is dropped. The result has the order of the text, not
    // of the list.
    EXPECT_EQ(describe(keptByText(chosen, "甲乙;甲;")), (std::vector<std::string> { "乙|2", "甲|1" }));
    // The piece "三张三" ends in both 三 and 张三, and the longer name has to win.
    EXPECT_EQ(describe(keptByText(chosen, "三张三;")), (std::vector<std::string> { "张三|5" }));
}

TEST_F(ContactsPicker, ShowsTheCallersRecipientsAndReadsTheBookWithSpacedPinyin)
{
    open({ entry("甲", "111"), entry("乙", "222") });
    EXPECT_EQ(picker->pickerTextView()->text(), "甲;乙;");
    // The five are the cards of the address book. 甲 and 乙 are recipients without a card and do not
    // appear.
    EXPECT_EQ(shownNames().size(), 5u);
    // Spaced pinyin, stored once per name in the contacts table.
    std::string zhangsan;
    for (const auto& one : *picker->contacts()) {
        if (one->fullname == "张三")
            zhangsan = one->nameInPinyin.value_or("");
    }
    EXPECT_EQ(zhangsan, " zhang san");
    EXPECT_EQ(CalendarManager::defaultManager().translatePhraseToPinyin("张三"), std::optional<std::string>(" zhang san"));
    EXPECT_TRUE(picker->showUsage() == false);
}

TEST_F(ContactsPicker, TypingChoosesNumbersAndSingleContactsAndRefusesDuplicates)
{
    struct Step {
        const char* name;
        // The text carries over from step to step, so this removes what a refused entry left
        // behind.
        int erased; // Backspaces before typing.
        std::string typed;
        std::string text;
        bool alert;
    };
    // The UTF-8 bytes of U+FF1B, the full-width semicolon.
    const std::string fullWidth = "\xEF\xBC\x9B";
    // A refused entry stays in the text without its ";". The second step therefore ends in
    // "10086", and the third erases those five characters before typing. "1391234" begins just one
    // number, that of 张三, and is replaced by the name. "zh" fits both 张三 and 张伟, so it chooses
    // nobody and raises no alert.
    const Step steps[] = {
        { "an unknown number", 0, "10086;", "10086;", false },
        { "the same number again", 0, "10086;", "10086;10086", true },
        { "a number of exactly one contact", 5, "1391234;", "10086;张三;", false },
        { "the full-width semicolon", 0, "李" + fullWidth, "10086;张三;李四;", false },
        { "neither a number nor one contact", 0, "zh;", "10086;张三;李四;zh", false },
    };
    open();
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // The alert took the keyboard: the user taps back into the text.
        if (!picker->pickerTextView()->isFirstResponder()) {
            ASSERT_TRUE(picker->pickerTextView()->becomeFirstResponder());
        }
        for (int i = 0; i < s.erased; ++i)
            world.host().pressBackspace();
        // Typed one character at a time, as a keyboard does.
        const std::u16string keys = toUtf16(s.typed);
        // Sends one UTF-16 unit per key, which works because no character used here needs a
        // surrogate pair.
        for (const char16_t key : keys)
            type(fromUtf16(std::u16string(1, key)));
        EXPECT_EQ(picker->pickerTextView()->text(), s.text);
        EXPECT_EQ(static_cast<bool>(duplicateAlert()), s.alert);
        // The alert must be gone before the next step, which would otherwise find it and count it
        // as its own.
        dismissAlert();
    }
    // An unknown number serves as its own name. The refused second 10086 and the unresolved "zh"
    // have added nothing.
    EXPECT_EQ(describe(picker->personSelected()),
        (std::vector<std::string> { "10086|10086", "张三|13912345678", "李四|13800001111" }));
}

TEST_F(ContactsPicker, QuickSearchByPinyinCharactersAndNumbers)
{
    struct Case {
        const char* name;
        std::string keyword;
        std::vector<std::string> shown;
    };
    // In "王zh" the character finds 王五 and the letters find the two 张, and the list shows all
    // three. The keyword "zh", break, "ang" finds nobody, as no syllable in the book ends after
    // "zh".
    const std::vector<Case> cases = {
        { "syllables from the Chinese keyboard", "zh\u2006ang", {} },
        { "syllable start", "zhang", { "张三", "张伟" } },
        { "two syllables", "zhang\u2006s", { "张三" } },
        { "any case", "ZHANG", { "张三", "张伟" } },
        { "a character plus letters: the union", "王zh", { "张三", "张伟", "王五" } },
        { "a name in letters", "zo", { "Zoe" } },
        { "digits of a number", "1500", { "王五" } },
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the text keeps one case's keyword from running into the next.
        picker->pickerTextView()->setText("");
        type(c.keyword);
        auto shown = shownNames();
        // Both sides are sorted, so the test fixes who is shown and leaves the order open.
        std::sort(shown.begin(), shown.end());
        auto expected = c.shown;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shown, expected);
    }
}

TEST_F(ContactsPicker, PastedFullWidthSemicolonsBecomePlainOnes)
{
    open();
    // The string arrives in one insertion, so the semicolon sits in the middle of the new text. It
    // is converted, but neither "a" nor "b" becomes a recipient.
    type("a\xEF\xBC\x9B" "b");
    EXPECT_EQ(picker->pickerTextView()->text(), "a;b");
    EXPECT_TRUE(picker->personSelected().empty());
}

TEST_F(ContactsPicker, DeletingTheSemicolonOfANameRemovesThatRecipient)
{
    struct Case {
        const char* name;
        // With 0 the caret stays at the end and Backspace takes the ";" after 乙. With 2 it takes
        // the one after 甲, leaving "甲乙;", where only 乙 is still closed.
        int lefts;
        std::vector<std::string> kept;
    };
    // "甲;乙;": the caret after "甲;" is two units to the left of the end.
    const Case cases[] = {
        { "the first name's", 2, { "乙|222" } },
        { "the last name's", 0, { "甲|111" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open({ entry("甲", "111"), entry("乙", "222") });
        for (int i = 0; i < c.lefts; ++i)
            world.host().pressLeft();
        world.host().pressBackspace();
        world.settle();
        EXPECT_EQ(describe(picker->personSelected()), c.kept);
        // Same order as in the destructor: the picker leaves the screen, is released, and its work
        // is drained before the next open() replaces the navigation controller.
        navigation->popToRootViewControllerAnimated(false);
        picker.reset();
        finishWork();
    }
}

TEST_F(ContactsPicker, ConfirmHandsBackOnlyAChangedListAndCancelNothing)
{
    struct Case {
        const char* name;
        std::string typed;
        bool confirm;
        int changes;
        std::vector<std::string> list;
    };
    // A bare "10086" becomes a recipient when the user confirms. Cancel drops even an entry
    // already closed by ";", and confirming without an edit must not call didChangeContacts.
    const std::vector<Case> cases = {
        { "unchanged", "", true, 0, { "甲|111" } },
        { "a typed number left as keyword", "10086", true, 1, { "甲|111", "10086|10086" } },
        { "cancel", "10086;", false, 0, { "甲|111" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the counters by assigning to the same object, so its address stays the same from
        // case to case.
        caller = Caller {};
        open({ entry("甲", "111") });
        if (!c.typed.empty())
            type(c.typed);
        if (c.confirm)
            world.host().tap(*picker->confirmBtn());
        else
            world.host().tap(*picker->cancelBtn());
        finishWork();
        EXPECT_EQ(navigation->topViewController(), root);
        EXPECT_EQ(caller.changes, c.changes);
        EXPECT_EQ(describe(caller.list), c.list);
        // The share state is reported exactly once however the picker closes, on cancel as well.
        EXPECT_EQ(caller.states.size(), 1u);
        picker.reset();
    }
}

TEST_F(ContactsPicker, RecentSharesGroupOnceAndTappingAGroupChoosesItsNames)
{
    auto& store = CalendarManager::defaultManager();
    // An ASSERT inside the lambda ends only the lambda, which must return void for that.
    auto share = [&](std::uint64_t schedule, const std::string& name, const std::string& mobile) {
        ScheduleShare row;
        row.scheduleId = schedule;
        row.fullname = name;
        row.mobile = mobile;
        ASSERT_TRUE(store.createScheduleShare(row));
    };
    share(1, "甲", "111");
    share(1, "乙", "222");
    share(2, "乙", "222");
    share(2, "甲", "111");
    share(3, "甲", "111");
    share(4, "丙", "333");
    open();
    // Schedules 1 and 2 hold the same two people in a different order and count as one group,
    // listed under 1. Schedule 3 has only 甲, who is already in that group, and is not listed.
    // Schedule 4 brings in 丙.
    EXPECT_EQ(picker->showGroupedContactArray(), (std::vector<std::uint64_t> { 1, 4 }));
    EXPECT_TRUE(picker->showRecentGroup());
    auto& table = *picker->pickerTableView();
    ASSERT_EQ(picker->tableViewNumberOfRowsInSection(table, 0), 2);
    // Calls the delegate method directly for row 0, the group of schedule 1, instead of tapping
    // through the host.
    picker->tableViewDidSelectRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0));
    world.settle();
    EXPECT_EQ(picker->pickerTextView()->text(), "甲;乙;");
    EXPECT_FALSE(duplicateAlert());
}

// A book whose reading fails.
struct BrokenContactsSource final : ContactsSource {
    std::vector<std::shared_ptr<ABPerson>> people() const override { throw std::runtime_error("the book is locked"); }
};

TEST_F(ContactsPicker, ABookThatCannotBeReadListsNobodyAndTheScreenStillCloses)
{
    // Replaces the source before open(), so the vCard files from the fixture are never read
    // through it.
    World::current().setService<ContactsSource>(std::make_shared<BrokenContactsSource>());
    open({ entry("甲", "111") });
    EXPECT_TRUE(picker->contacts()->empty());
    // The flag must stay unset after a failed read, so that an empty book is not recorded as a
    // finished pinyin setup.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults().boolForKey(ContactsPickerViewController::kInitPinyinKey));
    world.host().tap(*picker->cancelBtn());
    finishWork();
    EXPECT_EQ(navigation->topViewController(), root);
    EXPECT_EQ(describe(caller.list), (std::vector<std::string> { "甲|111" }));
}

TEST(ContactsPickerScreenshots, ReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // Deriving from the fixture here gives every skin a new world and picker within one test.
        // TestBody is pure virtual in ::testing::Test, so it needs a body before the struct can be
        // created.
        struct Shots : ContactsPicker {
            void TestBody() override { }
        } t;
        // The measurer and the skin index are set before open(), so the screen is laid out and
        // coloured with them from the start.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        t.world.app->index = c.skin;
        t.open({ entry("甲", "111") });
        t.type("zhang");
        // Requiring at least three texts keeps the check from passing on a screen that shows next
        // to nothing.
        EXPECT_GE(test::expectAllTextReadable(t.world.host(), *t.picker->view()), 3);
        EXPECT_FALSE(test::writeScreenshot(t.world.host(), std::string("contacts_picker_") + c.name + ".png").empty());
    }
}

}
}
