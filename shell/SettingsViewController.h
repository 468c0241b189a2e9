#pragma once

#include "platform/kits/DocumentInteraction.h"
#include "platform/kits/MessageUI.h"
#include "platform/ui/UIActionSheet.h"
#include "platform/ui/UIAlertView.h"
#include "shell/CustomSegment.h"
#include "shell/CustomSwitch.h"
#include "shell/UINavViewController.h"

#include <optional>

namespace daymark {

class ExportToCSVFile;
class SettingsExportRelay;
class UISyncAlertView;

// The settings screen, the screen of the plug-in "settings": skin, first
// day of the week, whether the list shows only days with schedules, the
// alarm, note and start-up password settings, the export, the App Store
// review page, the help page, the about screen and the picture cache.
// The two settings it owns take effect the moment their control changes.
class SettingsViewController : public UINavViewController,
                               public CustomSegmentDelegate,
                               public CustomSwitchDelegate,
                               public UIAlertViewDelegate,
                               public UIActionSheetDelegate,
                               public MFMailComposeViewControllerDelegate,
                               public UIDocumentInteractionControllerDelegate {
public:
    // What the alert after a clearing of the feed image cache says, from
    // what the clearing did.
    static std::string clearedCacheMessage(std::size_t files, std::uint64_t bytes, std::size_t kept);
    static constexpr const char* kClassName = "SettingsViewController";
    static constexpr const char* kCellIdentifier = "Settings View Cell";
    static constexpr const char* kFirstWeekdayKey = "first_weekday";
    static constexpr const char* kListOnlyDaysWithSchedulesKey = "listViewOnlyShowDaysHasSchedule";
    static constexpr const char* kHelpPagePath = "/subscribe/ios_help.html";
    static constexpr int kRowCount = 11;
    static constexpr CGFloat kRowHeight = 50;
    static constexpr std::int32_t kSegmentTag = 100;
    static constexpr std::int32_t kSwitchTag = 101;
    static constexpr std::int32_t kArrowTag = 200;
    static constexpr int kClearCacheAlertTag = 5;
    static constexpr int kExportAlertTag = 6;
    static constexpr int kNoMailAlertTag = 100;
    static constexpr int kCacheClearedAlertTag = 7;
    static constexpr const char* kMailSubject = "我的Daymark日程备份";
    static constexpr const char* kCSVMimeType = "application/csv";
    static constexpr const char* kCSVTypeIdentifier = "public.utf8-plain-text";

    enum Row {
        SkinRow = 0,
        FirstWeekdayRow,
        ListOnlyDaysWithSchedulesRow,
        AlarmRow,
        NoteRow,
        PasswordRow,
        ExportRow,
        RateRow,
        HelpRow,
        AboutRow,
        ClearCacheRow,
    };

    static void registerScreen();

    SettingsViewController() = default;
    ~SettingsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    std::int32_t firstWeekday() const { return m_firstWeekday; }
    bool listViewOnlyShowDayshasSchedule() const { return m_listViewOnlyShowDayshasSchedule; }

    // ---- The export and what becomes of its file ----
    // The operations below run on the main thread; the exporter's thread
    // reaches them through a relay that moves each call there (waiting for
    // the progress updates and the dismissal, not for the hand-off) and
    // drops it once this screen has gone.
    const std::shared_ptr<UISyncAlertView>& exportProcessView() const { return m_exportProcessView; }
    const std::shared_ptr<ExportToCSVFile>& exporter() const { return m_exporter; }
    const std::shared_ptr<MFMailComposeViewController>& mailComposeVwCtrl() const { return m_mailComposeVwCtrl; }
    const std::shared_ptr<UIDocumentInteractionController>& documentInteractionController() const
    {
        return m_documentInteractionController;
    }
    // The exported file while the user chooses what to do with it.
    const std::optional<std::string>& csvFile() const { return m_csvFile; }

    // Shows the progress and exports schedules, notes and birthdays.
    void exportToCSVFile();
    void showExportProcessView();
    void dismissExportProcessView();
    void exportProcessWillStart() { }
    // "正在导出日程 3/10".
    void exportSource(const std::string& source, int count, int totalNumber);
    void exportProcessDidEnd();
    void exportDidGenerateFile(const std::string& path);
    // Asks whether to mail the file or open it in another program.
    void mailOrOpenExportedCSVFile(const std::string& path);
    // The title of the sheet that offers the written file: where it is.
    static std::string exportedFileTitle(const std::string& path);
    void emailExportCSVFile(const std::string& path);
    // The progress label of a source name; empty for an unknown one.
    static std::string exportSourceLabel(const std::string& source);

    void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) override;
    void mailComposeControllerDidFinishWithResult(
        MFMailComposeViewController& controller, MFMailComposeResult result, const std::optional<NSError>& error) override;
    std::shared_ptr<UIViewController> documentInteractionControllerViewControllerForPreview(
        UIDocumentInteractionController& controller) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    void selectedIdxHasChanged(CustomSegment& sender) override;
    void switchValueChanged(CustomSwitch& sender) override;
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;

private:
    void push(std::shared_ptr<UIViewController> screen);
    void confirm(int tag, const std::string& message);
    void clearImageCache();

    std::int32_t m_firstWeekday { 0 };
    bool m_listViewOnlyShowDayshasSchedule { false };
    void openExportedFileIn(const std::string& path);
    // Lets go of the export's relay, sheet and composer as the screen goes.
    void tearDownExport();

    std::weak_ptr<UIAlertView> m_alert;
    std::shared_ptr<UISyncAlertView> m_exportProcessView;
    std::shared_ptr<ExportToCSVFile> m_exporter;
    // Hears the exporter for this screen; see the export operations.
    std::shared_ptr<SettingsExportRelay> m_exportRelay;
    std::shared_ptr<MFMailComposeViewController> m_mailComposeVwCtrl;
    std::shared_ptr<UIDocumentInteractionController> m_documentInteractionController;
    std::optional<std::string> m_csvFile;
    std::weak_ptr<UIActionSheet> m_actionSheet;
};

}
