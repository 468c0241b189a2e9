#pragma once

#include "plugins/festival/FestivalDataManager.h"
#include "plugins/festival/FileDownloader.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

class FestivalCategory;
class SerialQueue;
class World;

// The download of one festival pack. Its file is written into the packs'
// folder as "download-<download ID>.part", a name of this program's own
// (neither the catalogue's nor the server's), so that the installed pack
// stays whole until the new file has arrived and proved to be a pack. A
// reply longer than kMaximumPackSize (announced or received) fails the
// download.
class FestivalDownloader : public FileDownloader {
public:
    // Bytes of the largest pack file downloaded: the shipped packs take 86
    // to 160 KB, and a pack of every day of ten years with its texts some
    // 200 KB. Everything the install reads of a pack (its schema, its
    // pages' check, its rows) is bounded by this too.
    static constexpr std::int64_t kMaximumPackSize = 1024 * 1024;

    FestivalDownloader(std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate);

    const std::shared_ptr<FestivalCategory>& festival() const { return m_festival; }
    void setFestival(std::shared_ptr<FestivalCategory> festival) { m_festival = std::move(festival); }

    // Where the file is written while it arrives.
    std::string partialPath() const;
    // Whether the file has arrived and is being installed (main thread).
    bool isInstalling() const { return m_installing; }
    void setInstalling(bool installing) { m_installing = installing; }

protected:
    std::optional<std::string> chooseSavePath(const NSHTTPURLResponse& response) override;

private:
    std::shared_ptr<FestivalCategory> m_festival;
    bool m_installing { false };
};

// The one festival download manager of the world: the running pack
// downloads, no second download of a pack already being fetched (same name
// and version), the install of each finished file through the festival
// store, and one delegate slot (possibly empty) that hears every event.
// Used from the main thread; the delegate slot may be read and set from any.
//
// Installing goes through the festival store (installFestival): the
// partial file becomes the pack's own file, named after its registry ID.
// Any failure deletes the partial file and leaves the installed pack and
// its row as they were, and is reported as a failure, never as finished:
// one the store could not take with its own reason (kNotStoredReason).
// The install reads and copies a file from outside, so it runs on a queue
// of its own, one install at a time, and its result comes back to the
// main thread; meanwhile the download stays among the running ones
// (isInstalling). The world's shutdown waits for an install under way.
class FestivalDownloadManager : public FileDownloadDelegate {
public:
    explicit FestivalDownloadManager(World& world);

    static FestivalDownloadManager& defaultManager();

    std::shared_ptr<FestivalDownloader> downloadFestival(
        std::shared_ptr<FestivalCategory> festival, FileDownloadDelegate* delegate);
    std::shared_ptr<FestivalDownloader> addFestivalDownloader(std::shared_ptr<FestivalDownloader> downloader);
    std::shared_ptr<FestivalDownloader> downloaderWithFestival(const FestivalCategory& festival) const;
    std::shared_ptr<FestivalDownloader> downloaderWithId(std::int64_t id) const;

    const std::vector<std::shared_ptr<FestivalDownloader>>& allDownloads() const { return m_allDownloads; }
    FileDownloadDelegate* fileDownloadDelegate() const { return m_fileDownloadDelegate.load(); }
    void setFileDownloadDelegate(FileDownloadDelegate* delegate) { m_fileDownloadDelegate.store(delegate); }
    // Empties the slot only while it still holds that delegate, so that a
    // screen going away never clears a newer screen's claim.
    void clearFileDownloadDelegate(FileDownloadDelegate* delegate)
    {
        m_fileDownloadDelegate.compare_exchange_strong(delegate, nullptr);
    }

    void downloaderDownloadProgress(FileDownloader& downloader, float progress) override;
    void downloaderWillStartDownloadWithSavedFile(FileDownloader& downloader, const std::string& path) override;
    void downloaderDidFinishedDownloadWithSavedFile(FileDownloader& downloader, const std::string& path) override;
    void downloaderFailedWithReason(FileDownloader& downloader, const std::string& reason) override;

private:
    void remove(const FileDownloader& downloader);
    // On the main thread, once the install has ended: how, and the record
    // the install filled in (its registry ID when installed). A pack that
    // could not be stored fails with FileDownloader::kNotStoredReason, a
    // file that is no pack with FileDownloader::kUnknownError.
    void installEnded(
        FestivalDownloader& downloader, const FestivalCategory& offered, FestivalDataManager::Install install);

    std::shared_ptr<SerialQueue> m_installs;
    std::vector<std::shared_ptr<FestivalDownloader>> m_allDownloads;
    std::atomic<FileDownloadDelegate*> m_fileDownloadDelegate { nullptr };
};

}
