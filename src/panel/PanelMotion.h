#pragma once

namespace olto {

// The curves the panel animates with, as plain functions of time so they are the same on every
// scene-graph backend and can be checked exactly.
namespace PanelMotion {

// A critically-underdamped spring from 0 to 1 set by its response (seconds per oscillation if it
// were undamped) and damping fraction (0 < damping < 1):
// x(t) = 1 − e^(−ζω₀t)(cos ω_d t + (ζω₀/ω_d) sin ω_d t), ω₀ = 2π/response, ω_d = ω₀√(1−ζ²).
double spring(double response, double damping, double seconds);
// When the spring stays within `tolerance` of 1 from then on (the envelope of its swing).
double springSettleSeconds(double response, double damping, double tolerance = 0.001);

// The cubic Bézier timing curve through (0, 0), (x1, y1), (x2, y2), (1, 1) at progress `x` in [0, 1].
double cubicBezier(double x1, double y1, double x2, double y2, double x);
// Ease-in-out (0.42, 0, 0.58, 1).
double easeInOut(double x);

// The panel's reveal spring and hide ease.
constexpr double revealResponse = 0.62;
constexpr double revealDamping = 0.66;
constexpr double hideSeconds = 0.26;

} // namespace PanelMotion

} // namespace olto
