/*
 * Works out the documents folder once, when a UserDocumentsFolder is built, and keeps the path;
 * later changes to the environment or the file do not reach an existing object. The default
 * constructor hands two environment values to resolve, which reads user-dirs.dirs and passes its
 * text to documentsFromUserDirs. An empty answer from there, or a file that does not open, leads
 * to Documents under the home. The folder itself is neither created nor looked for here.
 */
#include "platform/foundation/UserDocuments.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/World.h"

#include <fstream>
#include <sstream>

namespace daymark {

namespace {

std::string_view trimmedOfBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return is cut only at the end, so lines ending in CR LF read like the others.
    // The result is a view into the caller's text.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string folderWithoutTrailingSlash(std::string path)
{
    // The size test keeps a lone "/" whole, while "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}

UserDocumentsFolder::UserDocumentsFolder()
    : m_path(resolve(Environment::value("HOME").value_or(""), Environment::value("XDG_CONFIG_HOME").value_or("")))
{
}

UserDocumentsFolder::UserDocumentsFolder(std::string path)
    : m_path(folderWithoutTrailingSlash(std::move(path)))
{
}

std::string UserDocumentsFolder::documentsFromUserDirs(std::string_view userDirs, std::string_view home)
{
    constexpr std::string_view key = "XDG_DOCUMENTS_DIR";
    std::string found;
    std::size_t start = 0;
    while (start < userDirs.size()) {
        std::size_t end = userDirs.find('\n', start);
        if (end == std::string_view::npos)
            end = userDirs.size();
        std::string_view line = trimmedOfBlanks(userDirs.substr(start, end - start));
        start = end + 1;
        // This is only a prefix test: a longer name such as XDG_DOCUMENTS_DIR2 gets through and is
        // dropped below, because "2" stands where "=" is needed.
        if (line.empty() || line.front() == '#' || line.substr(0, key.size()) != key)
            continue;
        line = trimmedOfBlanks(line.substr(key.size()));
        if (line.empty() || line.front() != '=')
            continue;
        line = trimmedOfBlanks(line.substr(1));
        if (line.size() >= 2 && line.front() == '"' && line.back() == '"')
            line = line.substr(1, line.size() - 2);
        // The file's own form: "$HOME/name" or an absolute path; the last
        // line that sets the key wins, as in the shell that reads it.
        std::string path;
        if (line.substr(0, 5) == "$HOME")
            path = std::string(home) + std::string(line.substr(5));
        else
            path = std::string(line);
        found = folderWithoutTrailingSlash(path);
    }
    // Judged after the loop, so a last line naming the home switches the folder off even when an
    // earlier line named a usable one. Both sides have lost their trailing slashes, so "$HOME/"
    // equals the home.
    if (found.empty() || found.front() != '/' || found == folderWithoutTrailingSlash(std::string(home)))
        return {};
    return found;
}

std::string UserDocumentsFolder::resolve(const std::string& home, const std::string& configHome)
{
    // Without a home there is no folder of the user's to name.
    const std::string base = home.empty() ? std::string("/tmp") : folderWithoutTrailingSlash(home);
    // A relative configuration folder counts as unset.
    const std::string config = !configHome.empty() && configHome.front() == '/' ? configHome : base + "/.config";
    std::ifstream in(folderWithoutTrailingSlash(config) + "/user-dirs.dirs");
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        if (std::string named = documentsFromUserDirs(text.str(), base); !named.empty())
            return named;
    }
    return base + "/Documents";
}

std::string userDocumentsDirectory() { return World::current().service<UserDocumentsFolder>().path(); }

}
