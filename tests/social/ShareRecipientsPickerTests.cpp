/*
 * Drives the recipient picker the way a user would: vCard files written into the world's home
 * folder serve as the address book, taps and keys change the choice, and a Caller object records
 * what comes back. The picker gets its starting list from the Caller through a pointer, shows it
 * as tokens in the text field and as checked rows, and writes a new list back on save only when
 * the recipients differ. Reading the book and the friends runs on worker threads, so the fixture's
 * open() and save() wait for them before a test looks at anything. The order is the same
 * throughout: book and defaults first, then open, act, save and compare.
 */
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/ui/UIAlertView.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/kits/AddressBook.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "shell/NavHeaderView.h"
#include "shell/SkinManager.h"
#include "social/InitContactPinyinData.h"
#include "social/ShareToOthersViewController.h"
#include "social/ShareToTableViewCell.h"
#include "social/ShareToTextField.h"
#include "social/ShareToViewCell.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "tests/support/ShareRecipients.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace daymark {
namespace {

namespace fs = std::filesystem;

// The three fields go unescaped into the vCard's N and TEL lines. With an empty first name the
// last name alone is the full name, as with "138" and "★".
struct Card {
    std::string last;
    std::string first;
    std::string phone;
};

// The address book of the tests: one name per section letter the tests
// look at, a name of digits, one without pinyin and a block of "Z" names
// that makes the list long enough to scroll.
std::vector<Card> standardBook()
{
    // The numbers are chosen for the searches: two start with 138, one with 139, and 赵六 and 周七
    // start with 15, so a search can tell a hit by number from a hit by name.
    std::vector<Card> book = {
        { "王", "五", "13800000000" },
        { "张", "三", "13912345678" },
        { "李", "四", "13800001111" },
        { "赵", "六", "15000000000" },
        { "周", "七", "15100000000" },
        { "138", "", "02000000000" },
        { "★", "", "02100000000" },
    };
    // Gives z10 to z21 with the numbers 03000001000 to 03000001011. None of them holds 138 or
    // starts with "zh", so they stay out of the search results.
    for (int i = 0; i < 12; ++i)
        book.push_back({ "z" + std::to_string(10 + i), "", "0300000" + std::to_string(1000 + i) });
    return book;
}

using test::contactRecipient;
using test::friendNamed;
using test::friendRecipient;
using test::typedRecipient;

// Puts kind and title into one string, so that a single comparison covers both: "0:李明" is a
// friend, "1:张三" a contact and "2:10086" a typed number.
std::string describe(const ShareToObject& item) { return std::to_string(item.objectType) + ":" + item.showTitle; }

// The calling screen: its list, and every call the picker makes.
struct Caller final : ShareRecipientsDelegate {
    // The picker reads this list by reference when it opens, so it has to be filled before the
    // push.
    ShareToObjectList list;
    int sets { 0 };
    int changes { 0 };
    const ShareToObjectList& scheduleShareArray() const override { return list; }
    // Counts each write, even one that puts in an equal list. Comparing the list alone would not
    // show a needless hand-over.
    void setScheduleShareArray(ShareToObjectList fresh) override
    {
        ++sets;
        list = std::move(fresh);
    }
    void didChangeContacts() override { ++changes; }
    std::vector<std::string> titles() const
    {
        std::vector<std::string> out;
        for (const auto& item : list)
            out.push_back(describe(*item));
        return out;
    }
};

// The members are public because the screenshot test makes its own object of a derived struct and
// works on it from outside.
class SharePicker : public ::testing::Test {
public:
    // The member world is already built when this body runs, and setBook needs it to find the home
    // folder.
    SharePicker() { setBook(standardBook()); }
    // Popping takes the picker out of the navigation stack and the reset drops the fixture's own
    // hold. The last wait lets running workers finish while world and caller still exist. A test
    // that opened nothing has no navigation to pop.
    ~SharePicker() override
    {
        if (navigation)
            navigation->popToRootViewControllerAnimated(false);
        picker.reset();
        finishWork();
    }

    // Replaces the whole book, so cards of an earlier call do not mix with the new ones. A picker
    // that is already open learns of it only when the contacts are read again.
    void setBook(const std::vector<Card>& cards)
    {
        fs::path folder = fs::path(World::current().home()) / ContactsSource::folderName;
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (std::size_t i = 0; i < cards.size(); ++i) {
            // The stream is a temporary and closes at the end of the statement, so each file is
            // complete before the next begins. N carries five parts, of which the last three stay
            // empty: "王;五;;;".
            std::ofstream(folder / ("c" + std::to_string(100 + i) + ".vcf"))
                << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" << cards[i].last << ";" << cards[i].first
                << ";;;\r\nTEL;TYPE=CELL:" << cards[i].phone << "\r\nEND:VCARD\r\n";
        }
    }

    // Has to run before open(): without these two values the friends tab shows its login tip and
    // the loader is not asked. It needs no fixture object and acts on the current defaults.
    static void signIn()
    {
        auto& defaults = NSUserDefaults::standardUserDefaults();
        defaults.setObject(Value("4200000001"), "userid");
        defaults.setObject(Value("secret"), "password");
    }

    // Lets every worker end and every block it handed over run.
    void finishWork()
    {
        // A block run by settle() may start another worker, whose result comes back as a block
        // again. Four rounds of join and settle cover such a chain; joining alone would leave the
        // last blocks waiting.
        for (int i = 0; i < 4; ++i) {
            joinTrackedThreads();
            world.settle();
        }
    }

    // Can be called again in the same test: it builds a new root, navigation and picker and puts
    // them on the window in place of the old ones. The counters in caller are not reset here, so a
    // test that opens several times does that itself.
    void open(bool onlyContacts, ShareToObjectList list,
        ShareToOthersViewController::FriendListLoader loader = nullptr)
    {
        caller.list = std::move(list);
        root = std::make_shared<UIViewController>();
        navigation = UINavigationController::initWithRootViewController(root);
        navigation->setNavigationBarHidden(true, false);
        world.window().setRootViewController(navigation);
        picker = std::make_shared<ShareToOthersViewController>();
        // The parameters and the loader go in before the push, so the picker has them when it
        // first appears. It gets the address of caller, which must therefore outlive it.
        picker->setParams(onlyContacts, &caller);
        // With a null loader the picker keeps its own.
        if (loader)
            picker->setFriendListLoader(std::move(loader));
        navigation->pushViewController(picker, false);
        finishWork();
    }

    // The shown row of a person, scrolled into view.
    std::shared_ptr<ShareToTableViewCell> rowOf(const std::string& name)
    {
        // Looks only in the table of the tab on show. During a search that table holds just the
        // found rows, so a person outside the result gives null.
        auto& table = picker->isShowContactsView() ? *picker->contactsTableView() : *picker->friendTableView();
        for (int section = 0; section < table.numberOfSections(); ++section) {
            for (int row = 0; row < table.numberOfRowsInSection(section); ++row) {
                const auto path = NSIndexPath::indexPathForRow(row, section);
                // A table hands out cells only for rows on screen, so each row is brought there
                // and laid out before it is asked for.
                table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::None, false);
                world.settle();
                auto cell = std::dynamic_pointer_cast<ShareToTableViewCell>(table.cellForRowAtIndexPath(path));
                // Rows without a person, such as the tip, are passed over. The first row with the
                // name wins, so names in a test's book should differ.
                if (cell && ((cell->contact() && cell->contact()->fullname == name)
                        || (cell->friendInfo() && cell->friendInfo()->showName == name)))
                    return cell;
            }
        }
        return nullptr;
    }

    // Taps the row's check button, or the row itself.
    void toggle(const std::string& name, bool onRow = false)
    {
        auto row = rowOf(name);
        // A failed ASSERT leaves only this function. The calling test goes on and will probably
        // fail again at its next check.
        ASSERT_TRUE(row) << name;
        if (onRow)
            world.host().tap(*row);
        else
            world.host().tap(*row->checkButton());
        world.settle();
    }

    // The names come in the order of the contact list, not of checking: 王五 (wang) stands before 张三
    // (zhang) even when 张三 was chosen first.
    std::vector<std::string> checked() const
    {
        std::vector<std::string> out;
        for (const auto& contact : picker->contacts())
            if (contact->bChecked)
                out.push_back(contact->fullname);
        return out;
    }

    // The tokens come in the order in which they were added, which is why a test may expect
    // another order here than from checked().
    std::vector<std::string> tokens() const
    {
        std::vector<std::string> out;
        for (const auto& object : picker->textField()->cells())
            out.push_back(describe(*object));
        return out;
    }

    void type(const std::string& text)
    {
        // Typed text goes to whatever holds the keyboard, so the field takes it first. Tokens and
        // text already in the field stay, and the new text follows them.
        if (!picker->textField()->isFirstResponder()) {
            ASSERT_TRUE(picker->textField()->becomeFirstResponder());
        }
        world.host().type(text);
        world.settle();
    }

    // Goes through the header's real button. After an accepted save the root controller is on top
    // again; after a refused one the picker still is.
    void save()
    {
        world.host().tap(*picker->headerVw()->confirmBtn());
        finishWork();
    }

    // Declared first, so it is built before the other members and destroyed after them. Both
    // picker and setBook depend on it.
    test::SkinWorld world;
    Caller caller;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<ShareToOthersViewController> picker;
};

// Each row opens the picker with a handed list, acts, saves and compares. What counts as a change
// is who the recipients are, not their order or the way a number is written.
TEST_F(SharePicker, SaveHandsOverOnlyAChoiceThatDiffersByRecipient)
{
    struct Case {
        const char* name;
        ShareToObjectList handed;
        std::vector<std::string> checkedAtOpening;
        std::function<void(SharePicker&)> act;
        // Expected count of didChangeContacts, and of list writes as well: the two must come
        // together or not at all.
        int changes;
        // The caller's list at the end. Without a change it is the handed list in its old order,
        // not the order of the tokens.
        std::vector<std::string> after;
    };
    const Case cases[] = {
        { "a +86 entry checks the book's number; unchecking removes its token, and the emptied list goes back",
            { contactRecipient("王五", "+8613800000000") }, { "王五" },
            [](SharePicker& t) {
                // The entry has +86 and the book's number does not, yet they are one recipient. So
                // this one tap takes away the token that came from the caller.
                t.toggle("王五");
                EXPECT_TRUE(t.tokens().empty());
            },
            1, {} },
        { "the same recipients in another order leave the caller alone",
            { contactRecipient("张三", "13912345678"), contactRecipient("王五", "13800000000") }, { "王五", "张三" },
            [](SharePicker& t) {
                // Off and on again puts 张三 behind 王五, so the tokens now run the other way round
                // than the handed list. The second tap is on the row itself, which must work like
                // its button.
                t.toggle("张三");
                t.toggle("张三", true);
                EXPECT_EQ(t.tokens(), (std::vector<std::string> { "1:王五", "1:张三" }));
            },
            0, { "1:张三", "1:王五" } },
        { "one contact swapped for another is a change",
            { contactRecipient("张三", "13912345678") }, { "张三" },
            [](SharePicker& t) {
                // One recipient before and one after: comparing the number of recipients would
                // miss this change.
                t.toggle("张三");
                t.toggle("李四");
            },
            1, { "1:李四" } },
        { "a typed number saved as it was is no change", { typedRecipient("10086") }, {}, [](SharePicker&) { }, 0,
            { "2:10086" } },
        { "nothing chosen and nothing handed is no change", {}, {}, [](SharePicker&) { }, 0, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, c.handed);
        EXPECT_EQ(checked(), c.checkedAtOpening);
        c.act(*this);
        save();
        EXPECT_EQ(caller.changes, c.changes);
        EXPECT_EQ(caller.sets, c.changes);
        EXPECT_EQ(caller.titles(), c.after);
        // The picker closes after saving whether or not anything changed.
        EXPECT_EQ(navigation->topViewController(), root);
        // Assigning keeps the object at its address, so the pointer the picker was given still
        // points to a live Caller.
        caller = Caller {};
    }
}

// Return and Save both turn typed text into a recipient, and both refuse text that is no number.
// The tokens are compared before the remaining text is typed, so each row tells what Return did
// from what Save did.
TEST_F(SharePicker, TypedNumbersBecomeTokensOnDoneAndOnSave)
{
    struct Case {
        const char* name;
        std::vector<std::string> entries; // each typed, then Done
        std::string leftTyped;            // typed, then Save without Done
        // Expected after the last Return and before Save. Typed numbers are not merged, so the
        // same entry twice gives two.
        std::vector<std::string> tokens;
        std::vector<std::string> saved;
        // The text no number was that Done or Save said so of; the picker
        // then stays, the text kept.
        std::string refused {};
    };
    const Case cases[] = {
        { "two digits are no number", { "12" }, "", {}, {}, "12" },
        { "a number with +, blanks and dashes keeps its form", { "+86 138-0000 0000" }, "", { "2:+86 138-0000 0000" },
            { "2:+86 138-0000 0000" } },
        { "the same number twice is two tokens", { "+86 138-0000 0000", "+86 138-0000 0000" }, "",
            { "2:+86 138-0000 0000", "2:+86 138-0000 0000" }, { "2:+86 138-0000 0000", "2:+86 138-0000 0000" } },
        { "a number left typed is saved too", {}, "10086", {}, { "2:10086" } },
        { "letters left typed are refused on save", {}, "xyz", {}, {}, "xyz" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(true, {});
        for (const auto& entry : c.entries) {
            type(entry);
            // With "12" the refusal already comes here: no token appears and the text stays in the
            // field for Save to meet again.
            world.host().pressReturn();
            world.settle();
        }
        EXPECT_EQ(tokens(), c.tokens);
        if (!c.leftTyped.empty())
            type(c.leftTyped);
        save();
        if (!c.refused.empty()) {
            ASSERT_TRUE(picker->refusalAlert());
            EXPECT_TRUE(picker->refusalAlert()->superview());
            EXPECT_EQ(picker->refusalAlert()->message(), formatString(L("Typed text is no phone number"), c.refused));
            EXPECT_EQ(picker->textField()->getInputText(), c.refused);
            EXPECT_EQ(navigation->topViewController(), picker);
            // A refusal must hold back the whole hand-over, not just the text in question.
            EXPECT_EQ(caller.sets, 0);
            // The alert and the picker are still on screen after a refusal, so both are cleared
            // away by hand before the next row opens its own picker.
            world.host().tap(*picker->refusalAlert()->buttons().at(0));
            world.settle();
            navigation->popToRootViewControllerAnimated(false);
            finishWork();
        }
        EXPECT_EQ(caller.titles(), c.saved);
        caller = Caller {};
    }
}

// One picker serves all rows, so each text must be deleted again before the next is typed.
TEST_F(SharePicker, SearchMatchesNumbersNamesAndPinyinPrefixes)
{
    struct Case {
        const char* text;
        std::vector<std::string> found;
    };
    // "138" finds the name of digits and the two numbers that start so, but not 张三's 139. "zh"
    // fits zhang, zhao and zhou; in "z*a" the star stands for the h, which leaves zhou out. "15"
    // would fit two numbers in the book if two digits were enough.
    const Case cases[] = {
        { "138", { "138", "李四", "王五" } },
        { "zh", { "张三", "赵六", "周七" } },
        { "z*a", { "张三", "赵六" } },
        { "王", { "王五" } },
        { "15", {} }, // two digits are not number-like and no name starts so
    };
    open(true, {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        type(c.text);
        // An empty result is not the same as no search: for "15" the list exists and has no
        // entries.
        ASSERT_TRUE(picker->searchContacts());
        std::vector<std::string> found;
        for (const auto& contact : *picker->searchContacts())
            found.push_back(contact->fullname);
        // Both sides are sorted, so the order of the results is left open.
        std::sort(found.begin(), found.end());
        auto expected = c.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
        // A search puts the hits into one section, without the tip and without the letter index.
        EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->contactsTableView()), 1);
        EXPECT_TRUE(picker->sectionIndexTitlesForTableView(*picker->contactsTableView()).empty());
        // Counts bytes, not characters: "王" takes three in UTF-8 and so gets three backspaces. The
        // extra two meet an empty field and do nothing. With tokens in the field they would select
        // and remove one.
        for (std::size_t i = 0; i < std::string(c.text).size(); ++i)
            world.host().pressBackspace();
        world.settle();
        EXPECT_FALSE(picker->isSearching());
    }

    // Checking a found row adds its token and ends the search.
    type("zh");
    // toggle() finds the row among the hits, since the search is still on.
    toggle("张三");
    EXPECT_FALSE(picker->isSearching());
    EXPECT_EQ(tokens(), (std::vector<std::string> { "1:张三" }));
}

// Section 0 is the tip, so the section of a letter is its place in the index plus one. The test
// checks this offset in the counts and then with a touch on the index.
TEST_F(SharePicker, SectionsFollowTheTipAndTheIndexScrollsToItsLetter)
{
    open(true, {});
    auto& table = *picker->contactsTableView();
    const auto& keys = picker->contactsPinyinKeyArray();
    ASSERT_FALSE(keys.empty());
    // Names without a pinyin letter are gathered under "-", which comes before the letters.
    EXPECT_EQ(keys.front(), "-");
    EXPECT_EQ(keys, picker->sectionIndexTitlesForTableView(table));
    // One section more than there are keys, for the tip: keys[0], the "-", is section 1.
    EXPECT_EQ(picker->numberOfSectionsInTableView(table), int(keys.size()) + 1);
    EXPECT_EQ(picker->tableViewHeightForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 0)), 75);
    ASSERT_EQ(picker->tableViewNumberOfRowsInSection(table, 1), 1);
    EXPECT_EQ(picker->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 1))
                  ->contentView()
                  ->subviews()
                  .empty(),
        false);
    auto minus = std::dynamic_pointer_cast<ShareToTableViewCell>(
        picker->tableViewCellForRowAtIndexPath(table, NSIndexPath::indexPathForRow(0, 1)));
    ASSERT_TRUE(minus && minus->contact());
    EXPECT_EQ(minus->contact()->fullname, "★");

    // A touch on "Z" in the index brings Z's section up, not the one before.
    const int zIndex = int(std::find(keys.begin(), keys.end(), "Z") - keys.begin());
    ASSERT_LT(zIndex, int(keys.size()));
    std::shared_ptr<UIView> letter;
    for (const auto& view : world.host().allViews()) {
        auto label = std::dynamic_pointer_cast<UILabel>(view);
        // The text alone is not enough, as another label on the screen may read "Z" too. Only the
        // one inside the index view is the letter to touch.
        if (label && label->text() == "Z" && label->isDescendantOfView(table.sectionIndexView().get()))
            letter = label;
    }
    ASSERT_TRUE(letter);
    world.host().tap(*letter);
    world.settle();
    // Z's names fill more than the table, so its section can come to the top.
    ASSERT_GT(table.contentSize().height - table.bounds().size.height, table.rectForSection(zIndex + 1).origin.y);
    EXPECT_EQ(table.contentOffset().y, table.rectForSection(zIndex + 1).origin.y);
}

// Removal takes two steps: the first backspace selects the last token and the second removes it.
// The rows must follow the removal, not the selection.
TEST_F(SharePicker, BackspaceRemovesTokensAndUnchecksTheirRows)
{
    open(true, { contactRecipient("张三", "13912345678"), contactRecipient("王五", "13800000000") });
    ASSERT_TRUE(picker->textField()->becomeFirstResponder());
    world.host().pressBackspace();
    world.settle();
    ASSERT_TRUE(picker->textField()->selectedCell());
    EXPECT_EQ(picker->textField()->selectedCell()->title(), "王五");
    // Still both: a selected token remains a recipient.
    EXPECT_EQ(checked(), (std::vector<std::string> { "王五", "张三" }));
    world.host().pressBackspace();
    world.settle();
    EXPECT_EQ(tokens(), (std::vector<std::string> { "1:张三" }));
    EXPECT_EQ(checked(), (std::vector<std::string> { "张三" }));
    // A letter over the selected token removes it and searches for it.
    world.host().pressBackspace();
    world.host().type("l");
    world.settle();
    EXPECT_TRUE(tokens().empty());
    EXPECT_TRUE(checked().empty());
    ASSERT_TRUE(picker->searchContacts());
    // "l" fits li alone, so 李四 is the one hit.
    ASSERT_EQ(picker->searchContacts()->size(), 1u);
    EXPECT_EQ(picker->searchContacts()->front()->fullname, "李四");
}

// 王五 is in the caller's list but was removed in the field before the book is read again. His check
// must not come back, so the caller's list cannot be the source of the checks after a new reading.
TEST_F(SharePicker, ABookChangedWhileOpenTakesTheChecksFromTheTokens)
{
    open(true, { contactRecipient("张三", "13912345678"), contactRecipient("王五", "13800000000") });
    ASSERT_TRUE(picker->textField()->becomeFirstResponder());
    world.host().pressBackspace();
    world.host().pressBackspace();
    world.settle();
    auto book = standardBook();
    book.push_back({ "钱", "八", "18600000000" });
    setBook(book);
    // Writing the files changes nothing in the open picker. This call starts the new reading, and
    // finishWork() waits until its result has arrived.
    InitContactPinyinData::defaultInitor().readPhonebookContacts();
    finishWork();
    EXPECT_TRUE(rowOf("钱八") || std::any_of(picker->contacts().begin(), picker->contacts().end(),
                                      [](const auto& c) { return c->fullname == "钱八"; }));
    EXPECT_EQ(checked(), (std::vector<std::string> { "张三" }));
    EXPECT_EQ(tokens(), (std::vector<std::string> { "1:张三" }));
}

TEST_F(SharePicker, WithoutTextMessagesTheContactsTabIsOneInertRow)
{
    // Set before open(), so the picker finds the device without text messages from the start.
    NSUserDefaults::standardUserDefaults().setObject(Value(false), MFMessageComposeViewController::canSendTextKey);
    open(true, {});
    auto& table = *picker->contactsTableView();
    EXPECT_EQ(picker->numberOfSectionsInTableView(table), 1);
    EXPECT_EQ(picker->tableViewNumberOfRowsInSection(table, 0), 1);
    EXPECT_TRUE(picker->sectionIndexTitlesForTableView(table).empty());
    EXPECT_TRUE(picker->contacts().empty());
    ASSERT_TRUE(world.host().findByText(L("Sorry, device cant support message, cant share.")));
    // Neither a tap on the row nor a full number with Return may add a recipient, so the save that
    // follows has nothing to hand over.
    world.host().tap(*table.visibleCells().at(0));
    type("13800000000");
    world.host().pressReturn();
    world.settle();
    EXPECT_TRUE(tokens().empty());
    save();
    EXPECT_EQ(caller.sets, 0);
}

TEST_F(SharePicker, AnEmptyBookStillClosesTheFirstProgress)
{
    // Takes the place of the standard book from the constructor, before anything has been read.
    setBook({});
    // A precondition: the progress belongs to the first reading, so after an earlier one the test
    // would prove nothing.
    ASSERT_TRUE(InitContactPinyinData::defaultInitor().isFirstInit());
    open(true, {});
    // The closing must not depend on a contact arriving, since with no cards none does.
    EXPECT_FALSE(picker->initProgress());
    EXPECT_TRUE(picker->contacts().empty());
    // The tip row alone.
    EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->contactsTableView()), 1);
    EXPECT_FALSE(world.host().findByText(L("Loading contacts")));
}

TEST_F(SharePicker, FriendsComeFirstInTwoTabsAndNeedAnAccount)
{
    const std::vector<std::shared_ptr<Friend>> friends = { friendNamed(7, "张三"), friendNamed(8, "李明"), friendNamed(9, "周敏") };
    // Copies the vector of pointers, so each call returns the same Friend objects.
    auto loader = [friends] { return friends; };

    // Nobody signed in: the one row, and nothing asked of the service.
    open(false, {}, [] {
        // ADD_FAILURE marks the test as failed but does not leave the function, so a list still
        // has to be returned.
        ADD_FAILURE() << "no list without an account";
        return std::vector<std::shared_ptr<Friend>> {};
    });
    EXPECT_FALSE(picker->isShowContactsView());
    EXPECT_TRUE(world.host().findByText(ShareToOthersViewController::kNoLoginTip));
    EXPECT_EQ(picker->numberOfSectionsInTableView(*picker->friendTableView()), 1);

    signIn();
    open(false, { friendRecipient("李明", 8) }, loader);
    // Three friends give two letters: zhang and zhou share "Z", li has "L".
    EXPECT_EQ(picker->friendsPinyinKeyArray(), (std::vector<std::string> { "L", "Z" }));
    ASSERT_EQ(picker->friends().size(), 3u);
    // friends() keeps the loader's order, in which 李明 is second. He is checked because the
    // caller's list names him with the same id.
    EXPECT_TRUE(picker->isFriendChecked(*picker->friends()[1]));
    toggle("周敏");
    EXPECT_EQ(tokens(), (std::vector<std::string> { "0:李明", "0:周敏" }));
    toggle("李明");
    EXPECT_EQ(tokens(), (std::vector<std::string> { "0:周敏" }));
    // The whole syllable is needed to leave out 张三, whose zhang also starts with "zh".
    type("zhou");
    ASSERT_TRUE(picker->searchFriends());
    ASSERT_EQ(picker->searchFriends()->size(), 1u);
    EXPECT_EQ(picker->searchFriends()->front()->showName, "周敏");

    // The contacts tab offers the typed text and ends the search.
    world.host().tap(*picker->contactsHeadBtn());
    finishWork();
    EXPECT_TRUE(picker->isShowContactsView());
    EXPECT_FALSE(picker->isSearching());
    EXPECT_FALSE(picker->contacts().empty());
    save();
    // The typed "zhou" has left nothing behind: the friend chosen before the change of tab is the
    // only recipient saved.
    EXPECT_EQ(caller.titles(), (std::vector<std::string> { "0:周敏" }));
}

TEST(SharePickerScreenshots, ContactsAndFriendsReadableInEverySkin)
{
    for (const auto& c : test::kAllSkins) {
        SCOPED_TRACE(c.name);
        // The fixture is abstract until TestBody is defined, so the empty one makes it usable as a
        // plain object. A new one for each skin also gives a new world, without the sign-in of the
        // round before.
        struct Shots : SharePicker {
            void TestBody() override { }
        } t;
        // Replaces the fixed text metrics by real ones. It must come after the fixture has made
        // its world and before open(), so that the layout uses it.
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        t.world.app->index = c.skin;
        t.open(true, { contactRecipient("张三", "13912345678"), typedRecipient("10086") });
        EXPECT_FALSE(t.picker->sectionIndexTitlesForTableView(*t.picker->contactsTableView()).empty());
        // The lower bound keeps the check from passing on a screen that shows hardly any text.
        EXPECT_GE(test::expectAllTextReadable(t.world.host(), *t.picker->view()), 6);
        EXPECT_FALSE(test::writeScreenshot(t.world.host(), std::string("share_recipients_contacts_") + c.name + ".png").empty());

        // Comes between the two shots because only the friends tab needs an account.
        SharePicker::signIn();
        auto friends = std::vector<std::shared_ptr<Friend>> { friendNamed(7, "张三"), friendNamed(8, "李明"), friendNamed(9, "周敏") };
        t.open(false, { friendRecipient("李明", 8) }, [friends] { return friends; });
        EXPECT_GE(test::expectAllTextReadable(t.world.host(), *t.picker->view()), 4);
        EXPECT_FALSE(test::writeScreenshot(t.world.host(), std::string("share_recipients_friends_") + c.name + ".png").empty());
    }
}

}
}
