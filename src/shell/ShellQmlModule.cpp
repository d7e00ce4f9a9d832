#include "shell/ShellQmlModule.h"

#include "panel/PanelQmlModule.h"

#include <QQmlEngine>

void qml_register_types_Olto_Shell();

namespace olto {

void registerShellQmlModule(QQmlEngine *engine)
{
    static const bool registered = [] {
        qml_register_types_Olto_Shell();
        return true;
    }();
    Q_UNUSED(registered);
    registerPanelQmlModule(engine);
}

} // namespace olto
