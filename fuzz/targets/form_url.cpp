// Form bodies and queries, URLs and percent escapes.
#include "fuzz/FuzzTarget.h"
#include "platform/foundation/Encoding.h"
#include "platform/foundation/FormEncoding.h"
#include "platform/foundation/HttpURL.h"

DAYMARK_FUZZ_TARGET(form_url)
{
    using namespace daymark;
    std::string_view text = fuzz::textOf(data, size);
    // The decoded fields are compared, not the text, because one list of fields can be spelled in
    // several ways, "%41" and "A" for instance.
    if (auto fields = FormEncoding::decode(text)) {
        FormEncoding form;
        for (const auto& [name, value] : *fields)
            form.add(name, value);
        auto again = FormEncoding::decode(form.encoded());
        fuzz::fuzzCheck(again && *again == *fields, "decode(encode(fields)) == fields");
    }
    if (auto url = NSURL::URLWithString(text)) {
        (void)url->lastPathComponent();
        // Host, path, query and port must survive a second parse of the URL's own text; that text
        // is not compared with the input.
        auto again = NSURL::URLWithString(url->absoluteString());
        fuzz::fuzzCheck(again && again->host() == url->host() && again->path() == url->path()
                && again->query() == url->query() && again->port() == url->port(),
            "a URL's text makes the same URL");
    }
    // The check starts from the decoded bytes, so an input that escapes more than the encoder
    // would still passes.
    if (auto plain = percentDecode(text))
        fuzz::fuzzCheck(percentDecode(percentEncode(*plain)) == plain, "percentDecode(percentEncode(x)) == x");
    if (auto bytes = base64Decode(text))
        fuzz::fuzzCheck(base64Decode(base64Encode(*bytes)) == bytes, "base64Decode(base64Encode(x)) == x");
}
