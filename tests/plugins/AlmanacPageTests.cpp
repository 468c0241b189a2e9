/*
 * Tests the almanac day page on its own, without the home around it. AlmanacPage loads the view
 * from its nib into a test world with two day records, and show sets a date, reloads and lets the
 * layout settle. The tests then read labels, row heights, the checkbox and the stored switch.
 * Where a test needs the page's requests to its delegate, a RecordingHost keeps them.
 */
#include "platform/foundation/NSUserDefaults.h"
#include "platform/graphics/UIImage.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "plugins/almanac/AlmanacPlugin.h"
#include "plugins/almanac/AlmanacView.h"
#include "tests/plugins/AlmanacTestSupport.h"
#include "tests/support/NamedSkins.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TextContrast.h"
#include "views/CalendarMonthViewDelegate.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>

namespace daymark {
namespace {

using test::localTime;

constexpr const char* kLongText
    = "祭祀 祈福 求嗣 开光 出行 解除 伐木 拆卸 修造 动土 起基 上梁 安床 安门 挂匾 纳财 扫舍 入宅";

// The first record fills the text of each of the seven rows; the second gives only the first two,
// a long one to make row 0 wrap and a short one for row 1.
const std::vector<test::AlmanacDay> kDays {
    { 20121221, "嫁娶 出行", "动土", "狗", "南", "定", "庚戌", "厨灶栖 外正东" },
    { 20121224, kLongText, "诸事不宜" },
};

// What the page asked of its host.
class RecordingHost : public CalendarMonthViewDelegate {
public:
    void showPickerWithType(int type, const Value& withDate) override
    {
        types.push_back(type);
        // A request without a date is kept as a default NSDate, so types and dates stay the same
        // length and their indexes match.
        dates.push_back(withDate.date() ? *withDate.date() : NSDate {});
    }
    std::vector<int> types;
    std::vector<NSDate> dates;
};

class AlmanacPage {
public:
    explicit AlmanacPage(int skin = SkinManager::White, CalendarMonthViewDelegate* host = nullptr,
        std::optional<bool> storedSwitch = std::nullopt)
        : world(kDays, skin)
    {
        // Stored before the view is loaded, so the page sets up its checkbox from this value.
        // Without an argument the key stays absent, as on a fresh install.
        if (storedSwitch)
            AlmanacPlugin::defaultPlugin()->setShowOnCalendarValue(*storedSwitch);
        page = AlmanacView::loadFromNib();
        // The delegate is handed over as a plain pointer that nothing here owns; a host passed in
        // has to outlive this object.
        page->setDelegate(host);
        page->setTag(AlmanacView::kTag);
        page->customInit();
        world.root->addSubview(page);
        world.settle();
    }
    void show(NSDate date)
    {
        page->setCurrentDate(date);
        page->reload();
        world.settle();
    }
    CGFloat rowHeight(int row)
    {
        return page->almanacVw->rectForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)).size.height;
    }
    // The title and the text of an almanac row on screen.
    std::vector<std::shared_ptr<UILabel>> rowLabels(int row)
    {
        // The title comes first and the day's text second, in subview order. A row without a cell
        // on screen gives an empty list, so callers check for two labels before indexing.
        std::vector<std::shared_ptr<UILabel>> labels;
        auto cell = page->almanacVw->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        if (!cell)
            return labels;
        for (const auto& view : cell->contentView()->subviews()) {
            if (auto label = std::dynamic_pointer_cast<UILabel>(view))
                labels.push_back(label);
        }
        return labels;
    }

    test::AlmanacWorld world;
    std::shared_ptr<AlmanacView> page;
};

TEST(AlmanacSwitch, AbsentReadsOffAndEveryInstanceSeesTheLatestWriteAtOnce)
{
    test::TestWorld world;
    EXPECT_FALSE(AlmanacPlugin::defaultPlugin()->getShowOnCalendarValue()) << "no key on a fresh install";
    const std::string file = NSUserDefaults::standardUserDefaults().path();
    for (bool value : { true, false, true }) {
        SCOPED_TRACE(value);
        AlmanacPlugin::defaultPlugin()->setShowOnCalendarValue(value);
        EXPECT_EQ(AlmanacPlugin::defaultPlugin()->getShowOnCalendarValue(), value);
        // Written to the file at once, without the clock moving on.
        std::ifstream in(file);
        // The file is parsed directly, since a value held only in memory would satisfy the getter
        // too.
        std::stringstream text;
        text << in.rdbuf();
        auto stored = Value::fromJson(text.str());
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)[AlmanacPlugin::kShowOnCalendarKey].boolValue(), value);
    }
}

TEST(AlmanacDayPage, ADayWithoutARecordShowsTheTitlesWithEmptyTextsAndBothLines)
{
    AlmanacPage p;
    p.show(localTime(2012, 12, 28, 15));
    EXPECT_TRUE(p.page->almanacDict.empty());
    const std::vector<std::string> titles { "宜", "忌", "冲", "煞", "成", "正冲", "胎神" };
    ASSERT_EQ(p.page->almanacVw->numberOfRowsInSection(0), 7);
    for (int row = 0; row < 7; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(p.rowHeight(row), 32);
        auto labels = p.rowLabels(row);
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[0]->text(), titles[std::size_t(row)]);
        EXPECT_EQ(labels[1]->text(), "");
    }
    EXPECT_EQ(p.page->dateLbl->text(), "2012-12-28 十一月十六 星期五");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(p.page->lunarLbl->text().rfind("壬辰年 ", 0), 0u) << p.page->lunarLbl->text();
    // The labels sit in the date row.
    auto cell = p.page->dateBtnVw->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(p.page->dateLbl->superview(), cell->contentView().get());
    EXPECT_EQ(p.page->lunarLbl->superview(), cell->contentView().get());
}

TEST(AlmanacDayPage, TextsOfTheDayFillTheRowsAndALongTextGrowsItsRow)
{
    struct Case {
        const char* name;
        NSDate day;
        std::string yi;
        bool grows;
    };
    const Case cases[] = {
        { "one line", localTime(2012, 12, 21), "嫁娶 出行", false },
        { "four lines", localTime(2012, 12, 24), kLongText, true },
    };
    AlmanacPage p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.show(c.day);
        auto labels = p.rowLabels(0);
        ASSERT_EQ(labels.size(), 2u);
        EXPECT_EQ(labels[1]->text(), c.yi);
        EXPECT_EQ(labels[1]->numberOfLines(), 0);
        // The text's frame is the row's height, set from the wrapped text.
        EXPECT_EQ(labels[1]->frame().size.height, p.rowHeight(0));
        EXPECT_EQ(labels[1]->frame().size.width, p.page->almanacVw->frame().size.width - 70);
        // 32 is the height of a one-line row. The long text has to pass 32 + 2 * 19 = 70, while
        // row 1 of the same day, 诸事不宜, stays at 32: each row grows by its own text.
        if (c.grows)
            EXPECT_GT(p.rowHeight(0), 32 + 2 * 19);
        else
            EXPECT_EQ(p.rowHeight(0), 32);
        EXPECT_EQ(p.rowHeight(1), 32) << "a one-line text keeps the least height";
    }
}

TEST(AlmanacDayPage, TickingAndUntickingWritesTheSwitchAndEndsUnchanged)
{
    struct Case {
        const char* name;
        bool stored;
        bool byTextButton;
    };
    const Case cases[] = {
        { "box, switch off", false, false },
        { "box, switch on", true, false },
        { "text button, switch off", false, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlmanacPage p(SkinManager::White, nullptr, c.stored);
        EXPECT_EQ(p.page->checkbox->checked(), c.stored);
        EXPECT_EQ(p.page->checkbox->frame(), CGRectMake(82, 374, 36, 36));
        auto tap = [&] {
            if (c.byTextButton)
                p.world.skins.host().tap(*p.page->showBtn);
            else
                p.world.skins.host().tap(*p.page->checkbox);
        };
        // Change is measured against the value the page opened with, not by whether a tap took
        // place. With the switch on, the first tap stores false and reports a change; the second
        // stores true again and reports none.
        tap();
        EXPECT_EQ(p.page->checkbox->checked(), !c.stored);
        EXPECT_EQ(AlmanacPlugin::defaultPlugin()->getShowOnCalendarValue(), !c.stored);
        EXPECT_TRUE(p.page->hasChangeConfig());
        tap();
        EXPECT_EQ(AlmanacPlugin::defaultPlugin()->getShowOnCalendarValue(), c.stored);
        EXPECT_FALSE(p.page->hasChangeConfig());
    }
}

TEST(AlmanacDayPage, TheDateRowAsksTheHostForThePickerOrOnlyDeselects)
{
    for (bool hosted : { true, false }) {
        SCOPED_TRACE(hosted ? "with a host" : "without a host");
        RecordingHost host;
        AlmanacPage p(SkinManager::White, hosted ? &host : nullptr);
        p.show(localTime(2012, 12, 24, 9));
        p.world.tapRow(*p.page->dateBtnVw, 0);
        p.world.settle();
        // The row loses its selection in both cases, so the page clears it without needing a host.
        EXPECT_FALSE(p.page->dateBtnVw->indexPathForSelectedRow());
        if (hosted) {
            EXPECT_EQ(host.types, std::vector<int> { 0 });
            // The date goes to the host with its hour, 9:00, not cut to the day.
            EXPECT_EQ(host.dates, std::vector<NSDate> { localTime(2012, 12, 24, 9) });
        } else {
            EXPECT_TRUE(host.types.empty());
        }
        // An almanac row answers nothing.
        p.world.tapRow(*p.page->almanacVw, 0);
        EXPECT_EQ(host.types.size(), hosted ? 1u : 0u);
    }
}

TEST(AlmanacDayPage, TheStemBranchYearTurnsAtTheBeginningOfSpring)
{
    struct Case {
        const char* name;
        NSDate day;
        const char* year;
    };
    // The year name turns on 2013-02-04, 立春, not on the lunar New Year of 2013-02-10. So 23:59 on
    // 02-03 still gives 壬辰年 and midnight one minute later 癸巳年; 02-10 lies after the turn and
    // changes nothing.
    const Case cases[] = {
        { "mid January", localTime(2013, 1, 15), "壬辰年" },
        { "the eve of 立春", localTime(2013, 2, 3, 23, 59), "壬辰年" },
        { "立春", localTime(2013, 2, 4), "癸巳年" },
        { "New Year's Day of the lunar year", localTime(2013, 2, 10), "癸巳年" },
    };
    AlmanacPage p;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.show(c.day);
        const std::string line = p.page->lunarLbl->text();
        EXPECT_EQ(line.rfind(std::string(c.year) + " ", 0), 0u) << line;
        // Year, month and day names: "..年 ..月 ..日".
        EXPECT_NE(line.find("月 "), std::string::npos) << line;
        // A Chinese character such as 日 takes three bytes in UTF-8, so the last three bytes are
        // the line's final character.
        EXPECT_EQ(line.substr(line.size() - 3), "日") << line;
    }
    p.show(localTime(2013, 2, 10));
    EXPECT_EQ(p.page->dateLbl->text(), "2013-02-10 正月初一 星期日");
}

TEST(AlmanacDayPage, TheBoxWearsTheImagesOfEverySkin)
{
    for (int skin = 0; skin < SkinManager::skinCount; ++skin) {
        SCOPED_TRACE(skin);
        AlmanacPage p(skin);
        ASSERT_TRUE(p.page->checkbox->onImg());
        ASSERT_TRUE(p.page->checkbox->offImg());
        // A box whose ticked and unticked states share one image fails here, even if both images
        // load.
        EXPECT_NE(p.page->checkbox->onImg(), p.page->checkbox->offImg());
    }
}

// Every text of the page reads on what is drawn behind it, in each skin.
TEST(AlmanacDayPage, ScreenshotsAndContrast)
{
    for (const auto& skin : test::kAllSkins) {
        SCOPED_TRACE(skin.name);
        AlmanacPage p(skin.skin);
        p.show(localTime(2012, 12, 21));
        // This day's record fills every row, so seven titles, seven texts and the two date labels
        // are there to be read; the minimum keeps a blank page from passing.
        EXPECT_GE(test::expectAllTextReadable(p.world.skins.host(), *p.page), 15);
        EXPECT_FALSE(
            test::writeScreenshot(p.world.skins.host(), std::string("almanac_day_page_") + skin.name + ".png").empty());
    }
}

}
}
