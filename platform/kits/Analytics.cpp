/*
 * Appends usage events and version checks as JSON lines to a log in the home, and reads that same
 * log back to learn which version ran before. The log is the only store of the last version, so
 * removing it makes the next check look like a first one. One mutex covers both kinds of write,
 * and the recording variant keeps its events in memory under a mutex of its own.
 */
#include "platform/kits/Analytics.h"

#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSData.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Value.h"
#include "platform/foundation/World.h"

#include <cstdio>

namespace daymark {

Analytics::Analytics(World& world)
    : m_world(&world)
{
}

Analytics& Analytics::shared()
{
    return World::current().service<Analytics>();
}

// Takes no lock itself: event and checkUpdate call it with m_mutex held.
bool Analytics::append(const std::string& line)
{
    std::string path = stringByAppendingPathComponent(m_world->home(), logPath);
    NSFileManager().createDirectoryAtPath(stringByDeletingLastPathComponent(path), true);
    std::FILE* file = fopenPrivate(path, "ab");
    if (!file)
        return false;
    bool written = std::fputs(line.c_str(), file) >= 0 && std::fputc('\n', file) != EOF;
    // Closing comes first in the condition so that the file is closed even after a failed write;
    // buffered text may also fail only at this point.
    return std::fclose(file) == 0 && written;
}

void Analytics::event(const std::string& eventId, const std::string& label)
{
    Value record;
    record.set("time", Value(m_world->clock().now()));
    record.set("event", Value(eventId));
    if (!label.empty())
        record.set("label", Value(label));
    std::lock_guard lock(m_mutex);
    append(record.toJson());
}

// Walks the whole log and lets the last checkUpdate record win. Lines that do not parse, such as
// the empty piece after the final line feed, are passed over.
std::string Analytics::lastCheckedVersion() const
{
    auto text = stringWithContentsOfOwnFile(stringByAppendingPathComponent(m_world->home(), logPath));
    if (!text)
        return {};
    std::string version;
    for (const auto& line : componentsSeparatedByString(*text, "\n")) {
        auto record = Value::fromJson(line);
        if (record && (*record)["event"].stringValue() == "checkUpdate")
            version = (*record)["version"].stringValue();
    }
    return version;
}

bool Analytics::checkUpdate()
{
    std::string version = NSBundle(*m_world).objectForInfoDictionaryKey("CFBundleVersion").stringValue();
    if (version.empty())
        version = DAYMARK_VERSION;
    std::lock_guard lock(m_mutex);
    // Must be read before the new record is appended, or the check would find its own version and
    // never report a change.
    std::string previous = lastCheckedVersion();
    Value record;
    record.set("time", Value(m_world->clock().now()));
    record.set("event", Value("checkUpdate"));
    record.set("version", Value(version));
    append(record.toJson());
    // With no earlier check the answer is false, so a first launch is not taken for an update;
    // "1.1" followed by "1.2" gives true.
    return !previous.empty() && previous != version;
}

void RecordingAnalytics::event(const std::string& eventId, const std::string& label)
{
    std::lock_guard lock(m_recordMutex);
    m_events.push_back({ eventId, label });
}

// Only counts the call and reports no update, leaving the log untouched.
bool RecordingAnalytics::checkUpdate()
{
    std::lock_guard lock(m_recordMutex);
    ++m_updateChecks;
    return false;
}

std::vector<RecordingAnalytics::Event> RecordingAnalytics::events() const
{
    std::lock_guard lock(m_recordMutex);
    return m_events;
}

int RecordingAnalytics::updateChecks() const
{
    std::lock_guard lock(m_recordMutex);
    return m_updateChecks;
}

}
