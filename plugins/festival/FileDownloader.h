#pragma once

#include "platform/foundation/HttpConnection.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class FileDownloader;

// What a download tells its delegate. Every callback comes on the main
// thread; the default bodies ignore it.
class FileDownloadDelegate {
public:
    virtual ~FileDownloadDelegate() = default;
    // After each chunk has been written, with the share received so far.
    virtual void downloaderDownloadProgress(FileDownloader&, float /*progress*/) { }
    // The response has arrived and the file is open.
    virtual void downloaderWillStartDownloadWithSavedFile(FileDownloader&, const std::string& /*path*/) { }
    // The whole file is on disk (the festival manager: and installed). The
    // grammar of the name is the callback's own, kept on purpose.
    virtual void downloaderDidFinishedDownloadWithSavedFile(FileDownloader&, const std::string& /*path*/) { }
    virtual void downloaderFailedWithReason(FileDownloader&, const std::string& /*reason*/) { }
};

// One file fetched into the Caches folder, streamed to disk chunk by chunk
// as it arrives, never held whole in memory. Made with std::make_shared:
// the connection keeps the downloader alive until it has ended.
//
// A download that fails after its file was opened (the connection breaks,
// a write fails, the body stops short of the announced length) closes and
// deletes what it wrote before it reports the failure, so a cut-off file
// never stays behind under its name.
class FileDownloader : public NSURLConnectionDelegate, public std::enable_shared_from_this<FileDownloader> {
public:
    // The reason of a failure whatever the cause, as delegates have always
    // received it (typo kept).
    static constexpr const char* kUnknownError = "unknow error";
    // The reason when what arrived could not be kept: the file could not
    // be made or written (a full disk, a read-only folder), or, for a
    // festival pack, the store refused the install.
    static constexpr const char* kNotStoredReason = "the file could not be stored";

    FileDownloader();
    ~FileDownloader() override;
    FileDownloader(const FileDownloader&) = delete;
    FileDownloader& operator=(const FileDownloader&) = delete;

    // Nothing when fileUrl is not set; else an asynchronous GET that ignores
    // any cached reply, with a 60 s time-out, reporting on the main thread.
    // fileUrl counts as a server's: the GET and its redirects reach only
    // the public Internet (through the user's proxy as any such request)
    // and a server host somebody set (ServerHosts::namesHostOf), nothing
    // local beyond it.
    virtual void startDownload();
    // Stops the transfer and deletes what was written; no callback follows.
    void cancel();

    void connection(NSURLConnection& connection, const NSHTTPURLResponse& response) override;
    void connection(NSURLConnection& connection, const Bytes& data) override;
    void connectionDidFinishLoading(NSURLConnection& connection) override;
    void connection(NSURLConnection& connection, const NSError& error) override;

    std::optional<std::string> fileUrl;
    // Chosen when the response arrives, unless already set.
    std::optional<std::string> savePath;
    // The most bytes the file may have: a reply that announces more, or
    // sends more, fails the download. None: no limit.
    std::optional<std::int64_t> maximumSize;
    // The announced length; -1 when none was announced.
    std::int64_t totalFileSize { 0 };
    std::int64_t currentSize { 0 };

    // Unique in the process, from 1 up.
    std::int32_t ID() const { return m_id; }
    FileDownloadDelegate* downloadDelegate() const { return m_downloadDelegate; }
    // Not owned.
    void setDownloadDelegate(FileDownloadDelegate* delegate) { m_downloadDelegate = delegate; }

    bool isWriting() const { return m_outputStream != nullptr; }

protected:
    // The path to write when savePath is not set: the Caches folder joined
    // with the name the response suggests, else "downloadfile". A derived
    // download may refuse (std::nullopt), which fails the download.
    virtual std::optional<std::string> chooseSavePath(const NSHTTPURLResponse& response);
    // Ends the download with the reason: stops the connection, closes and
    // deletes the file written so far, then tells the delegate.
    void fail(const std::string& reason);

private:
    void closeAndRemoveFile();

    std::FILE* m_outputStream { nullptr };
    std::shared_ptr<NSURLConnection> m_connection;
    std::int32_t m_id { 0 };
    FileDownloadDelegate* m_downloadDelegate { nullptr };
    bool m_ended { false };
};

}
