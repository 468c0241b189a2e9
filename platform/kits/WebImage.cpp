/*
 * Fills a view with a picture at once when memory has it, and otherwise shows the placeholder and
 * swaps the picture in after loading. Both public functions go through load and differ only in the
 * show callback, which knows the concrete view type. A map from view to awaited URL, kept as a
 * service of the world, decides whether an answer may still land.
 */
#include "platform/kits/WebImage.h"

#include "platform/foundation/World.h"
#include "platform/graphics/UIImage.h"
#include "platform/kits/ImageCache.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <map>
#include <mutex>

namespace daymark {

namespace {

// The URL each view waits for, so that only the latest answer lands.
struct WantedImages {
    // Held only around map access and released before show runs, so code reached from show can
    // request another picture without deadlock.
    std::mutex mutex;
    std::map<const UIView*, std::string> wanted;
};

using Show = std::function<void(UIView&, std::shared_ptr<const UIImage>)>;

void load(UIView& view, const std::string& url, std::shared_ptr<const UIImage> placeholder, Show show)
{
    ImageCache& cache = ImageCache::shared();
    auto& wanted = World::current().service<WantedImages>();
    auto cached = cache.imageFromMemoryCache(url);
    std::shared_ptr<const UIImage> image = cached ? cached->image : nullptr;
    {
        std::lock_guard lock(wanted.mutex);
        // A memory hit removes the earlier wish; otherwise a download still under way would
        // replace the picture just shown.
        if (image)
            wanted.wanted.erase(&view);
        else
            wanted.wanted[&view] = url;
    }
    if (image) {
        show(view, image);
        return;
    }
    show(view, placeholder);
    // The empty URL has already been recorded above, so asking for "a" and then "" keeps the late
    // answer for "a" out.
    if (url.empty())
        return;
    // A weak pointer lets the view go away while the download runs.
    std::weak_ptr<UIView> weak = view.weak_from_this();
    cache.loadImageWithURL(url, [weak, url, show, &wanted](std::shared_ptr<const CachedImage> loaded, std::optional<NSError>) {
        auto target = weak.lock();
        if (!target)
            return;
        {
            std::lock_guard lock(wanted.mutex);
            auto it = wanted.wanted.find(target.get());
            // After requests for "a" and then "b" the entry is "b": the answer for "a" stops here
            // and leaves the entry for "b" to match.
            if (it == wanted.wanted.end() || it->second != url)
                return;
            wanted.wanted.erase(it);
        }
        if (loaded && loaded->image)
            show(*target, loaded->image);
    });
}

}

void setImageWithURL(UIImageView& view, const std::string& url, std::shared_ptr<const UIImage> placeholder)
{
    load(view, url, std::move(placeholder), [](UIView& target, std::shared_ptr<const UIImage> image) {
        static_cast<UIImageView&>(target).setImage(std::move(image));
    });
}

void setImageWithURL(UIButton& button, const std::string& url, std::shared_ptr<const UIImage> placeholder)
{
    load(button, url, std::move(placeholder), [](UIView& target, std::shared_ptr<const UIImage> image) {
        static_cast<UIButton&>(target).setImage(std::move(image), UIControlStateNormal);
    });
}

}
