#pragma once

#include <string>
#include <string_view>

namespace daymark {

// Where files made for the user to keep and find again (an export) go:
// the desktop's documents folder as the user's XDG folders name it
// (XDG_DOCUMENTS_DIR in $XDG_CONFIG_HOME/user-dirs.dirs), else
// ~/Documents. A service of the world, so that a test world keeps such
// files in its own temporary home.
class UserDocumentsFolder {
public:
    // From the environment: HOME and XDG_CONFIG_HOME.
    UserDocumentsFolder();
    explicit UserDocumentsFolder(std::string path);

    const std::string& path() const { return m_path; }

    // The folder a user-dirs.dirs text names for documents, "$HOME" taken
    // as home; empty when it names none, names the home itself (the
    // folder is then switched off) or names a path that is not absolute.
    static std::string documentsFromUserDirs(std::string_view userDirs, std::string_view home);
    // The folder for this home and configuration folder: the one
    // user-dirs.dirs names there, else home/Documents.
    static std::string resolve(const std::string& home, const std::string& configHome);

private:
    std::string m_path;
};

// The current world's documents folder.
std::string userDocumentsDirectory();

}
