#pragma once

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Value.h"
#include "platform/kits/Speech.h"
#include "tests/support/HangGuard.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace daymark::test {

// A speech result that every text editor takes, and the text it appends:
// the first entry's text of a list of two, nothing of an empty list.
struct DictationCase {
    std::string name;
    ValueArray results;
    std::string appended;
};

inline std::vector<DictationCase> dictationCases()
{
    return {
        { "first result",
            { Value(ValueDictionary { { "NAME", Value("明天") } }), Value(ValueDictionary { { "NAME", Value("后天") } }) },
            "明天" },
        { "empty list", {}, "" },
    };
}

// Hands `results`, then the end of the input, to `delegate` from a worker
// thread as the speech kit does, and runs the main loop until the thread is
// through. False when it was not through within 30 seconds of waiting.
inline bool dictateFromWorker(RecognizeControlDelegate& delegate, RecognizeControl& control, const ValueArray& results)
{
    std::atomic<bool> done { false };
    std::thread speech([&] {
        delegate.onRecognizeResult(control, results);
        delegate.onRecognizeEnd(control, std::nullopt);
        done = true;
    });
    const bool through = RunLoop::main().runUntil([&] { return done.load(); }, test::kHangGuard);
    speech.join();
    return through;
}

}
