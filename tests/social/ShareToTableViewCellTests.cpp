/*
 * Checks one row of the recipient list, which shows either a contact or a friend and is reused for
 * both. A row is created, styled with initCellStyle and then filled by setContactInfo or
 * setFriendInfo. A tap on its button flips the person and the picture and then tells the delegate,
 * here a Recorder. The last test draws filled rows in two skins with real text metrics.
 */
#include "platform/foundation/World.h"
#include "platform/graphics/TextMeasurer.h"
#include "platform/graphics/UIFont.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "social/ContactInfo.h"
#include "social/Friend.h"
#include "social/ShareToTableViewCell.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace daymark {
namespace {

// The photo is one flat orange square of 40 by 40 pixels. Its middle pixel therefore stands for
// the whole picture, which is all that same() looks at.
std::shared_ptr<ContactInfo> contact(const std::string& name, const std::string& number, bool checked, bool photo = false)
{
    auto person = std::make_shared<ContactInfo>();
    person->setFullname(name);
    person->setPhoneNumber(number);
    person->setBChecked(checked);
    if (photo) {
        auto context = GraphicsContext::makeImageContext(CGSizeMake(40, 40), 1, false);
        context->setRGBFillColor(0.9, 0.5, 0.2, 1);
        context->fillRect(CGRectMake(0, 0, 40, 40));
        person->setPhoto(context->makeImage());
    }
    return person;
}

// All friends made here share the id 42, so the tests tell them apart by pointer.
std::shared_ptr<Friend> friendNamed(const std::string& name)
{
    auto person = std::make_shared<Friend>();
    person->setShowName(name);
    person->setFollowingId(42);
    return person;
}

// Stores a contact's check as it is during the call, not as it is later. That shows the person was
// flipped before the delegate heard of it.
struct Recorder final : ShareToTableViewCellCheckDelegate {
    std::vector<std::pair<std::shared_ptr<ContactInfo>, bool>> contacts;
    std::vector<std::shared_ptr<Friend>> friends;
    void onContactCheckStatusChanged(const std::shared_ptr<ContactInfo>& c) override { contacts.emplace_back(c, c->bChecked); }
    void onFriendCheckStatusChanged(const std::shared_ptr<Friend>& f) override { friends.push_back(f); }
};

// Rows over the build's package, so that the real check and placeholder
// images are found.
class RecipientRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        row = std::make_shared<ShareToTableViewCell>();
        // Comes before any person is set, here as in the screenshot test.
        row->initCellStyle();
        row->setDelegate(&recorder);
        world.window().addSubview(row);
    }
    // The window still holds the row when the fixture's members go, and recorder goes first of
    // them. Clearing the pointer keeps the row from pointing to a dead object.
    void TearDown() override { row->setDelegate(nullptr); }

    // Compares the size and the middle pixel, not the whole picture, so two images alike in both
    // would pass as the same. A missing image on either side is no match, so two missing files do
    // not count as equal.
    static bool same(const std::shared_ptr<const UIImage>& image, const std::shared_ptr<const UIImage>& expected)
    {
        return image && expected && image->size() == expected->size()
            && image->colorAtPixel(int(image->size().width / 2), int(image->size().height / 2))
            == expected->colorAtPixel(int(expected->size().width / 2), int(expected->size().height / 2));
    }
    static bool shows(const std::shared_ptr<const UIImage>& image, const char* name)
    {
        return same(image, UIImage::imageNamed(name));
    }
    std::shared_ptr<const UIImage> checkImage() const { return row->checkButton()->imageForState(UIControlStateNormal); }

    test::SkinWorld world;
    std::shared_ptr<ShareToTableViewCell> row;
    Recorder recorder;
};

// The same row is filled again and again, so each step also shows that nothing of the person
// before is left.
TEST_F(RecipientRow, AContactShowsItsPhotoOrThePlaceholder)
{
    struct Case {
        const char* name;
        bool photo;
        bool placeholder;
    };
    const Case cases[] = { { "without photo", false, true }, { "with photo", true, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = contact("王芳", "13900000000", false, c.photo);
        row->setContactInfo(person);
        EXPECT_EQ(shows(row->photoImg()->image(), ShareToTableViewCell::kPlaceholderImage), c.placeholder);
        if (c.photo) {
            // Here the image object itself is compared: the row shows the contact's own photo, not
            // a copy.
            EXPECT_EQ(row->photoImg()->image(), person->photo);
        }
        EXPECT_EQ(row->nameLbl()->text(), "王芳");
        EXPECT_EQ(row->phoneNumLbl()->text(), "13900000000");
    }
    // The row last showed a photo. A friend has to bring the placeholder back.
    row->setFriendInfo(friendNamed("李明"));
    EXPECT_TRUE(shows(row->photoImg()->image(), ShareToTableViewCell::kPlaceholderImage));
}

// A row keeps the check in three places: the person's flag, the button's tag and its image. One
// tap must change all three and make exactly one call.
TEST_F(RecipientRow, TheCheckFlipsThePersonAndTellsTheDelegate)
{
    struct Case {
        const char* name;
        bool before;
        // The tag expected after the tap: 1 for checked and 0 for unchecked, so a person who
        // starts checked ends at 0.
        int tag;
        const char* image;
    };
    const Case cases[] = {
        { "checked to unchecked", true, 0, ShareToTableViewCell::kUncheckedImage },
        { "unchecked to checked", false, 1, ShareToTableViewCell::kCheckedImage },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto person = contact("王芳", "139", c.before);
        row->setContactInfo(person);
        EXPECT_EQ(row->checkButton()->tag(), c.before ? 1 : 0);
        // The recorder lives through both rows, so the call of the first must go before the second
        // is counted.
        recorder.contacts.clear();
        world.host().tap(*row->checkButton());
        EXPECT_EQ(person->bChecked, !c.before);
        EXPECT_EQ(row->checkButton()->tag(), c.tag);
        // The check images depend on the skin and are looked up through SkinManager, unlike the
        // placeholder, which is found by its plain name.
        EXPECT_TRUE(same(checkImage(), SkinManager::skinImage(c.image)));
        ASSERT_EQ(recorder.contacts.size(), 1u);
        EXPECT_EQ(recorder.contacts[0].first, person);
        // Holds the new state, since the flag was read inside the call.
        EXPECT_EQ(recorder.contacts[0].second, !c.before);
    }
    auto person = friendNamed("李明");
    row->setFriendInfo(person);
    // Calls the button's handler directly, without a touch. The friend starts unchecked, so the
    // tag ends at 1.
    row->onCheckClick();
    ASSERT_EQ(recorder.friends.size(), 1u);
    EXPECT_EQ(recorder.friends[0], person);
    EXPECT_EQ(row->checkButton()->tag(), 1);
    // A row of no known kind shows the empty check and tells nobody.
    row->setType(5);
    row->onCheckClick();
    EXPECT_EQ(row->checkButton()->tag(), 0);
    // Still the one call from before.
    EXPECT_EQ(recorder.friends.size(), 1u);
}

// A friend has no number, so the number label is hidden and the name moves down from 1 to 10.
// Giving the row a contact must undo both, while the left edge and the size of the name stay as
// they are.
TEST_F(RecipientRow, AReusedFriendRowGivenAContactShowsTheNumberAgain)
{
    row->setFriendInfo(friendNamed("李明"));
    EXPECT_TRUE(row->phoneNumLbl()->isHidden());
    EXPECT_EQ(row->nameLbl()->frame().origin.y, 10);
    CGRect friendName = row->nameLbl()->frame();
    row->setContactInfo(contact("王芳", "139", false));
    EXPECT_FALSE(row->phoneNumLbl()->isHidden());
    EXPECT_EQ(row->nameLbl()->frame().origin.y, 1);
    EXPECT_EQ(row->nameLbl()->frame().origin.x, friendName.origin.x);
    EXPECT_EQ(row->nameLbl()->frame().size, friendName.size);
    EXPECT_EQ(row->type(), ShareToTableViewCell::kContactRow);
}

TEST(RecipientRowScreenshots, ContactAndFriendRowsInWhiteAndPink)
{
    struct Case {
        int skin;
        const char* file;
    };
    const Case cases[] = { { SkinManager::White, "recipient_cells_white.png" }, { SkinManager::Pink, "recipient_cells_pink.png" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A new world for each skin, so neither the skin nor the text measurer carries over to the
        // next picture.
        test::SkinWorld world;
        setTextMeasurer(World::current(), std::make_shared<PangoTextMeasurer>());
        world.app->index = c.skin;
        auto back = std::make_shared<UIView>(CGRectMake(0, 0, 320, 480));
        back->setBackgroundColor(SkinManager::White == c.skin ? UIColor::whiteColor() : UIColor::colorWithRed(1, 0.96, 0.96, 1));
        world.window().addSubview(back);
        std::vector<std::shared_ptr<ShareToTableViewCell>> rows;
        // The row is placed by the number of rows already in the list, so it joins the list last.
        // The first stands at 20 and each later one kHeight lower.
        auto add = [&](auto fill) {
            auto row = std::make_shared<ShareToTableViewCell>();
            row->initCellStyle();
            fill(*row);
            row->setFrame(CGRectMake(0, 20 + ShareToTableViewCell::kHeight * rows.size(), 320, ShareToTableViewCell::kHeight));
            back->addSubview(row);
            rows.push_back(row);
        };
        // The three rows cover a checked contact without photo, an unchecked one with photo, and a
        // friend without a number.
        add([](ShareToTableViewCell& r) { r.setContactInfo(contact("王芳", "139 0000 0000", true)); });
        add([](ShareToTableViewCell& r) { r.setContactInfo(contact("张伟", "+86 138 1234 5678", false, true)); });
        add([](ShareToTableViewCell& r) { r.setFriendInfo(friendNamed("李明")); });
        world.settle();
        // Compares the colour components, because equal colours may be separate objects.
        EXPECT_EQ(rows[0]->nameLbl()->textColor()->components(), SkinManager::mainTextColor()->components());
        EXPECT_EQ(rows[0]->phoneNumLbl()->textColor()->components(), SkinManager::shareToMobileColor()->components());
        EXPECT_FALSE(test::writeScreenshot(world.host(), c.file).empty());
    }
}

}
}
