#include "platform/linux/X11Display.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <QtGlobal>
#include <mutex>
#include <set>

namespace olto {

namespace {

std::mutex g_mutex;
std::set<Display *> g_ours;
// The last failing request serial per connection of ours.
std::set<std::pair<Display *, unsigned long>> g_failures;
XErrorHandler g_previousHandler = nullptr;

int trappingHandler(Display *display, XErrorEvent *error)
{
    {
        std::lock_guard lock(g_mutex);
        if (g_ours.count(display)) {
            g_failures.insert({display, error->serial});
            return 0;
        }
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

Display *openTracked()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return nullptr;
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    std::lock_guard lock(g_mutex);
    static std::once_flag installed;
    std::call_once(installed, [] { g_previousHandler = XSetErrorHandler(trappingHandler); });
    g_ours.insert(display);
    return display;
}

} // namespace

Display *X11Display::shared()
{
    static Display *display = openTracked();
    return display;
}

Display *X11Display::open()
{
    return openTracked();
}

std::optional<int> X11Display::selectRawEvents(Display *display, std::initializer_list<int> eventTypes)
{
    int opcode = 0, eventBase = 0, errorBase = 0;
    int major = 2, minor = 2; // 2.1 and later deliver raw events during grabs too
    if (!display || !XQueryExtension(display, "XInputExtension", &opcode, &eventBase, &errorBase)
        || XIQueryVersion(display, &major, &minor) != Success)
        return std::nullopt;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int eventType : eventTypes)
        XISetMask(bits, eventType);
    XIEventMask mask{XIAllMasterDevices, int(sizeof(bits)), bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    // Selected once this returns: a caller may look at the state right after and rely on every
    // later event reaching it.
    XSync(display, False);
    return opcode;
}

std::optional<QPoint> X11Display::pointerPosition(Display *display)
{
    if (!display)
        return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
    unsigned int buttons = 0;
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &windowX, &windowY,
                       &buttons))
        return std::nullopt;
    return QPoint(rootX, rootY);
}

void X11Display::close(Display *display)
{
    if (!display)
        return;
    {
        std::lock_guard lock(g_mutex);
        g_ours.erase(display);
        for (auto it = g_failures.begin(); it != g_failures.end();)
            it = it->first == display ? g_failures.erase(it) : std::next(it);
    }
    XCloseDisplay(display);
}

X11Display::ErrorTrap::ErrorTrap(Display *display)
    : m_display(display), m_firstSerial(display ? NextRequest(display) : 0)
{
}

X11Display::ErrorTrap::~ErrorTrap()
{
    hasFailed();
}

bool X11Display::ErrorTrap::hasFailed()
{
    if (!m_display)
        return true;
    XSync(m_display, False);
    std::lock_guard lock(g_mutex);
    bool failed = false;
    for (auto it = g_failures.begin(); it != g_failures.end();) {
        if (it->first == m_display && it->second >= m_firstSerial) {
            failed = true;
            it = g_failures.erase(it);
        } else {
            ++it;
        }
    }
    return failed;
}

} // namespace olto
