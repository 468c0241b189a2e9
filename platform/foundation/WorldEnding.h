#pragma once

#include <atomic>
#include <memory>

namespace daymark {

// Set as the current world's shutdown begins, before its hooks run: work
// that waits on the outside (a request to a server that does not answer)
// gives up then, so that no end of the program waits on the network. Kept
// by such work beyond the world's life; null when no world is installed.
std::shared_ptr<const std::atomic<bool>> currentWorldEndingFlag();

// Marks the current world as ending, from any thread, before its shutdown
// comes: a quit signal's thread does, so that a request the main thread
// waits on gives up at once and the run loop sees the quit. No-op when no
// world is installed.
void markCurrentWorldEnding();

}
