/*
 * Builds plug-in messages and sends them through the notification center under one shared
 * notification name. The posting methods for the single events all go through post, which fills in
 * the fields and, for uploads and downloads, asks the plug-in manager for the token and sign-in
 * state. postMessage then wraps the message in the user information, and messageOf is the reverse
 * step for the receiving side, so both must use the same key.
 */
#include "plugins/framework/PluginMessage.h"

#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/World.h"
#include "plugins/framework/PluginManager.h"

namespace daymark {

std::shared_ptr<PluginMessage> PluginMessage::initWithEventType(std::int32_t eventType)
{
    auto message = std::make_shared<PluginMessage>();
    message->eventType = eventType;
    return message;
}

PluginNotificationCenter& PluginNotificationCenter::defaltCenter()
{
    return World::current().service<PluginNotificationCenter>();
}

PluginNotificationCenter::PluginNotificationCenter(World& world)
    : nCenter(world.service<NSNotificationCenter>())
{
}

void PluginNotificationCenter::postMessage(const std::shared_ptr<PluginMessage>& message) const
{
    nCenter.postNotificationName(kNotificationName, nullptr, Value(ValueDictionary { { kMessageKey, Value::object(message) } }));
}

std::shared_ptr<PluginMessage> PluginNotificationCenter::messageOf(const std::optional<Value>& userInfo)
{
    // The order matters, since each test relies on the one before: user information exists, is a
    // dictionary, holds the key. Anything else gives nullptr, which
    // PluginManager::recievedNotification ignores.
    if (!userInfo || !userInfo->dictionary() || !userInfo->contains(kMessageKey))
        return nullptr;
    return (*userInfo)[kMessageKey].object<PluginMessage>();
}

void PluginNotificationCenter::post(std::int32_t eventType, const std::optional<std::string>& pluginName, bool withLogin) const
{
    auto message = PluginMessage::initWithEventType(eventType);
    message->pluginName = pluginName;
    // Token and sign-in state are read here, on the posting thread, so the upload or download
    // handler works with the login as it was when the message was made, not as it is when its
    // thread gets to run.
    if (withLogin) {
        PluginManager& manager = PluginManager::defaultManager();
        message->token = manager.getToken(pluginName.value_or(""), "");
        message->isLogin = manager.isLogin();
    }
    postMessage(message);
}

void PluginNotificationCenter::postPluginInstallMessage(const std::string& pluginName) const
{
    post(PluginMessage::kPluginInstall, pluginName);
}

void PluginNotificationCenter::postPluginRemoveMessage(const std::string& pluginName) const
{
    post(PluginMessage::kPluginRemove, pluginName);
}

void PluginNotificationCenter::postUserLoginMessage() const { post(PluginMessage::kUserLogin, std::nullopt); }

void PluginNotificationCenter::postUserLogoutMessage() const { post(PluginMessage::kUserLogout, std::nullopt); }

void PluginNotificationCenter::postSyncPluginDataMessage(const std::string& pluginName) const
{
    post(PluginMessage::kSyncPluginData, pluginName);
}

void PluginNotificationCenter::postSyncAllDataMessage() const { post(PluginMessage::kSyncAllData, std::nullopt); }

void PluginNotificationCenter::postPluginUploadDataMessage(const std::string& pluginName) const
{
    post(PluginMessage::kPluginUploadData, pluginName, true);
}

void PluginNotificationCenter::postPluginDownloadDataMessage(const std::string& pluginName) const
{
    post(PluginMessage::kPluginDownloadData, pluginName, true);
}

void PluginNotificationCenter::postUpdatePluginMessage(const std::string& pluginName) const
{
    post(PluginMessage::kUpdatePlugin, pluginName);
}

}
