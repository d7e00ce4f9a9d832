#pragma once

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace olto {

// The app library's QML module "Olto.App": its views, the `Theme` singleton, `PointerCursorView`,
// and the "symbol" image provider.
namespace AppQml {
// Makes `engine` able to load the module's views (import path and image providers), and gives it
// the program's own network access managers (OltoQmlNetworkAccessManagerFactory).
void prepareEngine(QQmlEngine &engine);
// The resource address of one of the module's views, e.g. viewUrl("OltoAuthView").
QUrl viewUrl(const QString &viewName);
} // namespace AppQml

} // namespace olto
