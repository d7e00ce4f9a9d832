#include "app/Theme.h"

#include "app/Palette.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickItem>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace olto {

Theme &Theme::shared()
{
    static Theme *theme = new Theme(); // lives as long as the process, like the views using it
    return *theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    Theme *theme = &shared();
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}

void Theme::setDark(bool dark)
{
    if (m_isDark == dark)
        return;
    m_isDark = dark;
    emit schemeChanged();
}

QColor Theme::ink() const
{
    return adaptive(1.0);
}

QColor Theme::adaptive(double opacity) const
{
    const double grey = m_isDark ? 248.0 / 255.0 : 8.0 / 255.0;
    return QColor::fromRgbF(float(grey), float(grey), float(grey), float(std::clamp(opacity, 0.0, 1.0)));
}

QColor Theme::primary() const
{
    return m_isDark ? QColor(255, 255, 255) : QColor(0, 0, 0);
}

QColor Theme::separator() const
{
    return m_isDark ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.1f);
}

QColor Theme::orange() const
{
    return m_isDark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

void Theme::setAnimationsEnabled(bool enabled)
{
    if (m_animationsEnabled == enabled)
        return;
    m_animationsEnabled = enabled;
    emit animationsEnabledChanged();
}

int Theme::duration(double seconds) const
{
    return m_animationsEnabled ? int(std::lround(seconds * 1000)) : 0;
}

QColor Theme::secondaryInk() const
{
    return withOpacity(ink(), 0.42);
}

QColor Theme::white() const { return Palette::white(); }
QColor Theme::sky() const { return Palette::sky(); }
QColor Theme::blue() const { return Palette::blue(); }
QColor Theme::accent() const { return Palette::accent(); }
QColor Theme::accentLight() const { return Palette::accentLight(); }
QColor Theme::red() const { return Palette::red(); }
QColor Theme::green() const { return Palette::green(); }
QColor Theme::amber() const { return Palette::amber(); }
QColor Theme::cursorBlue() const { return Palette::cursorBlue(); }
QColor Theme::purple() const { return Palette::purple(); }
QColor Theme::pink() const { return Palette::pink(); }

QColor Theme::panelSurface() const
{
    return QColor::fromRgbF(0.011f, 0.011f, 0.016f, 1.0f);
}

QColor Theme::fieldFill() const
{
    return withOpacity(Palette::white(), 0.06);
}

QColor Theme::fieldBorder() const
{
    return withOpacity(Palette::white(), 0.08);
}

QColor Theme::popupSurface() const
{
    return QColor(26, 26, 28);
}

void Theme::applyControlsPalette(QQuickItem *item) const
{
    if (!item)
        return;
    // The item's own palette object; a role set on it holds for every colour group.
    QObject *palette = item->property("palette").value<QObject *>();
    if (!palette)
        return;
    // The Basic style draws its strong details (a combo box's arrows, a busy indicator, a pressed
    // scroll bar) in "dark" and its faint ones (an off switch's track) in "midlight": on a dark
    // surface those are the light and the faint greys.
    const QColor white = Palette::white();
    const std::pair<const char *, QColor> roles[] = {
        {"window", popupSurface()},
        {"windowText", adaptive(1)},
        {"base", fieldFill()},
        {"alternateBase", fieldFill()},
        {"text", adaptive(1)},
        {"placeholderText", adaptive(0.42)},
        {"button", withOpacity(white, 0.06)},
        {"buttonText", adaptive(0.65)},
        {"brightText", white},
        {"light", withOpacity(white, 0.1)},
        {"midlight", withOpacity(white, 0.18)},
        {"mid", adaptive(0.42)},
        {"dark", adaptive(0.65)},
        {"shadow", QColor(Qt::black)},
        {"highlight", accent()},
        {"highlightedText", white},
        {"link", accentLight()},
        {"linkVisited", accentLight()},
        {"toolTipBase", popupSurface()},
        {"toolTipText", adaptive(1)},
    };
    for (const auto &[role, colour] : roles)
        palette->setProperty(role, colour);
}

double Theme::fontPoints(double designPoints) const
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return designPoints * 72.0 / (dpi > 0 ? dpi : 96.0);
}

QColor Theme::withOpacity(const QColor &color, double opacity) const
{
    QColor result = color;
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

QString Theme::symbol(const QString &name, const QColor &color) const
{
    // "#" would start a URL fragment, so the colour travels as bare ARGB hex digits.
    const QString argb = color.name(QColor::HexArgb).mid(1);
    return QStringLiteral("image://symbol/") + QString::fromLatin1(QUrl::toPercentEncoding(name, "."))
        + QStringLiteral("?color=") + argb;
}

QString Theme::skillSymbol(const QString &name, const QColor &color) const
{
    return symbol(name, color) + QStringLiteral("&fallback=wand.and.stars");
}

} // namespace olto
