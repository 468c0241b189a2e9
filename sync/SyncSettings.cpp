/*
 * Builds a fresh SyncSettings at each call: four values pass through one lookup helper, while the
 * server address comes from ServerHosts.
 */
#include "sync/SyncSettings.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/ServerHosts.h"

namespace daymark {

namespace {

std::string setting(const char* key)
{
    // A default stored as an empty string counts as absent, so it cannot hide the package's value.
    if (auto value = NSUserDefaults::standardUserDefaults().stringForKey(key); value && !value->empty())
        return *value;
    return NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
}

}

SyncSettings SyncSettings::current()
{
    SyncSettings settings;
    settings.applicationContext = setting(applicationContextKey);
    settings.syncURL = ServerHosts::shared().url(ServerHosts::sync, "/ds");
    settings.serverPassword = setting(serverPasswordKey);
    settings.clientName = setting(clientNameKey);
    settings.kitClientName = setting(kitClientNameKey);
    return settings;
}

}
