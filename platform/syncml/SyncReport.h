#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace daymark {

// One item's outcome: its key and the SyncML status it got.
struct ItemReport {
    std::string key;
    int status { 0 };
    std::string statusMessage;
};

// What happened to one source during a sync: the items applied on the
// device ("Client") and the items the server took ("Server"), by command
// ("Add", "Replace", "Delete"), and the source's own result.
class SyncSourceReport {
public:
    static constexpr const char* CLIENT = "Client";
    static constexpr const char* SERVER = "Server";
    static constexpr const char* COMMAND_ADD = "Add";
    static constexpr const char* COMMAND_REPLACE = "Replace";
    static constexpr const char* COMMAND_DELETE = "Delete";

    explicit SyncSourceReport(std::string sourceName = {})
        : m_sourceName(std::move(sourceName))
    {
    }

    const std::string& getSourceName() const { return m_sourceName; }
    void setSourceName(std::string name) { m_sourceName = std::move(name); }

    void addItem(const std::string& target, const std::string& command, ItemReport item);
    bool hasList(const std::string& target, const std::string& command) const;
    int getItemReportCount(const std::string& target, const std::string& command) const;
    // The whole list, in the order the items were added; empty when none.
    const std::vector<ItemReport>& getItemReports(const std::string& target, const std::string& command) const;
    // nullptr past the end.
    const ItemReport* getItemReport(const std::string& target, const std::string& command, int index) const;
    // Statuses 200 to 299 count as successful.
    int getItemReportSuccessfulCount(const std::string& target, const std::string& command) const;
    int getItemReportFailedCount(const std::string& target, const std::string& command) const;

    // 0, or the code that ended the source's sync.
    int getLastErrorCode() const { return m_lastErrorCode; }
    const std::string& getLastErrorMsg() const { return m_lastErrorMsg; }
    void setLastError(int code, std::string message);
    bool checkState() const { return m_lastErrorCode == 0; }

    // The sync mode the source ran in.
    int getSyncMode() const { return m_syncMode; }
    void setSyncMode(int mode) { m_syncMode = mode; }

    // Conflicts met in the sync: a record changed on both sides, settled by
    // keeping both versions or by taking the server's answer.
    int getConflictCount() const { return m_conflicts; }
    void addConflict() { ++m_conflicts; }

    std::string toString() const;

    static bool isSuccessful(int status) { return status >= 200 && status < 300; }

private:
    std::string m_sourceName;
    std::map<std::string, std::vector<ItemReport>> m_lists;
    int m_lastErrorCode { 0 };
    std::string m_lastErrorMsg;
    int m_syncMode { 0 };
    int m_conflicts { 0 };
};

// The outcome of one SyncClient::sync: the overall result and one report
// per source, found by name.
class SyncReport {
public:
    SyncSourceReport* getSyncSourceReport(const std::string& name);
    const SyncSourceReport* getSyncSourceReport(const std::string& name) const;
    SyncSourceReport& addSyncSourceReport(const std::string& name);
    std::size_t getSyncSourceReportCount() const { return m_sources.size(); }

    int getLastErrorCode() const { return m_lastErrorCode; }
    const std::string& getLastErrorMsg() const { return m_lastErrorMsg; }
    void setLastError(int code, std::string message);

    std::string toString() const;

private:
    std::vector<std::unique_ptr<SyncSourceReport>> m_sources;
    int m_lastErrorCode { 0 };
    std::string m_lastErrorMsg;
};

}
