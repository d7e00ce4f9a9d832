#pragma once

#include "voice/CompanionVoiceState.h"
#include "voice/WispDictationManager.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace olto {

class CompanionManager;

// What the voice card draws for one voice state and accent: listening wins over busy, busy over
// idle (awaitingUserStep looks idle: a tap answers the waiting step).
struct PanelVoiceCardLook {
    QString symbol;      // "stop.fill", "waveform" or "mic.fill"
    QColor symbolColor;  // the recording red while listening, else the accent
    QColor badgeFill;    // the system red at 0.22 while listening, else the accent at 0.18
    QString title;       // "Listening…", "Thinking…" or "Tap to talk"
    bool isEnabled = true; // false while busy
};
PanelVoiceCardLook panelVoiceCardLook(CompanionVoiceState state, const QColor &accent);

// The dictation calls a tap makes; the companion's dictation manager unless a test stands in.
struct PanelDictation {
    std::function<QCoro::Task<void>(WispDictationStartSource source, QString draft,
                                    std::function<void(const QString &)> updateDraft,
                                    std::function<void(const QString &)> submit, bool autoSubmit)>
        start;
    std::function<void(bool fromKeyboardShortcut)> stop;
};

// The entry a spoken request from the panel takes: the companion's `handleUserRequest`.
using PanelUserRequest =
    std::function<void(CompanionManager &companion, const QString &text, const std::optional<QUuid> &agentTaskID,
                       bool isForcedDictation)>;
PanelUserRequest companionUserRequest();

// The wide home's tap-to-talk card: its look follows the companion's voice state and cursor
// colour, a tap starts or stops a dictation from the microphone button, and the final transcript
// enters the companion as a spoken request. It keeps no state of its own. GUI thread only.
class PanelVoiceCardViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home view model.")
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(QColor symbolColor READ symbolColor NOTIFY changed)
    Q_PROPERTY(QColor badgeFill READ badgeFill NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(QString controlKeycap READ controlKeycap CONSTANT)
    Q_PROPERTY(QString optionKeycap READ optionKeycap CONSTANT)
    Q_PROPERTY(QString keyJoiner READ keyJoiner CONSTANT)

public:
    explicit PanelVoiceCardViewModel(CompanionManager *companionManager, QObject *parent = nullptr);

    bool isListening() const;
    bool isBusy() const;
    QColor accent() const;
    PanelVoiceCardLook look() const;
    QString symbol() const { return look().symbol; }
    QColor symbolColor() const { return look().symbolColor; }
    QColor badgeFill() const { return look().badgeFill; }
    QString title() const { return look().title; }
    bool isEnabled() const { return look().isEnabled; }
    // The chord's keys as the Linux keyboard names them.
    QString controlKeycap() const { return QStringLiteral("Ctrl"); }
    QString optionKeycap() const { return QStringLiteral("Alt"); }
    QString keyJoiner() const { return QStringLiteral("+"); }

    // The card's action, with the flags of the moment.
    Q_INVOKABLE void tap();
    // While listening: stop as the microphone button; while busy: nothing; else start recording
    // in a task of its own whose transcript becomes a request (dropped when the companion is gone).
    void togglePushToTalk(bool isListening, bool isBusy);

    // Tests: a fake dictation manager and an observed request entry.
    void setDictation(PanelDictation dictation) { m_dictation = std::move(dictation); }
    void setUserRequest(PanelUserRequest request) { m_userRequest = std::move(request); }

signals:
    void changed();

private:
    PanelDictation dictation() const;

    QPointer<CompanionManager> m_companionManager;
    PanelDictation m_dictation;
    PanelUserRequest m_userRequest;
};

} // namespace olto
