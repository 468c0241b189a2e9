#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace daymark {

class World;

// The package's interface texts: "zh-Hans.lproj/Localizable.strings",
// read once per world. A key without a translation stands for itself.
class LocalizedStrings {
public:
    static constexpr const char* tableName = "Localizable";

    explicit LocalizedStrings(World& world);

    std::string localizedString(std::string_view key) const;
    std::size_t count() const { return m_table.size(); }

private:
    std::map<std::string, std::string, std::less<>> m_table;
};

// The translation of key, or key itself. The comment is for translators
// only. A translated format keeps its directives in order, so callers
// format after the lookup: formatString(NSLocalizedString("%d days", ""), n).
std::string NSLocalizedString(std::string_view key, std::string_view comment);
// The screens' short form: a key's translation with no comment.
inline std::string L(std::string_view key) { return NSLocalizedString(key, ""); }

// Reads the strings-file syntax: entries `"key" = "value";` (or `"key";`,
// which maps a key to itself), keys and values quoted or plain words,
// backslash escapes (\" \\ \n \t \r \UXXXX), /* */ and // comments, UTF-8
// or UTF-16 with a byte-order mark. Later entries replace earlier ones.
// std::nullopt on a syntax error, with its line in *error when given.
std::optional<std::map<std::string, std::string, std::less<>>> parseStringsFile(
    std::string_view text, std::string* error = nullptr);

}
