#include "platform/linux/XTestSyntheticInput.h"

#include "platform/ModifierMonitor.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11ModifierMap.h"

#include <QGuiApplication>
#include <QScreen>
#include <Qt>
#include <algorithm>
#include <cmath>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <optional>
#include <utility>
#include <vector>

namespace olto {

namespace {

KeySym keysymOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return XK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Minus: return XK_minus;
    case Qt::Key_Equal: return XK_equal;
    case Qt::Key_Comma: return XK_comma;
    case Qt::Key_Period: return XK_period;
    case Qt::Key_Slash: return XK_slash;
    case Qt::Key_Semicolon: return XK_semicolon;
    case Qt::Key_Apostrophe: return XK_apostrophe;
    case Qt::Key_BracketLeft: return XK_bracketleft;
    case Qt::Key_BracketRight: return XK_bracketright;
    case Qt::Key_Backslash: return XK_backslash;
    case Qt::Key_QuoteLeft: return XK_grave;
    default: return NoSymbol;
    }
}

std::vector<KeySym> modifierKeysyms(ModifierFlags modifiers)
{
    std::vector<KeySym> syms;
    if (modifiers.testFlag(ModifierKey::Control))
        syms.push_back(XK_Control_L);
    if (modifiers.testFlag(ModifierKey::Shift))
        syms.push_back(XK_Shift_L);
    if (modifiers.testFlag(ModifierKey::Alt))
        syms.push_back(XK_Alt_L);
    if (modifiers.testFlag(ModifierKey::Super))
        syms.push_back(XK_Super_L);
    if (modifiers.testFlag(ModifierKey::AltGr))
        syms.push_back(XK_ISO_Level3_Shift);
    if (modifiers.testFlag(ModifierKey::Hyper))
        syms.push_back(XK_Hyper_L);
    return syms;
}

bool hasXTest(Display *display)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
}

// The window that receives keyboard input now.
Window focusWindow(Display *display)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != PointerRoot)
        return focus;
    // Focus follows the pointer: the deepest window under it.
    Window root = 0, child = DefaultRootWindow(display), target = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    while (child != None) {
        target = child;
        if (!XQueryPointer(display, target, &root, &child, &rootX, &rootY, &x, &y, &mask))
            break;
    }
    return target;
}

Display *xtestDisplay()
{
    Display *display = X11Display::shared();
    static const bool isXTestPresent = display && hasXTest(display);
    return display && isXTestPresent ? display : nullptr;
}

// What the user physically holds; locks (Caps Lock, Num Lock) do not change a shortcut.
const ModifierFlags lockFlags = ModifierKey::CapsLock | ModifierKey::NumLock;

std::optional<ModifierFlags> heldModifiers(Display *display, const X11ModifierMap &map)
{
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return map.flagsFromXModifiers(state.base_mods | state.latched_mods) & ~lockFlags;
}

std::vector<KeyCode> modifierKeycodes(Display *display, ModifierFlags modifiers)
{
    std::vector<KeyCode> codes;
    for (KeySym modifierSym : modifierKeysyms(modifiers)) {
        if (KeyCode code = XKeysymToKeycode(display, modifierSym))
            codes.push_back(code);
    }
    return codes;
}

// The keys down now that hold any of `modifiers`, as the server's modifier map places them.
std::vector<KeyCode> keysHolding(Display *display, const X11ModifierMap &map, ModifierFlags modifiers)
{
    std::vector<KeyCode> codes;
    if (!modifiers)
        return codes;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap *modifierMap = XGetModifierMapping(display);
    if (!modifierMap)
        return codes;
    for (int index = 0; index < 8; ++index) {
        if (!(map.flagsFromXModifiers(1u << index) & modifiers))
            continue;
        for (int slot = 0; slot < modifierMap->max_keypermod; ++slot) {
            const KeyCode code = modifierMap->modifiermap[index * modifierMap->max_keypermod + slot];
            const bool isDown = code && (keys[code / 8] & (1 << (code % 8)));
            if (isDown && std::find(codes.begin(), codes.end(), code) == codes.end())
                codes.push_back(code);
        }
    }
    XFreeModifiermap(modifierMap);
    return codes;
}

bool sendToFocusWindow(Display *display, KeyCode keycode, unsigned state, bool press = true, bool release = true)
{
    const Window target = focusWindow(display);
    if (target == None)
        return false;
    XKeyEvent key{};
    key.display = display;
    key.window = target;
    key.root = DefaultRootWindow(display);
    key.subwindow = None;
    key.time = CurrentTime;
    key.x = key.y = key.x_root = key.y_root = 1;
    key.state = state;
    key.keycode = keycode;
    key.same_screen = True;
    X11Display::ErrorTrap trap(display);
    if (press) {
        key.type = KeyPress;
        XSendEvent(display, target, True, KeyPressMask, reinterpret_cast<XEvent *>(&key));
    }
    if (release) {
        key.type = KeyRelease;
        XSendEvent(display, target, True, KeyReleaseMask, reinterpret_cast<XEvent *>(&key));
    }
    return !trap.hasFailed();
}

} // namespace

bool XTestSyntheticInput::sendKeyCombination(ModifierFlags modifiers, int key)
{
    Display *display = xtestDisplay();
    if (!display)
        return false;
    const KeySym sym = keysymOf(key);
    const KeyCode keycode = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (!keycode)
        return false;

    X11ModifierMap map;
    map.refresh(display);
    const std::optional<ModifierFlags> held = heldModifiers(display, map);
    if (!held)
        return false;
    const ModifierFlags wanted = modifiers & ~lockFlags;
    const ModifierFlags toLift = *held & ~wanted;
    const ModifierFlags toPress = wanted & ~*held;

    // Everything goes through XTest, as the user's own keys would: toolkits that read XInput 2
    // (GTK 3, Qt) never see a key sent straight to a window. The user's modifiers the combination
    // must not have are let go for it and held again after it.
    std::vector<unsigned char> lifted;
    bool isSent = true;
    for (KeyCode code : keysHolding(display, map, toLift)) {
        if (!postKeyEvent(code, false)) {
            isSent = false;
            break;
        }
        m_restoredKeys.erase(code);
        lifted.push_back(code);
    }
    std::vector<unsigned char> pressed;
    if (isSent) {
        for (KeyCode code : modifierKeycodes(display, toPress)) {
            if (!pressModifierKey(code)) {
                isSent = false;
                break;
            }
            pressed.push_back(code);
        }
    }
    if (isSent && postKeyEvent(keycode, true)) {
        isSent = releaseKeys(keycode, pressed);
    } else {
        // The key never went down: only the modifiers that did are let go.
        releaseModifiers(pressed);
        isSent = false;
    }
    for (unsigned char code : lifted) {
        isSent = postKeyEvent(code, true) && isSent;
        m_restoredKeys.insert(code);
    }
    passOverOwnKeys(toLift | toPress);
    return isSent;
}

bool XTestSyntheticInput::pressModifierKey(unsigned char keycode)
{
    // A key held again for the user stays down for XTest's own keyboard when the user lets go of
    // it on theirs, and the server then takes a new XTest press of it for a repeat and drops it.
    // A release first clears that; the keyboard the user sees does not hold the key, so nothing
    // else sees a change.
    if (m_restoredKeys.erase(keycode))
        postKeyEvent(keycode, false);
    return postKeyEvent(keycode, true);
}

void XTestSyntheticInput::passOverOwnKeys(ModifierFlags ownModifiers)
{
    if (Display *display = xtestDisplay())
        XSync(display, False);
    // Keys sent through XTest reach every listener like the user's: our own chord and key
    // listeners must not take the Ctrl+Shift of a paste for the user's dictation chord.
    ModifierMonitor::absorbSyntheticInput(ownModifiers);
}

bool XTestSyntheticInput::postKeyEvent(unsigned keycode, bool isPress)
{
    Display *display = xtestDisplay();
    if (!display)
        return false;
    X11Display::ErrorTrap trap(display);
    const Status status = XTestFakeKeyEvent(display, keycode, isPress ? True : False, CurrentTime);
    return status != 0 && !trap.hasFailed();
}

bool XTestSyntheticInput::postButtonEvent(unsigned button, bool isPress)
{
    Display *display = xtestDisplay();
    if (!display)
        return false;
    X11Display::ErrorTrap trap(display);
    const Status status = XTestFakeButtonEvent(display, button, isPress ? True : False, CurrentTime);
    return status != 0 && !trap.hasFailed();
}

bool XTestSyntheticInput::releaseKeys(unsigned keycode, const std::vector<unsigned char> &modifierCodes)
{
    const bool isKeyReleased = postKeyEvent(keycode, false);
    return releaseModifiers(modifierCodes) && isKeyReleased;
}

bool XTestSyntheticInput::releaseModifiers(const std::vector<unsigned char> &modifierCodes)
{
    bool isReleased = true;
    for (auto it = modifierCodes.rbegin(); it != modifierCodes.rend(); ++it)
        isReleased = postKeyEvent(*it, false) && isReleased;
    return isReleased;
}

bool XTestSyntheticInput::movePointer(GlobalPoint point)
{
    Display *display = xtestDisplay();
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (!display || !primary || !std::isfinite(point.x) || !std::isfinite(point.y))
        return false;
    const QPointF logical = ScreenGeometry::qtFromGlobal(point, primary->geometry());
    const double ratio = primary->devicePixelRatio();
    const double rootX = std::floor(logical.x() * ratio);
    const double rootY = std::floor(logical.y() * ratio);
    // X coordinates are 16-bit; a point far off every display is not a place to move to.
    if (std::abs(rootX) > 32767 || std::abs(rootY) > 32767)
        return false;
    XTestFakeMotionEvent(display, -1, int(rootX), int(rootY), CurrentTime);
    XSync(display, False);
    return true;
}

bool XTestSyntheticInput::sendButton(int button, bool isPress)
{
    if (!xtestDisplay() || button < 1 || button > 7)
        return false;
    return postButtonEvent(unsigned(button), isPress);
}

bool XTestSyntheticInput::sendWheelSteps(int button, int steps)
{
    if (!xtestDisplay() || button < 4 || button > 7 || steps < 0)
        return false;
    for (int step = 0; step < steps; ++step) {
        if (!postButtonEvent(unsigned(button), true))
            return false;
        // A wheel button left down would turn the next steps into one held press.
        if (!postButtonEvent(unsigned(button), false))
            return false;
    }
    return true;
}

bool XTestSyntheticInput::sendKey(int keycode, ModifierFlags modifiers, bool isPress)
{
    Display *display = xtestDisplay();
    if (!display || keycode < 8 || keycode > 255)
        return false;
    // The release of a press that went through XTest lets go of the key and of the modifiers the
    // press held down, whatever the keyboard's state reads now, so nothing stays held.
    if (!isPress && m_isKeyHeldThroughXTest) {
        const std::vector<unsigned char> modifierCodes = std::exchange(m_pressedModifierCodes, {});
        m_isKeyHeldThroughXTest = false;
        const bool isReleased = releaseKeys(unsigned(keycode), modifierCodes);
        passOverOwnKeys(std::exchange(m_pressedModifiers, {}));
        return isReleased;
    }
    X11ModifierMap map;
    map.refresh(display);
    const std::optional<ModifierFlags> held = heldModifiers(display, map);
    if (!held)
        return false;
    const ModifierFlags wanted = modifiers & ~lockFlags;
    // Held modifiers other than the wanted ones cannot be taken back up through XTest; the key
    // then goes straight to the focused window with exactly the wanted modifiers in its state.
    if (*held && *held != wanted) {
        const bool sent = sendToFocusWindow(display, KeyCode(keycode), map.xModifiersFromFlags(wanted), isPress,
                                            !isPress);
        XSync(display, False);
        return sent;
    }
    if (!isPress) {
        const bool isReleased = postKeyEvent(unsigned(keycode), false);
        passOverOwnKeys({});
        return isReleased;
    }
    // The modifiers the user already holds are neither pressed again nor released.
    m_pressedModifierCodes.clear();
    m_pressedModifiers = *held ? ModifierFlags() : wanted;
    bool isPressed = true;
    if (!*held) {
        for (KeyCode code : modifierKeycodes(display, wanted)) {
            if (!pressModifierKey(code)) {
                isPressed = false;
                break;
            }
            m_pressedModifierCodes.push_back(code);
        }
    }
    isPressed = isPressed && postKeyEvent(unsigned(keycode), true);
    if (!isPressed)
        releaseModifiers(std::exchange(m_pressedModifierCodes, {}));
    m_isKeyHeldThroughXTest = isPressed;
    // A press that went through holds our modifiers until its release, which passes them over then.
    passOverOwnKeys(isPressed ? m_pressedModifiers : std::exchange(m_pressedModifiers, {}));
    return isPressed;
}

std::pair<unsigned, bool> XTestSyntheticInput::keyFor(unsigned long keysym)
{
    Display *display = xtestDisplay();
    if (!display)
        return {0, false};
    if (const KeyCode code = XKeysymToKeycode(display, KeySym(keysym))) {
        if (XkbKeycodeToKeysym(display, code, 0, 0) == KeySym(keysym))
            return {code, false};
        if (XkbKeycodeToKeysym(display, code, 0, 1) == KeySym(keysym))
            return {code, true};
    }
    for (const auto &[code, borrowed] : m_borrowedKeys) {
        if (borrowed == keysym)
            return {code, false};
    }
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym *map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (!map)
        return {0, false};
    unsigned empty = 0;
    // The last empty key first: the low ones are where a keyboard's real keys sit.
    for (int code = maxCode; code >= minCode && !empty; --code) {
        const KeySym *syms = map + (code - minCode) * perCode;
        const bool isOurs = std::any_of(m_borrowedKeys.begin(), m_borrowedKeys.end(),
                                        [code](const auto &borrowed) { return borrowed.first == code; });
        if (!isOurs && std::all_of(syms, syms + perCode, [](KeySym sym) { return sym == NoSymbol; }))
            empty = unsigned(code);
    }
    XFree(map);
    if (!empty) {
        if (m_borrowedKeys.empty())
            return {0, false};
        // Every empty key holds a character of ours: the one given out longest ago is reused.
        empty = m_borrowedKeys.front().first;
        m_borrowedKeys.erase(m_borrowedKeys.begin());
    }
    KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
    X11Display::ErrorTrap trap(display);
    XChangeKeyboardMapping(display, int(empty), 2, syms, 1);
    if (trap.hasFailed())
        return {0, false};
    m_borrowedKeys.emplace_back(static_cast<unsigned char>(empty), keysym);
    return {empty, false};
}

bool XTestSyntheticInput::typeText(const QString &text)
{
    Display *display = xtestDisplay();
    if (!display)
        return false;
    X11ModifierMap map;
    map.refresh(display);
    const std::optional<ModifierFlags> held = heldModifiers(display, map);
    if (!held || *held)
        return false;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    bool isTyped = true;
    bool usedShift = false;
    for (const char32_t character : text.toUcs4()) {
        unsigned long keysym = 0;
        if (character == U'\n' || character == U'\r')
            keysym = XK_Return;
        else if (character == U'\t')
            keysym = XK_Tab;
        else if ((character >= 0x20 && character < 0x7f) || (character >= 0xa0 && character <= 0xff))
            keysym = character; // Latin-1 keysyms are the characters themselves
        else if (character >= 0x100 && character <= 0x10ffff)
            keysym = 0x01000000 | character;
        else
            continue; // other control characters type nothing
        const auto [code, needsShift] = keyFor(keysym);
        if (!code || (needsShift && !shift)) {
            isTyped = false;
            break;
        }
        usedShift = usedShift || needsShift;
        if (needsShift && !pressModifierKey(shift)) {
            isTyped = false;
            break;
        }
        const bool isPressed = postKeyEvent(code, true);
        const bool isReleased = postKeyEvent(code, false);
        const bool isShiftReleased = !needsShift || postKeyEvent(shift, false);
        if (!isPressed || !isReleased || !isShiftReleased) {
            isTyped = false;
            break;
        }
    }
    passOverOwnKeys(usedShift ? ModifierFlags(ModifierKey::Shift) : ModifierFlags());
    return isTyped;
}

} // namespace olto
