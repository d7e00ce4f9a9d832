#include "panel/PanelQmlModule.h"

#include "app/AppQml.h"
#include "knowledge/KnowledgeQml.h"

#include <QQmlEngine>

void qml_register_types_Olto_Panel();

namespace olto {

void registerPanelQmlModule(QQmlEngine *engine)
{
    // A static library without a plugin: the module's types are registered by hand, once.
    static const bool registered = [] {
        qml_register_types_Olto_Panel();
        return true;
    }();
    Q_UNUSED(registered);
    if (engine) {
        AppQml::prepareEngine(*engine); // the sign-in view, the theme and the symbol images
        KnowledgeQml::prepareEngine(*engine); // the wide home's upcoming-events card
    }
}

} // namespace olto
