#pragma once

#include "platform/ui/UIAlertView.h"
#include "platform/ui/UITableViewCell.h"
#include "plugins/festival/FileDownloader.h"
#include "shell/UICheckBox.h"
#include "shell/UINavViewController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class LoadFailureLabel;

class FestivalCategory;
class UIButton;
class UILabel;
class UIProgressView;

// One row of the pack settings table with its controls, so that a handler
// reaches a row's box, bar and buttons through the row and its pack, never
// through tags shared with the rest of the screen.
class FestivalSettingCell : public UITableViewCell {
public:
    FestivalSettingCell();

    std::shared_ptr<FestivalCategory> festival;
    bool installed { false };
    std::shared_ptr<UILabel> nameLabel;
    std::shared_ptr<UICheckBox> checkBox;
    std::shared_ptr<UIProgressView> progressView;
    std::shared_ptr<UIButton> downloadButton;
    std::shared_ptr<UIButton> deleteButton;
};

// Where the user manages festival packs: first the installed packs, each
// with a box that shows or hides its festivals in the calendar, a delete
// button for those that can go (ID 4 and up) and a download button when the
// server offers a newer version; then the packs the server offers that are
// not installed, each with a download button and a progress bar.
//
// The catalogue is fetched on a tracked background thread that builds its
// lists in locals and hands them to the main thread, where the running
// downloads are looked up and the table reloaded. Download events find
// their row by the pack's name among the rows on screen; an event for a row
// that is not on screen changes nothing. Leaving clears the download
// manager's delegate slot and has the calendar views collect their plug-in
// rows again.
class FestivalSettingViewController : public UINavViewController,
                                      public UICheckBoxDelegate,
                                      public FileDownloadDelegate,
                                      public UIAlertViewDelegate {
public:
    static constexpr CGFloat rowHeight = 45;
    static constexpr CGFloat headerHeight = 30;
    static constexpr CGFloat tableBottom = 460;
    static constexpr CGRect tableFrame { { 0, 48 }, { 320, 412 } };
    static constexpr const char* kCellId = "festivals cell";
    static constexpr const char* kHeaderText = "   打勾以选择是否在日历中显示该类节日";
    static constexpr const char* kDownload = "下载";
    static constexpr const char* kDownloading = "正在下载";
    static constexpr const char* kInstalling = "正在安装";
    static constexpr const char* kFailedMessage = "下载失败，请稍后重试";
    // A pack that arrived and could not be stored: what the alert says.
    static constexpr const char* kNotInstalledTitle = "节日包没有保存";
    static constexpr const char* kNotInstalledMessage
        = "节日包无法写入本机（磁盘可能已满，或节日数据库是只读的），这个节日包没有安装。请腾出存储空间后再下载一次。";
    // A choice the registry could not take: what the alert says.
    static constexpr const char* kNotStoredTitle = "设置没有保存";
    static constexpr const char* kNotStoredMessage
        = "节日数据库无法写入（磁盘可能已满，或数据库文件是只读的），这个节日是否显示没有保存。请腾出存储空间后再设一次。";
    static constexpr const char* kNotRemovedMessage
        = "节日数据库无法写入（磁盘可能已满，或数据库文件是只读的），这个节日没有删除。请腾出存储空间后再删一次。";
    static constexpr const char* kDeleteQuestion = "确定删除节日";
    static constexpr std::int64_t firstRemovableId = 4;

    FestivalSettingViewController();
    ~FestivalSettingViewController() override;

    static void registerScreen();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void loadAllFestivals();
    // The catalogue step, on a background thread: builds the offered and
    // update lists in locals and hands them to the screen on the main
    // thread, where a step of an older load is dropped.
    static void loadUnInstallFestival(std::weak_ptr<FestivalSettingViewController> screen, std::uint64_t generation);
    void refreshFestivalList();
    void downloadFestivalData(FestivalSettingCell& cell);
    // The misspelt name is the one the rest of the system knows; kept on purpose.
    void rermoveFestival(std::int64_t festivalId);
    void back(UIControl* sender) override;

    void checkboxWasSelected(UICheckBox& sender) override;
    void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) override;

    void downloaderDownloadProgress(FileDownloader& downloader, float progress) override;
    void downloaderDidFinishedDownloadWithSavedFile(FileDownloader& downloader, const std::string& path) override;
    void downloaderFailedWithReason(FileDownloader& downloader, const std::string& reason) override;

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UIView> tableViewViewForHeaderInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    const std::vector<std::shared_ptr<FestivalCategory>>& installedFestivals() const { return m_installedFestivals; }
    const std::vector<std::shared_ptr<FestivalCategory>>& unInstalledFestivals() const { return m_unInstalledFestivals; }
    const std::vector<std::shared_ptr<FestivalCategory>>& updateFestivals() const { return m_updateFestivals; }
    // The row of the pack of that name while it is on screen.
    std::shared_ptr<FestivalSettingCell> cellForFestival(const std::string& name) const;
    std::int64_t toDeleteCategory() const { return m_toDeleteCategory; }
    // Whether the catalogue step of the last load has reached the table.
    bool catalogueLoaded() const { return m_catalogueLoaded; }
    // Says, under the list, that the offered packs could not be had.
    const std::shared_ptr<LoadFailureLabel>& catalogueFailureLbl() const { return m_catalogueFailureLbl; }

private:
    struct Catalogue {
        std::vector<std::shared_ptr<FestivalCategory>> unInstalled;
        std::vector<std::shared_ptr<FestivalCategory>> updates;
        bool reached { true };
        const char* transportKey { nullptr };
    };
    void placeCatalogueFailure();
    void applyCatalogue(std::uint64_t generation, Catalogue catalogue);
    void addControls(FestivalSettingCell& cell, int row);
    void showInstalledRow(FestivalSettingCell& cell);
    void showOfferedRow(FestivalSettingCell& cell);
    std::weak_ptr<FestivalSettingViewController> weakScreen();
    void fitTableHeight();
    // Whether the registry took the pack's choice.
    bool storeChecked(const FestivalCategory& festival, bool checked);
    // Stores the choice of the row's box; when the registry cannot take
    // it, the box turns back and the alert says so.
    void storeCheckedOf(FestivalSettingCell& cell);
    void showNotStored(const char* message);
    std::shared_ptr<FestivalCategory> updateFor(const FestivalCategory& installed) const;
    std::string nameOfDownload(const FileDownloader& downloader) const;
    void forgetDownload(const FileDownloader& downloader);

    std::vector<std::shared_ptr<FestivalCategory>> m_installedFestivals;
    std::vector<std::shared_ptr<FestivalCategory>> m_unInstalledFestivals;
    std::vector<std::shared_ptr<FestivalCategory>> m_updateFestivals;
    // Download id -> pack name, and pack name -> download id.
    std::map<std::int32_t, std::string> m_downloadMap;
    std::map<std::string, std::int32_t> m_festivalMap;
    std::int64_t m_toDeleteCategory { 0 };
    std::weak_ptr<UIAlertView> m_deleteAlert;
    std::weak_ptr<UIAlertView> m_failureAlert;
    std::weak_ptr<UIAlertView> m_notStoredAlert;
    // Each load counts up; a catalogue step of an older load, or one that
    // ends after the user left, is dropped.
    std::uint64_t m_generation { 0 };
    bool m_left { false };
    bool m_catalogueLoaded { false };
    std::shared_ptr<LoadFailureLabel> m_catalogueFailureLbl;
};

}
