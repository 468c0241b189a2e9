#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daymark {

// The process's environment, read and changed under one lock. The C
// library's setenv may move the array of variables while another thread's
// getenv walks it, so the program reads its variables here, and whatever
// sets one while threads run (a test pointing the program at a local
// server) sets it here too.
class Environment {
public:
    // The variable's value; nothing when it is not set.
    static std::optional<std::string> value(std::string_view name);
    // The value when set and not empty, which is how every setting the
    // program reads treats an empty one.
    static std::optional<std::string> setting(std::string_view name);
    // Sets the variable, or removes it given nothing.
    static void set(std::string_view name, const std::optional<std::string>& value);

    // Holds off every change while it lives, for a call that reads the C
    // library's environment itself: posix_spawnp looks up PATH there, and a
    // child started with `environ` takes the array as it stands.
    class Reading {
    public:
        Reading();
        ~Reading();
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    };

    // Every "NAME=value" entry.
    static std::vector<std::string> entries();
};

}
