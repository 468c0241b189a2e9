#pragma once

#include "Library/CalendarLib/RecordFields.h"
#include "Library/CalendarLib/ScheduleCrossExpand.h"
#include "Library/CalendarLib/ScheduleRepeatExpand.h"
#include "platform/foundation/CFGregorianDate.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/NSDate.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Value.h"
#include "social/Friend.h"
#include "social/FriendSchedules.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

class Schedule;

using FriendList = std::vector<std::shared_ptr<Friend>>;

// The client of the friend endpoints of the web server (ServerHosts::web),
// the JSON form of a friend's schedule, the downloaded schedules of one
// friend's calendar with their month expansion, and copies of a friend's
// schedule in the user's own primary calendar.
//
// Each user makes an instance of its own; only the friend list, the match
// list and the pinyin caches are class operations. Requests are
// synchronous on the caller's thread and need the stored login ("userid",
// "password"): without it nothing is sent and the operation fails. An
// instance is used from one thread at a time and locks nothing.
class FriendsManager {
public:
    static constexpr const char* kFriendListPath = "/friend/getFriendList.do";
    static constexpr const char* kMatchListPath = "/friend/getMatchList.do";
    static constexpr const char* kScheduleAllPath = "/friend/schedule-all.do";
    static constexpr const char* kScheduleGetPath = "/friend/schedule-get.do";
    static constexpr const char* kScheduleUpdatePath = "/friend/schedule-update.do";
    static constexpr const char* kScheduleDeletePath = "/friend/schedule-delete.do";
    static constexpr const char* kDeleteFriendPath = "/friend/delFriendV2.do";
    static constexpr const char* kUpdateDescriptionPath = "/friend/updDescription.do";
    static constexpr const char* kFriendsPinyinFile = "Daymarkfriends.db";
    static constexpr const char* kContactsPinyinFile = "Daymarkcontacts.db";
    // The sync source that a copy in the own calendar goes out with.
    static constexpr const char* kScheduleSyncSource = "schedule";

    FriendsManager();
    ~FriendsManager();
    FriendsManager(const FriendsManager&) = delete;
    FriendsManager& operator=(const FriendsManager&) = delete;

    // ---- Requests ----
    // A GET of the URL with the 60-second time-out, the cache ignored, the
    // User-Agent, the Basic "Authorization" of the stored login and the
    // form "content-type"; none without a stored user id and password.
    std::optional<ServerRequest> createRequestWithUrl(const std::string& url) const;

    // The friends in reply order, through the signed request; empty on any
    // failure.
    static FriendList getFriendList();
    // The server's answer is not used: always empty.
    static FriendList getMatchList();
    // Replaces the held schedules with the friend's whole calendar (the
    // month is not used). YES when a non-empty reply came, whatever its
    // "state"; NO leaves none held.
    bool downloadFriendSchedules(const Friend& person, NSDate monthDate);
    // One schedule by its server id; nil on failure or a "state" that is
    // not "ok".
    std::shared_ptr<Schedule> downloadSchedule(std::int64_t friendId, std::uint64_t scheduleId);
    // Writes the schedule into the friend's calendar; YES on "ok", and a
    // "scheduleId" of that reply becomes the schedule's serverID.
    bool uploadFriendScheduleToServer(Schedule& schedule, const Friend& person, NSDate monthDate);
    // Shares the schedule with the friends (ids joined by ","); YES on "ok".
    bool uploadShareFriendSchedule(const Schedule& schedule, const FriendList& friends);
    bool deleteFriendScheduleFromServer(const Schedule& schedule, const Friend& person);
    bool deleteFriend(const Friend& person);
    bool ModifyFriendNote(const Friend& person, const std::string& note);

    // ---- Pinyin caches: display name → pinyin, property lists in Caches ----
    static std::string getCachFileName(const std::string& fileName);
    static void saveContactsPinyinToCacheFile(const ValueDictionary& dictionary);
    // Empty when the file is missing or unreadable.
    static ValueDictionary loadContactsPinyinFromCacheFile();
    static void saveFriendsPinyinToCacheFile(const ValueDictionary& dictionary);
    static ValueDictionary loadFriendsPinyinFromCacheFile();

    // ---- The JSON form of a friend's schedule ----
    // A new schedule from the keys present (null values count as absent).
    std::shared_ptr<Schedule> parseOneSchedule(const Value& dictionary) const;
    // The calendar reply; bytes that are not a JSON object give an empty
    // record whose state is NO.
    std::shared_ptr<FriendSchedules> parseSchedulesJsonData(const Bytes& data) const;
    // Compact JSON whose values are all texts.
    std::string createJsonData(const Schedule& schedule) const;
    // The form of the one-friend upload: "friendId", "schedule".
    FormEncoding createJsonData(const Schedule& schedule, const Friend& person) const;
    // The form of the share upload: "friendIds" (joined by ","), "schedule".
    FormEncoding createJsonData(const Schedule& schedule, const FriendList& friends) const;
    // Cuts at every ","; each comma ends a piece (empty ones too), and the
    // rest after the last comma is a piece only when it is not empty. The
    // separator argument is not consulted.
    static std::vector<std::string> splitStr(std::string_view text, std::string_view splitChar);
    // Whether an edit changed nothing the friend's calendar keeps (server
    // id, uuid, colour and alarm records take no part).
    bool isSameValues(const Schedule& schedule, const Schedule& desSchedule) const;
    static bool isSameStringValue(const OptionalText& text, const OptionalText& desText);
    static bool isSameDateValue(const OptionalDate& date, const OptionalDate& desDate);

    // ---- The held calendar and copies in the own calendar ----
    static std::int32_t getDayCountOfaMonth(std::int32_t year, std::int32_t month);
    // The instances of the date's month (year and month only) in the held
    // schedules, from the 1st at 00:00 for the month's days; empty when
    // none are held. The friend is not consulted.
    std::shared_ptr<FriendSchedule> getExpandFriendSchedule(const Friend* person, const CFGregorianDate& date) const;
    // Stores the schedule in the primary calendar with its instances and
    // alarms (empty alarm texts are skipped), marks the friend in a "B"
    // share row when asked, requests a "schedule" sync. NO, with nothing
    // stored, when there is no primary calendar or the insert fails.
    bool addToSelfCalendar(Schedule& schedule, const Friend* person, bool refresh, bool saveFriend);
    // Removes the copy with that uuid with its instances and notifications,
    // and its share rows when asked; NO when there is none.
    bool delFromSelfCalendar(const std::optional<std::string>& uuid, bool refresh, bool saveFriend);

    // The schedules of the friend's calendar downloaded last; nil until a
    // download succeeds. The friend calendar screen changes it in place.
    std::shared_ptr<FriendSchedules> m_FriendSchedules;
    ScheduleRepeatExpand m_ScheduleRepeatExpand;
    ScheduleCrossExpand m_ScheduleCrossExpand;

private:
    // Sends the request and applies the reply check: YES only for a JSON
    // object whose "state" is "ok".
    static ServerReply sendChecked(const ServerRequest& request, bool& ok);
};

}
