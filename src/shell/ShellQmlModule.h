#pragma once

class QQmlEngine;

namespace olto {

// Makes the "Olto.Shell" QML module (and the panel module it uses) available to `engine`.
void registerShellQmlModule(QQmlEngine *engine);

} // namespace olto
