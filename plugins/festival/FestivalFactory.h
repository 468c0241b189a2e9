#pragma once

#include "platform/foundation/Value.h"

#include <memory>
#include <string_view>
#include <vector>

namespace daymark {

class FestivalCategory;

// The catalogue of festival packs that the download server offers.
class FestivalFactory {
public:
    static constexpr const char* kCataloguePath = "/dl/android/tools/holidaylist";

    // The offered packs in the reply's order: a GET of the catalogue on the
    // download server, blocking its caller up to 60 s. A failed exchange or
    // a reply that is not a JSON array of objects gives the empty list; an
    // entry whose "db" is not a plain pack file name is left out.
    static std::vector<std::shared_ptr<FestivalCategory>> listAllAvailableFestivals();

    // The same with whether the catalogue could be had: reached is false
    // when the exchange failed or the reply could not be read, and
    // transportKey then names the transport failure (transportFailureKey),
    // null for a reply that could not be read.
    struct Catalogue {
        std::vector<std::shared_ptr<FestivalCategory>> festivals;
        bool reached { true };
        const char* transportKey { nullptr };
    };
    static Catalogue fetchCatalogue();

    // Catalogue key -> field name. The lookups are exact, and "lable" is the
    // catalogue's own spelling of the label's key, kept on purpose.
    static ValueDictionary keyMap();

    // Whether a catalogue name is a plain base name ending in ".sqlite",
    // without "/" or "..". Such a name never places a pack (packs are
    // named after their registry id); it only finds, read-only, a pack
    // that an earlier version installed under it in the Caches folder, and
    // no other name may reach outside that folder.
    static bool isPackFileName(std::string_view name);
};

}
