#pragma once

#include "platform/foundation/HttpError.h"
#include "platform/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daymark {

class World;

class UIImage;

// A downloaded image: its encoded bytes (PNG, JPEG or GIF, checked by
// their signature), the file that keeps them on disk and the picture
// decoded from them. Decoding happens on the loading thread, never on the
// main one: a picture from a server may take long to decode. `image` is nil
// when the bytes do not decode (damaged, or too large for the decoder).
struct CachedImage {
    std::string url;
    std::string path;
    Bytes data;
    std::shared_ptr<const UIImage> image;
};

// The image download cache: a memory cache (least recently used first out,
// bounded in bytes, encoded and decoded) over files under Library/Caches/"ImageCache", each
// named by the MD5 of its URL and kept for maxAge seconds of the world's
// clock. Loads run on the global queues through the HTTP client; answers
// arrive on the main run loop. Requests for a URL already being loaded
// wait for that one download. A picture's address comes from a server or
// another user: it is fetched only from the public Internet (redirects
// included, through the user's proxy if any), or from a server host the
// user or the package named (ServerHosts::namesHostOf) but nowhere local
// beyond it.
class ImageCache {
public:
    static constexpr const char* folderName = "ImageCache";
    static constexpr double defaultMaxAge = 7 * 24 * 3600;
    static constexpr std::size_t defaultMemoryLimit = 8 * 1024 * 1024;
    // The longest side, in pixels, of a decoded picture: the window is 640
    // by 960 pixels and shows no downloaded picture larger than itself.
    static constexpr int decodedLongerSide = 1280;
    using Completion = std::function<void(std::shared_ptr<const CachedImage> image, std::optional<NSError> error)>;

    explicit ImageCache(World& world);
    ~ImageCache();

    static ImageCache& shared();

    void loadImageWithURL(const std::string& url, Completion completion);
    std::shared_ptr<const CachedImage> imageFromMemoryCache(const std::string& url) const;
    std::string diskPathForURL(const std::string& url) const;

    // What a clearing of the disk did: the files it removed and their
    // bytes, and the files it could not remove.
    struct Cleared {
        std::size_t files { 0 };
        std::uint64_t bytes { 0 };
        std::size_t kept { 0 };
    };

    void clearMemory();
    Cleared clearDisk();
    // Removes files older than maxAge.
    void cleanDisk();

    void setMaxAge(double seconds);
    void setMemoryLimit(std::size_t bytes);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

class ImageDownloader;

class ImageDownloaderDelegate {
public:
    virtual ~ImageDownloaderDelegate() = default;
    virtual void imageDownloader(ImageDownloader&, const CachedImage& /*didFinishWithImage*/) { }
    virtual void imageDownloader(ImageDownloader&, const NSError& /*didFailWithError*/) { }
};

// One download through the cache with a delegate (not owned); nothing
// reaches the delegate after cancel or destruction.
class ImageDownloader {
public:
    ImageDownloader(std::string url, ImageDownloaderDelegate* delegate);
    ~ImageDownloader();
    ImageDownloader(const ImageDownloader&) = delete;
    ImageDownloader& operator=(const ImageDownloader&) = delete;

    const std::string& url() const { return m_url; }
    void start();
    void cancel();

private:
    std::string m_url;
    ImageDownloaderDelegate* m_delegate { nullptr };
    std::shared_ptr<ImageDownloader*> m_alive;
};

}
