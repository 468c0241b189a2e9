#pragma once

#include "platform/foundation/World.h"

#include <atomic>

namespace daymark {

// Whether a sync session of the schedules is open: from the moment one
// starts until one completes, and across processes, since a session broken
// off (the process killed with it) stays open until the next one completes
// (the sync reads its mark on disk at start-up). While it is, a schedule
// still "N" may already be on the server, uploaded by that session, so its
// deletion must leave a "D" row for the next sync to resolve instead of
// removing the row, which the server's copy would otherwise replace.
class ScheduleSyncMark {
public:
    static ScheduleSyncMark& shared() { return World::current().service<ScheduleSyncMark>(); }

    bool sessionOpen() const { return m_open.load(std::memory_order_acquire); }
    void setSessionOpen(bool open) { m_open.store(open, std::memory_order_release); }

private:
    std::atomic<bool> m_open { false };
};

}
