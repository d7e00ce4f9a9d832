#pragma once

#include "voice/CompanionVoiceState.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace olto {

class CompanionManager;

// The dot of the panel header's status: grey while the overlay is hidden, else by voice state.
// It looks neither at onboarding nor at the permissions.
QColor voiceStatusColor(bool isOverlayVisible, CompanionVoiceState voiceState);
// The word beside the dot, first match wins: "Setup" until onboarded with every permission,
// "Ready" while the overlay is hidden, then the voice state's word.
QString voiceStatusText(bool isOnboarded, bool allPermissionsGranted, bool isOverlayVisible,
                        CompanionVoiceState voiceState);

// The status dot and word of the panel header (compact and wide homes), kept current from the
// companion and the onboarding flag.
class PanelVoiceStatusViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the home view models.")
    Q_PROPERTY(QColor color READ color NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit PanelVoiceStatusViewModel(CompanionManager *companionManager, QObject *parent = nullptr);

    QColor color() const;
    QString text() const;

signals:
    void changed();

private:
    QPointer<CompanionManager> m_companionManager;
};

} // namespace olto
