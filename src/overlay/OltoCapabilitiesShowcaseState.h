#pragma once

#include "overlay/CapabilityShowcaseItem.h"
#include "overlay/OltoWalkthroughPanelState.h"

#include <QList>
#include <optional>

namespace olto {

class OltoCapabilityCardState;

// What the capabilities showcase draws: the six cards and which one is singled out. While an
// index is set, the card there is highlighted and every other card dimmed (an index that names no
// card dims all six); with none, every card is plain. GUI thread.
class OltoCapabilitiesShowcaseState : public OltoWalkthroughPanelState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the showcase controller")
    Q_PROPERTY(QList<QObject *> cards READ cards CONSTANT)
    Q_PROPERTY(int highlightedIndex READ highlightedIndexValue NOTIFY highlightedIndexChanged)

public:
    explicit OltoCapabilitiesShowcaseState(QObject *parent = nullptr);

    const QList<CapabilityShowcaseItem> &items() const { return m_items; }
    QList<QObject *> cards() const;
    OltoCapabilityCardState *card(int index) const { return m_cards.value(index); }

    std::optional<int> highlightedIndex() const { return m_highlightedIndex; }
    // -1 for none.
    int highlightedIndexValue() const { return m_highlightedIndex.value_or(-1); }
    void setHighlightedIndex(std::optional<int> index);

signals:
    void highlightedIndexChanged();

private:
    QList<CapabilityShowcaseItem> m_items;
    QList<OltoCapabilityCardState *> m_cards;
    std::optional<int> m_highlightedIndex;
};

} // namespace olto
