#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace olto {

// The knowledge library's QML module "Olto.Knowledge": the Skills Library view, the upcoming-events
// card, and their types.
namespace KnowledgeQml {
// Makes `engine` able to load the module's views (and the app module's Theme and symbols).
void prepareEngine(QQmlEngine &engine);
QUrl viewUrl(const QString &viewName);
} // namespace KnowledgeQml

} // namespace olto
