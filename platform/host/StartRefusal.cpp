/*
 * Tells the user why the program cannot start, first on the error output and then, where there is
 * a display, in a small window with one button. The text is measured before the window exists,
 * because its height decides the window's; then the whole picture is drawn once into a cairo image
 * and copied to the window again whenever that needs repainting. The call blocks until the dialog
 * is dismissed and then returns, so ending the program is left to the caller.
 */
#include "platform/host/StartRefusal.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/PrivateFiles.h"

#include <SDL.h>
#include <algorithm>
#include <cairo.h>
#include <cstdio>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <unistd.h>

namespace daymark {

namespace {

constexpr int kWidth = 440;
constexpr int kMargin = 24;
constexpr int kButtonWidth = 96;
constexpr int kButtonHeight = 34;

// With text 40 pixels high the window is 24 + 40 + 24 + 34 + 24 = 146 pixels high.
struct Layout {
    int textHeight { 0 };
    int height() const { return kMargin + textHeight + kMargin + kButtonHeight + kMargin; }
};

// The caller owns the returned layout and releases it with g_object_unref. Measuring and drawing
// both come through here, so the measured height fits the drawn text.
PangoLayout* textLayout(cairo_t* cairo, const std::string& text, int width, bool bold)
{
    PangoLayout* layout = pango_cairo_create_layout(cairo);
    PangoFontDescription* font
        = pango_font_description_from_string(bold ? "Noto Sans CJK SC Bold 11" : "Noto Sans CJK SC 11");
    pango_layout_set_font_description(layout, font);
    // The layout keeps its own copy of the description.
    pango_font_description_free(font);
    pango_layout_set_width(layout, width * PANGO_SCALE);
    // Breaks between words where it can, and inside a word too long for a line, such as a path.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

// The words in dark grey on white, and "确定" in white on blue: both well
// above 4.5:1.
void draw(cairo_t* cairo, const std::string& words, int height)
{
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    PangoLayout* text = textLayout(cairo, words, kWidth - 2 * kMargin, false);
    cairo_set_source_rgb(cairo, 0.1, 0.1, 0.1);
    cairo_move_to(cairo, kMargin, kMargin);
    pango_cairo_show_layout(cairo, text);
    g_object_unref(text);
    // In a window 146 high the button's corner is at x = 440 - 24 - 96 = 320, y = 146 - 24 - 34 =
    // 88. The click test in showInOwnWindow repeats this arithmetic and must change with it.
    const double x = kWidth - kMargin - kButtonWidth, y = height - kMargin - kButtonHeight;
    cairo_set_source_rgb(cairo, 0x1f / 255.0, 0x5f / 255.0, 0xc8 / 255.0);
    cairo_rectangle(cairo, x, y, kButtonWidth, kButtonHeight);
    cairo_fill(cairo);
    PangoLayout* label = textLayout(cairo, "确定", kButtonWidth, true);
    // Centring works within the layout's width, here the button's.
    pango_layout_set_alignment(label, PANGO_ALIGN_CENTER);
    int labelWidth = 0, labelHeight = 0;
    pango_layout_get_pixel_size(label, &labelWidth, &labelHeight);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_move_to(cairo, x, y + (kButtonHeight - labelHeight) / 2.0);
    pango_cairo_show_layout(cairo, label);
    g_object_unref(label);
}

bool present(SDL_Window* window, cairo_surface_t* image)
{
    // Asked for anew at each call, since SDL invalidates the surface when the window's size
    // changes.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target)
        return false;
    // Cairo may still hold back drawing; the pixels are read directly below.
    cairo_surface_flush(image);
    // A window manager may give another size than asked for, so only the part both have is copied.
    SDL_Rect rect { 0, 0, std::min(cairo_image_surface_get_width(image), target->w),
        std::min(cairo_image_surface_get_height(image), target->h) };
    SDL_ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_ARGB8888, cairo_image_surface_get_data(image),
        cairo_image_surface_get_stride(image), target->format->format, target->pixels, target->pitch);
    return SDL_UpdateWindowSurfaceRects(window, &rect, 1) == 0;
}

// A window of the program's own, its text drawn as the program draws every
// text (pango, the CJK fonts): SDL's own message box draws with the X
// server's core fonts, which seldom have Chinese. Waits for "确定", Enter,
// Escape or the window's close; false when no window could be shown.
bool showInOwnWindow(const std::string& title, const std::string& words)
{
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return false;
    Layout layout;
    {
        // Pango needs a cairo context to measure with; nothing is drawn on this single pixel.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cairo = cairo_create(scratch);
        PangoLayout* text = textLayout(cairo, words, kWidth - 2 * kMargin, false);
        int width = 0;
        pango_layout_get_pixel_size(text, &width, &layout.textHeight);
        g_object_unref(text);
        cairo_destroy(cairo);
        cairo_surface_destroy(scratch);
    }
    const int height = layout.height();
    SDL_Window* window = SDL_CreateWindow(
        title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, height, SDL_WINDOW_SHOWN);
    if (!window) {
        // Balances the SDL_Init above, as at the normal end.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, height);
    cairo_t* cairo = cairo_create(image);
    draw(cairo, words, height);
    bool shown = present(window, image);
    // If the first picture fails, the loop is skipped and the cleanup below still runs.
    for (SDL_Event event; shown && SDL_WaitEvent(&event);) {
        if (event.type == SDL_QUIT)
            break;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            break;
        if (event.type == SDL_WINDOWEVENT
            && (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
            present(window, image);
        if (event.type == SDL_KEYDOWN
            && (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER
                || event.key.keysym.sym == SDLK_ESCAPE))
            break;
        // The right and bottom edges are exclusive: x from 320 to 415 hits the button.
        if (event.type == SDL_MOUSEBUTTONUP && event.button.x >= kWidth - kMargin - kButtonWidth
            && event.button.x < kWidth - kMargin && event.button.y >= height - kMargin - kButtonHeight
            && event.button.y < height - kMargin)
            break;
    }
    cairo_destroy(cairo);
    cairo_surface_destroy(image);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

}

void refuseStart(const std::string& errorText, const std::string& title, const std::string& words)
{
    std::fprintf(stderr, "daymark: %s\n", errorText.c_str());
    // Written out before the dialog, which may wait for a long time.
    std::fflush(stderr);
    if (auto record = Environment::value("DAYMARK_TEST_DIALOG")) {
        const int fd = openOwnRegularFile(*record, O_WRONLY | O_APPEND | O_CREAT);
        if (fd >= 0) {
            writeAllBytes(fd, title + "\n" + words + "\n\n");
            ::close(fd);
        }
        // Returns even when the file could not be opened, so a test run never waits on a window.
        return;
    }
    // Without a display there is no one to show it to.
    if (!Environment::value("DISPLAY") && !Environment::value("WAYLAND_DISPLAY"))
        return;
    if (!showInOwnWindow(title, words))
        std::fprintf(stderr, "daymark: the message could not be shown in a window (%s)\n", SDL_GetError());
}

}
