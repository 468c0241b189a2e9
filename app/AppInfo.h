#pragma once

namespace daymark {

// The application's name and version as the package states them.
struct AppInfo {
    static const char* name();
    static const char* version();
};

}
