#include "knowledge/KnowledgeQml.h"

#include "app/AppQml.h"

#include <QQmlEngine>

void qml_register_types_Olto_Knowledge();

namespace olto {

void KnowledgeQml::prepareEngine(QQmlEngine &engine)
{
    // A static library without a plugin: the module's types are registered by hand, once.
    static const bool isRegistered = [] {
        qml_register_types_Olto_Knowledge();
        return true;
    }();
    Q_UNUSED(isRegistered);
    AppQml::prepareEngine(engine);
}

QUrl KnowledgeQml::viewUrl(const QString &viewName)
{
    return QUrl(QStringLiteral("qrc:/Olto/Knowledge/") + viewName + QStringLiteral(".qml"));
}

} // namespace olto
