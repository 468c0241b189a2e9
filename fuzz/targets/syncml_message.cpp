// SyncML messages from the server, as the session reads each reply.
#include "fuzz/FuzzTarget.h"
#include "platform/syncml/SyncMLCodec.h"

namespace {

void visit(const daymark::SyncMLCommand& command, int depth)
{
    // Top-level commands start at depth 0, so 64 levels pass (0 to 63); depth 64 fails the check,
    // which runs before the children are walked.
    daymark::fuzz::fuzzCheck(depth < 64, "commands nest no deeper than the text");
    for (const auto& inner : command.commands)
        visit(inner, depth + 1);
}

}

DAYMARK_FUZZ_TARGET(syncml_message)
{
    using namespace daymark;
    // Starts empty, so text found after a refusal came from the parser.
    std::string problem;
    std::optional<SyncMLMessage> message = parseSyncMLMessage(fuzz::textOf(data, size), problem);
    if (!message) {
        fuzz::fuzzCheck(!problem.empty(), "a refused message says why");
        return;
    }
    for (const auto& command : message->commands)
        visit(command, 0);
}
