#include "platform/linux/XkbModifierMonitor.h"

#include "platform/linux/X11Display.h"

#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>

namespace olto {

XkbModifierMonitor::XkbModifierMonitor(QObject *parent) : ModifierMonitor(parent) {}

XkbModifierMonitor::~XkbModifierMonitor()
{
    stop();
}

bool XkbModifierMonitor::start()
{
    if (m_display)
        return true;
    Display *display = X11Display::open();
    if (!display)
        return false;
    int opcode = 0, eventBase = 0, errorBase = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase, &errorBase, &major, &minor)) {
        X11Display::close(display);
        return false;
    }
    m_display = display;
    m_xkbEventBase = eventBase;
    m_modifierMap.refresh(m_display);

    // Modifier state changes, plus keymap changes so the Mod1…Mod5 meaning stays right.
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbModifierStateMask);
    XkbSelectEventDetails(display, XkbUseCoreKbd, XkbMapNotify, XkbAllMapComponentsMask,
                          XkbModifierMapMask | XkbKeySymsMask);
    if (reportsKeyPresses() && !selectRawKeyPresses(display)) {
        X11Display::close(display);
        m_display = nullptr;
        return false;
    }
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        m_modifiers = m_modifierMap.flagsFromXModifiers(state.mods);
    XFlush(display);

    m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &XkbModifierMonitor::readEvents);
    // Replies above may have queued events already; the socket will not signal those again.
    readEvents();
    return true;
}

void XkbModifierMonitor::stop()
{
    m_notifier.reset();
    if (m_display) {
        X11Display::close(m_display);
        m_display = nullptr;
    }
    m_modifiers = {};
}

void XkbModifierMonitor::readEvents()
{
    if (!m_display)
        return;
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == GenericEvent) {
            handleRawKeyEvent(event);
            continue;
        }
        if (event.type != m_xkbEventBase)
            continue;
        const auto *xkb = reinterpret_cast<const XkbAnyEvent *>(&event);
        if (xkb->xkb_type == XkbMapNotify) {
            m_modifierMap.refresh(m_display);
            continue;
        }
        if (xkb->xkb_type != XkbStateNotify)
            continue;
        const auto *stateEvent = reinterpret_cast<const XkbStateNotifyEvent *>(&event);
        const ModifierFlags flags = m_modifierMap.flagsFromXModifiers(stateEvent->mods);
        if (flags == m_modifiers)
            continue;
        m_modifiers = flags;
        // A receiver may stop (and so close the connection) from inside the signal.
        emit modifiersChanged(flags);
    }
}

bool XkbModifierMonitor::selectRawKeyPresses(Display *display)
{
    const std::optional<int> opcode = X11Display::selectRawEvents(display, XI_RawKeyPress);
    if (!opcode)
        return false;
    m_xiOpcode = *opcode;
    return true;
}

void XkbModifierMonitor::handleRawKeyEvent(XEvent &event)
{
    if (event.xcookie.extension != m_xiOpcode || !XGetEventData(m_display, &event.xcookie))
        return;
    KeySym keysym = NoSymbol;
    if (event.xcookie.evtype == XI_RawKeyPress) {
        const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
        keysym = XkbKeycodeToKeysym(m_display, KeyCode(raw->detail), 0, 0);
    }
    XFreeEventData(m_display, &event.xcookie);
    // Modifier keys (Caps Lock and Num Lock included) reach listeners as modifier changes.
    if (keysym == NoSymbol || IsModifierKey(keysym))
        return;
    emit keyPressed(quint32(keysym));
}

} // namespace olto
