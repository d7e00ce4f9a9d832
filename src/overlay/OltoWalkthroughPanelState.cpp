#include "overlay/OltoWalkthroughPanelState.h"

#include "app/OltoCursorColor.h"

#include <algorithm>

namespace olto {

OltoWalkthroughPanelState::OltoWalkthroughPanelState(QObject *parent) : QObject(parent), m_presentation(0)
{
    connect(&m_presentation, &AnimatedValue::valueChanged, this, &OltoWalkthroughPanelState::presentationChanged);
    refreshAccent();
}

void OltoWalkthroughPanelState::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    m_presentation.setValue(presented ? 1 : 0);
    emit isPresentedChanged();
}

void OltoWalkthroughPanelState::setPresented(bool presented, const PanelAnimation &animation)
{
    const bool changed = m_isPresented != presented;
    m_isPresented = presented;
    animation.apply(m_presentation, presented ? 1 : 0);
    if (changed)
        emit isPresentedChanged();
}

// The entrance spring overshoots a little; the scale follows it, the opacity cannot.
double OltoWalkthroughPanelState::cardScale() const
{
    return hiddenScale + (1 - hiddenScale) * presentation();
}

double OltoWalkthroughPanelState::cardOpacity() const
{
    return std::clamp(presentation(), 0.0, 1.0);
}

void OltoWalkthroughPanelState::refreshAccent()
{
    const QColor accent = OltoCursorColors::color(OltoCursorColors::current());
    if (accent == m_accent)
        return;
    m_accent = accent;
    emit accentChanged();
}

} // namespace olto
