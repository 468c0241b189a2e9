#include "platform/host/StartRefusal.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/PrivateFiles.h"

#include <SDL.h>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace daymark {

void refuseStart(const std::string& errorText, const std::string& title, const std::string& words)
{
    std::fprintf(stderr, "daymark: %s\n", errorText.c_str());
    std::fflush(stderr);
    if (auto record = Environment::value("DAYMARK_TEST_DIALOG")) {
        const int fd = openOwnRegularFile(*record, O_WRONLY | O_APPEND | O_CREAT);
        if (fd >= 0) {
            writeAllBytes(fd, title + "\n" + words + "\n\n");
            ::close(fd);
        }
        return;
    }
    // SDL tries X and Wayland itself; without either it answers at once.
    if (!Environment::value("DISPLAY") && !Environment::value("WAYLAND_DISPLAY"))
        return;
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title.c_str(), words.c_str(), nullptr) != 0)
        std::fprintf(stderr, "daymark: the message could not be shown in a window (%s)\n", SDL_GetError());
}

}
