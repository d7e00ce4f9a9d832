#include "platform/WindowActivation.h"

#include "platform/linux/X11Display.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <xcb/xcb.h>

// Xlib's event name would stand in for Qt's below; nothing here reads Xlib events.
#undef Expose

namespace olto {

namespace {

// Whether a window manager runs that takes _NET_ACTIVE_WINDOW requests: it names its check window
// on the root and lists the atom in _NET_SUPPORTED.
bool windowManagerActivates(Display *display)
{
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char *data = nullptr;
    X11Display::ErrorTrap trap(display);
    bool hasCheckWindow = false;
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        hasCheckWindow = format == 32 && count == 1 && *reinterpret_cast<unsigned long *>(data) != 0;
        XFree(data);
        data = nullptr;
    }
    if (!hasCheckWindow)
        return false;
    bool supported = false;
    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    if (XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data)
            == Success
        && data) {
        if (format == 32) {
            const auto *atoms = reinterpret_cast<const unsigned long *>(data);
            for (unsigned long i = 0; i < count && !supported; ++i)
                supported = Atom(atoms[i]) == activeWindow;
        }
        XFree(data);
    }
    return !trap.hasFailed() && supported;
}

// The keyboard to `windowId` through the window manager, or where none runs, directly: the window
// raised first when `raises`.
void activate(quint64 windowId, bool raises);

// Activates its window once on the window's first exposure, then goes. A request sent before the
// window manager has mapped the window is one it ignores.
class ActivateWhenExposed : public QObject {
public:
    static constexpr const char *name = "oltoActivateWhenExposed";
    ActivateWhenExposed(QWindow *window, bool raises) : QObject(window), m_window(window), m_raises(raises)
    {
        setObjectName(QLatin1String(name));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed()) {
            activate(m_window->winId(), m_raises);
            finish();
        } else if (watched == m_window && event->type() == QEvent::Hide) {
            finish();
        }
        return false;
    }

private:
    void finish()
    {
        m_window->removeEventFilter(this);
        setObjectName(QString()); // a new request made before this one is gone waits anew
        deleteLater();
    }
    QPointer<QWindow> m_window;
    bool m_raises = true;
};

void activateOwn(QWindow *window, bool raises)
{
    if (!window)
        return;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        window->requestActivate();
        return;
    }
    if (window->isExposed()) {
        // Qt's own requests for the window (a changed input hint among them) reach the server on
        // Qt's connection; one round trip there makes the window manager hear of them before the
        // request below, or it would find the window still refusing the keyboard.
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t *connection = x11->connection())
                free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
        activate(window->winId(), raises);
        return;
    }
    if (!window->findChild<QObject *>(QLatin1String(ActivateWhenExposed::name), Qt::FindDirectChildrenOnly))
        new ActivateWhenExposed(window, raises);
}

void activate(quint64 windowId, bool raises)
{
    Display *display = X11Display::shared();
    if (!display || !windowId)
        return;
    const Window window = Window(windowId);
    if (windowManagerActivates(display)) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        // Source 2 (a pager): the request is the user's, so focus-stealing prevention lets it pass.
        event.xclient.data.l[0] = 2;
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        X11Display::ErrorTrap trap(display);
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &event);
        trap.hasFailed();
        return;
    }
    X11Display::ErrorTrap trap(display);
    if (raises)
        XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    trap.hasFailed(); // syncs, so a keystroke sent next reaches the focused window
}

} // namespace

void activateOwnWindow(QWindow *window)
{
    activateOwn(window, true);
}

void giveOwnWindowTheKeyboardBack(QWindow *window)
{
    activateOwn(window, false);
}

void activateWindow(quint64 windowId)
{
    activate(windowId, true);
}

} // namespace olto
