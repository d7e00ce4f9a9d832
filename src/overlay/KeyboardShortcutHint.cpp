#include "overlay/KeyboardShortcutHint.h"

namespace olto {

const QList<KeyboardShortcutHint> &keyboardShortcutHints()
{
    // Two spaces on each side of the captions' em dashes.
    static const QList<KeyboardShortcutHint> hints{
        {{QStringLiteral("control"), QStringLiteral("option")}, QStringLiteral("Hold Ctrl + Alt  —  talk to Olto"),
         QStringLiteral("To talk to me, hold control and alt — anywhere, anytime — and just speak.")},
        {{QStringLiteral("shift"), QStringLiteral("control")}, QStringLiteral("Hold Shift + Ctrl  —  dictate into a field"),
         QStringLiteral("To dictate into a text field, hold shift and control, then say what you want typed.")},
        {{QStringLiteral("option")}, QStringLiteral("Hold Alt  —  focus on part of the screen"),
         QStringLiteral("And to point me at just part of your screen, hold alt and draw a box around it.")},
    };
    return hints;
}

} // namespace olto
