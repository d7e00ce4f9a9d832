#include "app/Palette.h"

#include "app/Color.h"

namespace olto {

QColor Palette::white()
{
    static const QColor color = QColor::fromRgbF(1.0f, 1.0f, 1.0f, 1.0f);
    return color;
}

QColor Palette::sky()
{
    static const QColor color = Color::fromHex(QStringLiteral("#60a5fa"));
    return color;
}

QColor Palette::blue()
{
    static const QColor color = Color::fromHex(QStringLiteral("#2563eb"));
    return color;
}

QColor Palette::accent()
{
    static const QColor color = blue();
    return color;
}

QColor Palette::accentLight()
{
    static const QColor color = sky();
    return color;
}

QColor Palette::red()
{
    static const QColor color = Color::fromHex(QStringLiteral("#FF6369"));
    return color;
}

QColor Palette::green()
{
    static const QColor color = Color::fromHex(QStringLiteral("#34D399"));
    return color;
}

QColor Palette::amber()
{
    static const QColor color = Color::fromHex(QStringLiteral("#FFB224"));
    return color;
}

QColor Palette::cursorBlue()
{
    static const QColor color = Color::fromHex(QStringLiteral("#3380FF"));
    return color;
}

QColor Palette::purple()
{
    static const QColor color = Color::fromHex(QStringLiteral("#8F46EB"));
    return color;
}

QColor Palette::pink()
{
    static const QColor color = Color::fromHex(QStringLiteral("#E84D9E"));
    return color;
}

} // namespace olto
