#include "agent/AgentQml.h"

#include "app/AppQml.h"

#include <QQmlEngine>

void qml_register_types_Olto_Agent();

namespace olto {

void AgentQml::prepareEngine(QQmlEngine &engine)
{
    // A static library without a plugin: the module's types are registered by hand, once.
    static const bool isRegistered = [] {
        qml_register_types_Olto_Agent();
        return true;
    }();
    Q_UNUSED(isRegistered);
    AppQml::prepareEngine(engine);
}

QUrl AgentQml::viewUrl(const QString &viewName)
{
    return QUrl(QStringLiteral("qrc:/Olto/Agent/") + viewName + QStringLiteral(".qml"));
}

} // namespace olto
