#pragma once

#include "voice/CompanionVoiceState.h"
#include "shell/NotchStatusFormulas.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace olto {

class CompanionManager;
class OltoAgentManager;

// Everything the notch handle of one display shows: the idle capsule (and its hover look) or the
// status display with its label and indicator. Re-evaluated whenever the companion or the agent
// publishes a change.
class NotchHandleViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the panel manager for each notch handle.")
    Q_PROPERTY(bool showsStatus READ showsStatus NOTIFY stateChanged)
    Q_PROPERTY(QString statusLabel READ statusLabel NOTIFY stateChanged)
    Q_PROPERTY(int indicatorKind READ indicatorKind NOTIFY stateChanged)
    Q_PROPERTY(bool showsEqualizerBars READ showsEqualizerBars NOTIFY stateChanged)
    Q_PROPERTY(bool showsThinkingDots READ showsThinkingDots NOTIFY stateChanged)
    Q_PROPERTY(QColor indicatorColor READ indicatorColor NOTIFY stateChanged)
    Q_PROPERTY(double indicatorAmplitude READ indicatorAmplitude NOTIFY stateChanged)
    Q_PROPERTY(int voiceState READ voiceStateValue NOTIFY stateChanged)
    Q_PROPERTY(QString mission READ missionOrEmpty NOTIFY stateChanged)
    Q_PROPERTY(bool isHovering READ isHovering NOTIFY isHoveringChanged)
    Q_PROPERTY(double capsuleWidth READ capsuleWidth NOTIFY isHoveringChanged)
    Q_PROPERTY(double iconOpacity READ iconOpacity NOTIFY isHoveringChanged)
    Q_PROPERTY(double borderOpacity READ borderOpacity NOTIFY isHoveringChanged)
    Q_PROPERTY(QColor surfaceColor READ surfaceColor CONSTANT)

public:
    NotchHandleViewModel(CompanionManager *companionManager, OltoAgentManager *agentManager,
                         QObject *parent = nullptr);

    bool showsStatus() const;
    QString statusLabel() const;
    NotchStatusFormulas::IndicatorChoice indicator() const;
    int indicatorKind() const { return int(indicator().kind); }
    bool showsEqualizerBars() const { return indicator().kind == NotchStatusFormulas::Indicator::EqualizerBars; }
    bool showsThinkingDots() const { return indicator().kind == NotchStatusFormulas::Indicator::ThinkingDots; }
    QColor indicatorColor() const { return indicator().color; }
    double indicatorAmplitude() const { return indicator().amplitude; }
    int voiceStateValue() const { return int(voiceState()); }
    CompanionVoiceState voiceState() const;
    std::optional<QString> mission() const;
    QString missionOrEmpty() const { return mission().value_or(QString()); }

    bool isHovering() const { return m_isHovering; }
    double capsuleWidth() const { return m_isHovering ? 82 : 74; }
    double iconOpacity() const { return m_isHovering ? 0.95 : 0.72; }
    double borderOpacity() const { return m_isHovering ? 0.14 : 0.08; }
    QColor surfaceColor() const { return NotchStatusFormulas::surfaceColor(); }

    // From the view: a click on the capsule or the status display, and the pointer entering or
    // leaving the idle capsule (only entering opens the panel).
    Q_INVOKABLE void tap();
    Q_INVOKABLE void setHovering(bool hovering);
    // The pointer entered the status display. It opens the panel only while a confirmation or a
    // guided step waits there for the user (who may have hidden it); otherwise hovering the
    // status does nothing.
    Q_INVOKABLE void statusHovered();

signals:
    void stateChanged();
    void isHoveringChanged();
    void tapped();
    void hoverOpenRequested();

private:
    QPointer<CompanionManager> m_companionManager;
    QPointer<OltoAgentManager> m_agentManager;
    bool m_isHovering = false;
};

} // namespace olto
