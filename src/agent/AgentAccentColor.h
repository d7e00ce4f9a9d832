#pragma once

#include <QColor>
#include <QList>
#include <QUuid>

namespace olto {

// The twelve accents of saved agent tasks, made once and kept for the life of the process.
const QList<QColor> &agentAccentPalette();
// A task's accent: its card and its row on the agents page share it. The bytes are the UUID's in
// textual order (b0 = its first two hexadecimal digits).
int agentAccentIndex(const QUuid &id);
QColor agentAccentColor(const QUuid &id);

} // namespace olto
