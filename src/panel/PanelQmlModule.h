#pragma once

class QQmlEngine;

namespace olto {

// Makes the "Olto.Panel" QML module available to `engine` (types and files live in this library).
void registerPanelQmlModule(QQmlEngine *engine);

} // namespace olto
