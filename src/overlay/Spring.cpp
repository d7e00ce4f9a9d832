#include "overlay/Spring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olto {

namespace {
constexpr double settleDistance = 1e-4;
constexpr double settleSpeed = 1e-3;
} // namespace

double Spring::stiffness() const
{
    const double omega = 2 * std::numbers::pi / response;
    return omega * omega;
}

double Spring::damping() const
{
    return 4 * std::numbers::pi * dampingFraction / response;
}

Spring::State Spring::step(State state, double target, double t) const
{
    if (response <= 0)
        return {target, 0};
    if (t <= 0)
        return state;
    // x'' + 2ζω x' + ω² x = 0 for the offset x from the target.
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = std::max(0.0, dampingFraction);
    const double x0 = state.value - target;
    const double v0 = state.velocity;
    double x = 0, v = 0;
    if (zeta < 1) {
        const double omegaD = omega * std::sqrt(1 - zeta * zeta);
        const double decay = std::exp(-zeta * omega * t);
        const double a = x0;
        const double b = (v0 + zeta * omega * x0) / omegaD;
        const double c = std::cos(omegaD * t), s = std::sin(omegaD * t);
        x = decay * (a * c + b * s);
        v = decay * ((b * omegaD - zeta * omega * a) * c - (a * omegaD + zeta * omega * b) * s);
    } else if (zeta == 1) {
        const double decay = std::exp(-omega * t);
        const double b = v0 + omega * x0;
        x = decay * (x0 + b * t);
        v = decay * (b - omega * (x0 + b * t));
    } else {
        const double root = omega * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * omega + root;
        const double r2 = -zeta * omega - root;
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        const double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
        x = c1 * e1 + c2 * e2;
        v = c1 * r1 * e1 + c2 * r2 * e2;
    }
    return {target + x, v};
}

bool Spring::isSettled(State state, double target)
{
    return std::abs(state.value - target) < settleDistance && std::abs(state.velocity) < settleSpeed;
}

} // namespace olto
