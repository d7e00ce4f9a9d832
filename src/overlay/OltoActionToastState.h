#pragma once

#include "overlay/AnimatedValue.h"
#include "overlay/OltoActionToast.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace olto {

// What the toast view shows: the current toast (replaced by every show, never cleared) and
// whether the chip is in its shown pose. The pose is animated: `presentation` runs from 0
// (hidden) to 1 (shown) and the chip's scale, offset and opacity follow it. GUI thread.
class OltoActionToastState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the toast presenter")
    Q_PROPERTY(bool hasToast READ hasToast NOTIFY currentChanged)
    Q_PROPERTY(QString iconSystemName READ iconSystemName NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY currentChanged)
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    Q_PROPERTY(double presentation READ presentation NOTIFY presentationChanged)
    Q_PROPERTY(double chipScale READ chipScale NOTIFY presentationChanged)
    Q_PROPERTY(double chipOffsetY READ chipOffsetY NOTIFY presentationChanged)
    Q_PROPERTY(double chipOpacity READ chipOpacity NOTIFY presentationChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)

public:
    static constexpr double hiddenScale = 0.92;
    static constexpr double hiddenOffsetY = -10;

    explicit OltoActionToastState(QObject *parent = nullptr);

    const std::optional<OltoActionToast> &current() const { return m_current; }
    void setCurrent(const OltoActionToast &toast);
    bool hasToast() const { return m_current.has_value(); }
    QString iconSystemName() const { return m_current ? m_current->iconSystemName : QString(); }
    QString title() const { return m_current ? m_current->title : QString(); }
    QString subtitle() const { return m_current ? m_current->subtitle : QString(); }

    bool isPresented() const { return m_isPresented; }
    // Without an animation: the pose jumps, unless the value stays as it is, which leaves any
    // running animation alone.
    void setPresented(bool presented);
    void setPresented(bool presented, const Spring &spring);
    void setPresented(bool presented, double duration, const QEasingCurve &curve);

    double presentation() const { return m_presentation.value(); }
    double chipScale() const;
    double chipOffsetY() const;
    double chipOpacity() const;
    AnimatedValue &presentationAnimation() { return m_presentation; }

    // The user's cursor colour, read again whenever the toast changes.
    QColor accent() const { return m_accent; }
    void refreshAccent();

signals:
    void currentChanged();
    void isPresentedChanged();
    void presentationChanged();
    void accentChanged();

private:
    bool changePresented(bool presented);

    std::optional<OltoActionToast> m_current;
    bool m_isPresented = false;
    AnimatedValue m_presentation;
    QColor m_accent;
};

} // namespace olto
