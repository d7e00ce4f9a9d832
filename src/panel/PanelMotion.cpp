#include "panel/PanelMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace olto::PanelMotion {

double spring(double response, double damping, double seconds)
{
    if (seconds <= 0)
        return 0;
    const double omega0 = 2 * std::numbers::pi / response;
    const double omegaD = omega0 * std::sqrt(1 - damping * damping);
    const double decay = std::exp(-damping * omega0 * seconds);
    return 1 - decay * (std::cos(omegaD * seconds) + (damping * omega0 / omegaD) * std::sin(omegaD * seconds));
}

double springSettleSeconds(double response, double damping, double tolerance)
{
    // |x − 1| ≤ e^(−ζω₀t) · √(1 + (ζω₀/ω_d)²) = e^(−ζω₀t) / √(1−ζ²).
    const double omega0 = 2 * std::numbers::pi / response;
    const double amplitude = 1 / std::sqrt(1 - damping * damping);
    return std::log(amplitude / tolerance) / (damping * omega0);
}

double cubicBezier(double x1, double y1, double x2, double y2, double x)
{
    x = std::clamp(x, 0.0, 1.0);
    auto along = [](double p1, double p2, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Bisection on the monotonic x(t): exact enough for frames and never diverges.
    double low = 0, high = 1, t = x;
    for (int i = 0; i < 40; ++i) {
        t = (low + high) / 2;
        if (along(x1, x2, t) < x)
            low = t;
        else
            high = t;
    }
    return along(y1, y2, (low + high) / 2);
}

double easeInOut(double x)
{
    return cubicBezier(0.42, 0, 0.58, 1, x);
}

} // namespace olto::PanelMotion
