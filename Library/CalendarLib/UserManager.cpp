#include "Library/CalendarLib/UserManager.h"

#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

using namespace store;

UserManager::UserManager()
{
    dbManager.connectToDBCalDaymark();
}

SqliteDatabase* UserManager::openConnection() const
{
    const auto& db = dbManager.connection();
    return db && db->isOpen() ? db.get() : nullptr;
}

bool UserManager::createUser(User& user)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return false;
    if (!db->executeUpdate(
            "INSERT INTO user (username,user_id) VALUES(?,?)", { textArg(user.username), idArg(user.userIdAtServer) }))
        return false;
    user.ID = static_cast<std::uint64_t>(db->lastInsertRowId());
    return true;
}

std::shared_ptr<User> UserManager::findUser(std::uint64_t userId)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return nullptr;
    return firstRow(*db, "SELECT * FROM user WHERE id=?", { idArg(userId) }, &SimpleODBCConverter::createUser);
}

std::shared_ptr<User> UserManager::findUserByUserName(const std::string& username)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return nullptr;
    return firstRow(*db, "SELECT * FROM user WHERE username=?", { Value(username) }, &SimpleODBCConverter::createUser);
}

bool UserManager::updateUser(const User& user)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return false;
    return db->executeUpdate("UPDATE user SET username=?, user_id=? WHERE id=?",
        { textArg(user.username), idArg(user.userIdAtServer), idArg(user.ID) });
}

bool UserManager::removeUser(std::uint64_t userId)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return false;
    return db->executeUpdate("DELETE FROM user WHERE id=?", { idArg(userId) });
}

std::uint64_t UserManager::getUserServerId(const std::string& username)
{
    SqliteDatabase* db = openConnection();
    if (!db)
        return 0;
    return firstId(*db, "SELECT user_id FROM user WHERE username=?", "user_id", { Value(username) });
}

}
