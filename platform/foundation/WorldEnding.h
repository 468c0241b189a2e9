#pragma once

#include <atomic>
#include <memory>

namespace daymark {

// Set as the current world's shutdown begins, before its hooks run: work
// that waits on the outside (a request to a server that does not answer)
// gives up then, so that no end of the program waits on the network. Kept
// by such work beyond the world's life; null when no world is installed.
std::shared_ptr<const std::atomic<bool>> currentWorldEndingFlag();

}
