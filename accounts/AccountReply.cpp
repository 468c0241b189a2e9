/*
 * Turns the parsed replies of the account service into lists of user-defaults writes, so that a
 * reply is read in full before anything is stored. The parse functions take their keys through the
 * typed readers textOf, idOf and scalarOf, which give none for a null and throw AccountReplyError
 * for a wrong type; a throw thus leaves the defaults as they were. One static table describes the
 * bound services and serves both the replies and boundServiceKeys. The caller applies the finished
 * DefaultsWrites as a separate step, and a none in it removes its key.
 */
#include "accounts/AccountReply.h"

#include "Library/CalendarLib/StringHelpers.h"
#include "platform/foundation/NSUserDefaults.h"
#include "platform/foundation/Text.h"

#include <array>
#include <set>
#include <string_view>

namespace daymark {

namespace {

// One field of a bound service: the user-defaults key and the reply key.
struct ServiceField {
    const char* key;
    const char* replyKey;
};

// A bound service as the check and log-in replies carry it; the first field
// holds the id, whose presence tells whether the service is bound.
struct ServiceTable {
    std::vector<ServiceField> fields;
    const char* stateKey;
    // The check also wants the id not empty; the log-in wants it there.
    bool notEmptyInCheck;
    bool notEmptyInLogIn;
};

const std::array<ServiceTable, kBoundServiceCount>& serviceTables()
{
    // The rows must stay in the order of the BoundService enum, because boundServiceKeys picks a
    // row by that number.
    static const std::array<ServiceTable, kBoundServiceCount> tables { {
        { { { "weibo_id", "weibo" }, { "weibo_nickname", "weiboScreenName" }, { "weibo_token", "weiboToken" },
              { "weibo_token_secret", "weiboTokenSecret" } },
            "weibo_state", true, false },
        { { { "baidu_id", "baidu" }, { "baidu_nickname", "baiduName" }, { "baidu_bind", "baiduBind" } },
            "baidu_state", false, false },
        { { { "qihu360_id", "qh360" }, { "qihu360_nickname", "qh360Name" }, { "qihu360_bind", "qh360Bind" } },
            "qihu360_state", false, false },
        { { { "qq_id", "qqweibo" }, { "qq_nickname", "qqweiboName" }, { "qq_bind", "qqweiboBind" } }, "qq_state",
            true, true },
    } };
    return tables;
}

// The typed readers go through here, so a reply that is not an object throws at the first key
// read, before any write is recorded. The returned reference must not outlive the reply.
const Value& field(const Value& reply, const char* key)
{
    if (!reply.isDictionary())
        throw AccountReplyError("the reply is not an object");
    return reply[key];
}

// A text, or none for a missing or null value.
std::optional<std::string> textOf(const Value& reply, const char* key)
{
    const Value& value = field(reply, key);
    if (value.isNil())
        return std::nullopt;
    // Stricter than idOf: a "uuid" sent as the number 5 throws, while a "userid" of 5 is kept as
    // "5".
    if (const std::string* text = value.text())
        return *text;
    throw AccountReplyError(formatString("\"%@\" is not a text", key));
}

// Ids and binding values: the server may send them as numbers, which are
// kept as their decimal text.
std::optional<std::string> idOf(const Value& reply, const char* key)
{
    const Value& value = field(reply, key);
    if (value.isNil())
        return std::nullopt;
    if (value.isText() || value.kind() == Value::Kind::Integer)
        return value.stringValue();
    throw AccountReplyError(formatString("\"%@\" is neither a text nor an integer", key));
}

// Stored as the server sends it, as long as it is a plain value.
std::optional<Value> scalarOf(const Value& reply, const char* key)
{
    const Value& value = field(reply, key);
    if (value.isNil())
        return std::nullopt;
    // Unlike idOf, this keeps the type that was sent, so a number is stored as a number and not as
    // its text.
    if (value.isText() || value.isNumber())
        return value;
    throw AccountReplyError(formatString("\"%@\" is not a plain value", key));
}

// None stays none, which DefaultsWrites takes as the removal of the key.
std::optional<Value> asValue(const std::optional<std::string>& text)
{
    return text ? std::optional<Value>(Value(*text)) : std::nullopt;
}

// Shared by the three parse functions. A key that the reply leaves out is recorded as none, so
// applying the writes removes the old value instead of keeping it.
void readCalendar(const Value& reply, DefaultsWrites& writes)
{
    writes.set("uuid", asValue(textOf(reply, "uuid")));
    writes.set("userid", asValue(idOf(reply, "userid")));
    writes.set("calendarID", scalarOf(reply, "calendarID"));
    writes.set("calendarName", asValue(textOf(reply, "calendarName")));
}

// Records a write for each key of each service, bound or not, so that a service unbound on the
// server loses its stored id, name and tokens.
void readServices(const Value& reply, bool isCheck, DefaultsWrites& writes)
{
    for (const ServiceTable& table : serviceTables()) {
        const auto id = idOf(reply, table.fields.front().replyKey);
        const bool notEmpty = isCheck ? table.notEmptyInCheck : table.notEmptyInLogIn;
        // With an id of "", Weibo counts as unbound in a check but as bound in a log-in, Baidu and
        // Qihu 360 count as bound in both, and QQ as unbound in both.
        const bool bound = id && (!notEmpty || !id->empty());
        // The loop variable has to be a reference: its address is compared with that of the front
        // field to pick out the id already read. Of the other keys, those ending in "_bind" may
        // hold integers and the rest must be texts. For an unbound service they are not read, so a
        // wrong type there does not throw.
        for (const ServiceField& f : table.fields) {
            if (!bound)
                writes.set(f.key, std::nullopt);
            else if (&f == &table.fields.front())
                writes.set(f.key, asValue(id));
            else if (std::string_view(f.key).ends_with("_bind"))
                writes.set(f.key, asValue(idOf(reply, f.replyKey)));
            else
                writes.set(f.key, asValue(textOf(reply, f.replyKey)));
        }
        // Applying this also replaces an earlier state, for example a "te" in weibo_state, which
        // inviteWeiboFriends takes as an invalid token.
        writes.set(table.stateKey, bound ? std::optional<Value>(Value("ok")) : std::nullopt);
    }
    const auto google = textOf(reply, "google");
    // Google keeps both its keys when unbound, with "" and "nousergoogle", whereas the services of
    // the table have theirs removed.
    const bool googleBound = google && !google->empty();
    writes.set("google", Value(googleBound ? *google : std::string()));
    writes.set("google_state", Value(googleBound ? "ok" : "nousergoogle"));
}

bool isSecretKey(const std::string& key)
{
    // These are names of reply keys, not of user-defaults keys such as "weibo_token". A new secret
    // in a reply has to be added here, or loggableReply prints it.
    static const std::set<std::string> secrets { "password", "currentPassword", "weiboToken", "weiboTokenSecret" };
    return secrets.count(key) > 0;
}

// Copies the value recursively and masks by key at any depth of dictionaries and arrays. A secret
// that is null stays null, so the log still shows whether one was sent.
Value masked(const Value& value)
{
    if (const ValueDictionary* dictionary = value.dictionary()) {
        ValueDictionary copy;
        for (const auto& [key, item] : *dictionary)
            copy.emplace(key, isSecretKey(key) && !item.isNil() ? Value("******") : masked(item));
        return Value(std::move(copy));
    }
    if (const ValueArray* array = value.array()) {
        ValueArray copy;
        for (const Value& item : *array)
            copy.push_back(masked(item));
        return Value(std::move(copy));
    }
    return value;
}

}

// Runs in the order of recording, so a key recorded twice ends with its later value.
void DefaultsWrites::apply(NSUserDefaults& defaults) const
{
    for (const auto& [key, value] : m_writes) {
        if (value)
            defaults.setObject(*value, key);
        else
            defaults.removeObjectForKey(key);
    }
}

std::vector<const char*> boundServiceKeys(std::size_t service)
{
    std::vector<const char*> keys;
    // at() throws std::out_of_range for a number from kBoundServiceCount on. For kBaiduService the
    // result is baidu_id, baidu_nickname, baidu_bind, baidu_state.
    const ServiceTable& table = serviceTables().at(service);
    for (const ServiceField& f : table.fields)
        keys.push_back(f.key);
    keys.push_back(table.stateKey);
    return keys;
}

RegistrationReply RegistrationReply::parse(const Value& reply)
{
    RegistrationReply result;
    const auto name = textOf(reply, "username");
    const auto userId = idOf(reply, "userid");
    const auto password = textOf(reply, "password");
    // Without these the account could never be used again.
    if (!name || name->empty() || !userId || userId->empty() || !password)
        throw AccountReplyError("the reply lacks the name, the user id or the password");
    result.userId = *userId;
    result.uuid = textOf(reply, "uuid");
    result.calendarName = textOf(reply, "calendarName");
    result.writes.set("username", Value(*name));
    // Records the user id, uuid and calendar name a second time, as writes; the fields above only
    // hand them to the caller.
    readCalendar(reply, result.writes);
    result.writes.set("created", scalarOf(reply, "created"));
    // The server sends the plain password it made; only its digest is kept.
    result.writes.set("password", Value(MD5(*password)));
    return result;
}

// A missing or empty name or password records no write, so the stored one stays, while a missing
// calendar key is removed by readCalendar.
CheckReply CheckReply::parse(const Value& reply)
{
    CheckReply result;
    const auto name = textOf(reply, "currentUserName");
    if (name && !name->empty()) {
        result.account.set("username", Value(*name));
        // Goes together with the name: shouldStartLoadRequest of the calendar manager takes a
        // Weibo result only with a name stored and account_init not set.
        result.account.set("account_init", Value(false));
    }
    const auto password = textOf(reply, "currentPassword");
    // Stored as it comes, whereas RegistrationReply puts its password through MD5 first.
    if (password && !password->empty())
        result.account.set("password", Value(*password));
    readCalendar(reply, result.account);
    readServices(reply, true, result.services);
    return result;
}

LogInReply LogInReply::parse(const Value& reply)
{
    LogInReply result;
    readCalendar(reply, result.writes);
    result.writes.set("color", asValue(textOf(reply, "color")));
    readServices(reply, false, result.writes);
    return result;
}

std::string loggableReply(const Value& reply) { return masked(reply).toJson(); }

}
