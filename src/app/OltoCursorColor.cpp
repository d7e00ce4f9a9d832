#include "app/OltoCursorColor.h"

#include "core/UserDefaults.h"

namespace olto {

QList<OltoCursorColor> OltoCursorColors::allCases()
{
    return {OltoCursorColor::blue, OltoCursorColor::red, OltoCursorColor::yellow, OltoCursorColor::green};
}

QString OltoCursorColors::rawValue(OltoCursorColor color)
{
    switch (color) {
    case OltoCursorColor::blue:
        return QStringLiteral("blue");
    case OltoCursorColor::red:
        return QStringLiteral("red");
    case OltoCursorColor::yellow:
        return QStringLiteral("yellow");
    case OltoCursorColor::green:
        return QStringLiteral("green");
    }
    return QStringLiteral("blue");
}

std::optional<OltoCursorColor> OltoCursorColors::fromRaw(const QString &raw)
{
    for (OltoCursorColor color : allCases()) {
        if (rawValue(color) == raw)
            return color;
    }
    return std::nullopt;
}

QColor OltoCursorColors::color(OltoCursorColor color)
{
    switch (color) {
    case OltoCursorColor::blue:
        return QColor::fromRgbF(0.27f, 0.56f, 1.0f, 1.0f);
    case OltoCursorColor::red:
        return QColor::fromRgbF(1.0f, 0.32f, 0.32f, 1.0f);
    case OltoCursorColor::yellow:
        return QColor::fromRgbF(1.0f, 0.78f, 0.18f, 1.0f);
    case OltoCursorColor::green:
        return QColor::fromRgbF(0.30f, 0.82f, 0.52f, 1.0f);
    }
    return QColor::fromRgbF(0.27f, 0.56f, 1.0f, 1.0f);
}

OltoCursorColor OltoCursorColors::current()
{
    const auto stored = UserDefaults::standard().string(QString::fromLatin1(userDefaultsKey));
    if (!stored)
        return OltoCursorColor::blue;
    return fromRaw(*stored).value_or(OltoCursorColor::blue);
}

} // namespace olto
