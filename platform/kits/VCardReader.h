#pragma once

#include <cstddef>
#include <functional>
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
// order of the text; text outside BEGIN/END is skipped. A vCard 2.1 AGENT
// whose value is a card written out in the following lines takes that
// card's text as its value; the card around it goes on after it.
//
// Reading takes time in proportion to the text: a property keeps at most
// kMaximumParameters parameters and kMaximumComponents components (the
// last holds the rest of the value, unsplit), and each line is looked at a
// bounded number of times.
struct VCardProperty {
    static constexpr std::size_t kMaximumParameters = 64;
    static constexpr std::size_t kMaximumComponents = 64;

    std::string group; // "item1" of Apple-style grouped labels, else empty
    std::string name; // upper case
    // Parameter names upper case; "TYPE=a,b" and bare 2.1-style types give
    // one ("TYPE", value) pair per type, lower case.
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string value; // UTF-8, decoded, escapes undone

    bool hasType(std::string_view type) const;
    std::string parameter(std::string_view name) const;
    // The value split at unescaped ";" (N, ORG), each piece unescaped.
    std::vector<std::string> components;
};

using VCard = std::vector<VCardProperty>;

// What a reading looked at: bytes of the text and of its lines, and
// parameters. A caller that must know that a text cannot keep a reader
// busy (tests of hostile shapes) holds these against the text's size.
struct VCardReadWork {
    std::size_t bytes { 0 };
    std::size_t parameters { 0 };
    // What the text was read as: "UTF-8", "UTF-16LE", "UTF-16BE",
    // "UTF-32LE" or "UTF-32BE"; empty when it was refused.
    std::string encoding;
    // Why the text was not read at all (its bytes are no text of a card
    // file in any of those); empty when it was read.
    std::string refusal;
};

// Which cards a reading keeps: every card, or only those that may name
// somebody (a name, a phone number or a birthday that is not blank; the
// address book's contacts). A card that names nobody is dropped as soon as
// it ends, so that a text of a million BEGIN lines costs its scan and no
// more.
enum class VCardsKept { All, NamingSomebody };

// The text is decoded by what it is: UTF-8, or UTF-16 or UTF-32 in either
// order of bytes, with a byte-order mark or without one (then told by the
// NUL bytes of its first characters, which in a card file are ASCII). A
// text that is none of these is refused (work->refusal says why) and gives
// no card. A byte-order mark anywhere in the text carries nothing and is
// passed over.
std::vector<VCard> readVCards(std::string_view text, VCardReadWork* work = nullptr, VCardsKept kept = VCardsKept::All);
// The same, each card handed to `take` as it ends and then dropped, so
// that a file of a million cards is never held as cards at once.
void readVCardsEach(std::string_view text, const std::function<void(VCard&&)>& take, VCardReadWork* work = nullptr,
    VCardsKept kept = VCardsKept::All);

}
