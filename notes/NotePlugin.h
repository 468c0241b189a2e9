#pragma once

#include "plugins/framework/Plugin.h"

#include <memory>
#include <optional>

namespace daymark {

// The notes plug-in: one plug-ins bar entry whose badge is the number of
// open notes; a tap opens the note list its registry entry names. It keeps
// no state, and each bar entry reads through a note store of its own, since
// the bar asks from its background queue while the editors write on the
// main thread through the application's store.
class NotePlugin : public Plugin {
public:
    static constexpr const char* kClassName = "NotePlugin";

    static void registerPlugin();

    std::optional<ValueArray> pluginBarInfoWithDate(NSDate date) override;
    // None without a date.
    std::optional<ValueArray> pluginBarInfoWithDate(const std::optional<NSDate>& date);
};

}
