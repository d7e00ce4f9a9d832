#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/CapabilityShowcaseItem.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace olto {

// One card of the showcase as drawn: its item, and how far it is highlighted (0 plain to 1:
// enlarged, tinted, with a glow; by a spring of 0.32 / 0.8) and dimmed (0 to 1: half opacity;
// 0.25 s ease-in-out). Owned by the showcase state. GUI thread.
class OltoCapabilityCardState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the showcase state")
    Q_PROPERTY(int index READ index CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString blurb READ blurb CONSTANT)
    Q_PROPERTY(bool isHighlighted READ isHighlighted NOTIFY isHighlightedChanged)
    Q_PROPERTY(bool isDimmed READ isDimmed NOTIFY isDimmedChanged)
    Q_PROPERTY(double highlight READ highlight NOTIFY highlightChanged)
    Q_PROPERTY(double cardScale READ cardScale NOTIFY highlightChanged)
    Q_PROPERTY(double cardOpacity READ cardOpacity NOTIFY dimmingChanged)

public:
    static Spring highlightSpring() { return {0.32, 0.8}; }
    static constexpr double dimmingDuration = 0.25;
    static constexpr double highlightedScale = 1.03;
    static constexpr double dimmedOpacity = 0.5;

    OltoCapabilityCardState(int index, const CapabilityShowcaseItem &item, QObject *parent = nullptr);

    int index() const { return m_index; }
    QString icon() const { return m_item.icon; }
    QString title() const { return m_item.title; }
    QString blurb() const { return m_item.blurb; }
    bool isHighlighted() const { return m_isHighlighted; }
    bool isDimmed() const { return m_isDimmed; }
    double highlight() const { return m_highlight.value(); }
    double cardScale() const { return 1 + (highlightedScale - 1) * highlight(); }
    double cardOpacity() const { return 1 - (1 - dimmedOpacity) * m_dimming.value(); }
    AnimatedValue &highlightAnimation() { return m_highlight; }
    AnimatedValue &dimmingAnimation() { return m_dimming; }

    // Each change animates its own way.
    void setStates(bool isHighlighted, bool isDimmed);

signals:
    void isHighlightedChanged();
    void isDimmedChanged();
    void highlightChanged();
    void dimmingChanged();

private:
    int m_index = 0;
    CapabilityShowcaseItem m_item;
    bool m_isHighlighted = false;
    bool m_isDimmed = false;
    AnimatedValue m_highlight;
    AnimatedValue m_dimming;
};

} // namespace olto
