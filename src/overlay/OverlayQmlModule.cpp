#include "overlay/OverlayQmlModule.h"

#include "app/AppQml.h"

#include <QQmlEngine>

void qml_register_types_Olto_Overlay();

namespace olto {

void registerOverlayQmlModule(QQmlEngine *engine)
{
    // A static library without a plugin: the module's types are registered by hand, once.
    static const bool registered = [] {
        qml_register_types_Olto_Overlay();
        return true;
    }();
    Q_UNUSED(registered);
    if (engine)
        AppQml::prepareEngine(*engine);
}

} // namespace olto
