#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace daymark {

// A small reader of vCard 2.1, 3.0 and 4.0 text (RFC 2426, RFC 6350):
// folded lines and the soft line breaks of quoted-printable values are
// joined, "group.NAME;PARAM=a,b:value" is split, quoted-printable values
// are decoded and read in their CHARSET, and the backslash escapes of text
// values are undone. Cards are returned in the
// order of the text; text outside BEGIN/END is skipped.
struct VCardProperty {
    std::string group;  // "item1" of Apple-style grouped labels, else empty
    std::string name;   // upper case
    // Parameter names upper case; "TYPE=a,b" and bare 2.1-style types give
    // one ("TYPE", value) pair per type, lower case.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string value;  // UTF-8, decoded, escapes undone

    bool hasType(std::string_view type) const;
    std::string parameter(std::string_view name) const;
    // The value split at unescaped ";" (N, ORG), each piece unescaped.
    std::vector<std::string> components;
};

using VCard = std::vector<VCardProperty>;

std::vector<VCard> readVCards(std::string_view text);

}
