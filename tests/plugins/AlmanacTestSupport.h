#pragma once

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/World.h"
#include "platform/ui/UITableView.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace daymark::test {

// One almanac row of the test's common database.
struct AlmanacDay {
    int date; // yyyymmdd
    const char* y;
    const char* j;
    const char* c { "鼠" };
    const char* s { "北" };
    const char* ch { "定" };
    const char* zc { "庚子" };
    const char* ts { "房内东" };
};

// The skins world over the build's package (its images) with a common
// database of the test's own in the caches, holding only the given days:
// the store copies the package's database only when none is there. The
// clock stands at 2012-12-21 10:00, a Friday.
class AlmanacWorld {
public:
    explicit AlmanacWorld(const std::vector<AlmanacDay>& days, int skin = SkinManager::White)
    {
        skins.app->index = skin;
        root->setBackgroundColor(SkinManager::contentViewBgColor());
        SqliteDatabase db(World::current().cachesPath() + "/common.sqlite");
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(db.executeUpdate(
            "CREATE TABLE huangli (date integer, y text, j text, c text, s text, ch text, zc text, ts text)"));
        for (const auto& day : days) {
            EXPECT_TRUE(db.executeUpdate("INSERT INTO huangli VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                { Value(day.date), Value(day.y), Value(day.j), Value(day.c), Value(day.s), Value(day.ch), Value(day.zc),
                    Value(day.ts) }));
        }
    }

    SkinWorld skins;
    // A root view under the status bar, as the almanac home's content.
    std::shared_ptr<UIView> root = [this] {
        auto view = std::make_shared<UIView>(CGRectMake(0, 20, 320, 460));
        skins.window().addSubview(view);
        return view;
    }();

    void settle()
    {
        skins.settle();
        skins.host().snapshot();
    }
    // Taps a row of a table that is on screen.
    void tapRow(UITableView& table, int row)
    {
        auto cell = table.cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0));
        ASSERT_TRUE(cell) << "row " << row << " is not on screen";
        skins.host().tap(*cell);
    }
};

}
