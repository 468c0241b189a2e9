#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/DatabaseManager.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/World.h"
#include "platform/ui/UIButton.h"
#include "tests/support/LaunchedApp.h"

#include <filesystem>

namespace daymark {
namespace {

// A launch over a main database that an earlier run left damaged (here:
// not a database at all).
class DatabaseRepairAlert : public test::LaunchedScreenTest {
protected:
    DatabaseRepairAlert()
        : LaunchedScreenTest([] {
            writeToFile(std::string(8192, '\x5a'),
                World::current().documentsPath() + "/" + DatabaseManager::kCalDaymarkFile, true);
        })
    {
    }
};

TEST_F(DatabaseRepairAlert, TheUserIsToldWhereTheDamagedFileWasKeptAndTheAppWorks)
{
    settle();
    auto alerts = shownAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "数据已损坏");
    const std::string keptAs = std::string(DatabaseManager::kCalDaymarkFile) + ".corrupt-";
    EXPECT_NE(alerts[0]->message().find(keptAs), std::string::npos) << alerts[0]->message();
    bool kept = false;
    for (const auto& entry : std::filesystem::directory_iterator(w().world().documentsPath()))
        kept = kept || entry.path().filename().string().starts_with(keptAs);
    EXPECT_TRUE(kept);

    ASSERT_EQ(alerts[0]->numberOfButtons(), 1);
    host().tap(*alerts[0]->buttons()[0]);
    settle();
    EXPECT_TRUE(shownAlerts().empty());
    // The store took the package's copy and the launch went on as usual.
    EXPECT_EQ(w().mainColumn("SELECT title FROM calendar WHERE is_primary = 1"),
        std::vector<std::string> { CalendarManager::kDefaultCalendarTitle });
    EXPECT_TRUE(app().masterVCtrl());
}

}
}
