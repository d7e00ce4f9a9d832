#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/KeyCap.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace olto {

// One key of the keyboard hint as drawn: its size in points and how far it is lit (0 dark to 1:
// filled with the cursor colour, enlarged to 1.08, glowing; by a spring of 0.3 / 0.75). Owned by
// the keyboard hint's state. GUI thread.
class OltoKeyCapState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the keyboard hint's state")
    Q_PROPERTY(QString keyID READ keyID CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)
    Q_PROPERTY(bool hasSymbol READ hasSymbol CONSTANT)
    Q_PROPERTY(double keyWidth READ keyWidth CONSTANT)
    Q_PROPERTY(double keyHeight READ keyHeight CONSTANT)
    Q_PROPERTY(bool isLit READ isLit NOTIFY isLitChanged)
    Q_PROPERTY(double lit READ lit NOTIFY litChanged)
    Q_PROPERTY(double keyScale READ keyScale NOTIFY litChanged)

public:
    static constexpr double unit = 25;
    static constexpr double keySpacing = 3.5;
    static constexpr double litScale = 1.08;
    static Spring litSpring() { return {0.3, 0.75}; }

    // A key of `widthUnits` also covers the gaps it replaces, so rows of equal units line up.
    static double keyWidthFor(double widthUnits) { return widthUnits * unit + (widthUnits - 1) * keySpacing; }

    explicit OltoKeyCapState(const KeyCap &key, QObject *parent = nullptr);

    const KeyCap &key() const { return m_key; }
    QString keyID() const { return m_key.keyID.value_or(QString()); }
    QString symbol() const { return m_key.symbol.value_or(QString()); }
    bool hasSymbol() const { return m_key.symbol.has_value(); }
    double keyWidth() const { return keyWidthFor(m_key.widthUnits); }
    double keyHeight() const { return unit; }
    bool isLit() const { return m_isLit; }
    double lit() const { return m_lit.value(); }
    double keyScale() const { return 1 + (litScale - 1) * lit(); }
    AnimatedValue &litAnimation() { return m_lit; }

    // Lit when the set holds this key's name exactly; a key without a name never lights.
    void updateLit(const QSet<QString> &highlightedKeyIDs);

signals:
    void isLitChanged();
    void litChanged();

private:
    KeyCap m_key;
    bool m_isLit = false;
    AnimatedValue m_lit;
};

} // namespace olto
