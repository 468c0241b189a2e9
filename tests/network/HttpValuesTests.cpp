/*
 * Checks the value types beneath the HTTP layer: parsing of addresses and response headers, form
 * encoding, gzip and the header strings of server requests. These tests use no peer; tables pair
 * an input with its expected parts. The larger half is about GzipStream, which compresses a text
 * handed over in pieces, on worker queues or on the calling thread. There generated texts are
 * compressed, inflated again and compared, and in two tests the body is also compared byte for
 * byte with one made without workers.
 */
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/HttpURL.h"
#include "platform/foundation/ServerRequest.h"
#include "tests/support/TestWorld.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace daymark {
namespace {

TEST(HttpURL, PartsOfAnAddress)
{
    struct Case {
        const char* text;
        std::string scheme;
        std::string host;
        std::optional<int> port;
        std::string path;
        std::string query;
        std::string lastPathComponent;
    };
    // Brackets, user info and fragment belong to none of the parts listed. A port that is not
    // written stays empty instead of becoming 80 or 443. The path keeps its percent escapes and
    // its trailing slash, while the last component is decoded and ignores that slash, as the last
    // row shows.
    const Case cases[] = {
        { "http://127.0.0.1:8080/mobile/plugin/xingzuo/getData.do?x=1#top", "http", "127.0.0.1", 8080,
            "/mobile/plugin/xingzuo/getData.do", "x=1", "getData.do" },
        { "HTTPS://user:pw@api.daymark.invalid/q.do?ts=1356055200000", "https", "api.daymark.invalid", std::nullopt,
            "/q.do", "ts=1356055200000", "q.do" },
        { "http://[::1]:81/day/2012-12-21/xhdpi", "http", "::1", 81, "/day/2012-12-21/xhdpi", "", "xhdpi" },
        { "http://www.daymark.invalid", "http", "www.daymark.invalid", std::nullopt, "", "", "" },
        { "/dl/%E8%8A%82%E6%97%A5.json/", "", "", std::nullopt, "/dl/%E8%8A%82%E6%97%A5.json/", "", "节日.json" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = NSURL::URLWithString(c.text);
        // The parts are read through the optional, so a text that fails to parse must stop the
        // test here.
        ASSERT_TRUE(url);
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->lastPathComponent(), c.lastPathComponent);
    }
    // Refused as a whole, not repaired: spaces, quotes, angle brackets and non-ASCII characters
    // that are not escaped, a percent sign without two hex digits, a second "#", an unclosed
    // bracket or text right behind it, and ports that are not plain numbers.
    for (const char* bad : { "http://a b/", "http://北京.invalid/", "http://h/%", "http://h/%4", "http://h/#a#b",
             "http://[::1/", "http://[::1]x/", "http://h:-1/", "http://h:8x/", "http://h/\"q\"", "http://h/<a>" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(NSURL::URLWithString(bad));
    }
}

TEST(HttpResponse, LengthAndFileNameComeFromTheHeaders)
{
    const NSURL url = *NSURL::URLWithString("http://download.daymark.invalid/dl/plugins/safeperiod.zip?v=2");
    struct Case {
        const char* name;
        HTTPHeaderFields headers;
        bool decoded;
        // -1 stands for an unknown length, whether the header is absent, unusable or no longer
        // fits the data.
        std::int64_t length;
        std::optional<std::string> fileName;
    };
    // Header names match in any letter case and spaces around the number are dropped. A
    // Content-Length of 300 on a decoded body counts the compressed bytes, not what the reader
    // receives, so the length becomes unknown. A file name comes from Content-Disposition, the
    // extended form first, and is cut to its last component, so that a server cannot choose the
    // folder; when nothing usable is left, the last component of the address serves, without its
    // query.
    const std::vector<Case> cases = {
        { "plain", { { "content-length", " 1024 " } }, false, 1024, "safeperiod.zip" },
        { "unannounced", {}, false, -1, "safeperiod.zip" },
        { "decoded from gzip", { { "Content-Length", "300" }, { "Content-Encoding", "gzip" } }, true, -1,
            "safeperiod.zip" },
        { "not a number", { { "Content-Length", "12abc" } }, false, -1, "safeperiod.zip" },
        { "negative", { { "Content-Length", "-5" } }, false, -1, "safeperiod.zip" },
        { "quoted name", { { "Content-Disposition", "attachment; filename=\"birthday.sqlite\"" } }, false, -1,
            "birthday.sqlite" },
        { "extended name wins",
            { { "Content-Disposition", "attachment; filename=a.txt; filename*=UTF-8''%E8%8A%82%E6%97%A5.txt" } },
            false, -1, "节日.txt" },
        { "folders are dropped", { { "Content-Disposition", "attachment; filename=\"../../.ssh/authorized_keys\"" } },
            false, -1, "authorized_keys" },
        { "backslash folders", { { "Content-Disposition", "attachment; filename=\"..\\\\evil.dll\"" } }, false, -1,
            "evil.dll" },
        { "a dot-dot name falls back to the path", { { "Content-Disposition", "attachment; filename=\"..\"" } },
            false, -1, "safeperiod.zip" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NSHTTPURLResponse response(url, 200, c.headers, c.decoded);
        EXPECT_EQ(response.expectedContentLength(), c.length);
        EXPECT_EQ(response.suggestedFilename(), c.fileName);
    }
    // With neither a header nor a last path component there is no name at all, rather than an
    // empty one.
    NSHTTPURLResponse bare(*NSURL::URLWithString("http://download.daymark.invalid/"), 200, {});
    EXPECT_FALSE(bare.suggestedFilename());
}

TEST(FormEncodingTest, EveryValueIsEncodedAndReadsBack)
{
    FormEncoding form { { "content", "a&b=c" }, { "city", "北京 朝阳" }, { "note", "100%+1" } };
    // A field added later goes behind those of the constructor, and an empty value still writes
    // its "=".
    form.add("empty", "");
    EXPECT_EQ(form.encoded(),
        "content=a%26b%3Dc&city=%E5%8C%97%E4%BA%AC%20%E6%9C%9D%E9%98%B3&note=100%25%2B1&empty=");
    // The round trip compares whole field lists, so order and empty values have to survive as
    // well.
    EXPECT_EQ(FormEncoding::decode(form.encoded()), form.fields());

    struct Case {
        const char* text;
        std::optional<std::vector<FormEncoding::Field>> fields;
    };
    // Text without fields gives an empty list, which differs from the empty optional for text that
    // cannot be decoded. Empty parts between two "&" are skipped and a name without "=" gets an
    // empty value. A "+" reads as a space although encoded() writes %20, so a real plus must
    // arrive as %2B. Bad hex digits fail, and so does %FF, a byte that cannot occur in UTF-8.
    const Case cases[] = {
        { "", std::vector<FormEncoding::Field> {} },
        { "a=1&&b", std::vector<FormEncoding::Field> { { "a", "1" }, { "b", "" } } },
        { "q=a+b&r=x%2By", std::vector<FormEncoding::Field> { { "q", "a b" }, { "r", "x+y" } } },
        { "a=%zz", std::nullopt },
        { "a=%FF", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormEncoding::decode(c.text), c.fields);
    }
}

TEST(HttpGzip, BodiesRoundTripAndDamageIsReported)
{
    std::string large;
    // The tags repeat while the numbers jump about: 0, 7919, 5831 and so on, since 2 * 7919 -
    // 10007 is 5831. The text comes to some 340 KB and compresses well without being trivial.
    for (int i = 0; i < 20000; ++i)
        large += "<Item>" + std::to_string(i * 7919 % 10007) + "</Item>";
    for (const std::string& plain : { std::string(), std::string("SyncML 同步"), large }) {
        SCOPED_TRACE(plain.size());
        Bytes packed = gzipCompress(plain);
        // A gzip member has at least a 10-byte header and an 8-byte trailer, even around an empty
        // text. The next two lines check its magic number.
        ASSERT_GE(packed.size(), 18u);
        EXPECT_EQ(packed[0], 0x1f);
        EXPECT_EQ(packed[1], 0x8b);
        auto unpacked = gzipDecompress(packed);
        ASSERT_TRUE(unpacked);
        EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), plain);
    }
    Bytes packed = gzipCompress(large);
    EXPECT_LT(packed.size(), large.size() / 4);
    // Half of the body lacks the trailer with checksum and length, so the missing end has to be
    // noticed instead of returning the part that did inflate.
    Bytes truncated(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    Bytes corrupt = packed;
    // Flips every bit of one byte in the middle. The damage either breaks the deflate data or
    // gives a text that the checksum rejects.
    corrupt[corrupt.size() / 2] ^= 0xff;
    EXPECT_FALSE(gzipDecompress(truncated));
    EXPECT_FALSE(gzipDecompress(corrupt));
    EXPECT_FALSE(gzipDecompress(std::string_view("<SyncML/>")));
    // No input at all is an error, while the compressed form of an empty text, tested above, is
    // not.
    EXPECT_FALSE(gzipDecompress(std::string_view()));
}

// Text that compresses well and text that does not, as in a message.
std::string messageLikeText(int commands)
{
    std::string text;
    // A fixed start makes the noise the same on every run, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by design.
    std::uint32_t noise = 7;
    for (int i = 0; i < commands; ++i) {
        text += "<Replace><CmdID>" + std::to_string(i) + "</CmdID><Item><Data>";
        for (int k = 0; k < 120; ++k) {
            noise = noise * 1103515245u + 12345u;
            // Takes the higher bits, because the low bits of such a generator repeat after short
            // periods. With 64 symbols a character carries 6 bits, so deflate can save little more
            // than a quarter on the data.
            text += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[(noise >> 16) % 64];
        }
        text += "</Data></Item></Replace>";
    }
    return text;
}

// Commands numbered from `first` whose data is a number of the command's.
std::string numberedCommands(int first, int count, int factor)
{
    // Equal arguments give equal text, so a test can build the expected text again instead of
    // keeping it. The product has to fit an int: the largest in use here is 3999 * 104729, about
    // 419 million.
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += "<Replace><CmdID>" + std::to_string(i) + "</CmdID><Item><Data>" + std::to_string(i * factor)
            + "</Data></Item></Replace>";
    return text;
}

// A body that does not inflate comes back as a marker text, so a comparison fails with a readable
// message instead of dereferencing an empty optional.
std::string inflated(const Bytes& body)
{
    auto back = gzipDecompress(body);
    return back ? std::string(back->begin(), back->end()) : std::string("(not gzip)");
}

// A count of 0 gives an empty list, and a GzipStream built with that compresses on the caller's
// thread.
std::vector<std::shared_ptr<SerialQueue>> workers(int count)
{
    std::vector<std::shared_ptr<SerialQueue>> queues;
    for (int i = 0; i < count; ++i)
        queues.push_back(std::make_shared<SerialQueue>("gzip test " + std::to_string(i)));
    return queues;
}

// Neither the sizes of the pieces nor the number of workers may show in the result. The size check
// at the end allows 1 percent over a single run, plus 32 bytes for tiny bodies, where 1 percent
// rounds to nothing.
TEST(HttpGzip, AStreamMadePieceByPieceGivesOneBodyHoweverTheTextCame)
{
    const std::string text = messageLikeText(6000);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> chunks; // lengths handed over before finish()
        int workers; // 0: the stream's own thread
    };
    // The mixed sizes include an empty chunk and some that end inside a block or span several.
    // They add up to 426231 bytes of a text of about 1.1 MB, so finish() still gets a large rest.
    // In the rows that hand over everything first, finish() gets an empty one.
    const Case cases[] = {
        { "all at the finish", text, {}, 0 },
        { "chunks of many sizes", text, { 1, 0, 70000, 5, 32768, 200000, 123457 }, 0 },
        { "on three workers", text, { 1, 0, 70000, 5, 32768, 200000, 123457 }, 3 },
        { "everything before the finish", text, { text.size() }, 2 },
        { "one block exactly", text.substr(0, 65536), { 65536 }, 1 },
        { "an empty text", "", {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GzipStream stream(workers(c.workers));
        std::size_t handed = 0;
        for (std::size_t chunk : c.chunks) {
            // Cut from a view, which does not copy; the text behind it belongs to the case and
            // outlives the stream.
            stream.append(std::string_view(c.text).substr(handed, chunk));
            handed += chunk;
        }
        EXPECT_EQ(stream.consumed(), handed);
        Bytes body = stream.finish(std::string_view(c.text).substr(handed));
        EXPECT_EQ(inflated(body), c.text);
        // This stream has no workers and gets the whole text in one call. Equal bytes mean that
        // the cuts between blocks depend on the position in the text and not on the calls or on
        // timing.
        GzipStream atOnce;
        EXPECT_EQ(body, atOnce.finish(c.text)) << "the same text, the same body";
        // Blocks made apart reach back into the text before them: the body
        // is about as small as one deflate run makes it.
        EXPECT_LE(body.size(), gzipCompress(c.text).size() * 101 / 100 + 32);
    }
}

TEST(HttpGzip, StreamsTakingTurnsOnOneWorkerEachGiveTheirOwnBody)
{
    // A session's messages share the compressing threads; one of them may
    // be dropped half made (the session broke off) before the next starts.
    auto shared = workers(2);
    struct Case {
        const char* name;
        int first;
        bool finished;
    };
    // Each row starts its numbers elsewhere, so a block left over from another stream, above all
    // the dropped one, would show up in the inflated text.
    const Case cases[] = {
        { "a first message", 0, true },
        { "one dropped with parts still queued", 3000, false },
        { "the message after it", 6000, true },
        { "and another", 9000, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = numberedCommands(c.first, 3000, 7919);
        // Held by pointer so that it can be destroyed in the middle of its work, while the queues
        // in shared live on for the next stream.
        auto stream = std::make_unique<GzipStream>(shared);
        const std::size_t half = text.size() / 2;
        stream->append(std::string_view(text).substr(0, half / 2));
        // half - half / 2 rather than half / 2 again: with a half of 7 the pieces are 3 and 4, so
        // no byte is lost when the number is odd.
        stream->append(std::string_view(text).substr(half / 2, half - half / 2));
        if (!c.finished) {
            // Dropped without finish(), after about 108 KB were handed over. Whatever is still
            // queued must neither touch the destroyed stream nor block the queues; the next rows
            // use the same ones.
            stream.reset();
            continue;
        }
        Bytes body = stream->finish(std::string_view(text).substr(half));
        EXPECT_EQ(inflated(body), text);
    }
}

TEST(HttpGzip, SessionsAtOnceOnTheProcessWorkersEachGetTheirOwnBodies)
{
    // Every sync session of the process compresses on the same threads; two
    // accounts syncing at once interleave their blocks on them.
    struct Case {
        const char* name;
        int sessions;
        int messages;
    };
    const Case cases[] = {
        { "one session", 1, 3 },
        { "two sessions at once", 2, 3 },
        { "four sessions at once", 4, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Sized before the threads start and not resized afterwards. Each thread appends to its
        // own element, so no lock is needed.
        std::vector<std::vector<Bytes>> bodies(static_cast<std::size_t>(c.sessions));
        std::vector<std::thread> sessions;
        for (int session = 0; session < c.sessions; ++session) {
            // session is captured by value because the loop goes on changing it; the references to
            // c and bodies hold because the threads are joined within this pass of the loop.
            sessions.emplace_back([&c, &bodies, session] {
                for (int message = 0; message < c.messages; ++message) {
                    // The numbers of two sessions do not overlap: message 2 of session 1 covers
                    // 12000 to 14499, while session 0 ends at 4499. Blocks swapped between
                    // sessions would therefore be seen.
                    const std::string text = numberedCommands(session * 10000 + message * 1000, 2500, 7919);
                    GzipStream stream(GzipStream::sharedWorkers());
                    const std::size_t third = text.size() / 3;
                    stream.append(std::string_view(text).substr(0, third));
                    stream.append(std::string_view(text).substr(third, third));
                    bodies[static_cast<std::size_t>(session)].push_back(
                        stream.finish(std::string_view(text).substr(2 * third)));
                }
            });
        }
        // The bodies are read only after all joins, and the comparisons run on the test's own
        // thread.
        for (auto& thread : sessions)
            thread.join();
        for (int session = 0; session < c.sessions; ++session) {
            for (int message = 0; message < c.messages; ++message) {
                const std::string text = numberedCommands(session * 10000 + message * 1000, 2500, 7919);
                const Bytes& body = bodies[static_cast<std::size_t>(session)][static_cast<std::size_t>(message)];
                EXPECT_EQ(inflated(body), text) << "session " << session << ", message " << message;
                // A stream without workers gives the reference, so sharing the threads may not
                // change even a byte of the body.
                GzipStream alone;
                EXPECT_EQ(body, alone.finish(text)) << "session " << session << ", message " << message;
            }
        }
    }
}

TEST(HttpGzip, AStartWrittenLastIsPlacedFirstInOneMember)
{
    // A message whose first commands wait for the server's reply: its rest
    // is compressed first, the start prepended at the end, and the body is
    // still one gzip member of the whole text.
    const std::string rest = numberedCommands(2, 3998, 104729);
    const std::string head = "<SyncML><SyncHdr><MsgID>2</MsgID></SyncHdr><SyncBody><Status><CmdID>1</CmdID>"
                             "<MsgRef>1</MsgRef><CmdRef>0</CmdRef><Cmd>SyncHdr</Cmd><Data>200</Data></Status>";
    // Covers prepend() in each state of the stream: nothing handed over yet, parts under way, the
    // rest closed by end(), and text already flushed.
    enum class When { BeforeAnyPart, BetweenParts, AfterTheEnd, AfterAFlush };
    struct Case {
        const char* name;
        std::string head;
        When when;
        int workers;
    };
    const Case cases[] = {
        { "before any part", head, When::BeforeAnyPart, 2 },
        { "between parts", head, When::BetweenParts, 2 },
        { "after the last part", head, When::AfterTheEnd, 2 },
        { "after the last part, on its own thread", head, When::AfterTheEnd, 0 },
        { "an empty start", "", When::BetweenParts, 2 },
        // As a message written ahead goes: written and flushed while the
        // reply is awaited, its start placed and its closing tags added.
        { "after a flush, the rest a few bytes", head, When::AfterAFlush, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GzipStream stream(workers(c.workers));
        const std::string_view text(rest);
        const std::size_t third = text.size() / 3;
        if (c.when == When::BeforeAnyPart)
            stream.prepend(c.head);
        stream.append(text.substr(0, third));
        if (c.when == When::BetweenParts)
            stream.prepend(c.head);
        if (c.when == When::AfterAFlush) {
            // Keeps back the last 20 bytes, a piece of the closing tags, so that after the flush
            // just a tiny part is left to compress.
            stream.append(text.substr(third, text.size() - third - 20));
            stream.flush();
            // The start arrives when nearly all of the rest has already been handed over and
            // flushed, yet it must come first in the inflated text.
            stream.prepend(c.head);
            stream.end(text.substr(text.size() - 20));
            EXPECT_EQ(inflated(stream.finish("")), c.head + rest);
            continue;
        }
        stream.append(text.substr(third, third));
        // end() hands over the last part of the rest but does not give the body: a start may still
        // follow, and finish("") then puts the member together.
        stream.end(text.substr(2 * third));
        if (c.when == When::AfterTheEnd)
            stream.prepend(c.head);
        // consumed() counts the start as well as the rest, wherever in the sequence it was handed
        // over.
        EXPECT_EQ(stream.consumed(), c.head.size() + rest.size());
        EXPECT_EQ(inflated(stream.finish("")), c.head + rest);
    }
}

// Fixes the exact strings, including spaces and the missing space after "version", since even a
// small change in them would alter what is sent to the server.
TEST(ServerRequestForms, HeaderValuesOfTheConventions)
{
    EXPECT_EQ(ServerRequest::userAgent("91", "5.2"), "iOSDaymark/91 version5.2");
    EXPECT_EQ(ServerRequest::appStoreUserAgent("5.2"), "iOSDaymark/App Store version5.2");
    EXPECT_EQ(ServerRequest::pluginDataUserAgent("6.1", "5.2"), "iOS/6.1 version5.2");
    EXPECT_EQ(ServerRequest::basicAuthorization("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // basicAuthorization encodes the second argument as it is given. A caller that wants the MD5
    // form of a password has to hash it first, as here; the function does not do it.
    EXPECT_EQ(ServerRequest::basicAuthorization("1001", md5Hex("secret")),
        "Basic " + base64Encode("1001:5ebe2294ecd0e0f08eab7690d2a6ee69"));
}

}
}
