// Server replies, plug-in data and stored settings read as JSON.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/ServerRequest.h"
#include "platform/foundation/Value.h"

DAYMARK_FUZZ_TARGET(json)
{
    using namespace daymark;
    std::string_view text = fuzz::textOf(data, size);
    std::optional<Value> value = Value::fromJson(text);
    if (value) {
        // What is written reads back as the same value.
        std::string written = value->toJson();
        std::optional<Value> again = Value::fromJson(written);
        fuzz::fuzzCheck(again.has_value(), "written JSON reads back");
        if (again)
            fuzz::fuzzCheck(again->toJson() == written, "JSON read back writes the same text");
    }
    // A reply body as every server request takes it.
    ServerReply reply = ServerRequest::replyFrom(Bytes(data, data + size), std::nullopt, std::nullopt);
    fuzz::fuzzCheck(value.has_value() != reply.error.has_value(), "a reply is JSON or an error");
}
