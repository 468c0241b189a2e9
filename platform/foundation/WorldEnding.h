#pragma once

#include <atomic>
#include <memory>

namespace daymark {

// Set as the current world's shutdown begins, before its hooks run: work
// that waits on the outside (a request to a server that does not answer)
// gives up then, so that no end of the program waits on the network. Kept
// by such work beyond the world's life; null when no world is installed.
std::shared_ptr<const std::atomic<bool>> currentWorldEndingFlag();

// Whether the current world has begun to end (false when none is
// installed): long work on the main thread (the launch) stops at its next
// step then, so that a quit never waits for it.
bool currentWorldIsEnding();

// Marks the current world as ending, from any thread, before its shutdown
// comes: a quit signal's thread does, so that a request the main thread
// waits on gives up at once and the run loop sees the quit. No-op when no
// world is installed.
void markCurrentWorldEnding();

}
