#pragma once

#include "plugins/framework/Plugin.h"

namespace daymark {

// The constellation plug-in as the framework sees it. Its screen is the
// registry entry's people list; the month fetch fills the day-fortune
// store that the calendar rows read.
class ConstellationPlugin : public Plugin {
public:
    static constexpr const char* kClassName = "ConstellationPlugin";

    // Registers the plug-in class and the plug-in's screens.
    static void registerPlugin();

    // Fetches the current month's day fortunes from the content server and
    // stores them, unless the store already holds this month or a fetch is
    // under way in the process. Blocks for the request: call it off the
    // main thread.
    void getXingzuoDataAndSaveToDB();
};

}
