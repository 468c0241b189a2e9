#include "plugins/festival/FestivalDownloadManager.h"

#include "Library/CalendarLib/DatabaseConnectionPool.h"
#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/World.h"
#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FestivalFactory.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace daymark {

namespace {

// The reason text as the screens have always received it, typo kept.
constexpr const char* kUnknownError = "unknow error";

bool samePack(const FestivalCategory& a, const FestivalCategory& b)
{
    return a.name == b.name && a.version == b.version;
}

// The database file and what SQLite keeps beside it: a log left behind
// would be played into the next file of that name.
void removeDatabaseFile(const std::string& path)
{
    NSFileManager& files = NSFileManager::defaultManager();
    for (const std::string& file : { path, path + "-wal", path + "-shm" }) {
        if (files.fileExistsAtPath(file))
            files.removeItemAtPath(file);
    }
}

}

FestivalDownloader::FestivalDownloader(std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate)
    : m_festival(std::move(festival))
{
    if (m_festival)
        fileUrl = m_festival->url;
    setDownloadDelegate(delegate);
}

std::string FestivalDownloader::installPath() const
{
    if (!m_festival || !m_festival->databaseName || !FestivalFactory::isPackFileName(*m_festival->databaseName))
        return {};
    return stringByAppendingPathComponent(FestivalDataManager::festivalDatabaseHomeDirectory(), *m_festival->databaseName);
}

std::optional<std::string> FestivalDownloader::chooseSavePath(const NSHTTPURLResponse&)
{
    // The store opens a pack by its catalogue name, never by what the
    // server suggests.
    const std::string target = installPath();
    if (target.empty())
        return std::nullopt;
    return target + kPartialSuffix;
}

FestivalDownloadManager& FestivalDownloadManager::defaultManager()
{
    return World::current().service<FestivalDownloadManager>();
}

std::shared_ptr<FestivalDownloader> FestivalDownloadManager::downloadFestival(
    std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate)
{
    setFileDownloadDelegate(delegate);
    return addFestivalDownloader(std::make_shared<FestivalDownloader>(std::move(festival), this));
}

std::shared_ptr<FestivalDownloader> FestivalDownloadManager::addFestivalDownloader(
    std::shared_ptr<FestivalDownloader> downloader)
{
    if (!downloader || !downloader->festival())
        return nullptr;
    if (auto running = downloaderWithFestival(*downloader->festival()))
        return running;
    downloader->setDownloadDelegate(this);
    m_allDownloads.push_back(downloader);
    downloader->startDownload();
    return downloader;
}

std::shared_ptr<FestivalDownloader> FestivalDownloadManager::downloaderWithFestival(const FestivalCategory& festival) const
{
    for (const auto& download : m_allDownloads) {
        if (download->festival() && samePack(*download->festival(), festival))
            return download;
    }
    return nullptr;
}

std::shared_ptr<FestivalDownloader> FestivalDownloadManager::downloaderWithId(std::int64_t id) const
{
    for (const auto& download : m_allDownloads) {
        if (download->ID() == id)
            return download;
    }
    return nullptr;
}

void FestivalDownloadManager::downloaderDownloadProgress(FileDownloader& downloader, float progress)
{
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderDownloadProgress(downloader, progress);
}

void FestivalDownloadManager::downloaderWillStartDownloadWithSavedFile(FileDownloader& downloader, const std::string& path)
{
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderWillStartDownloadWithSavedFile(downloader, path);
}

void FestivalDownloadManager::downloaderDidFinishedDownloadWithSavedFile(FileDownloader& downloader, const std::string& path)
{
    auto* festivalDownload = dynamic_cast<FestivalDownloader*>(&downloader);
    if (!festivalDownload || !install(*festivalDownload, path)) {
        removeDatabaseFile(path);
        downloaderFailedWithReason(downloader, kUnknownError);
        return;
    }
    const std::string installed = festivalDownload->installPath();
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderDidFinishedDownloadWithSavedFile(downloader, installed);
    remove(downloader);
}

void FestivalDownloadManager::downloaderFailedWithReason(FileDownloader& downloader, const std::string& reason)
{
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderFailedWithReason(downloader, reason);
    remove(downloader);
}

bool FestivalDownloadManager::install(FestivalDownloader& downloader, const std::string& partialFile)
{
    const auto& pack = downloader.festival();
    const std::string target = downloader.installPath();
    if (!pack || !pack->name || target.empty() || partialFile != target + FestivalDownloader::kPartialSuffix)
        return false;
    if (!FestivalDataManager::isValidDatabaseFile(partialFile) || !FestivalDataManager::isValidFestivalDatabaseFile(partialFile))
        return false;

    // The registry row: the installed one of the name keeps its ID (and is
    // rewritten only once the file is ready), else a new row gives one.
    const auto installed = FestivalDataManager::festivalWithFestivalName(*pack->name);
    if (installed)
        pack->ID = installed->ID;
    else if (!FestivalDataManager::createFestival(*pack))
        return false;
    auto undoNewRow = [&] {
        if (installed)
            return;
        FestivalDataManager::deleteFestival(static_cast<std::int32_t>(pack->ID));
        pack->ID = 0;
    };

    DatabaseConnectionPool& pool = DatabaseConnectionPool::defaultConnectionPool();
    bool stamped = FestivalDataManager::festivalDatabaseManagerWithDatabasePath(partialFile)->resetAllCategoryId(
        static_cast<std::int32_t>(pack->ID));
    // The partial file's queue closes here, its log folded into the file.
    pool.disConnectToDatabase(partialFile);
    if (!stamped) {
        undoNewRow();
        return false;
    }
    if (installed && !FestivalDataManager::updateFestival(*pack))
        return false;

    pool.disConnectToDatabase(target);
    NSFileManager& files = NSFileManager::defaultManager();
    for (const std::string& file : { target + "-wal", target + "-shm" }) {
        if (files.fileExistsAtPath(file))
            files.removeItemAtPath(file);
    }
    std::error_code error;
    std::filesystem::rename(partialFile, target, error);
    if (error) {
        NSLog("festival pack not moved into place: %@", error.message());
        if (installed)
            FestivalDataManager::updateFestival(*installed);
        undoNewRow();
        return false;
    }
    return true;
}

void FestivalDownloadManager::remove(const FileDownloader& downloader)
{
    std::erase_if(m_allDownloads, [&](const auto& download) { return download.get() == &downloader; });
}

}
