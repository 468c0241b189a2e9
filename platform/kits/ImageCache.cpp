/*
 * Answers image requests by URL from memory, then from a folder of files, then from the network,
 * with one load per URL at a time. The first request for a URL queues a job that runs fromDisk,
 * download if that finds nothing, then remember and finish; later ones only join the waiting list
 * that finish empties. The state sits behind a shared pointer that each job copies, and its one
 * mutex is not held during file, network or callback work. The downloader at the end wraps one
 * such request and drops the answer once cancelled.
 */
#include "platform/kits/ImageCache.h"

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/HttpTransfer.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/ServerHosts.h"
#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/KitFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <vector>

namespace daymark {

namespace {

constexpr double kDownloadTimeout = 30;

bool looksLikeImage(const Bytes& data)
{
    auto starts = [&data](std::string_view signature) {
        // The size test comes first, so data shorter than a signature is refused without being
        // read past its end. The cast matters where char is signed: 0x89 would otherwise compare
        // as -119 against 137.
        return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    return starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a");
}

// Stamps a file with the world's clock, because fromDisk and cleanDisk measure its age against
// that clock and not the system's.
void setModificationTime(const std::string& path, double seconds)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(std::floor(seconds));
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// What a cached picture costs in memory: its bytes and its pixels.
std::size_t cachedImageBytes(const CachedImage& image)
{
    // Four bytes are counted per pixel: a 1280 by 960 picture adds 4,915,200 bytes, so the default
    // limit of 8,388,608 holds one such picture but not two. An image that did not decode costs
    // its encoded bytes alone.
    std::size_t pixels = image.image ? std::size_t(image.image->pixelWidth()) * std::size_t(image.image->pixelHeight()) : 0;
    return image.data.size() + pixels * 4;
}

std::shared_ptr<const CachedImage> decodedCachedImage(std::string url, std::string path, Bytes data)
{
    // Decoding has to come before the next line, which moves the bytes away. A null picture is
    // still wrapped and returned, so callers get a CachedImage even when decoding failed.
    auto image = UIImage::imageWithData(data, 1, ImageCache::decodedLongerSide);
    return std::make_shared<const CachedImage>(CachedImage { std::move(url), std::move(path), std::move(data), std::move(image) });
}

std::optional<double> modificationTime(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return double(info.st_mtim.tv_sec);
}

}

// The world and folder are set once by the constructor and read without the lock; the other fields
// are touched only under the mutex.
struct ImageCache::State {
    World* world { nullptr };
    std::string folder;
    mutable std::mutex mutex;
    double maxAge { defaultMaxAge };
    std::size_t memoryLimit { defaultMemoryLimit };
    // Equals the sum of cachedImageBytes over the list, so whatever adds or removes an entry must
    // adjust it too.
    std::size_t memoryBytes { 0 };
    // Most recently used first.
    std::list<std::shared_ptr<const CachedImage>> recent;
    // Holds one iterator for each list node. List iterators survive insertions and splices
    // elsewhere in the list, so an entry changes only when its own node is added or erased.
    std::map<std::string, std::list<std::shared_ptr<const CachedImage>>::iterator> byUrl;
    // A URL has an entry here from its first queued request until finish; that entry is what marks
    // a load as running.
    std::map<std::string, std::vector<Completion>> waiting;

    std::string pathFor(const std::string& url) const { return stringByAppendingPathComponent(folder, md5Hex(url)); }

    std::shared_ptr<const CachedImage> fromMemory(const std::string& url)
    {
        std::lock_guard lock(mutex);
        auto it = byUrl.find(url);
        if (it == byUrl.end())
            return nullptr;
        // A lookup counts as a use. Splicing relinks the node without copying it, so the iterator
        // in byUrl stays valid.
        recent.splice(recent.begin(), recent, it->second);
        return *it->second;
    }

    void remember(const std::shared_ptr<const CachedImage>& image)
    {
        std::lock_guard lock(mutex);
        if (auto it = byUrl.find(image->url); it != byUrl.end()) {
            memoryBytes -= cachedImageBytes(**it->second);
            recent.erase(it->second);
            byUrl.erase(it);
        }
        recent.push_front(image);
        byUrl[image->url] = recent.begin();
        memoryBytes += cachedImageBytes(*image);
        // The newest image stays even if it exceeds the limit alone. With two images of 4,915,200
        // bytes the total of 9,830,400 is over the default limit, so the older one goes and
        // 4,915,200 remain.
        while (memoryBytes > memoryLimit && recent.size() > 1) {
            memoryBytes -= cachedImageBytes(*recent.back());
            byUrl.erase(recent.back()->url);
            recent.pop_back();
        }
    }

    std::shared_ptr<const CachedImage> fromDisk(const std::string& url)
    {
        std::string path = pathFor(url);
        auto written = modificationTime(path);
        double age;
        {
            std::lock_guard lock(mutex);
            age = maxAge;
        }
        // A file exactly maxAge old still counts as fresh. An expired one is left in place here,
        // and a successful download writes over it at the same path.
        if (!written || world->clock().now() - *written > age)
            return nullptr;
        auto data = dataWithContentsOfFile(path);
        if (!data || !looksLikeImage(*data))
            return nullptr;
        return decodedCachedImage(url, path, std::move(*data));
    }

    std::variant<std::shared_ptr<const CachedImage>, NSError> download(const std::string& url)
    {
        auto request = NSMutableURLRequest::requestWithURL(
            NSURL::URLWithString(url), NSURLRequestReloadIgnoringLocalCacheData, kDownloadTimeout);
        if (!request.URL())
            return NSError(NSURLErrorDomain, NSURLErrorBadURL, "The image address is not a URL.");
        // The addresses come from servers and other users (an avatar, a
        // feed's picture): they reach only the public Internet, redirects
        // included, unless they are on a server host the user or the
        // package named.
        world->service<ServerHosts>().limitToPublicBeyondNamedHost(request);
        int status = 0;
        Bytes body;
        HttpTransfer::Sink sink;
        sink.response = [&status](const NSHTTPURLResponse& response) { status = response.statusCode(); };
        sink.data = [&body](const char* data, std::size_t size) { body.insert(body.end(), data, data + size); };
        if (auto error = HttpTransfer::perform(request, sink))
            return *error;
        // Only 200 is accepted; an error page or an empty 204 reply must not end up in the cache.
        if (status != 200)
            return NSError(NSURLErrorDomain, NSURLErrorBadServerResponse, "The server did not send the image.");
        if (!looksLikeImage(body))
            return NSError(NSURLErrorDomain, NSURLErrorCannotDecodeContentData, "The reply is not an image.");
        std::string path = pathFor(url);
        NSFileManager().createDirectoryAtPath(folder, true);
        // A failed write is not reported: the image is still returned and remembered, and only the
        // disk copy is lacking.
        if (writeToFile(body, path, true))
            setModificationTime(path, world->clock().now());
        return decodedCachedImage(url, path, std::move(body));
    }

    void finish(const std::string& url, std::shared_ptr<const CachedImage> image, std::optional<NSError> error)
    {
        std::vector<Completion> completions;
        {
            std::lock_guard lock(mutex);
            // Taking the whole list and erasing the entry under one lock means no completion is
            // lost or called twice. The callbacks run later without the lock, so they may request
            // images themselves.
            completions.swap(waiting[url]);
            waiting.erase(url);
        }
        dispatchMainAsync([completions = std::move(completions), image, error] {
            for (const auto& completion : completions)
                completion(image, error);
        });
    }
};

ImageCache::ImageCache(World& world)
    : m_state(std::make_shared<State>())
{
    m_state->world = &world;
    m_state->folder = stringByAppendingPathComponent(world.cachesPath(), folderName);
}

ImageCache::~ImageCache() = default;

ImageCache& ImageCache::shared()
{
    return World::current().service<ImageCache>();
}

void ImageCache::loadImageWithURL(const std::string& url, Completion completion)
{
    // Even a memory hit is answered through the main queue, so the completion does not run inside
    // this call.
    if (auto image = m_state->fromMemory(url)) {
        dispatchMainAsync([completion, image] { completion(image, std::nullopt); });
        return;
    }
    {
        std::lock_guard lock(m_state->mutex);
        auto& queue = m_state->waiting[url];
        queue.push_back(std::move(completion));
        // Three requests in a row make the queue 1, 2 and 3 long, and only the first goes on to
        // start a job.
        if (queue.size() > 1)
            return;
    }
    auto state = m_state;
    dispatchGlobalAsync(DispatchQueuePriority::Default, [state, url] {
        if (auto image = state->fromDisk(url)) {
            // Remembering comes before finish, so that a request made once the waiting entry is
            // gone can be answered from memory.
            state->remember(image);
            state->finish(url, image, std::nullopt);
            return;
        }
        auto result = state->download(url);
        if (auto* image = std::get_if<std::shared_ptr<const CachedImage>>(&result)) {
            state->remember(*image);
            state->finish(url, *image, std::nullopt);
        } else {
            state->finish(url, nullptr, std::get<NSError>(result));
        }
    });
}

std::shared_ptr<const CachedImage> ImageCache::imageFromMemoryCache(const std::string& url) const
{
    return m_state->fromMemory(url);
}

std::string ImageCache::diskPathForURL(const std::string& url) const
{
    return m_state->pathFor(url);
}

// Leaves the waiting lists alone: a load under way still answers, and puts its image into the
// emptied cache.
void ImageCache::clearMemory()
{
    std::lock_guard lock(m_state->mutex);
    m_state->recent.clear();
    m_state->byUrl.clear();
    m_state->memoryBytes = 0;
}

ImageCache::Cleared ImageCache::clearDisk()
{
    // File by file, so that the user can be told what went and what could
    // not go (a folder made read-only, a file of another owner).
    Cleared cleared;
    NSFileManager manager;
    for (const auto& name : manager.contentsOfDirectoryAtPath(m_state->folder).value_or(std::vector<std::string> {})) {
        const std::string path = stringByAppendingPathComponent(m_state->folder, name);
        struct stat info {};
        // The size is read before removal, while there is still something to measure; lstat does
        // not follow a link, so a link's target is not counted.
        const bool known = ::lstat(path.c_str(), &info) == 0;
        if (manager.removeItemAtPath(path) && ::access(path.c_str(), F_OK) != 0) {
            ++cleared.files;
            if (known && S_ISREG(info.st_mode))
                cleared.bytes += std::uint64_t(info.st_size);
        } else {
            ++cleared.kept;
        }
    }
    manager.createDirectoryAtPath(m_state->folder, true);
    return cleared;
}

void ImageCache::cleanDisk()
{
    double now = m_state->world->clock().now();
    double age;
    {
        std::lock_guard lock(m_state->mutex);
        age = m_state->maxAge;
    }
    NSFileManager manager;
    for (const auto& name : manager.contentsOfDirectoryAtPath(m_state->folder).value_or(std::vector<std::string> {})) {
        std::string path = stringByAppendingPathComponent(m_state->folder, name);
        auto written = modificationTime(path);
        // A file whose time cannot be read is kept.
        if (written && now - *written > age)
            manager.removeItemAtPath(path);
    }
}

void ImageCache::setMaxAge(double seconds)
{
    std::lock_guard lock(m_state->mutex);
    m_state->maxAge = seconds;
}

// Nothing is evicted here; a lower limit takes effect when the next image is remembered.
void ImageCache::setMemoryLimit(std::size_t bytes)
{
    std::lock_guard lock(m_state->mutex);
    m_state->memoryLimit = bytes;
}

ImageDownloader::ImageDownloader(std::string url, ImageDownloaderDelegate* delegate)
    : m_url(std::move(url))
    , m_delegate(delegate)
    , m_alive(std::make_shared<ImageDownloader*>(this))
{
}

ImageDownloader::~ImageDownloader()
{
    cancel();
}

void ImageDownloader::start()
{
    // The callback holds the token weakly, so a pending answer does not keep a destroyed
    // downloader's token alive.
    std::weak_ptr<ImageDownloader*> weak = m_alive;
    ImageCache::shared().loadImageWithURL(m_url, [weak](std::shared_ptr<const CachedImage> image, std::optional<NSError> error) {
        auto alive = weak.lock();
        if (!alive || !*alive || !(*alive)->m_delegate)
            return;
        ImageDownloader& downloader = **alive;
        if (image)
            downloader.m_delegate->imageDownloader(downloader, *image);
        else
            downloader.m_delegate->imageDownloader(downloader, error.value_or(NSError(NSURLErrorDomain, NSURLErrorUnknown, "")));
    });
}

void ImageDownloader::cancel()
{
    *m_alive = nullptr;
    // Earlier starts still point to the old token and find it gone or null, while a new start gets
    // this one, so a downloader can be used again after cancel. The load itself runs on and still
    // fills the cache.
    m_alive = std::make_shared<ImageDownloader*>(this);
}

}
