#pragma once

#include "overlay/OltoKeyboardHintState.h"
#include "overlay/OltoWalkthroughPanelController.h"

#include <QSet>

namespace olto {

// The keyboard hint: a 492 × 340 panel with a dark keyboard whose keys light up for one of the
// companion's shortcuts, with a caption under it. One for the process.
class OltoKeyboardHintController : public OltoWalkthroughPanelController {
    Q_OBJECT

public:
    static constexpr double panelWidth = 492;
    static constexpr double panelHeight = 340;

    // Made on first use, kept until the application object goes.
    static OltoKeyboardHintController &shared();

    explicit OltoKeyboardHintController(QObject *parent = nullptr);

    OltoKeyboardHintState *state() const { return m_state; }

    // Lights exactly these keys, then shows the caption.
    void highlight(const QSet<QString> &keyIDs, const QString &caption);
    // Turns the keys off; the caption stays.
    void clearHighlight();

protected:
    void resetHighlight() override;

private:
    OltoKeyboardHintState *m_state = nullptr;
};

} // namespace olto
