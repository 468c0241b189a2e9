// The settings screen's side of the CSV export: the progress panel while
// the exporter runs, then the choice of mailing the file or opening it in
// another program.

#include "Library/CalendarLib/DateHelpers.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Text.h"
#include "shell/ExportToCSVFile.h"
#include "shell/SettingsViewController.h"
#include "shell/UISyncAlertView.h"

namespace daymark {

// Hears the exporter on its thread and hands each call to the screen on
// the main thread. The screen pointer is set and cleared on the main thread
// only, so a screen that has gone is simply no longer called.
class SettingsExportRelay final : public ExportToCSVFileProcessDelegate,
                                  public std::enable_shared_from_this<SettingsExportRelay> {
public:
    explicit SettingsExportRelay(SettingsViewController* screen)
        : m_screen(screen)
    {
    }

    // Must run on the main thread, where m_screen is also read. The relay itself may live on
    // afterwards, held by calls that are still queued.
    void forget() { m_screen = nullptr; }

    void exportProcessWillStart() override
    {
        onMain(true, [](SettingsViewController& screen) { screen.exportProcessWillStart(); });
    }
    void exportSource(const std::string& source, int count, int totalNumber) override
    {
        // The capture copies the source name, so the call does not depend on the exporter's
        // string.
        onMain(true, [=](SettingsViewController& screen) { screen.exportSource(source, count, totalNumber); });
    }
    void exportProcessDidEnd() override
    {
        onMain(true, [](SettingsViewController& screen) { screen.exportProcessDidEnd(); });
    }
    void exportDidGenerateFile(const std::string& path) override
    {
        // Does not wait, so the exporter's thread can finish while the user is still choosing. The
        // path is copied into the call for that reason. It goes straight to the sheet and not
        // through exportDidGenerateFile, because the call is already on the main thread.
        onMain(false, [=](SettingsViewController& screen) { screen.mailOrOpenExportedCSVFile(path); });
    }

private:
    void onMain(bool wait, std::function<void(SettingsViewController&)> call)
    {
        // The queued call owns a reference to the relay, so the relay outlasts the screen's own
        // pointer if need be. This requires the relay to be held by a shared_ptr, as
        // exportToCSVFile does.
        auto self = shared_from_this();
        performOnMainThread(
            [self, call = std::move(call)] {
                // Tested when the call runs, not when it is queued, so a screen destroyed in
                // between is left alone.
                if (self->m_screen)
                    call(*self->m_screen);
            },
            wait);
    }

    SettingsViewController* m_screen { nullptr };
};

std::string SettingsViewController::exportSourceLabel(const std::string& source)
{
    if (source == ExportToCSVFile::calendarSource)
        return "日历";
    if (source == ExportToCSVFile::scheduleSource)
        return "日程";
    if (source == ExportToCSVFile::noteSource)
        return "待办";
    if (source == ExportToCSVFile::birthdaySource)
        return "生日";
    return {};
}

// The order matters: the panel is up before any progress can arrive, and the relay is attached
// before startExport so that the first call has a receiver. The calendar source has a label above
// but is not among the three requested here.
void SettingsViewController::exportToCSVFile()
{
    showExportProcessView();
    // Calls still queued by an earlier export lose their screen here and cannot disturb the new
    // panel.
    if (m_exportRelay)
        m_exportRelay->forget();
    m_exportRelay = std::make_shared<SettingsExportRelay>(this);
    m_exporter = std::make_shared<ExportToCSVFile>();
    m_exporter->setExportProcessDelegate(m_exportRelay);
    m_exporter->startExport(
        { ExportToCSVFile::scheduleSource, ExportToCSVFile::noteSource, ExportToCSVFile::birthdaySource });
}

void SettingsViewController::showExportProcessView()
{
    m_exportProcessView = UISyncAlertView::initWithLabel("开始导出");
    m_exportProcessView->show();
}

// Calling this twice is harmless, since the first call empties the pointer. Progress that arrives
// afterwards is dropped by the check in exportSource.
void SettingsViewController::dismissExportProcessView()
{
    if (!m_exportProcessView)
        return;
    m_exportProcessView->dismiss();
    m_exportProcessView.reset();
}

void SettingsViewController::exportSource(const std::string& source, int count, int totalNumber)
{
    // An unknown source has an empty label, so 3 of 10 would then read "正在导出 3/10".
    if (m_exportProcessView)
        m_exportProcessView->updateMessage(
            formatString("正在导出%@ %d/%d", exportSourceLabel(source), count, totalNumber));
}

void SettingsViewController::exportProcessDidEnd()
{
    dismissExportProcessView();
}

void SettingsViewController::exportDidGenerateFile(const std::string& path)
{
    // Only a weak reference waits in the queue, so a pending call does not keep a closed screen
    // alive. The cast is needed because the pointer is held as the base class.
    auto self = std::weak_ptr<UIViewController>(shared_from_this());
    dispatchMainAsync([self, path] {
        if (auto screen = std::dynamic_pointer_cast<SettingsViewController>(self.lock()))
            screen->mailOrOpenExportedCSVFile(path);
    });
}

void SettingsViewController::mailOrOpenExportedCSVFile(const std::string& path)
{
    // Kept until the sheet is answered, as the sheet's callback brings only a button index.
    m_csvFile = path;
    // The file stays where it was written whatever the user chooses, so
    // the sheet says where that is.
    auto sheet
        = UIActionSheet::initWithTitle(exportedFileTitle(path), this, "取消", "", { "通过邮件发送", "打开方式..." });
    m_actionSheet = sheet;
    sheet->showInView(*view());
}

std::string SettingsViewController::exportedFileTitle(const std::string& path)
{
    return formatString("数据已导出到：%@", path);
}

void SettingsViewController::actionSheetClickedButtonAtIndex(UIActionSheet&, int buttonIndex)
{
    // The path goes whatever the answer; the file stays in the documents
    // folder.
    std::optional<std::string> path = std::move(m_csvFile);
    // Moving from an optional leaves it holding a moved-from string, so it has to be emptied
    // explicitly. Otherwise csvFile() would still report a file.
    m_csvFile.reset();
    if (!path)
        return;
    // The indexes follow the order of the titles given to the sheet: 0 is mail, 1 is open in. Any
    // other answer, such as cancel, does nothing more.
    if (buttonIndex == 0)
        emailExportCSVFile(*path);
    else if (buttonIndex == 1)
        openExportedFileIn(*path);
}

void SettingsViewController::openExportedFileIn(const std::string& path)
{
    // Created on first use and kept for later exports; the file address is set anew each time.
    if (!m_documentInteractionController) {
        m_documentInteractionController = std::make_shared<UIDocumentInteractionController>();
        m_documentInteractionController->setDelegate(this);
    }
    m_documentInteractionController->setURL(fileURLWithPath(path));
    m_documentInteractionController->setUTI(kCSVTypeIdentifier);
    m_documentInteractionController->presentOpenInMenuFromRect(view()->frame(), *view(), true);
}

std::shared_ptr<UIViewController> SettingsViewController::documentInteractionControllerViewControllerForPreview(
    UIDocumentInteractionController&)
{
    return shared_from_this();
}

void SettingsViewController::emailExportCSVFile(const std::string& path)
{
    if (!MFMailComposeViewController::canSendMail()) {
        auto alert = UIAlertView::initWithTitle(
            "提示", "无法通过邮件发送！请检查您的邮箱设置!", nullptr, NSLocalizedString("Confirm", ""));
        alert->setTag(kNoMailAlertTag);
        alert->show();
        return;
    }
    m_mailComposeVwCtrl = std::make_shared<MFMailComposeViewController>();
    m_mailComposeVwCtrl->setMailComposeDelegate(this);
    m_mailComposeVwCtrl->setSubject(kMailSubject);
    // A file that cannot be read becomes an empty attachment, and the composer still opens.
    m_mailComposeVwCtrl->addAttachmentData(
        dataWithContentsOfFile(path).value_or(Bytes {}), kCSVMimeType, lastPathComponent(path));
    m_mailComposeVwCtrl->setMessageBody(formatString("这是我%@导出的数据!", fullStyleDateChinese(NSDate::date())), true);
    presentModalViewController(m_mailComposeVwCtrl, true);
}

void SettingsViewController::mailComposeControllerDidFinishWithResult(
    MFMailComposeViewController& controller, MFMailComposeResult, const std::optional<NSError>&)
{
    // Every result, sent, cancelled or failed, just closes the composer. The delegate goes first,
    // so the composer, which stays in its member until the next mail, reports nothing further.
    controller.setMailComposeDelegate(nullptr);
    dismissModalViewControllerAnimated(true);
}

// Clearing the exporter's delegate stops it from being given new work for this screen, while
// forget() disarms calls the relay has already queued. Both are needed, because a queued call
// holds the relay itself.
void SettingsViewController::tearDownExport()
{
    if (m_exporter)
        m_exporter->setExportProcessDelegate({});
    if (m_exportRelay)
        m_exportRelay->forget();
    if (auto sheet = m_actionSheet.lock())
        sheet->setDelegate(nullptr);
    if (m_mailComposeVwCtrl)
        m_mailComposeVwCtrl->setMailComposeDelegate(nullptr);
    if (m_documentInteractionController)
        m_documentInteractionController->setDelegate(nullptr);
}

}
