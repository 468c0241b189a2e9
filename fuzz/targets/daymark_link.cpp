// The lines the instance socket reads: "daymark:" links that anything on
// the desktop may open, pushes of the push channel, whose payload the kept
// inputs hold percent-encoded, and the "show" of a second start on the
// home. A link never comes out as a push, a push is taken only with the
// listener's token, and only the line "show" asks for the window.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Encoding.h"
#include "platform/host/InstanceSocket.h"

DAYMARK_FUZZ_TARGET(daymark_link)
{
    using namespace daymark;
    using Kind = InstanceSocket::Message::Kind;
    const std::string token(64, 'a');
    const std::string_view text = fuzz::textOf(data, size);
    const std::string payload = percentDecode(text).value_or(std::string(text));

    auto link = InstanceSocket::readMessage("daymark://push?payload=" + std::string(text), token);
    fuzz::fuzzCheck(!link || link->kind == Kind::Link, "a link read as a push");
    auto bare = InstanceSocket::readMessage(text, token);
    fuzz::fuzzCheck(!bare || bare->kind == Kind::Link || (bare->kind == Kind::Show && text == InstanceSocket::kShowLine)
            || (bare->kind == Kind::Push && text.starts_with("push " + token + " ")),
        "a push taken without the token, or a show from anything but its line");
    auto wrongToken = InstanceSocket::readMessage("push " + std::string(64, 'b') + " " + payload, token);
    fuzz::fuzzCheck(!wrongToken, "a push taken with another token");
    auto push = InstanceSocket::readMessage("push " + token + " " + payload, token);
    fuzz::fuzzCheck(!push || (push->kind == Kind::Push && push->payload.isDictionary()), "a push that is no object");
}
