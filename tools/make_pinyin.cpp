// Writes the rows of the character table `chinese_character_to_pinyin2` of
// contacts.sqlite as SQL, from the Unihan readings that Debian's
// unicode-data package ships:
//
//   make_pinyin OUTPUT.sql Unihan_Readings.txt.bz2
//
// The choices made once here:
// - One row per ideograph of the Basic Multilingual Plane that has a
//   reading; the pickers look characters up by one UTF-16 code unit, so
//   characters beyond it could never be asked for. `word` is the code in
//   upper-case hexadecimal without leading zeros, as the pickers write it.
// - `pinyin` is the character's first kMandarin reading (the customary one),
//   else its most frequent kHanyuPinlu reading, else its first kHanyuPinyin
//   reading; written in lower-case ASCII without tone marks, ü as "v", as
//   names are sorted and indexed by plain letters.
// - `count` is the character's frequency in the kHanyuPinlu counts (all its
//   readings together); characters without one count 0. The store preloads
//   those counted above 2, roughly the characters of everyday text.
// - 〇 (U+3007) is no Unihan ideograph but the pickers convert it: it is
//   added as "ling".

#include <bzlib.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Readings {
    std::string mandarin;
    std::string pinlu;
    std::string hanyuPinyin;
    long long count { 0 };
};

bool readCompressed(const std::string& path, std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    int error = BZ_OK;
    BZFILE* bz = BZ2_bzReadOpen(&error, file, 0, 0, nullptr, 0);
    char buffer[1 << 16];
    while (error == BZ_OK) {
        int read = BZ2_bzRead(&error, bz, buffer, sizeof buffer);
        if (error == BZ_OK || error == BZ_STREAM_END)
            text.append(buffer, static_cast<std::size_t>(read));
    }
    bool ok = error == BZ_STREAM_END;
    BZ2_bzReadClose(&error, bz);
    std::fclose(file);
    return ok;
}

// Decodes one UTF-8 sequence at text[i] and moves i past it; -1 when the
// bytes are not UTF-8.
long nextCodePoint(const std::string& text, std::size_t& i)
{
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
        return -1;
    long code = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k)
        code = (code << 6) | (byte(i + k) & 0x3F);
    i += length;
    return code;
}

// A pinyin syllable with tone marks as plain lower-case letters; empty when
// it holds a letter this table does not know.
std::string plainSyllable(const std::string& syllable)
{
    // clang-format off
    static const std::map<long, char> letters = {
        { 0x101, 'a' }, { 0xE1, 'a' }, { 0x1CE, 'a' }, { 0xE0, 'a' },
        { 0x113, 'e' }, { 0xE9, 'e' }, { 0x11B, 'e' }, { 0xE8, 'e' }, { 0xEA, 'e' },
        { 0x12B, 'i' }, { 0xED, 'i' }, { 0x1D0, 'i' }, { 0xEC, 'i' },
        { 0x14D, 'o' }, { 0xF3, 'o' }, { 0x1D2, 'o' }, { 0xF2, 'o' },
        { 0x16B, 'u' }, { 0xFA, 'u' }, { 0x1D4, 'u' }, { 0xF9, 'u' },
        { 0xFC, 'v' }, { 0x1D6, 'v' }, { 0x1D8, 'v' }, { 0x1DA, 'v' }, { 0x1DC, 'v' },
        { 0x1E3F, 'm' }, { 0x144, 'n' }, { 0x148, 'n' }, { 0x1F9, 'n' },
    };
    // clang-format on
    std::string plain;
    for (std::size_t i = 0; i < syllable.size();) {
        long code = nextCodePoint(syllable, i);
        if (code >= 'a' && code <= 'z') {
            plain += static_cast<char>(code);
        } else if (code >= 0x300 && code <= 0x36F) {
            continue; // a combining tone mark (ê̄, ê̌)
        } else if (auto found = letters.find(code); found != letters.end()) {
            plain += found->second;
        } else {
            return {};
        }
    }
    return plain;
}

std::string firstWord(const std::string& value)
{
    return value.substr(0, value.find(' '));
}

// "zhōng(4875) zhòng(66)": the first reading (the list is by frequency)
// and the sum of the counts.
void readPinlu(const std::string& value, Readings& readings)
{
    std::istringstream words(value);
    for (std::string word; words >> word;) {
        auto open = word.find('(');
        if (open == std::string::npos)
            continue;
        if (readings.pinlu.empty())
            readings.pinlu = word.substr(0, open);
        readings.count += std::atoll(word.c_str() + open + 1);
    }
}

// "10028.100:zhōng,zhòng": the first reading after the first colon.
std::string firstHanyuPinyin(const std::string& value)
{
    auto colon = value.find(':');
    if (colon == std::string::npos)
        return {};
    std::string readings = firstWord(value.substr(colon + 1));
    return readings.substr(0, readings.find(','));
}

std::map<long, Readings> parse(const std::string& text)
{
    std::map<long, Readings> characters;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("U+", 0) != 0)
            continue;
        auto tab = line.find('\t');
        auto secondTab = line.find('\t', tab + 1);
        if (tab == std::string::npos || secondTab == std::string::npos)
            continue;
        long code = std::strtol(line.c_str() + 2, nullptr, 16);
        if (code > 0xFFFF)
            continue;
        std::string field = line.substr(tab + 1, secondTab - tab - 1);
        std::string value = line.substr(secondTab + 1);
        if (field == "kMandarin")
            characters[code].mandarin = firstWord(value);
        else if (field == "kHanyuPinlu")
            readPinlu(value, characters[code]);
        else if (field == "kHanyuPinyin")
            characters[code].hanyuPinyin = firstHanyuPinyin(value);
    }
    return characters;
}

}

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_pinyin OUTPUT.sql Unihan_Readings.txt.bz2\n";
        return 2;
    }
    std::string text;
    if (!readCompressed(argv[2], text)) {
        std::cerr << "make_pinyin: cannot read " << argv[2] << " (Debian package unicode-data)\n";
        return 1;
    }
    std::map<long, Readings> characters = parse(text);
    characters[0x3007].mandarin = "líng";

    std::ostringstream sql;
    std::size_t rows = 0;
    for (const auto& [code, readings] : characters) {
        std::string reading = !readings.mandarin.empty() ? readings.mandarin
            : !readings.pinlu.empty()                    ? readings.pinlu
                                                         : readings.hanyuPinyin;
        if (reading.empty())
            continue;
        std::string pinyin = plainSyllable(reading);
        if (pinyin.empty()) {
            std::cerr << "make_pinyin: unknown letter in the reading " << reading << " of U+" << std::hex << code
                      << "\n";
            return 1;
        }
        char word[8];
        std::snprintf(word, sizeof word, "%lX", code);
        // Only hexadecimal digits, plain letters and a number: nothing to quote.
        sql << "INSERT INTO chinese_character_to_pinyin2 (word,pinyin,count) VALUES ('" << word << "','" << pinyin
            << "'," << readings.count << ");\n";
        ++rows;
    }
    if (rows == 0) {
        std::cerr << "make_pinyin: no readings in " << argv[2] << "\n";
        return 1;
    }

    const std::string output = argv[1];
    const std::string partial = output + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        out << sql.str();
        if (!out.flush()) {
            std::cerr << "make_pinyin: cannot write " << partial << "\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(partial, output, error);
    if (error) {
        std::cerr << "make_pinyin: cannot move the rows to " << output << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
