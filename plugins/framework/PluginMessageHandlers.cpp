// PluginManager's side of the plug-in bus: each message is handled on a
// tracked thread of its own, so that database and server work never runs on
// the poster's thread and the world's shutdown joins every handler.

#include "plugins/framework/PluginManager.h"

#include "Library/CalendarLib/PluginRecords.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NSNotificationCenter.h"
#include "platform/foundation/NSThread.h"
#include "platform/foundation/NSUserDefaults.h"
#include "plugins/data/LimitCaseStore.h"
#include "plugins/data/ModelClasses.h"
#include "plugins/data/PluginAlarmManager.h"
#include "plugins/data/PluginDataManager.h"
#include "plugins/data/SafePeriodNote.h"
#include "plugins/framework/PluginMessage.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace daymark {

namespace {

constexpr const char* kSafePeriodUpdatedKey = "plugin-safeperiod-updated-timestamp";

// The data classes that travel through the plug-in data server, in the
// order of a sign-in's downloads. Birthdays travel with the sync instead.
constexpr const char* kExchangedClasses[] = { "CarInformation", "SafePeriod", "Constellation" };
// Every data class's table, emptied at sign-out.
constexpr const char* kDataTables[] = { "car", "safe_period", "constellation", "birthday" };

// A missing name is ruled out first, so the dereference needs a value and has one. The search
// compares text, not pointers, because one side is a std::string. "Birthday" gives false.
bool isExchanged(const std::optional<std::string>& pluginName)
{
    return pluginName
        && std::find(std::begin(kExchangedClasses), std::end(kExchangedClasses), *pluginName)
        != std::end(kExchangedClasses);
}

// Zero means either an empty table or a class without a table name; the sync and download handlers
// read it as "nothing stored locally".
std::int32_t rowsOfClass(const std::string& pluginName)
{
    std::optional<std::string> table = PluginManager::pluginDatabaseTableNameForPluginName(pluginName);
    return table ? PluginDataManager::defaultManager().dataRowsOfPlugin(*table) : 0;
}

// An absent name compares unequal to the text, so no separate check is needed. The condition must
// stay the same as the one in dealWithUpdatePluginMessage: this one raises the count of open
// fetches, the handler behind that one lowers it.
bool fetchesCarLimitCases(const PluginMessage& message)
{
    return message.eventType == PluginMessage::kUpdatePlugin && message.pluginName == "CarInformation";
}

// An empty array passes, because all_of is true for no items; a reply that is no array fails on
// the null pointer.
bool isListOfItems(const Value& reply)
{
    const ValueArray* items = reply.array();
    return items && std::all_of(items->begin(), items->end(), [](const Value& item) { return item.isDictionary(); });
}

}

void PluginManager::recievedNotification(const NSNotification& note)
{
    std::shared_ptr<PluginMessage> posted = PluginNotificationCenter::messageOf(note.userInfo);
    if (!posted)
        return;
    // The thread works on a copy of its own: a sign-in's handler rewrites
    // its message while the poster may still hold the original.
    auto message = std::make_shared<PluginMessage>(*posted);
    // Kept in a variable because the failure branch below must undo exactly what is counted here.
    // Counting on the poster's side makes the fetch open as soon as the post returns, even if its
    // thread has not started.
    const bool fetchesRules = fetchesCarLimitCases(*message);
    if (fetchesRules)
        ++m_carLimitFetchesOpen;
    {
        // Counted before the thread exists. If the thread counted itself, waitUntilMessagesHandled
        // could see zero between the post and the thread's start and return too early.
        std::lock_guard lock(m_messagesMutex);
        ++m_messagesRunning;
    }
    auto finished = [this] {
        std::lock_guard lock(m_messagesMutex);
        --m_messagesRunning;
        m_messagesHandled.notify_all();
    };
    try {
        NSThread::detachNewThread(
            [this, message, finished] {
                // The countdown sits in a destructor, so it follows however dealWithMessage is
                // left, including by an exception that unwinds the stack.
                struct Done {
                    decltype(finished) done;
                    ~Done() { done(); }
                } done { finished };
                dealWithMessage(*message);
            },
            "plug-in message");
    } catch (const std::exception& error) {
        // No thread will run the handler, so nothing else would lower these counts. Left raised,
        // the fetch would look open for good and waitUntilMessagesHandled would not return.
        if (fetchesRules)
            --m_carLimitFetchesOpen;
        finished();
        NSLog("plug-in message of event type %@ dropped: no thread (%@)", message->eventType, std::string(error.what()));
    }
}

// Returns at once when nothing is running. Messages posted by a handler, as in
// dealWithSyncAllMessage, are counted before that handler's own count drops, so the wait covers
// them too. It must not be called from a handler, whose own count would keep it waiting forever.
void PluginManager::waitUntilMessagesHandled()
{
    std::unique_lock lock(m_messagesMutex);
    m_messagesHandled.wait(lock, [this] { return m_messagesRunning == 0; });
}

void PluginManager::dealWithMessage(PluginMessage& message)
{
    switch (message.eventType) {
    case PluginMessage::kPluginInstall: return dealWithPluginInstallMessage(message);
    case PluginMessage::kPluginRemove: return dealWithPluginRemoveMessage(message);
    case PluginMessage::kUserLogin: return dealWithUserLoginMessage(message);
    case PluginMessage::kUserLogout: return dealWithUserLogoutMessage(message);
    case PluginMessage::kSyncPluginData: return dealWithSyncDataMessage(message);
    case PluginMessage::kSyncAllData: return dealWithSyncAllMessage(message);
    case PluginMessage::kPluginUploadData: return dealWithPluginUploadDataMessage(message);
    case PluginMessage::kPluginDownloadData: return dealWithPluginDownloadDataMessage(message);
    case PluginMessage::kUpdatePlugin: return dealWithUpdatePluginMessage(message);
    default: NSLog("plug-in message of unknown event type %@ dropped", message.eventType);
    }
}

void PluginManager::downloadAndSave(const PluginMessage& message) const
{
    const std::string pluginName = message.pluginName.value_or("");
    std::optional<Value> reply = getAllDatawithPluginDataClassName(pluginName, message.token, platform(), kPluginDataVersion);
    if (!reply)
        return;
    const ModelClass* modelClass = modelClassNamed(pluginName);
    if (!modelClass)
        return;
    // The whole reply is converted before the first save, so a malformed reply leaves the table as
    // it was.
    std::optional<ValueArray> instances = pluginDataOfReply(pluginName, *reply);
    if (!instances) {
        NSLog("download %@: the reply is not a list of items, nothing saved", pluginName);
        return;
    }
    for (const Value& instance : *instances)
        modelClass->save(instance);
}

// nullopt stands for an unknown class or a malformed reply, an empty array for a valid list
// without items. One item that is no dictionary rejects the whole list.
std::optional<ValueArray> PluginManager::pluginDataOfReply(const std::string& pluginName, const Value& reply)
{
    const ModelClass* modelClass = modelClassNamed(pluginName);
    if (!modelClass || !isListOfItems(reply))
        return std::nullopt;
    ValueArray instances;
    for (const Value& item : *reply.array())
        instances.push_back(modelClass->initWithProperties(item));
    return instances;
}

void PluginManager::uploadLocalData(const PluginMessage& message, bool evenWhenEmpty) const
{
    if (!message.isLogin || !message.token)
        return;
    const std::string pluginName = message.pluginName.value_or("");
    ValueArray items = getAllLocalDataOfPlugin(pluginName);
    // With no local items a sync stops here, while an explicit upload message passes true and
    // sends the empty list.
    if (items.empty() && !evenWhenEmpty)
        return;
    uploadAllData(items, pluginName, message.token, platform(), kPluginDataVersion);
}

// One message is reused for all exchanged classes, with name and token rewritten on each pass. The
// download handler is called directly, not through the bus, so the downloads run one after another
// on this thread and their rows are saved before the alarms are registered.
void PluginManager::dealWithUserLoginMessage(PluginMessage& message)
{
    message.isLogin = isLogin();
    for (const char* pluginName : kExchangedClasses) {
        message.pluginName = pluginName;
        message.token = getToken(pluginName, "");
        dealWithPluginDownloadDataMessage(message);
    }
    PluginAlarmManager::registerAllPluginAlarms();
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.setInteger(0, kSafePeriodUpdatedKey);
    defaults.synchronize();
}

void PluginManager::dealWithUserLogoutMessage(PluginMessage&)
{
    PluginDataManager& data = PluginDataManager::defaultManager();
    for (const char* table : kDataTables)
        data.clearPluginData(table);
    PluginAlarmManager::unRegisterAllPluginAlarms();
    // The daily notes are the signed-out user's too; they never leave the
    // device, so they go with the rest of the plug-in data.
    SafePeriodNote::cleanAll(true);
}

// The row count picks the direction: with 3 local rows they are uploaded, with 0 the server's list
// is downloaded; the two are not merged. The notes sync at the end runs for every name, also for
// one that is not exchanged.
void PluginManager::dealWithSyncDataMessage(PluginMessage& message)
{
    if (isExchanged(message.pluginName)) {
        if (rowsOfClass(*message.pluginName) > 0)
            uploadLocalData(message, false);
        else
            downloadAndSave(message);
    }
    syncSafePeriodNote();
}

void PluginManager::dealWithSyncAllMessage(PluginMessage&)
{
    for (const char* pluginName : kExchangedClasses) {
        // A new message per class goes over the bus, so each sync runs on its own thread and one
        // slow class does not hold up the next.
        auto sync = PluginMessage::initWithEventType(PluginMessage::kSyncPluginData);
        sync->pluginName = pluginName;
        sync->token = getToken("", "");
        sync->isLogin = isLogin();
        PluginNotificationCenter::defaltCenter().postMessage(sync);
    }
}

void PluginManager::dealWithPluginUploadDataMessage(PluginMessage& message)
{
    if (isExchanged(message.pluginName))
        uploadLocalData(message, true);
}

void PluginManager::dealWithPluginDownloadDataMessage(PluginMessage& message)
{
    if (!isExchanged(message.pluginName) || !message.isLogin || !message.token)
        return;
    // Only an empty table is filled, so downloaded rows cannot double or replace local ones: with
    // 2 rows present nothing is fetched.
    if (rowsOfClass(*message.pluginName) == 0)
        downloadAndSave(message);
}

void PluginManager::dealWithUpdatePluginMessage(PluginMessage& message)
{
    if (message.pluginName == "CarInformation")
        dealWithUpdateCarLimitPlugin(message);
}

void PluginManager::dealWithUpdateCarLimitPlugin(PluginMessage&)
{
    auto rules = getTrailNumberLimitCase();
    // Storing is tried only when the fetch gave rules. No rules means loaded and stored are both
    // false; rules that could not be stored mean loaded true, stored false, and only that case
    // passes true to noteLimitCaseFetch.
    const bool stored = rules && storeLimitCases(*rules);
    PluginDataManager::defaultManager().noteLimitCaseFetch(rules && !stored);
    // Closed before the news goes out, so that whoever hears it finds no
    // fetch open. A handler called directly, not through the bus, was never
    // counted.
    for (int open = m_carLimitFetchesOpen.load(); open > 0;) {
        if (m_carLimitFetchesOpen.compare_exchange_weak(open, open - 1))
            break;
    }
    // Sent after failure as well as success, so a listener waiting for the fetch is told either
    // way. Observers run on this handler's thread.
    NSNotificationCenter::defaultCenter().postNotificationName(
        kCarLimitCaseFetchedNotification, nullptr,
        Value(ValueDictionary { { "loaded", Value(rules.has_value()) }, { kLimitCasesStoredKey, Value(stored) } }));
}

}
