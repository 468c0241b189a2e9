// An HTTP reply as the transfer reads it: header lines, then a gzip body.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/HttpGzip.h"
#include "platform/foundation/HttpResponse.h"
#include "platform/foundation/Text.h"

DAYMARK_FUZZ_TARGET(http_reply)
{
    using namespace daymark;
    std::string_view text = fuzz::textOf(data, size);
    auto blank = text.find("\r\n\r\n");
    // Without a blank line, blank is npos and the whole input is the head. With one, the last
    // header line comes without its "\r\n".
    std::string_view head = text.substr(0, blank);
    std::string_view body = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 4);
    HTTPHeaderFields headers;
    while (!head.empty()) {
        auto end = head.find('\n');
        // Each line keeps its '\n', and a last line without one takes the rest: "A: 1\r\nB: 2"
        // gives "A: 1\r\n", then "B: 2". A line is thus at least one byte long, which ends the
        // loop.
        std::string_view line = head.substr(0, end == std::string_view::npos ? head.size() : end + 1);
        addHTTPHeaderLine(headers, line);
        head.remove_prefix(line.size());
    }
    auto url = NSURL::URLWithString("http://127.0.0.1/dl/file.zip");
    NSHTTPURLResponse response(*url, 200, headers, false);
    (void)response.valueForHTTPHeaderField("Content-Type");
    (void)response.expectedContentLength();
    if (auto name = response.suggestedFilename())
        fuzz::fuzzCheck(!name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..",
            "a suggested file name is a bare name");
    if (auto plain = gzipDecompress(body)) {
        // Plain bytes are compared, since the same data can be compressed to different gzip
        // streams.
        auto again = gzipDecompress(gzipCompress(*plain));
        fuzz::fuzzCheck(again == plain, "gzipDecompress(gzipCompress(x)) == x");
    }
}
