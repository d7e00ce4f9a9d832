#include "app/AppQml.h"

#include "app/QuickItemAccessible.h"
#include "app/SymbolImageProvider.h"

#include <QQmlEngine>

void qml_register_types_Olto_App();

namespace olto {

void AppQml::prepareEngine(QQmlEngine &engine)
{
    // A static library without a plugin: the module's types are registered by hand, once.
    static const bool isRegistered = [] {
        qml_register_types_Olto_App();
        return true;
    }();
    Q_UNUSED(isRegistered);
    QuickItemAccessible::install();
    // Qt 6.4 keeps a module's files under qrc:/<URI as a path>/.
    engine.addImportPath(QStringLiteral("qrc:/"));
    if (!engine.imageProvider(QStringLiteral("symbol")))
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider());
}

QUrl AppQml::viewUrl(const QString &viewName)
{
    return QUrl(QStringLiteral("qrc:/Olto/App/") + viewName + QStringLiteral(".qml"));
}

} // namespace olto
