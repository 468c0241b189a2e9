#pragma once

namespace daymark {

// Nothing in the platform caches replies, so there is nothing to remove;
// the callers that clear the cache before loading a page keep working.
class NSURLCache {
public:
    static NSURLCache& sharedURLCache()
    {
        static NSURLCache cache;
        return cache;
    }
    void removeAllCachedResponses() { }
};

}
