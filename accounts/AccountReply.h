#pragma once

#include "platform/foundation/Value.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace daymark {

class NSUserDefaults;

// A reply of the account service that cannot be used as it stands: not an
// object, or a value of the wrong type under a key that is read.
class AccountReplyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a reply makes of the login state, read in full before anything is
// stored: each key gets its value, or is removed (none).
class DefaultsWrites {
public:
    void set(const char* key, std::optional<Value> value) { m_writes.emplace_back(key, std::move(value)); }
    void apply(NSUserDefaults& defaults) const;

private:
    std::vector<std::pair<const char*, std::optional<Value>>> m_writes;
};

// The services that a check or log-in reply reports as bound, in the order
// of boundServiceKeys.
enum BoundService : std::size_t { kWeiboService = 0, kBaiduService, kQihu360Service, kQQService, kBoundServiceCount };
// The user-defaults keys of one bound service: its fields and its state.
std::vector<const char*> boundServiceKeys(std::size_t service);

// The anonymous account that the server made. Throws AccountReplyError.
struct RegistrationReply {
    DefaultsWrites writes;
    std::string userId;
    std::optional<std::string> uuid;
    std::optional<std::string> calendarName;

    static RegistrationReply parse(const Value& reply);
};

// A check answered "ok". Throws AccountReplyError.
struct CheckReply {
    // Name, password, calendar: stored before the sync is told the login.
    DefaultsWrites account;
    // The bound services and Google.
    DefaultsWrites services;

    static CheckReply parse(const Value& reply);
};

// A log-in answered "ok": everything but the name and digest the caller
// gave. Throws AccountReplyError.
struct LogInReply {
    DefaultsWrites writes;

    static LogInReply parse(const Value& reply);
};

// The reply as JSON for the log, with its passwords and tokens masked.
std::string loggableReply(const Value& reply);

}
