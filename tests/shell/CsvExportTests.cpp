/*
 * Fills the schedule, note and birthday stores of a fresh test home, exports them as CSV and
 * compares the text, the delegate's calls and the file's place and permissions with fixed
 * expectations. The test world's clock supplies both the record times and the file name, so the
 * tests move it by hand and can predict the whole output. Most tests call exportSources() and read
 * the file at the returned path; the one that uses startExport() has to join the thread before it
 * reads the recorded calls. The last test leaves the export aside and checks how the documents
 * folder is found from the user's configuration.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SqliteDatabase.h"
#include "platform/foundation/UserDocuments.h"
#include "plugins/data/PluginDataManager.h"
#include "shell/ExportToCSVFile.h"
#include "tests/support/Dates.h"
#include "tests/support/TestWorld.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <mutex>

namespace daymark {
namespace {

using test::localTime;

// The order matters: sections are written, and progress is reported, in the order of this list.
const std::vector<std::string> kSettingsSources { "schedule", "note", "birthday" };

// Hears an export, from whichever thread calls.
class RecordingDelegate : public ExportToCSVFileProcessDelegate {
public:
    void exportProcessWillStart() override { add("will start"); }
    void exportSource(const std::string& source, int count, int totalNumber) override
    {
        // Written as text such as "note 1/2", so one comparison covers the source, the count, the
        // total and the order of the calls.
        add(source + " " + std::to_string(count) + "/" + std::to_string(totalNumber));
    }
    void exportProcessDidEnd() override { add("did end"); }
    // Keeps just the file name, so the expectation does not depend on where the test home lies.
    void exportDidGenerateFile(const std::string& path) override { add("file " + lastPathComponent(path)); }

    std::vector<std::string> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    // Every callback ends up here, and the lock keeps the list whole while the export thread adds
    // to it and the test reads it.
    void add(std::string call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// A fresh home with the three stores the export reads.
class CsvExport : public ::testing::Test {
protected:
    CalendarManager& calendars() { return CalendarManager::defaultManager(); }
    PluginDataManager& plugins() { return PluginDataManager::defaultManager(); }

    // Without a title the schedule is first created with "x" and the column is then set to NULL
    // directly in the database. A sync state sends the record through syncSchedule() instead of
    // createSchedule(), which is how a deleted schedule is stored.
    std::uint64_t addSchedule(OptionalText title, OptionalText location, OptionalText description,
        const char* syncState = nullptr)
    {
        Schedule s;
        s.calendarId = 1;
        s.title = title ? *title : "x";
        s.location = location;
        s.description = description;
        s.startTime = localTime(2012, 12, 24, 9, 30);
        EXPECT_TRUE(syncState ? calendars().syncSchedule(s, syncState) : calendars().createSchedule(s));
        if (!title) {
            // A row as a sync may leave it: no title at all.
            calendars().dbManager.inDatabase([&](SqliteDatabase& db) {
                // Relies on createSchedule() having written the new row's ID back into the object.
                EXPECT_TRUE(db.executeUpdate("UPDATE schedule SET title=NULL WHERE id=?", { Value(std::int64_t(s.ID)) }));
            });
        }
        return s.ID;
    }

    // A finish time also sets the state to 1; a date that is not given is stored as a default
    // NSDate. A deleted note is created first and then removed through the manager.
    void addNote(const char* title, int priority, OptionalDate finished, OptionalDate deadline, bool deleted = false)
    {
        Note note;
        note.title = title;
        note.priority = priority;
        note.state = finished ? 1 : 0;
        note.finishTime = finished ? *finished : NSDate();
        note.deadline = deadline ? *deadline : NSDate();
        if (deleted)
            note.syncState = "O";
        ASSERT_TRUE(notes.createNote(note));
        if (deleted) {
            // Looks the note up by its UUID to get the ID for the removal. If there is no UUID,
            // the empty string finds nothing and the next assertion fails.
            auto stored = notes.findNoteByUUID(note.uuid.value_or(""));
            ASSERT_TRUE(stored);
            ASSERT_TRUE(notes.removeNote(stored->ID));
        }
    }

    // Type "S" gives a date in the ordinary calendar and "L" one in the Chinese lunar calendar:
    // 1985-02-20 with "L" is exported as the first day of the first lunar month. With ignoreYear
    // the export drops the year.
    void addBirthday(const char* name, NSDate born, const char* type, bool ignoreYear, const char* note,
        bool deleted = false)
    {
        Birthday birthday;
        birthday.name = name;
        birthday.birthdayDateTime = born;
        birthday.calendarType = type;
        birthday.ignoreYear = ignoreYear;
        if (note)
            birthday.note = note;
        if (deleted)
            birthday.syncState = "O";
        ASSERT_TRUE(plugins().createBirthday(birthday));
        if (deleted) {
            ASSERT_TRUE(plugins().removeBirthdayById(birthday.ID));
        }
    }

    // Every edge the file format has, and one deleted record of each kind.
    void fill()
    {
        // Added before the clock moves, so this record is dated 10:00 and all later ones 10:01.
        // Changing the order of these calls changes the expected file.
        addSchedule("会议, 第一场", "A楼 \"大\"厅", "C:\\资料");
        world.clock().advance(90);
        addSchedule("第一行\n第二行", std::nullopt, std::nullopt);
        addSchedule("#标签", "", "");
        addSchedule(std::nullopt, std::nullopt, std::nullopt);
        // State "D" marks the schedule as deleted, so it must appear neither in the file nor in
        // the totals.
        addSchedule("已删除的日程", std::nullopt, std::nullopt, "D");
        addNote("买菜", 1, std::nullopt, localTime(2012, 12, 25, 18, 0));
        addNote("交报告", 0, localTime(2012, 12, 21, 9, 30), std::nullopt);
        addNote("已删除的待办", 0, std::nullopt, std::nullopt, true);
        addBirthday("张三", localTime(1980, 5, 4), "S", false, "同学");
        addBirthday("李四", localTime(1985, 2, 20), "L", false, nullptr);
        // The note looks like a formula, and the ignored year leaves just month and day in the
        // date column.
        addBirthday("王五", localTime(1990, 7, 1), "S", true, "=1+2");
        addBirthday("已删除的生日", localTime(1991, 1, 1), "S", false, nullptr, true);
    }

    static std::string contents(const std::string& path) { return stringWithContentsOfFile(path).value_or("<none>"); }

    // Declared before the note manager, so the test home is in place when the manager is made and
    // outlasts it.
    test::TestWorld world;
    NoteManager notes;
};

// Of five schedules, three notes and four birthdays, one each is deleted, which leaves four, two
// and three rows. Missing and empty texts both come out as empty fields, so the schedule without a
// title has four commas in a row after its time.
TEST_F(CsvExport, TheFileMatchesTheGoldenFileByteForByte)
{
    fill();
    ExportToCSVFile exporter;
    const std::string path = exporter.exportSources(kSettingsSources);
    // The name carries the minute of the export: the clock stands at 10:01 on 2012-12-21 after
    // fill(), which gives "20121221-1001".
    EXPECT_EQ(path, stringByAppendingPathComponent(userDocumentsDirectory(), "Daymark数据20121221-1001.csv"));
    // Fields are quoted for a comma, a quote, a backslash, a line break or
    // a leading "#"; quotes and backslashes inside are doubled. A formula
    // such as "=1+2" is made text with a leading apostrophe, so that a
    // spreadsheet shows it instead of running it.
    const std::string golden = "#                   \n"
                               "#Below is schedules.\n"
                               "#                   \n"
                               "时间,内容,地点,备注,创建时间,修改时间\n"
                               "普通日程 2012-12-24 09:30,\"会议, 第一场\",\"A楼 \"\"大\"\"厅\",\"C:\\\\资料\","
                               "2012-12-21 10:00,2012-12-21 10:00\n"
                               "普通日程 2012-12-24 09:30,\"第一行\n第二行\",,,2012-12-21 10:01,2012-12-21 10:01\n"
                               "普通日程 2012-12-24 09:30,\"#标签\",,,2012-12-21 10:01,2012-12-21 10:01\n"
                               "普通日程 2012-12-24 09:30,,,,2012-12-21 10:01,2012-12-21 10:01\n"
                               "#                   \n"
                               "#Below is notes.\n"
                               "#                   \n"
                               "标题,重要,完成时间,截止时间,创建时间,修改时间\n"
                               "买菜,重要,未完成,2012-12-25 18:00,2012-12-21 10:01,2012-12-21 10:01\n"
                               "交报告,普通,2012-12-21 09:30,,2012-12-21 10:01,2012-12-21 10:01\n"
                               "#                   \n"
                               "#Below is birthdays.\n"
                               "#                   \n"
                               "姓名,生日,备注\n"
                               "张三,1980年05月04日,同学\n"
                               "李四,农历1985年正月初一,\n"
                               "王五,07月01日,'=1+2\n";
    EXPECT_EQ(contents(path), golden);
}

TEST_F(CsvExport, AnEmptyStoreStillWritesEverySectionsHead)
{
    struct Case {
        std::string name;
        std::vector<std::string> sources;
        std::string expected;
        std::ptrdiff_t lines;
    };
    // A section without records is three comment lines and one heading line, so three sections
    // make 12 lines and two make 8. The unknown "feeds" adds no line at all.
    const std::vector<Case> cases {
        { "the settings screen's three", kSettingsSources,
            "#                   \n#Below is schedules.\n#                   \n时间,内容,地点,备注,创建时间,修改时间\n"
            "#                   \n#Below is notes.\n#                   \n标题,重要,完成时间,截止时间,创建时间,修改时间\n"
            "#                   \n#Below is birthdays.\n#                   \n姓名,生日,备注\n",
            12 },
        { "in the order asked, unknown names ignored", { "birthday", "feeds", "schedule" },
            "#                   \n#Below is birthdays.\n#                   \n姓名,生日,备注\n"
            "#                   \n#Below is schedules.\n#                   \n时间,内容,地点,备注,创建时间,修改时间\n",
            8 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExportToCSVFile exporter;
        const std::string text = contents(exporter.exportSources(c.sources));
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines);
    }
}

// The totals are 4, 2 and 3, so deleted records are left out before counting and not merely
// skipped while writing. The count starts at 1 and reaches the total with the last record of a
// section.
TEST_F(CsvExport, TheThreadCountsEachSectionFromOneAndReportsTheFileLast)
{
    fill();
    auto delegate = std::make_shared<RecordingDelegate>();
    auto exporter = std::make_shared<ExportToCSVFile>();
    // Set before the start, as the first call announces the start itself.
    exporter->setExportProcessDelegate(delegate);
    exporter->startExport(kSettingsSources);
    // The export runs on its own thread; without this join the list could be compared while it is
    // still growing.
    joinTrackedThreads();
    const std::vector<std::string> expected { "will start", "schedule 1/4", "schedule 2/4", "schedule 3/4",
        "schedule 4/4", "note 1/2", "note 2/2", "birthday 1/3", "birthday 2/3", "birthday 3/3", "did end",
        "file Daymark数据20121221-1001.csv" };
    EXPECT_EQ(delegate->calls(), expected);
}

// The second file must replace the first and not be appended to it, so the section's head appears
// once, followed by the new row.
TEST_F(CsvExport, ASecondExportInTheSameMinuteReplacesTheFile)
{
    ExportToCSVFile exporter;
    const std::string first = exporter.exportSources({ "birthday" });
    addBirthday("张三", localTime(1980, 5, 4), "S", false, nullptr);
    // In fill(), 90 seconds lead from 10:00 to 10:01, so the clock starts in the first half of a
    // minute. Another 30 seconds therefore stay within that minute and give the same file name.
    world.clock().advance(30);
    const std::string second = exporter.exportSources({ "birthday" });
    EXPECT_EQ(second, first);
    EXPECT_EQ(contents(second), "#                   \n#Below is birthdays.\n#                   \n姓名,生日,备注\n"
                                "张三,1980年05月04日,\n");
}

TEST_F(CsvExport, AWeeklyScheduleNamesItsWeekdaysInItsTime)
{
    Schedule weekly;
    weekly.calendarId = 1;
    weekly.title = "晨练";
    weekly.startTime = localTime(2012, 12, 24, 21, 23);
    weekly.repeatType = Schedule::kRepeatWeekly;
    weekly.repeatFrequency = 1;
    // Day names are separated by colons, and each one becomes a weekday in the time column, in
    // this order.
    weekly.repeatDay = "MON:WED:FRI";
    ASSERT_TRUE(calendars().createSchedule(weekly));
    // A daily rule's time column as it has always been written: the
    // start's weekday named, the time right after it.
    Schedule daily;
    daily.calendarId = 1;
    daily.title = "吃药";
    // 2013-05-01 is a Wednesday, which is why the daily rule's text names that weekday.
    daily.startTime = localTime(2013, 5, 1, 9, 30);
    daily.repeatType = Schedule::kRepeatDaily;
    daily.repeatFrequency = 2;
    // Adds the "共10次" at the end of the rule. The weekly schedule sets no count, and its text ends
    // after the start date.
    daily.repeatCount = 10;
    ASSERT_TRUE(calendars().createSchedule(daily));
    ExportToCSVFile exporter;
    const std::string text = contents(exporter.exportSources({ "schedule" }));
    // The leading line break ties the match to the start of a row, and the comma after the title
    // ends it there, so the remaining columns play no part.
    EXPECT_NE(text.find("\n每1周重复 星期一 星期三 星期五21:23 从2012-12-24开始,晨练,"), std::string::npos) << text;
    EXPECT_NE(text.find("\n每2天重复 星期三09:30 从2013-05-01开始 共10次,吃药,"), std::string::npos) << text;
}

// Runs with the target folder absent and present. In both cases the file has to land there,
// readable and writable for its owner alone, with no copy left in the temporary folder.
TEST_F(CsvExport, TheFileGoesIntoTheUsersDocumentsFolderMadeWhenMissingAndStaysTheUsersAlone)
{
    struct Case {
        const char* name;
        bool folderThere;
    };
    const Case cases[] = { { "the folder missing", false }, { "the folder there", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = world.home() + "/Exports " + c.name;
        // Replaces the service before the export, which asks it for the folder. Each case has a
        // path of its own, made from its name.
        World::current().setService(std::make_shared<UserDocumentsFolder>(folder + "/Documents"));
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        // When the folder is to be missing, its parent is missing too, so the export has to create
        // both levels.
        if (c.folderThere)
            std::filesystem::create_directories(folder + "/Documents");
        ExportToCSVFile exporter;
        const std::string path = exporter.exportSources(kSettingsSources);
        EXPECT_EQ(stringByDeletingLastPathComponent(path), folder + "/Documents");
        struct stat file {};
        ASSERT_EQ(::stat(path.c_str(), &file), 0);
        // The mask removes the file type bits that st_mode also holds, leaving the permissions to
        // compare.
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_NE(contents(path).find("Below is schedules."), std::string::npos);
        // Nothing left behind in the program's own temporary folder.
        EXPECT_FALSE(std::filesystem::exists(stringByAppendingPathComponent(NSTemporaryDirectory(), lastPathComponent(path))));
    }
}

// Covers how the documents folder is read from user-dirs.dirs, and when "Documents" in the home is
// used instead.
TEST(UserDocumentsFolderTest, TheUsersDirsNameTheFolderElseDocumentsInTheHome)
{
    test::TestWorld world;
    // A folder below the test home, so that the separate configuration folder of the last case
    // lies outside the user's home.
    const std::string home = world.home() + "/user";
    struct Case {
        const char* name;
        std::optional<std::string> userDirs; // none: no user-dirs.dirs
        std::string configHome;              // empty: ~/.config
        std::string expected;
    };
    // "$HOME" is replaced by the home and a trailing slash is dropped, so "/srv/papers/" becomes
    // "/srv/papers". "$HOME/" would then be the home itself, which means switched off and gives
    // the default, as does a relative path. The key has to match as a whole: XDG_DOCUMENTS_DIRS is
    // a different one.
    const std::vector<Case> cases {
        { "no user-dirs.dirs", std::nullopt, "", home + "/Documents" },
        { "named under the home", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档\"\n",
            "", home + "/文档" },
        { "an absolute folder, spaced and slashed", "  XDG_DOCUMENTS_DIR = \"/srv/papers/\"\n", "", "/srv/papers" },
        { "switched off: the home itself", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "", home + "/Documents" },
        { "a relative folder is not one", "XDG_DOCUMENTS_DIR=\"papers\"\n", "", home + "/Documents" },
        { "another key that begins alike", "XDG_DOCUMENTS_DIRS=\"$HOME/x\"\n", "", home + "/Documents" },
        { "XDG_CONFIG_HOME elsewhere", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", world.home() + "/config", home + "/Docs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Follows the same rule that resolve() is expected to apply: an empty configuration home
        // stands for ".config" in the user's home.
        const std::string config = c.configHome.empty() ? home + "/.config" : c.configHome;
        std::error_code ignored;
        // Removes the file an earlier case may have written to the same folder, so each case sees
        // its own or none.
        std::filesystem::remove_all(config, ignored);
        if (c.userDirs) {
            std::filesystem::create_directories(config);
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before resolve() reads the file.
            std::ofstream(config + "/user-dirs.dirs") << *c.userDirs;
        }
        EXPECT_EQ(UserDocumentsFolder::resolve(home, c.configHome), c.expected);
    }
}

}

}
