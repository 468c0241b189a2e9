/*
 * Drives the CSV export of the settings screen from the tap on its row to the moment the file is
 * mailed, opened in another program or left alone. The fixture fills the store and shows the
 * screen; export_() taps through the confirmation and returns the sheet, which the tests answer
 * before looking at alerts, the Outbox and the opener. The opener is a service of the current
 * World: a recording one by default, the real one in the last test. csvFile() is set when an
 * export ends and cleared by the answer, so tests copy the path before tapping.
 */
#include "Library/CalendarLib/CalendarManager.h"
#include "Library/CalendarLib/NoteRecords.h"
#include "Library/CalendarLib/PluginRecords.h"
#include "Library/CalendarLib/Schedule.h"
#include "app/DaymarkAppDelegate.h"
#include "notes/NoteManager.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/World.h"
#include "platform/kits/KitFiles.h"
#include "platform/kits/OpenURL.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/data/PluginDataManager.h"
#include "shell/ExportToCSVFile.h"
#include "shell/SettingsViewController.h"
#include "shell/UISyncAlertView.h"
#include "tests/shell/SkinTestSupport.h"
#include "tests/support/Dates.h"
#include "tests/support/HangGuard.h"
#include "tests/support/Screenshots.h"

#include <gtest/gtest.h>

namespace daymark {
namespace {

using test::localTime;

// Passes the exporter's calls to the settings screen on the main thread
// and notes the progress message that each one leaves shown.
class ProgressWatcher : public ExportToCSVFileProcessDelegate {
public:
    explicit ProgressWatcher(SettingsViewController& screen)
        : m_screen(screen)
    {
    }
    // The main loop is drained between the call and the read, so an update that the screen posts
    // to the main thread has landed before the label is read. The progress view has to be up
    // already, because its label is read here.
    void exportSource(const std::string& source, int count, int totalNumber) override
    {
        m_screen.exportSource(source, count, totalNumber);
        RunLoop::main().runUntilIdle();
        messages.push_back(m_screen.exportProcessView()->progressMessage()->text());
    }
    // One entry per call, in call order, so a repeated or skipped record shows up as a difference
    // in the list.
    std::vector<std::string> messages;

private:
    // A plain reference: the screen has to outlive the watcher.
    SettingsViewController& m_screen;
};

// The settings screen at the root of the navigation, over a store of two
// schedules, a note and a birthday; mail goes to the Outbox only.
class ExportHandOff : public ::testing::Test {
protected:
    // Delegate, opener, settings and records are all in place before the screen is built and
    // shown. The record counts matter: two schedules, one note and one birthday give the "1/2",
    // "2/2" and "1/1" that the progress test expects.
    ExportHandOff()
    {
        UIApplication::sharedApplication().setDelegate(app);
        World::current().setService<URLOpener>(opener);
        NSUserDefaults::standardUserDefaults().setObject(Value(""), MFMailComposeViewController::mailHandlerKey);
        CalendarManager& calendars = CalendarManager::defaultManager();
        for (const char* title : { "晨跑", "开会" }) {
            Schedule schedule;
            schedule.calendarId = 1;
            schedule.title = title;
            schedule.startTime = localTime(2012, 12, 22, 7, 0);
            EXPECT_TRUE(calendars.createSchedule(schedule));
        }
        Note note;
        note.title = "买菜";
        EXPECT_TRUE(NoteManager().createNote(note));
        Birthday birthday;
        birthday.name = "张三";
        birthday.birthdayDateTime = localTime(1980, 5, 4);
        birthday.calendarType = "S";
        EXPECT_TRUE(PluginDataManager::defaultManager().createBirthday(birthday));

        settings = std::make_shared<SettingsViewController>();
        navigation = UINavigationController::initWithRootViewController(settings);
        skins.window().setRootViewController(navigation);
        skins.settle();
    }

    // Settles after the tap, so whatever it opened or dismissed is in its final state when the
    // caller looks.
    void tap(const UIView& view)
    {
        skins.host().tap(view);
        skins.settle();
    }

    // Returns the first visible view of the type, or null when there is none. Hidden views are
    // passed over, so a null result means that nothing of that kind is on screen, even if such a
    // view is still in the tree.
    template<class T>
    std::shared_ptr<T> shown()
    {
        for (const auto& view : skins.host().findAll<T>()) {
            if (view->isVisible())
                return view;
        }
        return nullptr;
    }

    // Confirms row 6 and lets the export run until the sheet asks what to
    // do with the file.
    std::shared_ptr<UIActionSheet> export_()
    {
        // The row is scrolled into view first because a table view keeps cells for its visible
        // rows; without the scroll there might be no cell to tap.
        auto& table = *settings->navTableVw();
        auto path = NSIndexPath::indexPathForRow(SettingsViewController::ExportRow, 0);
        table.scrollToRowAtIndexPath(path, UITableViewScrollPosition::Middle, false);
        skins.settle();
        tap(*table.cellForRowAtIndexPath(path));
        auto confirmation = shown<UIAlertView>();
        EXPECT_TRUE(confirmation);
        if (!confirmation)
            return nullptr;
        // Button 1 is the one that starts the export. The end of the export is seen by csvFile()
        // getting a value, so a path left from an earlier export would end this wait at once; the
        // answers to the sheet clear it, which is what lets a test export several times in a loop.
        tap(*confirmation->buttons().at(1));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return settings->csvFile().has_value(); }, test::kHangGuard));
        skins.settle();
        return shown<UIActionSheet>();
    }

    static std::vector<std::string> titlesOf(const AlertOverlayView& panel)
    {
        std::vector<std::string> titles;
        for (const auto& button : panel.buttons())
            titles.push_back(button->currentTitle());
        return titles;
    }

    // Full paths of the mails in the Outbox. A folder that can't be listed counts as empty, and
    // names are filtered by the "mail-" prefix and the json extension, so other files there don't
    // disturb the count.
    std::vector<std::string> outboxMails()
    {
        std::vector<std::string> out;
        const std::string folder = outboxFolder(World::current());
        for (const auto& name : NSFileManager().contentsOfDirectoryAtPath(folder).value_or(std::vector<std::string> {})) {
            if (name.rfind("mail-", 0) == 0 && pathExtension(name) == "json")
                out.push_back(stringByAppendingPathComponent(folder, name));
        }
        return out;
    }

    // Declared first, so it is built before the delegate, the opener and the screens, and
    // destroyed after them.
    test::SkinWorld skins;
    std::shared_ptr<DaymarkAppDelegate> app = std::make_shared<DaymarkAppDelegate>();
    std::shared_ptr<RecordingURLOpener> opener = std::make_shared<RecordingURLOpener>();
    std::shared_ptr<SettingsViewController> settings;
    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(ExportHandOff, TheProgressReadsStartThenEachRecordOfEachSection)
{
    // The progress view has to be shown before the watcher is used, and its first text can be
    // checked only now, before any record replaces it.
    settings->showExportProcessView();
    skins.settle();
    ASSERT_TRUE(settings->exportProcessView());
    EXPECT_EQ(settings->exportProcessView()->progressMessage()->text(), "开始导出");
    test::writeScreenshot(skins.host(), "export_progress.png");

    auto watcher = std::make_shared<ProgressWatcher>(*settings);
    ExportToCSVFile exporter;
    exporter.setExportProcessDelegate(watcher);
    // The messages are compared straight after this call, so the export must have reported its
    // last record by the time it returns. The list order decides the section order, and the count
    // starts again at 1 in each section.
    exporter.exportSources({ "schedule", "note", "birthday" });
    const std::vector<std::string> expected { "正在导出日程 1/2", "正在导出日程 2/2", "正在导出待办 1/1",
        "正在导出生日 1/1" };
    EXPECT_EQ(watcher->messages, expected);
    EXPECT_EQ(SettingsViewController::exportSourceLabel("calendar"), "日历");
    EXPECT_EQ(SettingsViewController::exportSourceLabel("feeds"), "");
}

TEST_F(ExportHandOff, TheSheetOffersMailAndOpenInAndKeepsTheFile)
{
    // The values double as button indexes in the sheet: Mail is 0, OpenIn 1 and Cancel 2. Their
    // order must stay that of the button titles checked below.
    enum class Answer { Mail, OpenIn, Cancel };
    struct Case {
        std::string name;
        Answer answer;
        bool canSendMail;
    };
    const std::vector<Case> cases {
        { "mail, no account", Answer::Mail, false },
        { "mail", Answer::Mail, true },
        { "open in", Answer::OpenIn, true },
        { "cancel", Answer::Cancel, true },
    };
    // The cases share one screen, Outbox and opener, and each one exports anew. Just one of them
    // sends a mail, which is why the Outbox check can expect exactly one; a second sending case
    // would need a count taken beforehand.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().setBool(c.canSendMail, MFMailComposeViewController::canSendMailKey);
        auto sheet = export_();
        ASSERT_TRUE(sheet);
        EXPECT_FALSE(settings->exportProcessView()) << "the progress is dismissed";
        EXPECT_FALSE(shown<UISyncAlertView>());
        EXPECT_EQ(titlesOf(*sheet), (std::vector<std::string> { "通过邮件发送", "打开方式...", "取消" }));
        if (c.answer == Answer::Cancel)
            test::writeScreenshot(skins.host(), "export_action_sheet.png");
        // The opener keeps its list from case to case, so later checks compare with this count and
        // not with zero.
        const std::size_t openedBefore = opener->openedURLs().size();
        // Copied now because any answer to the sheet clears csvFile().
        const std::string path = settings->csvFile().value_or("");
        const std::string fileName = lastPathComponent(path);
        // rfind with position 0 returns 0 only for a prefix, so the rest of the name is left open.
        // The 20121221 in it is the same day that the mail body spells out.
        EXPECT_EQ(fileName.rfind("Daymark数据20121221-10", 0), 0u) << fileName;
        EXPECT_EQ(pathExtension(fileName), "csv");

        tap(*sheet->buttons().at(std::size_t(c.answer)));
        EXPECT_FALSE(settings->csvFile()) << "the kept path goes after any answer";
        EXPECT_TRUE(NSFileManager().fileExistsAtPath(path)) << "the file stays";

        auto alert = shown<UIAlertView>();
        // With no alert the actual title is "", so one comparison covers both outcomes: "提示" for a
        // mail without an account, no alert for the other three cases.
        EXPECT_EQ(alert ? alert->title() : "", c.answer == Answer::Mail && !c.canSendMail ? "提示" : "");
        if (alert) {
            EXPECT_EQ(alert->message(), "无法通过邮件发送！请检查您的邮箱设置!");
            tap(*alert->buttons().at(0));
        }
        // A screen is presented modally only for a mail that can be sent; the open-in menu must
        // not count as one.
        EXPECT_EQ(settings->modalViewController() != nullptr, c.answer == Answer::Mail && c.canSendMail);

        if (c.answer == Answer::Mail && c.canSendMail) {
            auto composer = settings->mailComposeVwCtrl();
            ASSERT_TRUE(composer);
            EXPECT_EQ(composer->subject(), "我的Daymark日程备份");
            composer->setToRecipients({ "me@example.com" });
            composer->send();
            skins.settle();
            EXPECT_FALSE(settings->modalViewController()) << "the composer is dismissed";
            auto mails = outboxMails();
            ASSERT_EQ(mails.size(), 1u);
            // A file that can't be read or parsed becomes a default Value, so the checks below
            // report the failure. The array is asserted to exist and to hold one entry before
            // front() is called on it.
            Value mail = Value::fromJson(stringWithContentsOfFile(mails.front()).value_or("")).value_or(Value());
            EXPECT_EQ(mail["subject"].stringValue(), "我的Daymark日程备份");
            EXPECT_EQ(mail["body"].stringValue(), "这是我2012年12月21日导出的数据!");
            EXPECT_TRUE(mail["isHTML"].boolValue());
            ASSERT_TRUE(mail["attachments"].array());
            ASSERT_EQ(mail["attachments"].array()->size(), 1u);
            const Value& attachment = mail["attachments"].array()->front();
            EXPECT_EQ(attachment["mimeType"].stringValue(), "application/csv");
            EXPECT_EQ(attachment["fileName"].stringValue(), fileName);
            // Compares contents, not paths, so the mail may refer to a copy of the exported file.
            EXPECT_EQ(stringWithContentsOfFile(attachment["path"].stringValue()), stringWithContentsOfFile(path));
        }
        if (c.answer == Answer::OpenIn) {
            auto controller = settings->documentInteractionController();
            ASSERT_TRUE(controller);
            EXPECT_EQ(controller->UTI(), "public.utf8-plain-text");
            EXPECT_EQ(controller->URL(), fileURLWithPath(path));
            auto menu = shown<UIActionSheet>();
            ASSERT_TRUE(menu);
            // No button is null, so this search yields end(), the "not found" value. The loop then
            // moves the iterator to the button with the open title, and the assertion after it
            // catches a menu without one.
            auto open = std::find(menu->buttons().begin(), menu->buttons().end(), nullptr);
            for (auto it = menu->buttons().begin(); it != menu->buttons().end(); ++it) {
                if ((*it)->currentTitle() == UIDocumentInteractionController::openTitle)
                    open = it;
            }
            ASSERT_NE(open, menu->buttons().end());
            EXPECT_EQ(opener->openedURLs().size(), openedBefore) << "nothing opens before the user says so";
            tap(**open);
            ASSERT_EQ(opener->openedURLs().size(), openedBefore + 1);
            EXPECT_EQ(opener->openedURLs().back(), fileURLWithPath(path));
        } else {
            EXPECT_EQ(opener->openedURLs().size(), openedBefore);
        }
        // The next case looks for the first visible sheet, so one left open here could be taken
        // for its own.
        EXPECT_FALSE(shown<UIActionSheet>());
    }
}

// Whether every line of the label's text fits in its frame.
bool showsAllOf(const UILabel& label)
{
    // The width is held at the label's own and the height is practically unlimited, so the result
    // is the height that the wrapped text needs. A label 40 high whose text needs 60 gives false;
    // one that needs exactly 40 gives true.
    return label.sizeThatFits(CGSizeMake(label.frame().size.width, 10000)).height <= label.frame().size.height;
}

TEST_F(ExportHandOff, OpeningSaysWhereTheFileIsAndWhyNothingOpened)
{
    struct Case {
        std::string name;
        std::string program;
        std::string message; // "%@" the program, then the file's path
    };
    // The first path names a program that doesn't exist, so it can't be started. The second is the
    // standard command that starts and at once exits with a failure status. Each has its own
    // message.
    const std::vector<Case> cases {
        { "no opener installed", "/nonexistent/daymark-opener", "没有找到打开文件的程序“%@”。文件已保存在：%@" },
        { "the opener fails", "false", "“%@”没能打开这个文件，可能没有能打开它的程序。文件已保存在：%@" },
    };
    // The real opener, handing the file to a program.
    World::current().setService<URLOpener>(std::make_shared<URLOpener>(World::current()));
    // Finds a label by its exact text, provided it is in a window and not itself hidden; null
    // otherwise.
    auto label = [&](const std::string& text) -> std::shared_ptr<UILabel> {
        for (const auto& shownLabel : skins.host().findAll<UILabel>()) {
            if (!shownLabel->isHidden() && shownLabel->window() && shownLabel->text() == text)
                return shownLabel;
        }
        return nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSUserDefaults::standardUserDefaults().setObject(Value(c.program), URLOpener::openerProgramKey);
        auto sheet = export_();
        ASSERT_TRUE(sheet);
        const std::string path = settings->csvFile().value_or("");
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(sheet->title(), "数据已导出到：" + path);
        auto title = label(sheet->title());
        ASSERT_TRUE(title);
        EXPECT_TRUE(showsAllOf(*title)) << "the sheet shows the whole path";
        // The title grows with the path, so its bottom edge must not reach past the top of the
        // first button.
        EXPECT_LE(CGRectGetMaxY(title->frame()), sheet->buttons().at(0)->frame().origin.y);

        tap(*sheet->buttons().at(1));
        auto menu = shown<UIActionSheet>();
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->title(), "用其他应用打开“" + lastPathComponent(path) + "”");
        auto menuTitle = label(menu->title());
        ASSERT_TRUE(menuTitle);
        EXPECT_TRUE(showsAllOf(*menuTitle)) << "the menu's title is not cut";
        if (c.name == "no opener installed")
            test::writeScreenshot(skins.host(), "export_open_in_menu.png");
        EXPECT_FALSE(shown<UIAlertView>());

        tap(*menu->buttons().at(0));
        // The opener runs on its own; its end is heard on the main loop.
        std::shared_ptr<UIAlertView> alert;
        // The program ends in real time while the host's clock moves only when told to. Each pass
        // therefore advances that clock by one poll interval, so the watch on the program gets to
        // run, then looks for the alert and keeps it for the checks below. kHangGuard bounds the
        // wait.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                skins.host().advanceClock(kWatchedProgramPollInterval);
                alert = shown<UIAlertView>();
                return alert != nullptr;
            }, test::kHangGuard));
        EXPECT_EQ(alert->title(), "无法打开");
        // The two placeholders are filled in order, so the case with "false" must read
        // “false”没能打开这个文件 and end with the exported path.
        EXPECT_EQ(alert->message(), formatString(c.message, c.program, path));
        if (c.name == "the opener fails")
            test::writeScreenshot(skins.host(), "export_open_failed.png");
        // Dismissed here because the next case expects no alert before it picks a program.
        tap(*alert->buttons().at(0));
        EXPECT_FALSE(shown<UIAlertView>());
        EXPECT_TRUE(NSFileManager().fileExistsAtPath(path)) << "the file stays";
    }
}
}

}
