#include "Library/CalendarLib/StringHelpers.h"

#include "platform/foundation/Encoding.h"

namespace daymark {

std::string MD5(std::string_view text)
{
    // The digest was taken over a C string, so a NUL ends the text.
    return md5Hex(text.substr(0, text.find('\0')));
}

std::string URLEncodedString(std::string_view text)
{
    // The reserved characters escaped here ("!*'();:@&=+$,/?%#[] " and the
    // bytes that may not stand in a URL) leave exactly RFC 3986's unreserved
    // set as it is, which is what the platform primitive keeps.
    return percentEncode(text);
}

std::optional<std::string> URLDecodedString(std::string_view text)
{
    // The platform primitive already decodes every escape, keeps "+" and
    // answers nothing for a malformed escape or bytes that are not UTF-8.
    return percentDecode(text);
}

std::optional<std::string> encodeBase64WithData(std::string_view data)
{
    // Unlike the platform primitive, no bytes give no text rather than "".
    if (data.empty())
        return std::nullopt;
    return base64Encode(data);
}

std::optional<std::string> encodeBase64WithData(const Bytes& data)
{
    return encodeBase64WithData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

}
