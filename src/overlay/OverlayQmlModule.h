#pragma once

class QQmlEngine;

namespace olto {

// Makes the "Olto.Overlay" QML module (the toast view and its painted parts) available to `engine`,
// together with what its views use of "Olto.App" (the theme and the symbol images).
void registerOverlayQmlModule(QQmlEngine *engine);

} // namespace olto
