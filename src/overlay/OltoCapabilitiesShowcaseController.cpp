#include "overlay/OltoCapabilitiesShowcaseController.h"

#include "core/ApplicationSingleton.h"

namespace olto {

OltoCapabilitiesShowcaseController &OltoCapabilitiesShowcaseController::shared()
{
    return ApplicationSingleton<OltoCapabilitiesShowcaseController>::instance(
        [] { return new OltoCapabilitiesShowcaseController(); });
}

OltoCapabilitiesShowcaseController::OltoCapabilitiesShowcaseController(QObject *parent)
    : OltoWalkthroughPanelController(new OltoCapabilitiesShowcaseState(), QStringLiteral("Olto capabilities"),
                                     QUrl(QStringLiteral("qrc:/Olto/Overlay/OltoCapabilitiesShowcaseView.qml")),
                                     QSizeF(panelWidth, panelHeight), parent),
      m_state(static_cast<OltoCapabilitiesShowcaseState *>(panelState()))
{
}

void OltoCapabilitiesShowcaseController::highlight(std::optional<int> index)
{
    m_state->refreshAccent();
    m_state->setHighlightedIndex(index);
}

void OltoCapabilitiesShowcaseController::resetHighlight()
{
    m_state->setHighlightedIndex(std::nullopt);
}

} // namespace olto
