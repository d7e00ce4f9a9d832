#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/PanelAnimation.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace olto {

// What the two walkthrough panels (the keyboard hint and the capabilities showcase) share: whether
// the card is in its shown pose, animated from 0 (hidden: scaled to 0.94, transparent) to 1, the
// user's cursor colour, and the transition the caller wraps the next change in. GUI thread.
class OltoWalkthroughPanelState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by a walkthrough panel's controller")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(double presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(double cardScale READ cardScale NOTIFY presentationChanged)
    Q_PROPERTY(double cardOpacity READ cardOpacity NOTIFY presentationChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)

public:
    static constexpr double hiddenScale = 0.94;

    explicit OltoWalkthroughPanelState(QObject *parent = nullptr);

    bool isPresented() const { return m_isPresented; }
    // Jumps, unless the value stays as it is (a running animation is then left alone).
    void setPresented(bool presented);
    void setPresented(bool presented, const PanelAnimation &animation);

    double presentation() const { return m_presentation.value(); }
    double cardScale() const;
    double cardOpacity() const;
    AnimatedValue &presentationAnimation() { return m_presentation; }

    // The user's cursor colour, read again at each show and highlight.
    QColor accent() const { return m_accent; }
    void refreshAccent();

    // The transition the caller wraps its next changes in ("inside an animation"); parts with an
    // animation of their own (keys, cards, the caption) keep theirs.
    const PanelAnimation &transaction() const { return m_transaction; }
    void setTransaction(const PanelAnimation &animation) { m_transaction = animation; }

signals:
    void isPresentedChanged();
    void presentationChanged();
    void accentChanged();

private:
    bool m_isPresented = false;
    AnimatedValue m_presentation;
    QColor m_accent;
    PanelAnimation m_transaction;
};

} // namespace olto
