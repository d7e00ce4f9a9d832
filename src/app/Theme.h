#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;
class QQuickItem;

namespace olto {

// What every view draws with: the colour scheme (dark, as the panel is), the shared design
// colours, the colours that follow the scheme, font sizes given in design points, and the
// address of a symbol image. One instance for the process; QML sees it as the singleton `Theme`.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isDark READ isDark WRITE setDark NOTIFY schemeChanged)
    Q_PROPERTY(QColor ink READ ink NOTIFY schemeChanged)
    Q_PROPERTY(QColor secondaryInk READ secondaryInk NOTIFY schemeChanged)
    Q_PROPERTY(QColor white READ white CONSTANT)
    Q_PROPERTY(QColor sky READ sky CONSTANT)
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor accentLight READ accentLight CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor green READ green CONSTANT)
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor cursorBlue READ cursorBlue CONSTANT)
    Q_PROPERTY(QColor purple READ purple CONSTANT)
    Q_PROPERTY(QColor pink READ pink CONSTANT)
    Q_PROPERTY(QColor panelSurface READ panelSurface CONSTANT)
    Q_PROPERTY(QColor fieldFill READ fieldFill CONSTANT)
    Q_PROPERTY(QColor fieldBorder READ fieldBorder CONSTANT)
    Q_PROPERTY(QColor popupSurface READ popupSurface CONSTANT)
    // The panel's shared look.
    Q_PROPERTY(QColor primary READ primary NOTIFY schemeChanged)
    Q_PROPERTY(QColor separator READ separator NOTIFY schemeChanged)
    Q_PROPERTY(QColor orange READ orange NOTIFY schemeChanged)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled WRITE setAnimationsEnabled NOTIFY animationsEnabledChanged)
public:
    static Theme &shared();
    // The QML singleton is the shared instance.
    static Theme *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    bool isDark() const { return m_isDark; }
    void setDark(bool dark);

    // Near white on dark, near black on light.
    QColor ink() const;
    QColor secondaryInk() const; // ink at opacity 0.42

    QColor white() const;
    QColor sky() const;
    QColor blue() const;
    QColor accent() const;
    QColor accentLight() const;
    QColor red() const;
    QColor green() const;
    QColor amber() const;
    QColor cursorBlue() const;
    QColor purple() const;
    QColor pink() const;
    QColor panelSurface() const; // the panel's background
    QColor fieldFill() const;    // input fields: white at low opacity in both schemes
    QColor fieldBorder() const;
    QColor popupSurface() const; // menus and pop-ups laid over the panel: a lifted dark grey

    // The adaptive colour: 248/255 grey on dark, 8/255 on light, at `opacity`.
    Q_INVOKABLE QColor adaptive(double opacity) const;
    QColor primary() const;   // the primary label colour: white on dark, black on light
    QColor separator() const; // hairlines between rows
    QColor orange() const;    // the system orange of the scheme

    // Gives `item` and every Qt Quick Control inside it the one dark palette of Olto's views, from
    // the colours above. Each window applies it to its content item; the application palette
    // does not reach the controls' Basic style.
    void applyControlsPalette(QQuickItem *item) const;

    // Off in tests: every animation of the views takes no time (durations through `duration`).
    bool animationsEnabled() const { return m_animationsEnabled; }
    void setAnimationsEnabled(bool enabled);
    // `seconds` as milliseconds while animations run, else 0.
    Q_INVOKABLE int duration(double seconds) const;

    // A design size in points (one point = one logical pixel of the design) as a Qt point size,
    // so text is as tall on screen as designed whatever the display's logical DPI.
    Q_INVOKABLE double fontPoints(double designPoints) const;
    // `color` at `opacity` times its own alpha.
    Q_INVOKABLE QColor withOpacity(const QColor &color, double opacity) const;
    // The image source of a symbol by its product name ("xmark", "lock.fill"…), tinted `color`.
    Q_INVOKABLE QString symbol(const QString &name, const QColor &color) const;
    // The same for a skill's own icon name, an open set: an unknown one draws "wand.and.stars".
    Q_INVOKABLE QString skillSymbol(const QString &name, const QColor &color) const;

signals:
    void schemeChanged();
    void animationsEnabledChanged();

private:
    Theme() = default;
    bool m_isDark = true;
    bool m_animationsEnabled = true;
};

} // namespace olto
