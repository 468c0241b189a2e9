/*
 * Lists the SDL functions the program calls, each with its signature, and hands that list to
 * DAYMARK_LAZY_LIBRARY, which links SDL at the first window or sound. The list is a macro and
 * yields nothing by itself until the last line passes it on. Callers keep to SDL's ordinary names:
 * the refusal dialog, for one, includes SDL.h and finds its whole path among these rows, from
 * SDL_Init and SDL_CreateWindow through SDL_WaitEvent to SDL_QuitSubSystem. A new SDL call in the
 * program therefore needs a row here, with the signature that SDL.h declares.
 */
#include "platform/host/SdlLinking.h"

#include <SDL.h>

// X receives each row as five arguments: the library, the return type, the function's name, its
// parameter list and the arguments to pass on. The last two stand in parentheses so that their
// commas do not split them: the SDL_SetHint row counts as five arguments, and would count as seven
// without them. The names in the last part repeat those of the parameter list in the same order; a
// function that takes nothing has (void) and then (). A // comment between the rows would swallow
// the rest of the list, because backslashed lines are joined before comments are removed.
#define DAYMARK_SDL_FUNCTIONS(X)                                                                                       \
    X(sdlLibrary(), int, SDL_Init, (Uint32 flags), (flags))                                                            \
    X(sdlLibrary(), int, SDL_InitSubSystem, (Uint32 flags), (flags))                                                   \
    X(sdlLibrary(), void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                                  \
    X(sdlLibrary(), void, SDL_Quit, (void), ())                                                                        \
    X(sdlLibrary(), const char*, SDL_GetError, (void), ())                                                             \
    X(sdlLibrary(), SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))                       \
    X(sdlLibrary(), const char*, SDL_GetCurrentVideoDriver, (void), ())                                                \
    X(sdlLibrary(), int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))         \
    X(sdlLibrary(), SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),      \
        (title, x, y, w, h, flags))                                                                                    \
    X(sdlLibrary(), void, SDL_ShowWindow, (SDL_Window * window), (window))                                             \
    X(sdlLibrary(), void, SDL_RaiseWindow, (SDL_Window * window), (window))                                            \
    X(sdlLibrary(), void, SDL_RestoreWindow, (SDL_Window * window), (window))                                          \
    X(sdlLibrary(), Uint32, SDL_GetWindowFlags, (SDL_Window * window), (window))                                       \
    X(sdlLibrary(), void, SDL_DestroyWindow, (SDL_Window * window), (window))                                          \
    X(sdlLibrary(), SDL_Renderer*, SDL_CreateRenderer, (SDL_Window * window, int index, Uint32 flags),                 \
        (window, index, flags))                                                                                        \
    X(sdlLibrary(), void, SDL_DestroyRenderer, (SDL_Renderer * renderer), (renderer))                                  \
    X(sdlLibrary(), SDL_Texture*, SDL_CreateTexture,                                                                   \
        (SDL_Renderer * renderer, Uint32 format, int access, int w, int h), (renderer, format, access, w, h))          \
    X(sdlLibrary(), void, SDL_DestroyTexture, (SDL_Texture * texture), (texture))                                      \
    X(sdlLibrary(), int, SDL_UpdateTexture,                                                                            \
        (SDL_Texture * texture, const SDL_Rect* rect, const void* pixels, int pitch), (texture, rect, pixels, pitch))  \
    X(sdlLibrary(), int, SDL_RenderClear, (SDL_Renderer * renderer), (renderer))                                       \
    X(sdlLibrary(), int, SDL_RenderCopy,                                                                               \
        (SDL_Renderer * renderer, SDL_Texture * texture, const SDL_Rect* source, const SDL_Rect* destination),         \
        (renderer, texture, source, destination))                                                                      \
    X(sdlLibrary(), void, SDL_RenderPresent, (SDL_Renderer * renderer), (renderer))                                    \
    X(sdlLibrary(), int, SDL_GetRendererInfo, (SDL_Renderer * renderer, SDL_RendererInfo * info), (renderer, info))    \
    X(sdlLibrary(), void*, SDL_GL_GetProcAddress, (const char* name), (name))                                          \
    X(sdlLibrary(), SDL_Surface*, SDL_GetWindowSurface, (SDL_Window * window), (window))                               \
    X(sdlLibrary(), int, SDL_UpdateWindowSurfaceRects, (SDL_Window * window, const SDL_Rect* rects, int count),        \
        (window, rects, count))                                                                                        \
    X(sdlLibrary(), int, SDL_ConvertPixels,                                                                            \
        (int width, int height, Uint32 sourceFormat, const void* source, int sourcePitch, Uint32 targetFormat,         \
            void* target, int targetPitch),                                                                            \
        (width, height, sourceFormat, source, sourcePitch, targetFormat, target, targetPitch))                         \
    X(sdlLibrary(), int, SDL_PollEvent, (SDL_Event * event), (event))                                                  \
    X(sdlLibrary(), Uint8, SDL_EventState, (Uint32 type, int state), (type, state))                                    \
    X(sdlLibrary(), int, SDL_PushEvent, (SDL_Event * event), (event))                                                  \
    X(sdlLibrary(), int, SDL_WaitEvent, (SDL_Event * event), (event))                                                  \
    X(sdlLibrary(), int, SDL_WaitEventTimeout, (SDL_Event * event, int timeout), (event, timeout))                     \
    X(sdlLibrary(), Uint32, SDL_GetMouseState, (int* x, int* y), (x, y))                                               \
    X(sdlLibrary(), void, SDL_StartTextInput, (void), ())                                                              \
    X(sdlLibrary(), void, SDL_StopTextInput, (void), ())                                                               \
    X(sdlLibrary(), SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                            \
        (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,                     \
            int allowedChanges),                                                                                       \
        (device, iscapture, desired, obtained, allowedChanges))                                                        \
    X(sdlLibrary(), void, SDL_PauseAudioDevice, (SDL_AudioDeviceID device, int pauseOn), (device, pauseOn))            \
    X(sdlLibrary(), void, SDL_CloseAudioDevice, (SDL_AudioDeviceID device), (device))

// This stands in a source file, not in the header, so that what it defines exists once in the
// program; SdlLinking.h only declares the two accessors named here. The first argument must stay
// the accessor that the rows call as sdlLibrary(), so a new name has to be changed in the rows and
// the header too. The list is passed by its bare name: a function-like macro without a parenthesis
// after it is not expanded yet, which lets the receiving macro supply an X of its own.
DAYMARK_LAZY_LIBRARY(sdlLibrary, sdlFunctions, DAYMARK_SDL2_SONAME, DAYMARK_SDL_FUNCTIONS)
