#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace daymark {

class World;

// The analytics kit: events of use with an optional label, and the version
// check at launch. Nothing leaves the machine: each record is one JSON line
// appended to "Library/Logs/analytics.log" in the home. Tests install a
// RecordingAnalytics in the world.
class Analytics {
public:
    static constexpr const char* logPath = "Library/Logs/analytics.log";

    explicit Analytics(World& world);
    virtual ~Analytics() = default;

    // The current world's kit.
    static Analytics& shared();

    virtual void event(const std::string& eventId, const std::string& label);
    void event(const std::string& eventId) { event(eventId, {}); }
    // Records the running version; true when it differs from the version
    // of the previous check (the program was updated in between).
    virtual bool checkUpdate();

protected:
    Analytics() = default;

private:
    bool append(const std::string& line);
    std::string lastCheckedVersion() const;
    World* m_world { nullptr };
    std::mutex m_mutex;
};

class RecordingAnalytics final : public Analytics {
public:
    struct Event {
        std::string eventId;
        std::string label;
        bool operator==(const Event&) const = default;
    };
    void event(const std::string& eventId, const std::string& label) override;
    bool checkUpdate() override;
    std::vector<Event> events() const;
    int updateChecks() const;

private:
    mutable std::mutex m_recordMutex;
    std::vector<Event> m_events;
    int m_updateChecks { 0 };
};

}
