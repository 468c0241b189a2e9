#pragma once

// The list of the package's images, resources/images/manifest: one line per
// image with its path, its size in points, its drawing style and the style's
// arguments. tools/make_images draws from it and the package tests check the
// built package against it, so both read it through this one parser.
//
//   skins Daymark_Skin_White Daymark_Skin_Brown Daymark_Skin_Pink
//   colour text 434F57 85674D 9C5F5F     (one value per skin, or one for all)
//   [skin]                               (paths inside every skin folder)
//   Navigation/nav_back_btn.png 44x44 icon onheader back
//   [root]                               (paths at the top of the package)
//   {0..9}.png 30x40 digit plate white $
//
// A path may hold one group "{a,b,c}" or "{first..last}"; the line then
// stands for one image per item, with "$" in the arguments replaced by it.

#include <cstddef>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace daymark::images {

struct ImageEntry {
    std::string path;
    double width { 0 };
    double height { 0 };
    std::string style;
    std::vector<std::string> args;
    bool skinned { false };
    int line { 0 };
};

struct ImageManifest {
    std::vector<std::string> skins;
    // Colour name -> "RRGGBB" per skin (in the order of `skins`).
    std::map<std::string, std::vector<std::string>> colours;
    std::vector<ImageEntry> entries;
};

namespace detail {

inline std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

inline bool isHexColour(const std::string& text)
{
    if (text.size() != 6)
        return false;
    for (char c : text) {
        bool digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!digit)
            return false;
    }
    return true;
}

// The items of a path's one brace group, or the path alone.
inline std::optional<std::vector<std::pair<std::string, std::string>>> expandPath(const std::string& path)
{
    auto open = path.find('{');
    if (open == std::string::npos)
        return std::vector<std::pair<std::string, std::string>> { { path, "" } };
    auto close = path.find('}', open);
    if (close == std::string::npos || path.find('{', open + 1) < close || path.find('{', close) != std::string::npos)
        return std::nullopt;
    std::string inner = path.substr(open + 1, close - open - 1);
    std::vector<std::string> items;
    if (auto dots = inner.find(".."); dots != std::string::npos) {
        int first = 0;
        int last = 0;
        try {
            std::size_t used = 0;
            first = std::stoi(inner.substr(0, dots), &used);
            if (used != dots)
                return std::nullopt;
            last = std::stoi(inner.substr(dots + 2), &used);
            if (used != inner.size() - dots - 2)
                return std::nullopt;
        } catch (...) {
            return std::nullopt;
        }
        if (last < first || last - first > 100)
            return std::nullopt;
        for (int i = first; i <= last; ++i)
            items.push_back(std::to_string(i));
    } else {
        std::string item;
        std::istringstream in(inner);
        while (std::getline(in, item, ','))
            items.push_back(item);
    }
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& item : items) {
        if (item.empty())
            return std::nullopt;
        out.push_back({ path.substr(0, open) + item + path.substr(close + 1), item });
    }
    return out;
}

}

// std::nullopt on a malformed line, with "line N: why" in *error.
inline std::optional<ImageManifest> parseImageManifest(std::string_view text, std::string* error = nullptr)
{
    ImageManifest manifest;
    auto fail = [&](int line, const std::string& why) -> std::optional<ImageManifest> {
        if (error)
            *error = "line " + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    std::istringstream in { std::string(text) };
    std::string raw;
    int number = 0;
    int section = 0; // 0 before any section, 1 skin, 2 root
    while (std::getline(in, raw)) {
        ++number;
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        auto w = detail::words(raw);
        if (w.empty())
            continue;
        if (w[0] == "[skin]" || w[0] == "[root]") {
            if (w.size() != 1)
                return fail(number, "text after a section name");
            section = w[0] == "[skin]" ? 1 : 2;
            continue;
        }
        if (w[0] == "skins") {
            if (w.size() < 2 || !manifest.skins.empty())
                return fail(number, "one skins line with at least one folder");
            manifest.skins.assign(w.begin() + 1, w.end());
            continue;
        }
        if (w[0] == "colour") {
            if (manifest.skins.empty())
                return fail(number, "colour before the skins line");
            if (w.size() != 3 && w.size() != 2 + manifest.skins.size())
                return fail(number, "a colour takes one value or one per skin");
            std::vector<std::string> values(w.begin() + 2, w.end());
            for (const auto& v : values) {
                if (!detail::isHexColour(v))
                    return fail(number, "not a colour: " + v);
            }
            if (values.size() == 1)
                values.assign(manifest.skins.size(), values[0]);
            if (!manifest.colours.emplace(w[1], values).second)
                return fail(number, "colour named twice: " + w[1]);
            continue;
        }
        if (section == 0)
            return fail(number, "an image before [skin] or [root]");
        if (w.size() < 3)
            return fail(number, "an image needs a path, a size and a style");
        double width = 0;
        double height = 0;
        char x = 0;
        char rest = 0;
        if (std::sscanf(w[1].c_str(), "%lf%c%lf%c", &width, &x, &height, &rest) != 3 || x != 'x' || width <= 0
            || height <= 0 || width > 2000 || height > 2000)
            return fail(number, "not a size: " + w[1]);
        const std::string& path = w[0];
        if (path.front() == '/')
            return fail(number, "a path must stay inside its folder: " + path);
        auto expanded = detail::expandPath(path);
        if (!expanded)
            return fail(number, "bad group in " + path);
        for (const auto& [itemPath, item] : *expanded) {
            if (itemPath.find("..") != std::string::npos)
                return fail(number, "a path must stay inside its folder: " + itemPath);
            ImageEntry entry;
            entry.path = itemPath;
            entry.width = width;
            entry.height = height;
            entry.style = w[2];
            for (std::size_t i = 3; i < w.size(); ++i) {
                std::string arg = w[i];
                for (std::size_t at; (at = arg.find('$')) != std::string::npos;)
                    arg.replace(at, 1, item);
                entry.args.push_back(arg);
            }
            entry.skinned = section == 1;
            entry.line = number;
            manifest.entries.push_back(std::move(entry));
        }
    }
    if (manifest.skins.empty())
        return fail(number, "no skins line");
    return manifest;
}

// The file names of an image at 1x and 2x: "a/b.png" and "a/b@2x.png".
inline std::string scaledFileName(const std::string& path, int scale)
{
    if (scale == 1)
        return path;
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + "@" + std::to_string(scale) + "x";
    return path.substr(0, dot) + "@" + std::to_string(scale) + "x" + path.substr(dot);
}

}
