/*
 * Streams one HTTP download into a file and reports to a delegate. startDownload opens the
 * connection, whose callbacks then open the file, append each chunk and close it. An open
 * m_outputStream means an unfinished file, which failure, cancel and the destructor delete;
 * success sets the stream to null, and that keeps the finished file. All three endings set
 * m_ended, so fail() reports at most once.
 */
#include "plugins/festival/FileDownloader.h"

#include "platform/foundation/HttpRequest.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/ServerHosts.h"

#include <atomic>

namespace daymark {

namespace {

// Downloads are numbered across the process; the first one is 1.
std::atomic<std::int32_t> downloadCounter { 0 };

constexpr double kTimeout = 60.0;

}

FileDownloader::FileDownloader()
    : m_id(++downloadCounter)
{
}

FileDownloader::~FileDownloader()
{
    if (m_connection)
        m_connection->cancel();
    closeAndRemoveFile();
}

void FileDownloader::startDownload()
{
    // m_connection is never cleared, so an object downloads once: a second call does nothing, even
    // after a failure.
    if (!fileUrl || m_connection)
        return;
    NSMutableURLRequest request = NSMutableURLRequest::requestWithURL(
        NSURL::URLWithString(*fileUrl), NSURLRequestReloadIgnoringLocalCacheData, kTimeout);
    // The address comes from a server's catalogue: it may not reach this
    // machine or its network unless it is on a host somebody set.
    ServerHosts::shared().limitToPublicBeyondNamedHost(request);
    m_connection = NSURLConnection::initWithRequest(request, std::shared_ptr<NSURLConnectionDelegate>(shared_from_this()));
}

void FileDownloader::cancel()
{
    // Set before the connection is stopped, so a late error ends in fail() without a callback;
    // late chunks stop at the null stream.
    m_ended = true;
    if (m_connection)
        m_connection->cancel();
    closeAndRemoveFile();
}

std::optional<std::string> FileDownloader::chooseSavePath(const NSHTTPURLResponse& response)
{
    const std::string folder = NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front();
    return stringByAppendingPathComponent(folder, response.suggestedFilename().value_or("downloadfile"));
}

void FileDownloader::connection(NSURLConnection&, const NSHTTPURLResponse& response)
{
    // Keeps the object alive to the end of the method, as a delegate may drop the last outside
    // reference during its callback.
    auto self = shared_from_this();
    NSLog("didReceiveResponse");
    currentSize = 0;
    totalFileSize = response.expectedContentLength();
    if (totalFileSize < 0) {
        fail(formatString("Invalid URL [%@]", fileUrl.value_or("")));
        return;
    }
    // Refused before the file is opened: nothing is written.
    if (maximumSize && totalFileSize > *maximumSize) {
        fail(kUnknownError);
        return;
    }
    if (!savePath) {
        savePath = chooseSavePath(response);
        if (!savePath) {
            fail(kUnknownError);
            return;
        }
    }
    NSFileManager& files = NSFileManager::defaultManager();
    // The file is opened for appending, so new bytes would follow those of an old one. It is
    // removed only after the size checks, so a refused reply leaves it alone.
    if (files.fileExistsAtPath(*savePath))
        files.removeItemAtPath(*savePath);
    m_outputStream = fopenPrivate(*savePath, "ab");
    if (!m_outputStream) {
        fail(kNotStoredReason);
        return;
    }
    if (m_downloadDelegate)
        m_downloadDelegate->downloaderWillStartDownloadWithSavedFile(*this, *savePath);
}

void FileDownloader::connection(NSURLConnection&, const Bytes& data)
{
    if (!m_outputStream)
        return;
    auto self = shared_from_this();
    // Counted before the write, so the limit is tested first: with a maximum of 1000 and 900
    // received, a chunk of 200 gives 1100 and fails with none of it written.
    currentSize += static_cast<std::int64_t>(data.size());
    NSLog("%lld KB/%lld KB", static_cast<long long>(currentSize / 1024), static_cast<long long>(totalFileSize / 1024));
    if (maximumSize && currentSize > *maximumSize) {
        fail(kUnknownError);
        return;
    }
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), m_outputStream) != data.size()) {
        fail(kNotStoredReason);
        return;
    }
    // A server that announced 0 and sends a body anyway gives no share.
    if (totalFileSize > 0 && m_downloadDelegate)
        m_downloadDelegate->downloaderDownloadProgress(
            *this, static_cast<float>(static_cast<double>(currentSize) / static_cast<double>(totalFileSize)));
}

void FileDownloader::connectionDidFinishLoading(NSURLConnection&)
{
    if (!m_outputStream)
        return;
    auto self = shared_from_this();
    // Buffered bytes may fail to reach the disk only now; flushing first lets that be reported
    // while the file can still be deleted.
    if (std::fflush(m_outputStream) != 0) {
        fail(kNotStoredReason);
        return;
    }
    // A body shorter than announced is a cut-off file, whatever the
    // transport made of it.
    if (totalFileSize > 0 && currentSize < totalFileSize) {
        fail(kUnknownError);
        return;
    }
    std::fclose(m_outputStream);
    m_outputStream = nullptr;
    m_ended = true;
    if (m_downloadDelegate)
        m_downloadDelegate->downloaderDidFinishedDownloadWithSavedFile(*this, savePath.value_or(""));
}

void FileDownloader::connection(NSURLConnection&, const NSError& error)
{
    auto self = shared_from_this();
    const std::string reason = error.localizedDescription().empty() ? kUnknownError : error.localizedDescription();
    // The connection can break before the file is opened; fail() then has nothing to delete and
    // only reports.
    fail(reason);
}

void FileDownloader::fail(const std::string& reason)
{
    if (m_ended)
        return;
    // Set first, so nothing that cancel() sets off can report again. The delegate is told last,
    // when the file is already gone.
    m_ended = true;
    if (m_connection)
        m_connection->cancel();
    closeAndRemoveFile();
    if (m_downloadDelegate)
        m_downloadDelegate->downloaderFailedWithReason(*this, reason);
}

void FileDownloader::closeAndRemoveFile()
{
    // Makes repeated calls harmless, as when the destructor runs after cancel(), and spares a file
    // at savePath that this download never opened.
    if (!m_outputStream)
        return;
    std::fclose(m_outputStream);
    m_outputStream = nullptr;
    if (savePath) {
        NSFileManager& files = NSFileManager::defaultManager();
        if (files.fileExistsAtPath(*savePath))
            files.removeItemAtPath(*savePath);
    }
}

}
