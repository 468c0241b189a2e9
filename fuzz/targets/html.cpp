// Web pages shown by the web view (feeds, help, plug-in pages).
#include "fuzz/FuzzTarget.h"
#include "platform/ui/HtmlPage.h"

DAYMARK_FUZZ_TARGET(html)
{
    using namespace daymark;
    std::string_view text = fuzz::textOf(data, size);
    // The first byte picks the charset a reply could name.
    static const char* const charsets[] = { "", "utf-8", "gbk", "gb2312", "iso-8859-1", "big5" };
    std::string charset = size ? charsets[data[0] % 6] : "";
    HtmlPage page = parseHtmlPage(text, "http://127.0.0.1/feed/item.html", charset);
    (void)page;
    for (auto part : fuzz::partsOf(text, 2))
        (void)resolveURL(std::string(part), "http://127.0.0.1/feed/item.html");
}
