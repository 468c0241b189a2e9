/*
 * Reads and writes the rows of the user table over one connection, which the constructor opens.
 * Each method passes inConnection its statement together with the value that stands for failure or
 * nothing found. The row's own id is the key for finding, updating and removing, while the
 * server's id is a plain column.
 */
#include "Library/CalendarLib/UserManager.h"

#include "Library/CalendarLib/CalendarManagerStatements.h"
#include "Library/CalendarLib/SimpleODBCConverter.h"

namespace daymark {

using namespace store;

UserManager::UserManager()
{
    dbManager.connectToDBCalDaymark();
}

// Every use of the shared connection holds its lock (inConnection): the
// connection is shared with the other managers of the file, and an insert
// and its last row id must not interleave with another thread's statements.
bool UserManager::createUser(User& user)
{
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        if (!db.executeUpdate("INSERT INTO user (username,user_id) VALUES(?,?)",
                { textArg(user.username), idArg(user.userIdAtServer) }))
            return false;
        // Read in the same lambda as the insert, so under the same lock. A failed insert has
        // already returned and leaves the record's id as it was.
        user.ID = static_cast<std::uint64_t>(db.lastInsertRowId());
        return true;
    });
}

std::shared_ptr<User> UserManager::findUser(std::uint64_t userId)
{
    return dbManager.inConnection(std::shared_ptr<User>(), [&](SqliteDatabase& db) {
        return firstRow(db, "SELECT * FROM user WHERE id=?", { idArg(userId) }, &SimpleODBCConverter::createUser);
    });
}

std::shared_ptr<User> UserManager::findUserByUserName(const std::string& username)
{
    return dbManager.inConnection(std::shared_ptr<User>(), [&](SqliteDatabase& db) {
        return firstRow(
            db, "SELECT * FROM user WHERE username=?", { Value(username) }, &SimpleODBCConverter::createUser);
    });
}

bool UserManager::updateUser(const User& user)
{
    return dbManager.inConnection(false, [&](SqliteDatabase& db) {
        // Both columns are overwritten from the record. One that came from a look-up carries no
        // server id, so the caller fills it in first.
        return db.executeUpdate("UPDATE user SET username=?, user_id=? WHERE id=?",
            { textArg(user.username), idArg(user.userIdAtServer), idArg(user.ID) });
    });
}

bool UserManager::removeUser(std::uint64_t userId)
{
    return dbManager.inConnection(
        false, [&](SqliteDatabase& db) { return db.executeUpdate("DELETE FROM user WHERE id=?", { idArg(userId) }); });
}

std::uint64_t UserManager::getUserServerId(const std::string& username)
{
    return dbManager.inConnection(std::uint64_t { 0 }, [&](SqliteDatabase& db) {
        // The answer 0 covers a missing connection and a missing row alike.
        return firstId(db, "SELECT user_id FROM user WHERE username=?", "user_id", { Value(username) });
    });
}

}
