#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace olto {

// The agent library's QML module "Olto.Agent": the result card view and its model type.
namespace AgentQml {
// Makes `engine` able to load the module's views (and the app module's Theme and symbols).
void prepareEngine(QQmlEngine &engine);
QUrl viewUrl(const QString &viewName);
} // namespace AgentQml

} // namespace olto
