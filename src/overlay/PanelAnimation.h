#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/Spring.h"

#include <QEasingCurve>

namespace olto {

// The transition a caller wraps a change of a panel's state in: none (the change jumps, unless
// the changed part has an animation of its own), a spring, or a timed curve.
struct PanelAnimation {
    enum class Kind { none, spring, curve };
    Kind kind = Kind::none;
    Spring spring;
    double duration = 0;
    QEasingCurve curve;

    static PanelAnimation springing(const Spring &spring) { return {Kind::spring, spring, 0, {}}; }
    static PanelAnimation timed(double duration, const QEasingCurve &curve) { return {Kind::curve, {}, duration, curve}; }

    // Moves `value` to `target` this way.
    void apply(AnimatedValue &value, double target) const
    {
        switch (kind) {
        case Kind::none:
            value.setValue(target);
            break;
        case Kind::spring:
            value.animate(target, spring);
            break;
        case Kind::curve:
            value.animate(target, duration, curve);
            break;
        }
    }
};

} // namespace olto
