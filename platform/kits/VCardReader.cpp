#include "platform/kits/VCardReader.h"

#include "platform/foundation/Encoding.h"
#include "platform/foundation/Text.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace daymark {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

char upperAscii(char ch)
{
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    }
    return true;
}

// Whether a line begins a card, ends one, or is another property.
enum class CardMark { None, Begin, End };

// A line that is BEGIN:VCARD or END:VCARD and nothing more (in any case),
// known without reading it as a property: a damaged file may hold millions.
CardMark plainCardMark(std::string_view line)
{
    if (line.size() < 9 || line.size() > 11 || !equalsIgnoringCase(line.substr(line.size() - 6), ":VCARD"))
        return CardMark::None;
    const std::string_view name = line.substr(0, line.size() - 6);
    if (equalsIgnoringCase(name, "BEGIN"))
        return CardMark::Begin;
    if (equalsIgnoringCase(name, "END"))
        return CardMark::End;
    return CardMark::None;
}

// A logical line as unfolding builds it. Whether its head (the text before
// the first ":") names quoted-printable ("ENCODING=QUOTED-PRINTABLE", or
// the bare 2.1 parameter) decides whether an "=" at the end of a line is a
// soft line break, whose next line need not begin with white space; it is
// learnt from each byte of the head once, however often the line is
// folded.
class LogicalLine {
public:
    const std::string& text() const { return m_text; }
    std::string take()
    {
        std::string taken = std::move(m_text);
        reset({});
        return taken;
    }
    void reset(std::string_view first)
    {
        m_text.assign(first);
        m_scanned = 0;
        m_headClosed = false;
        m_quotedPrintable = false;
    }
    void append(std::string_view more) { m_text.append(more); }
    void dropLastByte()
    {
        m_text.pop_back();
        m_scanned = std::min(m_scanned, m_text.size());
    }

    bool namesQuotedPrintable(VCardReadWork& work)
    {
        static constexpr std::string_view marker = "QUOTED-PRINTABLE";
        if (m_headClosed || m_quotedPrintable)
            return m_quotedPrintable;
        const std::size_t colon = m_text.find(':', m_scanned);
        const std::size_t headEnd = colon == std::string::npos ? m_text.size() : colon;
        // The marker may straddle what was looked at before and what was
        // added since.
        const std::size_t from = m_scanned >= marker.size() ? m_scanned - (marker.size() - 1) : 0;
        work.bytes += headEnd - from;
        const std::string_view head(m_text.data(), headEnd);
        for (std::size_t i = from; i + marker.size() <= headEnd && !m_quotedPrintable; ++i)
            m_quotedPrintable = upperAscii(head[i]) == 'Q' && equalsIgnoringCase(head.substr(i, marker.size()), marker);
        m_scanned = headEnd;
        m_headClosed = colon != std::string::npos;
        return m_quotedPrintable;
    }

private:
    std::string m_text;
    std::size_t m_scanned { 0 };
    bool m_headClosed { false };
    bool m_quotedPrintable { false };
};

// Where the physical line from `start` ends and the next begins. A line
// ends at LF, at CR LF, at CR CR LF (a phone's CR LF export copied in text
// mode) or at a CR alone (old exports).
std::pair<std::size_t, std::size_t> lineEndFrom(std::string_view text, std::size_t start)
{
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
        return { text.size(), text.size() + 1 };
    if (text[end] == '\n')
        return { end, end + 1 };
    std::size_t after = end;
    while (after < text.size() && text[after] == '\r')
        ++after;
    if (after < text.size() && text[after] == '\n')
        return { end, after + 1 };
    return { end, end + 1 };
}

// Hands each logical line of the text to `take`, in order.
template <typename Take> void forEachUnfoldedLine(std::string_view text, VCardReadWork& work, Take take)
{
    LogicalLine current;
    // A quoted-printable value whose last line ends in a soft break (before
    // a blank line or the end of the file) has nothing more to join: the
    // "=" is not part of it.
    const auto finish = [&] {
        if (!current.text().empty() && current.text().back() == '=' && current.namesQuotedPrintable(work))
            current.dropLastByte();
        take(current.take());
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto [end, next] = lineEndFrom(text, start);
        work.bytes += next - start;
        std::string_view line = text.substr(start, end - start);
        const bool continued = !current.text().empty();
        // A card cut short inside a soft line break is followed by the
        // next card's BEGIN (or an END): that line is no part of the value.
        if (continued && current.text().back() == '=' && !line.empty() && plainCardMark(line) == CardMark::None
            && current.namesQuotedPrintable(work)) {
            current.dropLastByte();
            if (line.front() == ' ' || line.front() == '\t')
                line.remove_prefix(1);
            current.append(line);
        } else if (continued && !line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            current.append(line.substr(1));
        } else {
            if (continued)
                finish();
            current.reset(line);
        }
        start = next;
    }
    if (!current.text().empty())
        finish();
}

// UTF-8 text whose last character is cut short (a lead byte and fewer
// continuation bytes than it announces), without that character; nothing
// for any other text. It must hold a whole character of more than one byte
// before the cut, so that a GB 18030 value is not taken for one.
std::optional<std::string> withoutCutCharacter(const std::string& bytes, bool wholeValueWasCut = false)
{
    std::size_t lead = bytes.size();
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto ch = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((ch & 0xC0) == 0x80)
            continue;
        lead = bytes.size() - back;
        break;
    }
    if (lead == bytes.size())
        return std::nullopt;
    const auto first = static_cast<unsigned char>(bytes[lead]);
    const std::size_t wanted = first >= 0xF0 && first < 0xF8 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (first >= 0xF8 || wanted <= bytes.size() - lead)
        return std::nullopt;
    std::string kept = bytes.substr(0, lead);
    const bool multiByte = std::any_of(kept.begin(), kept.end(), [](char ch) { return ch & 0x80; });
    // The last of a value's components may hold only the cut character:
    // the whole value told that it was cut.
    if ((!multiByte && !wholeValueWasCut) || !isValidUtf8(kept))
        return std::nullopt;
    return kept;
}

// How a property's value is written, read from its parameters once.
struct ValueEncoding {
    bool quotedPrintable { false };
    std::string charset;
    // The whole value is UTF-8 cut short inside its last character.
    bool cutUtf8 { false };
};

// The raw value as UTF-8: quoted-printable undone and the bytes read in
// the property's CHARSET. Cards of Chinese phones that name no character
// set are most often in GB 18030 (or its GBK subset), so bytes that are not
// UTF-8 are read as that, and as Latin-1 when even that fails, so that no
// value is dropped or kept as broken text.
std::string decodedValue(std::string_view raw, const ValueEncoding& encoding, VCardReadWork& work, bool* cut = nullptr)
{
    work.bytes += raw.size();
    std::string bytes = encoding.quotedPrintable ? quotedPrintableDecode(raw) : std::string(raw);
    // A character of any set takes at most four bytes in UTF-8; a converter
    // that makes more of a byte than that is not taken, so that a value
    // stays within a bound of the card's size.
    auto bounded = [&bytes](const std::optional<std::string>& converted) {
        return converted && converted->size() <= 4 * bytes.size();
    };
    if (!encoding.charset.empty() && !equalsIgnoringCase(encoding.charset, "UTF-8")) {
        if (auto converted = charsetToUtf8(bytes, encoding.charset); bounded(converted))
            return *converted;
    }
    if (isValidUtf8(bytes))
        return bytes;
    // A value cut short inside its last character (a card cut inside a
    // quoted-printable soft break): the characters before it are kept.
    if (auto whole = withoutCutCharacter(bytes, encoding.cutUtf8)) {
        if (cut)
            *cut = true;
        return *whole;
    }
    if (auto converted = gb18030ToUtf8(bytes); bounded(converted))
        return *converted;
    return charsetToUtf8(bytes, "ISO-8859-1").value_or(std::string());
}

std::string unescape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char next = text[++i];
        out += (next == 'n' || next == 'N') ? '\n' : next;
    }
    return out;
}

// The raw value split at unescaped ";" (escapes kept for the caller); the
// last of the most a property keeps holds the rest.
std::vector<std::string_view> splitComponents(std::string_view value)
{
    std::vector<std::string_view> pieces;
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if (value[i] == ';' && pieces.size() + 1 < VCardProperty::kMaximumComponents) {
            pieces.push_back(value.substr(pieceStart, i - pieceStart));
            pieceStart = i + 1;
        }
    }
    pieces.push_back(value.substr(std::min(pieceStart, value.size())));
    return pieces;
}

// Splits at a separator that is not inside double quotes.
std::vector<std::string_view> splitOutsideQuotes(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    bool quoted = false;
    std::size_t pieceStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == separator && !quoted) {
            pieces.push_back(text.substr(pieceStart, i - pieceStart));
            pieceStart = i + 1;
        }
    }
    pieces.push_back(text.substr(pieceStart));
    return pieces;
}

std::string withoutQuotes(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (char ch : text) {
        if (ch != '"')
            kept += ch;
    }
    return kept;
}

// The parameters of a head after its name, each looked at once: the pairs
// a property keeps, and how its value is written.
ValueEncoding readParameters(std::string_view parameters, VCardProperty& property, VCardReadWork& work)
{
    ValueEncoding encoding;
    bool encodingSeen = false;
    for (std::string_view piece : splitOutsideQuotes(parameters, ';')) {
        // Quotes only keep separators apart; the values are read without them.
        const std::string parameter = withoutQuotes(piece);
        const auto equals = parameter.find('=');
        const std::string key = equals == std::string::npos ? "TYPE" : uppercaseString(parameter.substr(0, equals));
        const std::string_view values = equals == std::string::npos ? std::string_view(parameter)
                                                                    : std::string_view(parameter).substr(equals + 1);
        for (std::string_view raw : splitOutsideQuotes(values, ',')) {
            ++work.parameters;
            std::string value(raw);
            if (key == "TYPE")
                value = lowercaseString(value);
            if (key == "ENCODING" && !encodingSeen) {
                encodingSeen = true;
                encoding.quotedPrintable = encoding.quotedPrintable || equalsIgnoringCase(value, "quoted-printable");
            } else if (key == "TYPE" && value == "quoted-printable") {
                encoding.quotedPrintable = true;
            } else if (key == "CHARSET" && encoding.charset.empty()) {
                encoding.charset = value;
            }
            if (property.parameters.size() < VCardProperty::kMaximumParameters)
                property.parameters.emplace_back(key, std::move(value));
        }
    }
    return encoding;
}

std::optional<VCardProperty> readProperty(const std::string& line, VCardReadWork& work)
{
    // The value starts at the first ":" outside quoted parameter values.
    bool quoted = false;
    std::size_t colon = std::string::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    work.bytes += colon == std::string::npos ? line.size() : colon + 1;
    if (colon == std::string::npos)
        return std::nullopt;
    VCardProperty property;
    const std::string_view head = std::string_view(line).substr(0, colon);
    std::size_t nameEnd = 0;
    for (bool inQuotes = false; nameEnd < head.size() && (inQuotes || head[nameEnd] != ';'); ++nameEnd) {
        if (head[nameEnd] == '"')
            inQuotes = !inQuotes;
    }
    work.bytes += head.size();
    std::string_view name = head.substr(0, nameEnd);
    if (auto dot = name.find('.'); dot != std::string_view::npos) {
        property.group = std::string(name.substr(0, dot));
        name = name.substr(dot + 1);
    }
    property.name = uppercaseString(name);
    ValueEncoding encoding;
    if (nameEnd < head.size())
        encoding = readParameters(head.substr(nameEnd + 1), property, work);
    const std::string_view raw = std::string_view(line).substr(colon + 1);
    property.value = unescape(decodedValue(raw, encoding, work, &encoding.cutUtf8));
    // Components are split before decoding: an encoded ";" is data.
    for (std::string_view piece : splitComponents(raw))
        property.components.push_back(unescape(decodedValue(piece, encoding, work)));
    return property;
}

bool namesCard(const VCardProperty& property, std::string_view name)
{
    return property.name == name && equalsIgnoringCase(property.value, "VCARD");
}

CardMark cardMarkOf(const VCardProperty& property)
{
    if (namesCard(property, "BEGIN"))
        return CardMark::Begin;
    if (namesCard(property, "END"))
        return CardMark::End;
    return CardMark::None;
}

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Whether a card has a name, a phone number or a birthday that is not
// blank: the parts of N, FN, NICKNAME and ORG that name a person, TEL
// (without its "tel:"), BDAY.
bool mayNameSomebody(const VCard& card)
{
    for (const VCardProperty& p : card) {
        if (p.name == "N" || p.name == "ORG") {
            const std::size_t parts = std::min<std::size_t>(p.components.size(), p.name == "N" ? 3 : 1);
            for (std::size_t i = 0; i < parts; ++i) {
                if (!isBlank(p.components[i]))
                    return true;
            }
        } else if (p.name == "FN" || p.name == "NICKNAME" || p.name == "BDAY") {
            if (!isBlank(p.value))
                return true;
        } else if (p.name == "TEL") {
            if (!isBlank(std::string_view(p.value).substr(p.value.starts_with("tel:") ? 4 : 0)))
                return true;
        }
    }
    return false;
}

// The cards of the logical lines. A vCard 2.1 AGENT with an empty value
// followed by BEGIN:VCARD holds that card: its lines, to the END that
// matches, become the AGENT's value, and the card around it goes on. A
// BEGIN that follows no such AGENT starts a new card, as one whose END is
// missing is common.
class CardCollector {
public:
    CardCollector(VCardReadWork& work, VCardsKept kept, const std::function<void(VCard&&)>& take)
        : m_work(work)
        , m_kept(kept)
        , m_take(take)
    {
    }

    void add(const std::string& line)
    {
        CardMark mark = plainCardMark(line);
        std::optional<VCardProperty> property;
        if (mark == CardMark::None) {
            property = readProperty(line, m_work);
            if (property)
                mark = cardMarkOf(*property);
        } else {
            m_work.bytes += line.size();
        }
        if (m_depth > 0 && gathered(line, mark, property))
            return;
        if (mark == CardMark::None && !property)
            return;
        const bool agentBefore = m_emptyAgent;
        m_emptyAgent = false;
        if (mark == CardMark::Begin) {
            if (m_inside && agentBefore) {
                m_depth = 1;
                m_embedded = line;
                return;
            }
            closeCard();
            m_card.clear();
            m_inside = true;
        } else if (mark == CardMark::End) {
            closeCard();
        } else if (m_inside) {
            m_emptyAgent = property->name == "AGENT" && property->value.empty();
            m_card.push_back(std::move(*property));
        }
    }

    void finish()
    {
        if (m_depth > 0)
            closeEmbedded();
        closeCard();
    }

private:
    // Ends the card being read, if any: one that names nobody goes at once
    // when only such cards are kept.
    void closeCard()
    {
        if (!m_inside)
            return;
        m_inside = false;
        if (m_kept == VCardsKept::All || mayNameSomebody(m_card))
            m_take(std::move(m_card));
        m_card.clear();
    }

    // Takes a line into the embedded card; false when the line ends it
    // without belonging to it (a BEGIN of a card of its own).
    bool gathered(const std::string& line, CardMark mark, const std::optional<VCardProperty>& property)
    {
        const bool agentBefore = m_emptyAgent;
        m_emptyAgent = property && property->name == "AGENT" && property->value.empty();
        if (mark == CardMark::Begin) {
            if (!agentBefore) {
                closeEmbedded();
                return false;
            }
            ++m_depth;
        } else if (mark == CardMark::End) {
            --m_depth;
        }
        m_embedded += '\n';
        m_embedded += line;
        if (m_depth == 0)
            closeEmbedded();
        return true;
    }

    void closeEmbedded()
    {
        m_depth = 0;
        m_emptyAgent = false;
        VCardProperty& agent = m_card.back();
        agent.value = std::move(m_embedded);
        agent.components = { agent.value };
        m_embedded.clear();
    }

    VCardReadWork& m_work;
    VCardsKept m_kept;
    const std::function<void(VCard&&)>& m_take;
    // The card being read, while m_inside.
    VCard m_card;
    bool m_inside { false };
    // The last property of the card was an AGENT with an empty value.
    bool m_emptyAgent { false };
    // Nesting within an AGENT's card (0 outside one), and its text so far.
    int m_depth { 0 };
    std::string m_embedded;
};

}

bool VCardProperty::hasType(std::string_view type) const
{
    const std::string wanted = lowercaseString(type);
    for (const auto& [key, value] : parameters) {
        if (key == "TYPE" && value == wanted)
            return true;
    }
    return false;
}

std::string VCardProperty::parameter(std::string_view name) const
{
    const std::string wanted = uppercaseString(name);
    for (const auto& [key, value] : parameters) {
        if (key == wanted)
            return value;
    }
    return {};
}

namespace {

// What a card file's bytes are: its byte-order mark says so, or else the
// NUL bytes of its first four (a card file begins with ASCII: "BEGIN", a
// blank line): one in four bytes not NUL is UTF-32, every other one
// UTF-16, none UTF-8. Nothing for a text that none of these can be.
struct CardEncoding {
    const char* name;
    std::size_t markBytes;
    std::size_t unitBytes;
};

std::optional<CardEncoding> cardEncodingOf(std::string_view text)
{
    if (text.starts_with(kByteOrderMark))
        return CardEncoding { "UTF-8", 3, 1 };
    if (text.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
        return CardEncoding { "UTF-32LE", 4, 4 };
    if (text.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        return CardEncoding { "UTF-32BE", 4, 4 };
    if (text.starts_with("\xFF\xFE"))
        return CardEncoding { "UTF-16LE", 2, 2 };
    if (text.starts_with("\xFE\xFF"))
        return CardEncoding { "UTF-16BE", 2, 2 };
    std::string_view head = text.substr(0, 4);
    if (head.find('\0') == std::string_view::npos)
        return CardEncoding { "UTF-8", 0, 1 };
    if (head.size() < 4)
        return std::nullopt;
    auto nul = [&head](std::size_t i) { return head[i] == '\0'; };
    if (!nul(0) && nul(1) && nul(2) && nul(3))
        return CardEncoding { "UTF-32LE", 0, 4 };
    if (nul(0) && nul(1) && nul(2) && !nul(3))
        return CardEncoding { "UTF-32BE", 0, 4 };
    if (!nul(0) && nul(1) && !nul(2) && nul(3))
        return CardEncoding { "UTF-16LE", 0, 2 };
    if (nul(0) && !nul(1) && nul(2) && !nul(3))
        return CardEncoding { "UTF-16BE", 0, 2 };
    return std::nullopt;
}

// The text without byte-order marks (U+FEFF) inside it: one inside a line
// (exports joined in the middle of a line, an editor's leftovers) would
// end up inside a name or a birthday.
std::string withoutByteOrderMarks(std::string_view text)
{
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t mark = text.find(kByteOrderMark, at);
        kept.append(text.substr(at, mark == std::string_view::npos ? std::string_view::npos : mark - at));
        if (mark == std::string_view::npos)
            break;
        at = mark + kByteOrderMark.size();
    }
    return kept;
}

}

void readVCardsEach(std::string_view text, const std::function<void(VCard&&)>& take, VCardReadWork* work,
    VCardsKept kept)
{
    VCardReadWork own;
    VCardReadWork& counted = work ? *work : own;
    const auto encoding = cardEncodingOf(text);
    if (!encoding) {
        counted.encoding.clear();
        counted.refusal = "its bytes are neither UTF-8 nor UTF-16 nor UTF-32";
        return;
    }
    counted.encoding = encoding->name;
    counted.refusal.clear();
    std::string converted;
    text.remove_prefix(encoding->markBytes);
    if (encoding->unitBytes > 1) {
        counted.bytes += text.size();
        // A last unit cut short is no character.
        text.remove_suffix(text.size() % encoding->unitBytes);
        converted = charsetToUtf8Replacing(text, encoding->name).value_or(std::string());
        text = converted;
    }
    if (text.find(kByteOrderMark) != std::string_view::npos) {
        counted.bytes += text.size();
        converted = withoutByteOrderMarks(text);
        text = converted;
    }
    CardCollector collector(counted, kept, take);
    forEachUnfoldedLine(text, counted, [&collector](const std::string& line) { collector.add(line); });
    collector.finish();
}

std::vector<VCard> readVCards(std::string_view text, VCardReadWork* work, VCardsKept kept)
{
    std::vector<VCard> cards;
    readVCardsEach(text, [&cards](VCard&& card) { cards.push_back(std::move(card)); }, work, kept);
    return cards;
}

}
