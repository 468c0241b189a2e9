#pragma once

#include "Library/CalendarLib/DatabaseManager.h"
#include "Library/CalendarLib/ScheduleChildRecords.h"

#include <cstdint>
#include <memory>
#include <string>

namespace daymark {

// The user table of the main database: account names and their ids at the
// server. Statements run on the caller's thread over the manager's own
// direct connection, beside the main queue; SQLite's locking keeps the two
// apart. Without a connection the writes fail and the look-ups answer
// nothing.
class UserManager {
public:
    // Connects its own manager to the main database.
    UserManager();
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    // On success the record takes the new row's id.
    bool createUser(User& user);
    // The row conversion fills id and name only; the server id is read
    // with getUserServerId.
    std::shared_ptr<User> findUser(std::uint64_t userId);
    std::shared_ptr<User> findUserByUserName(const std::string& username);
    bool updateUser(const User& user);
    bool removeUser(std::uint64_t userId);
    // The server id of the first row with that name; 0 when none.
    std::uint64_t getUserServerId(const std::string& username);

    DatabaseManager dbManager;
};

}
