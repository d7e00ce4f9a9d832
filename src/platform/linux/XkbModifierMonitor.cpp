#include "platform/linux/XkbModifierMonitor.h"

#include "platform/linux/X11Display.h"

#include <QSocketNotifier>

#include <optional>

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
    if ((reportsKeyPresses() || tracksPointer()) && !selectRawEvents()) {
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
    readEventsFrom(EventOrigin::user);
}

void XkbModifierMonitor::absorbSyntheticEvents(ModifierFlags ownModifiers)
{
    if (!m_display)
        return;
    // The server made the events of keys already sent before it answers this round trip, and it
    // sends them to us in order, so afterwards they are all in our queue.
    XSync(m_display, False);
    readEventsFrom(EventOrigin::syntheticInput, ownModifiers);
}

void XkbModifierMonitor::readEventsFrom(EventOrigin origin, ModifierFlags ownModifiers)
{
    if (!m_display)
        return;
    // Moves are reported once per run of them, with the pointer's position when the run ends.
    bool hasPendingMotion = false;
    // Modifier changes made by our own keys: only where they end counts, once, at the end.
    std::optional<ModifierFlags> absorbedModifiers;
    while (m_display && XPending(m_display) > 0) {
        XEvent event;
        XNextEvent(m_display, &event);
        if (event.type == GenericEvent) {
            handleRawEvent(event, hasPendingMotion, origin);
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
        if (origin == EventOrigin::syntheticInput) {
            absorbedModifiers = flags;
            continue;
        }
        if (flags == m_modifiers)
            continue;
        reportPendingMotion(hasPendingMotion);
        if (!m_display)
            return;
        m_modifiers = flags;
        setLastChangeTime(quint32(stateEvent->time));
        // A receiver may stop (and so close the connection) from inside the signal.
        emit modifiersChanged(flags);
    }
    reportPendingMotion(hasPendingMotion);
    if (!m_display || !absorbedModifiers || *absorbedModifiers == m_modifiers)
        return;
    const ModifierFlags changed = *absorbedModifiers ^ m_modifiers;
    m_modifiers = *absorbedModifiers;
    // Our keys explain the whole change: the state follows quietly.
    if (!(changed & ~ownModifiers))
        return;
    setLastChangeTime(std::nullopt);
    emit modifiersChanged(m_modifiers);
}

void XkbModifierMonitor::setTracksPointer(bool tracks)
{
    if (tracks == tracksPointer())
        return;
    ModifierMonitor::setTracksPointer(tracks);
    if (m_display)
        selectRawEvents();
}

std::optional<QPoint> XkbModifierMonitor::pointerLocation() const
{
    return X11Display::pointerPosition(m_display);
}

bool XkbModifierMonitor::selectRawEvents()
{
    std::optional<int> opcode;
    if (reportsKeyPresses() && tracksPointer())
        opcode = X11Display::selectRawEvents(m_display, {XI_RawKeyPress, XI_RawButtonPress, XI_RawMotion});
    else if (tracksPointer())
        opcode = X11Display::selectRawEvents(m_display, {XI_RawButtonPress, XI_RawMotion});
    else if (reportsKeyPresses())
        opcode = X11Display::selectRawEvents(m_display, {XI_RawKeyPress});
    else
        opcode = X11Display::selectRawEvents(m_display, {});
    if (!opcode)
        return false;
    m_xiOpcode = *opcode;
    return true;
}

void XkbModifierMonitor::handleRawEvent(XEvent &event, bool &hasPendingMotion, EventOrigin origin)
{
    if (event.xcookie.extension != m_xiOpcode || !XGetEventData(m_display, &event.xcookie))
        return;
    const int type = event.xcookie.evtype;
    KeySym keysym = NoSymbol;
    if (type == XI_RawKeyPress) {
        const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
        keysym = XkbKeycodeToKeysym(m_display, KeyCode(raw->detail), 0, 0);
    }
    XFreeEventData(m_display, &event.xcookie);
    // Events still queued from before a selection change are not wanted any more.
    if (type == XI_RawMotion) {
        hasPendingMotion = tracksPointer();
        return;
    }
    reportPendingMotion(hasPendingMotion);
    if (!m_display)
        return;
    if (type == XI_RawButtonPress) {
        if (tracksPointer())
            emit buttonPressed();
        return;
    }
    // Modifier keys (Caps Lock and Num Lock included) reach listeners as modifier changes.
    if (type != XI_RawKeyPress || !reportsKeyPresses() || keysym == NoSymbol || IsModifierKey(keysym))
        return;
    if (origin == EventOrigin::syntheticInput)
        return;
    emit keyPressed(quint32(keysym));
}

void XkbModifierMonitor::reportPendingMotion(bool &hasPendingMotion)
{
    if (!hasPendingMotion)
        return;
    hasPendingMotion = false;
    if (!tracksPointer())
        return;
    if (const std::optional<QPoint> location = pointerLocation())
        emit pointerMoved(*location);
}

} // namespace olto
