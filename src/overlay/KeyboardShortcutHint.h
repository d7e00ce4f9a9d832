#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace olto {

// One of the companion's shortcuts as the keyboard tour presents it.
struct KeyboardShortcutHint {
    QSet<QString> keyIDs; // the keys to light
    QString caption; // shown under the keyboard
    QString spokenLine; // said while the keys are lit
};

// Talk, dictate, focus on a region: the three hints in order; made once per process.
const QList<KeyboardShortcutHint> &keyboardShortcutHints();

} // namespace olto
