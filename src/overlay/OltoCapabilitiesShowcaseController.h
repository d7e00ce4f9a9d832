#pragma once

#include "overlay/OltoCapabilitiesShowcaseState.h"
#include "overlay/OltoWalkthroughPanelController.h"

#include <optional>

namespace olto {

// The capabilities showcase: a 480 × 560 panel of six capability cards headed "Here's what I can
// do", one card singled out at a time while the companion talks about it. One for the process.
class OltoCapabilitiesShowcaseController : public OltoWalkthroughPanelController {
    Q_OBJECT

public:
    static constexpr double panelWidth = 480;
    static constexpr double panelHeight = 560;

    // Made on first use, kept until the application object goes.
    static OltoCapabilitiesShowcaseController &shared();

    explicit OltoCapabilitiesShowcaseController(QObject *parent = nullptr);

    OltoCapabilitiesShowcaseState *state() const { return m_state; }

    // The card at `index` is highlighted and the others dimmed; none makes every card plain.
    void highlight(std::optional<int> index);

protected:
    void resetHighlight() override;

private:
    OltoCapabilitiesShowcaseState *m_state = nullptr;
};

} // namespace olto
