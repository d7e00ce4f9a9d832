#include "overlay/OltoCapabilitiesShowcaseController.h"

namespace olto {

OltoCapabilitiesShowcaseController &OltoCapabilitiesShowcaseController::shared()
{
    static OltoCapabilitiesShowcaseController *const instance = new OltoCapabilitiesShowcaseController();
    return *instance;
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
