/*
 * Talks to the friend endpoints of the web server and keeps the name-to-pinyin caches on disk.
 * Most requests take the same path: createRequestWithUrl adds the stored login, the method fills
 * in a query or a form body, and sendChecked turns the reply into a yes or no. The two list
 * requests go through FeedManager instead, and the two schedule downloads judge their replies
 * themselves. A calendar download leaves its result in m_FriendSchedules, the state that later
 * work on that friend's calendar starts from.
 */
#include "social/FriendsManager.h"

#include "Library/CalendarLib/DateHelpers.h"
#include "Library/CalendarLib/Schedule.h"
#include "feeds/FeedManager.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/ServerHosts.h"

namespace daymark {

namespace {

std::string webURL(const std::string& pathAndQuery)
{
    return ServerHosts::shared().url(ServerHosts::web, pathAndQuery);
}

// Further parameters can be appended with "&", since the "?" is already in place. Path
// "/friend/schedule-get.do" with friend 12 gives "/friend/schedule-get.do?friendId=12".
std::string friendQuery(const char* path, std::int64_t friendId)
{
    return std::string(path) + "?friendId=" + std::to_string(friendId);
}

std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Builds one friend from an entry of the friend list reply. The two times arrive as milliseconds
// and are converted to dates here.
std::shared_ptr<Friend> friendFromObject(const Value& object)
{
    auto person = std::make_shared<Friend>();
    person->channel = object["channel"].intValue();
    person->created = dateFromMilliSecond(object["created"].longLongValue());
    person->followingId = object["following_id"].longLongValue();
    person->groupId = object["group_id"].intValue();
    person->img = object["img"].stringValue();
    person->modified = dateFromMilliSecond(object["modified"].longLongValue());
    person->showName = object["show_name"].stringValue();
    person->userId = object["user_id"].intValue();
    // A missing or null description leaves the field as a new Friend has it, so that case stays
    // distinct from a text sent by the server.
    if (object.contains("description") && !object["description"].isNil())
        person->description = object["description"].stringValue();
    return person;
}

ValueDictionary loadDictionary(const char* fileName)
{
    const std::string path = FriendsManager::getCachFileName(fileName);
    removeStaleTemporaries(path);
    // A missing or unreadable file gives an empty dictionary, so callers can't tell it from a
    // saved cache without entries.
    return dictionaryWithContentsOfFile(path).value_or(ValueDictionary {});
}

void saveDictionary(const ValueDictionary& dictionary, const char* fileName)
{
    // Replaced whole: a kill or a full disk leaves the old cache, never an
    // empty one; the pickers rebuild what is missing.
    writePropertyList(Value(dictionary), FriendsManager::getCachFileName(fileName), true);
}

}

FriendsManager::FriendsManager() = default;
FriendsManager::~FriendsManager() = default;

std::optional<ServerRequest> FriendsManager::createRequestWithUrl(const std::string& url) const
{
    auto& defaults = NSUserDefaults::standardUserDefaults();
    auto userId = defaults.stringForKey("userid");
    auto password = defaults.stringForKey("password");
    // An empty user id counts as no login. For the password only absence counts: a stored empty
    // one still goes into the authorization.
    if (!userId || userId->empty() || !password)
        return std::nullopt;
    ServerRequest request(url);
    request.setTimeoutInterval(60);
    request.setUserAgent(ServerRequest::standardUserAgent());
    request.setAuthorization(ServerRequest::basicAuthorization(*userId, *password));
    // Set on each request, the GETs included. The uploads later add the form body and switch the
    // method to POST on this same object.
    request.setHeader("content-type", FormEncoding::contentType);
    return request;
}

ServerReply FriendsManager::sendChecked(const ServerRequest& request, bool& ok)
{
    ServerReply reply = request.send();
    // An empty body fails at once, without asking isOk. The reply is returned in both cases, so a
    // caller can read further keys such as "scheduleId" from it.
    ok = !reply.body.empty() && reply.isOk();
    return reply;
}

FriendList FriendsManager::getFriendList()
{
    FriendList friends;
    auto body = FeedManager::sendRequest(webURL(kFriendListPath));
    // No reply, an empty body, broken JSON and JSON that is not an array all end in the same empty
    // list. The caller can't tell a failure from a user without friends.
    if (!body || body->empty())
        return friends;
    auto json = Value::fromJson(textOf(*body));
    if (!json || !json->array())
        return friends;
    for (const auto& object : *json->array()) {
        // Entries that are not objects are dropped, so the list can be shorter than the array; the
        // others keep their order.
        if (object.isDictionary())
            friends.push_back(friendFromObject(object));
    }
    return friends;
}

FriendList FriendsManager::getMatchList()
{
    // Asked as the server expects; nothing reads its answer.
    FeedManager::sendRequest(webURL(kMatchListPath));
    return {};
}

bool FriendsManager::downloadFriendSchedules(const Friend& person, NSDate)
{
    // Dropped before anything can fail, so that each early return leaves no calendar held, and
    // never the one of the friend asked for before.
    m_FriendSchedules.reset();
    auto request = createRequestWithUrl(webURL(friendQuery(kScheduleAllPath, person.followingId)));
    if (!request)
        return false;
    ServerReply reply = request->send();
    if (reply.body.empty())
        return false;
    m_FriendSchedules = parseSchedulesJsonData(reply.body);
    // The parser sees only the reply's bytes, so the friend's id has to be filled in here. A body
    // that does not parse still gives a record, with its state false, which makes this access
    // valid.
    m_FriendSchedules->fid = static_cast<std::uint64_t>(person.followingId);
    return true;
}

std::shared_ptr<Schedule> FriendsManager::downloadSchedule(std::int64_t friendId, std::uint64_t scheduleId)
{
    auto request = createRequestWithUrl(
        webURL(friendQuery(kScheduleGetPath, friendId) + "&scheduleId=" + std::to_string(scheduleId)));
    if (!request)
        return nullptr;
    ServerReply reply = request->send();
    if (reply.body.empty() || !reply.json.isDictionary())
        return nullptr;
    // A reply without a "state" passes here, unlike in sendChecked. Only a state that is present
    // and differs from "ok" is a refusal.
    if (reply.json.contains("state") && reply.json["state"].stringValue() != "ok")
        return nullptr;
    return parseOneSchedule(reply.json);
}

bool FriendsManager::uploadFriendScheduleToServer(Schedule& schedule, const Friend& person, NSDate)
{
    auto request = createRequestWithUrl(webURL(kScheduleUpdatePath));
    if (!request)
        return false;
    // The form is built from the schedule before sending, so it carries the serverID held at that
    // moment; a new one from the reply is stored only afterwards.
    request->setFormBody(createJsonData(schedule, person), false).setHTTPMethod("POST");
    bool ok = false;
    ServerReply reply = sendChecked(*request, ok);
    // Without a usable "scheduleId" the schedule keeps its old serverID, and the upload still
    // counts as done. Later downloads and deletes address the schedule by this id.
    if (ok && reply.json.contains("scheduleId") && !reply.json["scheduleId"].isNil())
        schedule.serverID = static_cast<std::uint64_t>(reply.json["scheduleId"].longLongValue());
    return ok;
}

bool FriendsManager::uploadShareFriendSchedule(const Schedule& schedule, const FriendList& friends)
{
    auto request = createRequestWithUrl(webURL(kScheduleUpdatePath));
    if (!request)
        return false;
    // The friend list selects the overload that writes "friendIds" for all friends into one
    // request. No id is taken from the reply, which is why the schedule can be const.
    request->setFormBody(createJsonData(schedule, friends), false).setHTTPMethod("POST");
    bool ok = false;
    sendChecked(*request, ok);
    return ok;
}

bool FriendsManager::deleteFriendScheduleFromServer(const Schedule& schedule, const Friend& person)
{
    // The server is addressed by the schedule's serverID, not by its local ID. Friend 12 and
    // serverID 34 give "?friendId=12&scheduleId=34". The schedule in memory and m_FriendSchedules
    // stay as they are; the caller has to update them.
    auto request = createRequestWithUrl(
        webURL(friendQuery(kScheduleDeletePath, person.followingId) + "&scheduleId=" + std::to_string(schedule.serverID)));
    if (!request)
        return false;
    bool ok = false;
    sendChecked(*request, ok);
    return ok;
}

bool FriendsManager::deleteFriend(const Friend& person)
{
    auto request = createRequestWithUrl(webURL(friendQuery(kDeleteFriendPath, person.followingId)));
    if (!request)
        return false;
    bool ok = false;
    sendChecked(*request, ok);
    return ok;
}

bool FriendsManager::ModifyFriendNote(const Friend& person, const std::string& note)
{
    auto request = createRequestWithUrl(webURL(kUpdateDescriptionPath));
    if (!request)
        return false;
    // The note is free text, so it travels as a form field and not as part of the URL. The Friend
    // passed in is not changed; its description stays the old one until the caller sets it.
    FormEncoding form { { "friendId", std::to_string(person.followingId) }, { "description", note } };
    request->setFormBody(form, false).setHTTPMethod("POST");
    bool ok = false;
    sendChecked(*request, ok);
    return ok;
}

std::string FriendsManager::getCachFileName(const std::string& fileName)
{
    return stringByAppendingPathComponent(
        NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front(), fileName);
}

void FriendsManager::saveContactsPinyinToCacheFile(const ValueDictionary& dictionary)
{
    saveDictionary(dictionary, kContactsPinyinFile);
}

ValueDictionary FriendsManager::loadContactsPinyinFromCacheFile()
{
    return loadDictionary(kContactsPinyinFile);
}

void FriendsManager::saveFriendsPinyinToCacheFile(const ValueDictionary& dictionary)
{
    saveDictionary(dictionary, kFriendsPinyinFile);
}

ValueDictionary FriendsManager::loadFriendsPinyinFromCacheFile()
{
    return loadDictionary(kFriendsPinyinFile);
}

}
