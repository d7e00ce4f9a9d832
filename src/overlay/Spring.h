#pragma once

namespace olto {

// A damped spring of unit mass that pulls a value toward a target. It is described the way the
// designs give it: `response`, the period in seconds of the undamped oscillation, and
// `dampingFraction`, the share of critical damping (1 settles fastest without overshoot, less
// overshoots). From them: stiffness (2π / response)² and damping 4π · dampingFraction / response.
//
// `step` advances by the exact solution of the spring's equation rather than by small Euler
// steps, so the motion does not depend on how often it is stepped: a late frame lands where an
// on-time one would have.
struct Spring {
    double response = 0.55;
    double dampingFraction = 0.825;

    struct State {
        double value = 0;
        double velocity = 0; // per second
    };

    double stiffness() const;
    double damping() const;

    // The state `seconds` later, pulled toward `target`. A response of 0 or less is infinitely stiff.
    State step(State state, double target, double seconds) const;
    // Close enough to the target, and slow enough, to stop animating.
    static bool isSettled(State state, double target);
};

} // namespace olto
