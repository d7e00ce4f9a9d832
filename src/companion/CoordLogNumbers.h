#pragma once

#include <QString>
#include <cmath>

namespace olto {

// The numbers of "coord" debug-log lines. The model's numbers are written as integers; one too
// large for an integer (a reply may carry hundreds of digits) is written out in full, or as inf
// or nan, so a line never overflows.
namespace CoordLogNumbers {

inline QString integerText(double whole, double original)
{
    if (whole >= -9.0e18 && whole <= 9.0e18)
        return QString::number(qint64(whole));
    if (std::isnan(original))
        return QStringLiteral("nan");
    if (std::isinf(original))
        return original > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    return QString::number(whole, 'f', 0);
}

// Cut toward zero.
inline QString wholeNumber(double value)
{
    return integerText(std::trunc(value), value);
}

// The nearest integer, halves away from zero.
inline QString roundedNumber(double value)
{
    return integerText(std::round(value), value);
}

inline QString scaleFactor(double value)
{
    return QString::asprintf("%.3f", value);
}

} // namespace CoordLogNumbers

} // namespace olto
