/*
 * Runs festival pack downloads and hands finished files to the festival store, passing events on
 * to one outer delegate. A request is first matched against the running downloads; a new one is
 * listed, started and made to report to the manager. A finished file is installed on a serial
 * queue, and the result returns on the main thread to installEnded, which reports it and drops the
 * download. A download therefore stays listed, and owned by the list, until its success or failure
 * has been reported.
 */
#include "plugins/festival/FestivalDownloadManager.h"

#include "Library/CalendarLib/FestivalRecords.h"
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/World.h"
#include "plugins/festival/FestivalDataManager.h"

#include <algorithm>

namespace daymark {

namespace {

// The version takes part in the match, so two versions of one pack count as different downloads
// and may run side by side.
bool samePack(const FestivalCategory& a, const FestivalCategory& b)
{
    return a.name == b.name && a.version == b.version;
}

}

FestivalDownloader::FestivalDownloader(std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate)
    : m_festival(std::move(festival))
{
    // The parameter has already been moved from here, so the url must be read from the member.
    if (m_festival)
        fileUrl = m_festival->url;
    maximumSize = kMaximumPackSize;
    setDownloadDelegate(delegate);
}

// The download ID keeps simultaneous downloads in separate files: ID 7 writes to download-7.part.
std::string FestivalDownloader::partialPath() const
{
    return stringByAppendingPathComponent(
        FestivalDataManager::festivalPacksDirectory(), "download-" + std::to_string(ID()) + ".part");
}

std::optional<std::string> FestivalDownloader::chooseSavePath(const NSHTTPURLResponse&)
{
    return partialPath();
}

FestivalDownloadManager::FestivalDownloadManager(World& world)
    : m_installs(std::make_shared<SerialQueue>("festival pack install"))
{
    // An install under way ends while the store's services still live; its
    // result then finds the main loop closed and is dropped.
    world.addShutdownHook([installs = m_installs] { installs->sync([] { }); });
}

FestivalDownloadManager& FestivalDownloadManager::defaultManager()
{
    return World::current().service<FestivalDownloadManager>();
}

std::shared_ptr<FestivalDownloader> FestivalDownloadManager::downloadFestival(
    std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate)
{
    // Set even when a running download is then returned in place of a new one, so its remaining
    // events go to this caller's delegate.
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
    // Replaces whatever delegate the downloader came with, since the install and the removal from
    // the list both hang on the manager hearing its events. Listing comes before the start, so
    // that an event raised during the start already finds the entry.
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
    const auto pack = festivalDownload ? festivalDownload->festival() : nullptr;
    // Only the downloader's own partial file is installed. A different path, a missing pack or
    // another kind of downloader gets the file removed and ends as a failure.
    if (!pack || path != festivalDownload->partialPath()) {
        FestivalDataManager::removePackFile(path);
        downloaderFailedWithReason(downloader, FileDownloader::kUnknownError);
        return;
    }
    // Shared ownership carries the downloader across the install queue and back, beyond the end of
    // this call.
    auto download = std::static_pointer_cast<FestivalDownloader>(festivalDownload->shared_from_this());
    download->setInstalling(true);
    // The worker fills in a copy of the record, so that the one the
    // screens read is only ever written on the main thread.
    auto offered = std::make_shared<FestivalCategory>(*pack);
    m_installs->async([download, offered, path] {
        const auto install = FestivalDataManager::installFestival(*offered, path);
        if (install != FestivalDataManager::Install::Installed)
            FestivalDataManager::removePackFile(path);
        // The manager is looked up again on the main thread, so neither block has to capture this.
        dispatchMainAsync([download, offered, install] {
            FestivalDownloadManager::defaultManager().installEnded(*download, *offered, install);
        });
    });
}

void FestivalDownloadManager::installEnded(
    FestivalDownloader& downloader, const FestivalCategory& offered, FestivalDataManager::Install install)
{
    downloader.setInstalling(false);
    if (install != FestivalDataManager::Install::Installed) {
        downloaderFailedWithReason(downloader,
            install == FestivalDataManager::Install::NotStored ? FileDownloader::kNotStoredReason
                                                               : FileDownloader::kUnknownError);
        return;
    }
    // The ID is copied into the shared record before the delegate is told, so that the delegate
    // can already rely on it. The path reported is that of the installed pack, as the partial one
    // is no longer the pack's file.
    downloader.festival()->ID = offered.ID;
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderDidFinishedDownloadWithSavedFile(downloader, FestivalDataManager::packFilePath(offered.ID));
    remove(downloader);
}

void FestivalDownloadManager::downloaderFailedWithReason(FileDownloader& downloader, const std::string& reason)
{
    if (auto* delegate = fileDownloadDelegate())
        delegate->downloaderFailedWithReason(downloader, reason);
    // Removal follows the report, because erasing the entry may release the downloader's last
    // owner while the delegate still needs the reference.
    remove(downloader);
}

void FestivalDownloadManager::remove(const FileDownloader& downloader)
{
    std::erase_if(m_allDownloads, [&](const auto& download) { return download.get() == &downloader; });
}

}
