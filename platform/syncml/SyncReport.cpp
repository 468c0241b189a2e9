/*
 * Collects item outcomes per source and turns them into counts and a readable summary. Each
 * source's items lie in one map of lists, keyed by target and command together, and the counts are
 * worked out from those lists on every call instead of being stored. The overall report owns the
 * source reports and finds them by name; its text is its own result followed by theirs.
 */
#include "platform/syncml/SyncReport.h"

#include <sstream>

namespace daymark {

namespace {

// Joins both parts into one map key: "Client" and "Add" give "Client/Add". Storing and looking up
// both go through here, so the keys agree.
std::string listName(const std::string& target, const std::string& command)
{
    return target + "/" + command;
}

}

void SyncSourceReport::addItem(const std::string& target, const std::string& command, ItemReport item)
{
    // The first item creates its list. The look-ups use find or count instead of operator[], so
    // asking never creates an empty one.
    m_lists[listName(target, command)].push_back(std::move(item));
}

bool SyncSourceReport::hasList(const std::string& target, const std::string& command) const
{
    return m_lists.count(listName(target, command)) != 0;
}

int SyncSourceReport::getItemReportCount(const std::string& target, const std::string& command) const
{
    auto it = m_lists.find(listName(target, command));
    return it == m_lists.end() ? 0 : static_cast<int>(it->second.size());
}

const std::vector<ItemReport>& SyncSourceReport::getItemReports(
    const std::string& target, const std::string& command) const
{
    // Shared empty list, static so that the returned reference stays valid after the call.
    static const std::vector<ItemReport> none;
    auto it = m_lists.find(listName(target, command));
    return it == m_lists.end() ? none : it->second;
}

const ItemReport* SyncSourceReport::getItemReport(
    const std::string& target, const std::string& command, int index) const
{
    auto it = m_lists.find(listName(target, command));
    // The negative check comes first, because the cast to size_t below would turn -1 into a huge
    // index. The pointer returned holds only until the list grows.
    if (it == m_lists.end() || index < 0 || index >= static_cast<int>(it->second.size()))
        return nullptr;
    return &it->second[static_cast<size_t>(index)];
}

int SyncSourceReport::getItemReportSuccessfulCount(const std::string& target, const std::string& command) const
{
    auto it = m_lists.find(listName(target, command));
    if (it == m_lists.end())
        return 0;
    int count = 0;
    for (const auto& item : it->second)
        count += isSuccessful(item.status) ? 1 : 0;
    return count;
}

int SyncSourceReport::getItemReportFailedCount(const std::string& target, const std::string& command) const
{
    // Whatever is not 200 to 299 counts as failed, including a status left at 0: statuses 200, 201
    // and 404 give 3 - 2 = 1.
    return getItemReportCount(target, command) - getItemReportSuccessfulCount(target, command);
}

void SyncSourceReport::setLastError(int code, std::string message)
{
    m_lastErrorCode = code;
    m_lastErrorMsg = std::move(message);
}

std::string SyncSourceReport::toString() const
{
    std::ostringstream text;
    text << "Source " << m_sourceName << " (mode " << m_syncMode << "): "
         << (m_lastErrorCode == 0 ? std::string("ok")
                                  : "error " + std::to_string(m_lastErrorCode) + " " + m_lastErrorMsg)
         << "\n";
    for (const char* target : { CLIENT, SERVER }) {
        text << "  " << target << ":";
        for (const char* command : { COMMAND_ADD, COMMAND_REPLACE, COMMAND_DELETE }) {
            // Successful over total: two of three additions taken prints "Add 2/3", and a command
            // without items prints "0/0".
            text << " " << command << " " << getItemReportSuccessfulCount(target, command) << "/"
                 << getItemReportCount(target, command);
        }
        text << "\n";
    }
    if (m_conflicts > 0)
        text << "  conflicts: " << m_conflicts << "\n";
    return text.str();
}

SyncSourceReport* SyncReport::getSyncSourceReport(const std::string& name)
{
    for (auto& report : m_sources) {
        if (report->getSourceName() == name)
            return report.get();
    }
    return nullptr;
}

const SyncSourceReport* SyncReport::getSyncSourceReport(const std::string& name) const
{
    // The cast only lets both overloads share one search; the non-const one changes nothing.
    return const_cast<SyncReport*>(this)->getSyncSourceReport(name);
}

SyncSourceReport& SyncReport::addSyncSourceReport(const std::string& name)
{
    // A known name returns its report as it stands, with earlier items and errors kept, so a name
    // is not added twice here.
    if (auto* existing = getSyncSourceReport(name))
        return *existing;
    m_sources.push_back(std::make_unique<SyncSourceReport>(name));
    // The reference survives later additions, since the vector holds pointers and the report
    // itself does not move.
    return *m_sources.back();
}

void SyncReport::setLastError(int code, std::string message)
{
    m_lastErrorCode = code;
    m_lastErrorMsg = std::move(message);
}

std::string SyncReport::toString() const
{
    std::ostringstream text;
    text << "Sync result: "
         << (m_lastErrorCode == 0 ? std::string("ok")
                                  : "error " + std::to_string(m_lastErrorCode) + " " + m_lastErrorMsg)
         << "\n";
    for (const auto& report : m_sources)
        text << report->toString();
    return text.str();
}

}
