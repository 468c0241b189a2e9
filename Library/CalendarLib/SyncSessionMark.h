#pragma once

#include "platform/foundation/World.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace daymark {

// The kinds of stored data that the sync exchanges, each through its own
// source ("calendarDaymark", "Daymark", "noteDaymark", "birth").
enum class SyncedKind { Calendars, Schedules, Notes, Birthdays };

// Whether a sync session of a kind's source is open: from the moment one
// starts until one completes, and across processes, since a session broken
// off (the process killed with it) stays open until the next one completes
// (the sync reads its marks on disk at start-up). While it is, a row still
// "N" may already be on the server, uploaded by that session, so its
// deletion must leave a "D" row for the next sync to resolve instead of
// removing the row, which the server's copy would otherwise replace. Each
// kind follows its own source's session only.
class SyncSessionMark {
public:
    static SyncSessionMark& shared() { return World::current().service<SyncSessionMark>(); }

    bool sessionOpen(SyncedKind kind) const { return m_open[index(kind)].load(std::memory_order_acquire); }
    void setSessionOpen(SyncedKind kind, bool open) { m_open[index(kind)].store(open, std::memory_order_release); }

    // Whether a row in the sync state `syncState` can go without a trace:
    // only one still "N" while no session of its kind is open was never
    // sent.
    bool neverSent(SyncedKind kind, const std::optional<std::string>& syncState) const
    {
        return syncState && *syncState == "N" && !sessionOpen(kind);
    }

private:
    static constexpr std::size_t index(SyncedKind kind) { return static_cast<std::size_t>(kind); }
    std::array<std::atomic<bool>, 4> m_open {};
};

}
