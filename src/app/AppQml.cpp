#include "app/AppQml.h"

#include "app/OltoQmlNetworkAccessManagerFactory.h"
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
    // Set before the engine's first load: a manager it made already would keep Qt's policy,
    // which follows redirects. The factory is never destroyed: an engine left alive until exit
    // may still ask it for a manager.
    static auto *const networkFactory = new OltoQmlNetworkAccessManagerFactory();
    if (!engine.networkAccessManagerFactory())
        engine.setNetworkAccessManagerFactory(networkFactory);
    if (!engine.imageProvider(QStringLiteral("symbol")))
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider());
}

QUrl AppQml::viewUrl(const QString &viewName)
{
    return QUrl(QStringLiteral("qrc:/Olto/App/") + viewName + QStringLiteral(".qml"));
}

} // namespace olto
