// Another application's window for the screen-capture desktop tests: it covers the whole screen
// with four coloured quadrants and stays until its stdin closes. The colours are window
// backgrounds, which the X server paints itself, so the pattern is back on screen the moment a
// window above it goes away, with no repaint of ours to wait for. Prints "ready" once it shows.
//   top-left blue, top-right green, bottom-left yellow, bottom-right cyan
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <unistd.h>

int main()
{
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    const Window root = RootWindow(display, screen);

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const Window top = XCreateWindow(display, root, 0, 0, unsigned(width), unsigned(height), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask,
                                     &attributes);
    const unsigned long colours[4] = {0x0000ff, 0x00ff00, 0xffff00, 0x00ffff};
    for (int i = 0; i < 4; ++i) {
        const int x = (i % 2) * (width / 2), y = (i / 2) * (height / 2);
        const Window quadrant = XCreateSimpleWindow(display, top, x, y, unsigned(width / 2), unsigned(height / 2), 0, 0,
                                                    colours[i]);
        XMapWindow(display, quadrant);
    }
    XMapWindow(display, top);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify && event.xmap.window == top)
            break;
    }
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(display);
    return 0;
}
