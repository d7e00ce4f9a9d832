#include "overlay/OltoCapabilityCardState.h"

namespace olto {

OltoCapabilityCardState::OltoCapabilityCardState(int index, const CapabilityShowcaseItem &item, QObject *parent)
    : QObject(parent), m_index(index), m_item(item), m_highlight(0), m_dimming(0)
{
    connect(&m_highlight, &AnimatedValue::valueChanged, this, &OltoCapabilityCardState::highlightChanged);
    connect(&m_dimming, &AnimatedValue::valueChanged, this, &OltoCapabilityCardState::dimmingChanged);
}

void OltoCapabilityCardState::setStates(bool isHighlighted, bool isDimmed)
{
    if (isHighlighted != m_isHighlighted) {
        m_isHighlighted = isHighlighted;
        m_highlight.animate(isHighlighted ? 1 : 0, highlightSpring());
        emit isHighlightedChanged();
    }
    if (isDimmed != m_isDimmed) {
        m_isDimmed = isDimmed;
        m_dimming.animate(isDimmed ? 1 : 0, dimmingDuration, AnimatedValue::easeInOut());
        emit isDimmedChanged();
    }
}

} // namespace olto
