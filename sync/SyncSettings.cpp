#include "sync/SyncSettings.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSUserDefaults.h"

namespace daymark {

namespace {

std::string setting(const char* key)
{
    if (auto value = NSUserDefaults::standardUserDefaults().stringForKey(key); value && !value->empty())
        return *value;
    return NSBundle::mainBundle().objectForInfoDictionaryKey(key).stringValue();
}

}

SyncSettings SyncSettings::current()
{
    SyncSettings settings;
    settings.applicationContext = setting(applicationContextKey);
    settings.serverHost = setting(serverHostKey);
    settings.serverPassword = setting(serverPasswordKey);
    settings.clientName = setting(clientNameKey);
    settings.kitClientName = setting(kitClientNameKey);
    return settings;
}

}
