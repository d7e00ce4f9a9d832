#include "overlay/OltoCapabilitiesShowcaseState.h"

#include "overlay/OltoCapabilityCardState.h"

namespace olto {

OltoCapabilitiesShowcaseState::OltoCapabilitiesShowcaseState(QObject *parent)
    : OltoWalkthroughPanelState(parent), m_items(capabilityShowcaseItems())
{
    for (int index = 0; index < m_items.size(); ++index)
        m_cards.append(new OltoCapabilityCardState(index, m_items.at(index), this));
}

QList<QObject *> OltoCapabilitiesShowcaseState::cards() const
{
    return QList<QObject *>(m_cards.begin(), m_cards.end());
}

void OltoCapabilitiesShowcaseState::setHighlightedIndex(std::optional<int> index)
{
    const bool changed = index != m_highlightedIndex;
    m_highlightedIndex = index;
    for (OltoCapabilityCardState *card : m_cards)
        card->setStates(index == card->index(), index.has_value() && *index != card->index());
    if (changed)
        emit highlightedIndexChanged();
}

} // namespace olto
