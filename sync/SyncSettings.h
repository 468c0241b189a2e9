#pragma once

#include <string>

namespace daymark {

// The fixed names and secrets of the sync client, read in one place: the
// user defaults first, then the package's configuration. The server's
// address is the "sync" host setting (ServerHosts), which tests point at
// 127.0.0.1. Nothing of these is written into the code.
struct SyncSettings {
    static constexpr const char* applicationContextKey = "SyncApplicationContext";
    static constexpr const char* serverPasswordKey = "SyncServerPassword";
    static constexpr const char* clientNameKey = "SyncClientName";
    static constexpr const char* kitClientNameKey = "SyncKitClientName";

    // The kit's application context: first component of every node path of
    // the configuration tree, name of the configuration folder, server id.
    std::string applicationContext;
    // The SyncML server's address: "https://<sync host>/ds", or the
    // configured base URL's scheme in place of "https".
    std::string syncURL;
    // The password the server presents when it authenticates itself.
    std::string serverPassword;
    // First part of the default user agent, "<client>-<version>-<user>".
    std::string clientName;
    // The user agent's name after a kit upgrade, "<kit client> <kit version>".
    std::string kitClientName;

    static SyncSettings current();
};

}
